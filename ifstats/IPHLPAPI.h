#pragma once
// The interface and IPv4 address tables as the monitor sees them: row and table
// layouts, the arrays the readers fill, and the two platform calls behind
// replaceable bindings (tests put a fake table in the platform's place).
//
// These names are the Windows SDK's too. A translation unit may include the SDK's
// winerror.h after this header (its NO_ERROR and ERROR_* macros then stand for the
// same numbers), never iphlpapi.h: the Windows backend talks to the SDK from a file
// of its own (windows/WinTables.cpp).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

inline constexpr std::uint32_t NO_ERROR = 0;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
// Ours (bit 29 marks a code of an application's own): the fill succeeded, but the
// table changed while it was read, so each row is right yet a row may be missing.
inline constexpr std::uint32_t ERROR_TABLE_CHANGED = 0x2000'0001;

inline constexpr std::size_t MAXLEN_PHYSADDR = 8;
inline constexpr std::size_t MAXLEN_IFDESCR = 256;
inline constexpr std::size_t MAX_INTERFACE_NAME_LEN = 16;

using TPhysAddr = std::array<std::uint8_t, MAXLEN_PHYSADDR>;

// A GUID as Windows lays it out in memory; all zero for none.
struct TGuid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::array<std::uint8_t, 8> Data4;

    bool operator==(const TGuid&) const = default;
};
static_assert(sizeof(TGuid) == 16);

// What a link is, as the system tells: a device of its own (an Ethernet card, Wi-Fi, a
// modem: what a provider bills), the loopback, or a link made in software (a tunnel, a
// bridge, a veth, a VPN's adapter), whose bytes also cross a device.
enum class TLinkClass : std::uint32_t { Virtual = 0, Hardware = 1, Loopback = 2 };

struct MIB_IFROW {
    char szName[MAX_INTERFACE_NAME_LEN]; // kernel name, NUL-terminated
    std::uint32_t dwIndex;
    std::uint32_t dwType; // link-layer type (ARPHRD_*)
    std::uint32_t dwMtu;
    std::uint64_t dwSpeed; // bits per second, 0 when unknown
    std::uint32_t dwPhysAddrLen;
    TPhysAddr bPhysAddr;
    std::uint32_t dwAdminStatus; // 1 up, 2 down
    std::uint32_t dwOperStatus;  // RFC 2863 operational state
    std::uint64_t dwInOctets;
    std::uint64_t dwOutOctets;
    // Width of the two octet counters, 32 or 64: only a 32-bit counter wraps
    // within reach, so a lower reading of a 64-bit one is a restart.
    std::uint32_t dwCounterBits;
    std::uint32_t dwDescrLen; // counts the terminating NUL
    std::uint8_t bDescr[MAXLEN_IFDESCR];
    // What knows the interface across runs and reboots (IfIdentity), where the system
    // has it: the permanent hardware address (Linux; a veth has none, a NIC has its
    // factory one) and the interface's GUID (Windows).
    std::uint32_t dwPermAddrLen; // 0: none
    TPhysAddr bPermAddr;
    TGuid InterfaceGuid;
    TLinkClass LinkClass;
};

struct MIB_IPADDRROW {
    std::uint32_t dwAddr; // network byte order: first octet in the lowest byte
    std::uint32_t dwIndex;
    std::uint32_t dwMask;
    std::uint32_t dwBCastAddr;
    std::uint32_t dwReasmSize;
    std::uint16_t unused1;
    std::uint16_t wType;
};
static_assert(sizeof(MIB_IPADDRROW) == 24);

// A row's name and description from texts, each cut to its field with room for a NUL;
// the description's length counts that NUL.
inline void SetRowName(MIB_IFROW& row, std::string_view name)
{
    std::memcpy(row.szName, name.data(), std::min(name.size(), sizeof row.szName - 1));
}

inline void SetRowDescription(MIB_IFROW& row, std::string_view text)
{
    const std::size_t length = std::min(text.size(), sizeof row.bDescr - 1);
    std::memcpy(row.bDescr, text.data(), length);
    row.dwDescrLen = static_cast<std::uint32_t>(length + 1);
}

struct MIB_IFTABLE {
    std::uint32_t dwNumEntries;
    MIB_IFROW table[1];
};

struct MIB_IPADDRTABLE {
    std::uint32_t dwNumEntries;
    MIB_IPADDRROW table[1];
};

static_assert(std::is_trivially_copyable_v<MIB_IFROW> && std::is_standard_layout_v<MIB_IFTABLE>);
static_assert(std::is_trivially_copyable_v<MIB_IPADDRROW> && std::is_standard_layout_v<MIB_IPADDRTABLE>);

using TMIBIfArray = std::vector<MIB_IFROW>;
using TMibIPAddrArray = std::vector<MIB_IPADDRROW>;

using GetIfTableFunc = std::uint32_t (*)(MIB_IFTABLE* table, std::uint32_t* size, bool order);
using GetIpAddrTableFunc = std::uint32_t (*)(MIB_IPADDRTABLE* table, std::uint32_t* size, bool order);

// Bound to the platform's implementation; a test may rebind them.
extern GetIfTableFunc GetIfTable;
extern GetIpAddrTableFunc GetIpAddrTable;

// The platform's own implementations, for restoring a binding.
std::uint32_t PlatformGetIfTable(MIB_IFTABLE* table, std::uint32_t* size, bool order);
std::uint32_t PlatformGetIpAddrTable(MIB_IPADDRTABLE* table, std::uint32_t* size, bool order);

template <class Table>
using TableRow = std::remove_cvref_t<decltype(std::declval<Table>().table[0])>;

// Bytes a table buffer of `rows` rows needs; never less than the struct, so
// that even an empty table has room for its entry count.
template <class Table>
constexpr std::size_t TableBytes(std::size_t rows)
{
    return std::max(sizeof(Table), offsetof(Table, table) + rows * sizeof(TableRow<Table>));
}

// The two-call contract shared by every implementation of the platform calls:
// too small a buffer answers ERROR_INSUFFICIENT_BUFFER with the size needed;
// a large enough one is filled and answers NO_ERROR.
template <class Table>
std::uint32_t WriteTable(Table* table, std::uint32_t* size, std::span<const TableRow<Table>> rows)
{
    if (size == nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::size_t need = TableBytes<Table>(rows.size());
    if (need > UINT32_MAX)
        return ERROR_NOT_SUPPORTED;
    if (table == nullptr || *size < need) {
        *size = static_cast<std::uint32_t>(need);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    auto* bytes = reinterpret_cast<std::byte*>(table);
    const auto count = static_cast<std::uint32_t>(rows.size());
    std::memcpy(bytes + offsetof(Table, dwNumEntries), &count, sizeof count);
    if (!rows.empty())
        std::memcpy(bytes + offsetof(Table, table), rows.data(), rows.size() * sizeof(TableRow<Table>));
    return NO_ERROR;
}
