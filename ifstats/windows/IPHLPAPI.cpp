// The platform calls of Windows: IP Helper's tables (WinTables), turned into this
// program's rows, with the two-call contract of TTableServer.

#include "ifstats/IPHLPAPI.h"

#include "ifstats/TableServer.h"

#include "WinTables.h"

#include <algorithm>
#include <cstring>

GetIfTableFunc GetIfTable = &PlatformGetIfTable;
GetIpAddrTableFunc GetIpAddrTable = &PlatformGetIpAddrTable;

namespace {

// "Intel(R) Ethernet Connection - Ethernet 2": the adapter, then the name its user gave it.
std::string Describe(const wintables::Link& link)
{
    if (link.alias.empty() || link.alias == link.description)
        return link.description.empty() ? link.alias : link.description;
    return link.description.empty() ? link.alias : link.description + " - " + link.alias;
}

// IANA's ifType numbers that IP Helper gives.
constexpr std::uint32_t SoftwareLoopback = 24;
constexpr std::uint32_t Tunnel = 131;

TLinkClass ClassOf(const wintables::Link& link)
{
    if (link.type == SoftwareLoopback)
        return TLinkClass::Loopback;
    return link.hardware && link.type != Tunnel ? TLinkClass::Hardware : TLinkClass::Virtual;
}

MIB_IFROW MakeRow(const wintables::Link& link)
{
    MIB_IFROW row{};
    SetRowName(row, link.alias);
    row.dwIndex = link.index;
    row.dwType = link.type;
    row.dwMtu = link.mtu;
    row.dwSpeed = link.speed;
    row.dwPhysAddrLen = link.addressLength;
    std::copy_n(link.address.begin(), link.addressLength, row.bPhysAddr.begin());
    row.dwAdminStatus = link.adminStatus;
    row.dwOperStatus = link.operStatus;
    row.dwInOctets = link.inOctets;
    row.dwOutOctets = link.outOctets;
    row.dwCounterBits = 64; // MIB_IF_ROW2's octet counters are ULONG64
    row.LinkClass = ClassOf(link);
    SetRowDescription(row, Describe(link));
    // The same layout on both sides: Data1, Data2 and Data3 in the machine's byte order, then Data4.
    static_assert(sizeof row.InterfaceGuid == sizeof link.guid);
    std::memcpy(&row.InterfaceGuid, link.guid.data(), sizeof row.InterfaceGuid);
    return row;
}

// The two calls' snapshots, kept between the size call and the fill, and the rows of
// the last read of each table; one for each thread that reads.
struct WindowsTables {
    TTableServer<MIB_IFTABLE> links;
    TTableServer<MIB_IPADDRTABLE> addresses;
    std::vector<MIB_IFROW> linkRows;
    std::vector<MIB_IPADDRROW> addressRows;
};

WindowsTables& Tables()
{
    thread_local WindowsTables tables;
    return tables;
}

} // namespace

std::uint32_t PlatformGetIfTable(MIB_IFTABLE* table, std::uint32_t* size, bool order)
{
    WindowsTables& tables = Tables();
    return tables.links.Serve(table, size, order,
                              [&rows = tables.linkRows](bool ascending) -> std::optional<TRowsRead<MIB_IFROW>> {
                                  const auto links = wintables::ReadLinks();
                                  if (!links)
                                      return std::nullopt;
                                  rows.clear();
                                  for (const auto& link : *links)
                                      rows.push_back(MakeRow(link));
                                  if (ascending)
                                      std::ranges::sort(rows, {}, &MIB_IFROW::dwIndex);
                                  return TRowsRead<MIB_IFROW>{rows, true};
                              });
}

std::uint32_t PlatformGetIpAddrTable(MIB_IPADDRTABLE* table, std::uint32_t* size, bool order)
{
    WindowsTables& tables = Tables();
    return tables.addresses.Serve(
        table, size, order, [&rows = tables.addressRows](bool ascending) -> std::optional<TRowsRead<MIB_IPADDRROW>> {
            const auto addresses = wintables::ReadAddresses(ascending);
            if (!addresses)
                return std::nullopt;
            rows.clear();
            for (const auto& a : *addresses)
                rows.push_back(MIB_IPADDRROW{a.address, a.index, a.mask, a.broadcast, a.reassembly, 0, a.type});
            return TRowsRead<MIB_IPADDRROW>{rows, true};
        });
}
