/*
 * Reads IP Helper's interface and IPv4 address tables and copies each row into the plain Link and
 * Address structs of WinTables.h. ReadLinks takes GetIfTable2's table, converts its wide strings
 * with Utf8, and frees the table through FreeTable on every return path. ReadAddresses calls
 * GetIpAddrTable through a pointer that SystemGetIpAddrTable resolves once per process, using the
 * SDK's size-then-fill pair of calls.
 */
#include "WinTables.h"

// In this order: netioapi.h declares the MIB_IF_ROW2 family only after ws2ipdef.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <memory>

namespace wintables {
namespace {

// The first call measures the result including its terminator, so a length of 1 (empty text) or 0
// (failure) gives an empty string. For L"Eth", length is 4: four bytes are filled, then the
// terminator is cut to leave "Eth".
std::string Utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), length, nullptr, nullptr);
    converted.resize(static_cast<std::size_t>(length - 1));
    return converted;
}

// The deleter for unique_ptr, so FreeMibTable runs however ReadLinks leaves.
struct FreeTable {
    void operator()(MIB_IF_TABLE2* table) const { FreeMibTable(table); }
};

// The SDK's GetIpAddrTable, asked of iphlpapi.dll by name: at link time this program's own
// binding of that name (IPHLPAPI.h) would stand in for the system's function.
using GetIpAddrTableProc = ULONG(WINAPI*)(PMIB_IPADDRTABLE, PULONG, BOOL);

GetIpAddrTableProc SystemGetIpAddrTable()
{
    // Resolved only on the first call; a missing module or export leaves it null, and
    // ReadAddresses then returns nullopt.
    static const auto proc = [] {
        const HMODULE library = GetModuleHandleW(L"iphlpapi.dll"); // loaded: GetIfTable2 comes from it
        const FARPROC address = library ? GetProcAddress(library, "GetIpAddrTable") : nullptr;
        return reinterpret_cast<GetIpAddrTableProc>(reinterpret_cast<void (*)()>(address));
    }();
    return proc;
}

} // namespace

std::optional<std::vector<Link>> ReadLinks()
{
    MIB_IF_TABLE2* raw = nullptr;
    if (GetIfTable2(&raw) != NO_ERROR)
        return std::nullopt;
    const std::unique_ptr<MIB_IF_TABLE2, FreeTable> table(raw);
    std::vector<Link> links;
    links.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        Link link;
        link.index = row.InterfaceIndex;
        link.type = row.Type;
        link.mtu = row.Mtu;
        link.speed = row.ReceiveLinkSpeed;
        // Clamped to the 8 bytes of Link::address, so copy_n cannot write past it; a longer
        // hardware address is cut short.
        link.addressLength = std::min<std::uint32_t>(row.PhysicalAddressLength, link.address.size());
        std::copy_n(row.PhysicalAddress, link.addressLength, link.address.begin());
        // Any admin status other than up is reported as 2, down.
        link.adminStatus = row.AdminStatus == NET_IF_ADMIN_STATUS_UP ? 1 : 2;
        link.operStatus = row.OperStatus;
        link.inOctets = row.InOctets;
        link.outOctets = row.OutOctets;
        link.alias = Utf8(row.Alias);
        link.description = Utf8(row.Description);
        static_assert(sizeof row.InterfaceGuid == sizeof link.guid);
        std::memcpy(link.guid.data(), &row.InterfaceGuid, sizeof link.guid);
        link.hardware = row.InterfaceAndOperStatusFlags.HardwareInterface != 0;
        links.push_back(std::move(link));
    }
    return links;
}

std::optional<std::vector<Address>> ReadAddresses(bool order)
{
    const GetIpAddrTableProc getIpAddrTable = SystemGetIpAddrTable();
    if (getIpAddrTable == nullptr)
        return std::nullopt;
    // The SDK's own two calls; a table that grows between them is read again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG size = 0;
        // The size call must answer ERROR_INSUFFICIENT_BUFFER; any other answer ends the read with
        // nullopt.
        if (getIpAddrTable(nullptr, &size, order) != ERROR_INSUFFICIENT_BUFFER)
            return std::nullopt;
        const auto buffer = std::make_unique<std::byte[]>(size);
        auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.get());
        const ULONG result = getIpAddrTable(table, &size, order);
        // The table grew after it was measured: measure again, at most twice in all.
        if (result == ERROR_INSUFFICIENT_BUFFER)
            continue;
        if (result != NO_ERROR)
            return std::nullopt;
        std::vector<Address> addresses;
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_IPADDRROW& row = table->table[i];
            addresses.push_back({row.dwAddr, row.dwIndex, row.dwMask, row.dwBCastAddr, row.dwReasmSize, row.wType});
        }
        return addresses;
    }
    return std::nullopt;
}

} // namespace wintables
