#include "ifstats/IPHelper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Both readers: one size call, one fill call, no retry. Anything off leaves `rows`
// empty. `rows` is replaced, and it and `buffer` keep their memory for the next read.
template <class Table, class Func>
TTableRead ReadTable(Func call, bool order, std::vector<TableRow<Table>>& rows, TTableBuffer& kept)
{
    std::vector<std::byte>& buffer = kept.bytes;
    using Row = TableRow<Table>;
    const auto failed = [&rows](std::uint32_t error) {
        rows.clear();
        return TTableRead{TReadState::Failed, error};
    };
    std::uint32_t size = 0;
    if (const std::uint32_t first = call(nullptr, &size, order); first != ERROR_INSUFFICIENT_BUFFER)
        return failed(first == NO_ERROR ? ERROR_INVALID_DATA : first);
    const std::uint32_t allocated = size;
    constexpr std::size_t offset = offsetof(Table, table);
    if (allocated < sizeof(std::uint32_t))
        return failed(ERROR_INVALID_DATA);
    // Zeroed where it grows: a platform that fills less than it asked for can show no
    // more than an earlier read of the same table.
    if (buffer.size() < allocated)
        buffer.resize(allocated);
    const std::uint32_t second = call(reinterpret_cast<Table*>(buffer.data()), &size, order);
    if (second != NO_ERROR && second != ERROR_TABLE_CHANGED)
        return failed(second);
    const TTableRead read{second == NO_ERROR ? TReadState::Complete : TReadState::Partial, NO_ERROR};
    std::uint32_t count = 0;
    std::memcpy(&count, buffer.data() + offsetof(Table, dwNumEntries), sizeof count);
    // An entry count that runs past the buffer is a malformed table, not rows to read.
    if (count > 0 && (allocated < offset || count > (allocated - offset) / sizeof(Row)))
        return failed(ERROR_INVALID_DATA);
    rows.resize(count);
    if (count > 0)
        std::memcpy(rows.data(), buffer.data() + offset, std::size_t{count} * sizeof(Row));
    return read;
}

} // namespace

// A caller without a buffer of its own gets one kept for its thread: a read then takes
// no fresh pages either, and no two threads ever share one.
TTableRead GetIfTableRows(TMIBIfArray& rows)
{
    thread_local TTableBuffer buffer;
    return GetIfTableRows(rows, buffer);
}

TTableRead GetIfTableRows(TMIBIfArray& rows, TTableBuffer& buffer)
{
    return ReadTable<MIB_IFTABLE>(GetIfTable, false, rows, buffer);
}

TTableRead GetIpAddrTableRows(TMibIPAddrArray& rows)
{
    thread_local TTableBuffer buffer;
    return ReadTable<MIB_IPADDRTABLE>(GetIpAddrTable, true, rows, buffer);
}

std::string TableErrorText(std::uint32_t error)
{
    const char* what = "the system could not read it";
    switch (error) {
    case ERROR_INSUFFICIENT_BUFFER:
        what = "the table grew while it was read";
        break;
    case ERROR_NOT_SUPPORTED:
        what = "this system has no such table";
        break;
    case ERROR_INVALID_DATA:
        what = "the system answered with a malformed table";
        break;
    case ERROR_NOT_ENOUGH_MEMORY:
        what = "not enough memory";
        break;
    default:
        break;
    }
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

std::string MacAddrToStr(TPhysAddr addr, std::int32_t length)
{
    if (length <= 0)
        return "00-00-00-00-00-00";
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(length), addr.size());
    std::string text;
    text.reserve(count * 3);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        text += hex[addr[i] >> 4];
        text += hex[addr[i] & 0x0F];
        text += '-';
    }
    text.pop_back();
    return text;
}

std::string IfIdentity(const MIB_IFROW& row)
{
    if (row.InterfaceGuid != TGuid{}) {
        const TGuid& g = row.InterfaceGuid;
        char text[39];
        std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned{g.Data1},
                      unsigned{g.Data2}, unsigned{g.Data3}, unsigned{g.Data4[0]}, unsigned{g.Data4[1]},
                      unsigned{g.Data4[2]}, unsigned{g.Data4[3]}, unsigned{g.Data4[4]}, unsigned{g.Data4[5]},
                      unsigned{g.Data4[6]}, unsigned{g.Data4[7]});
        return text;
    }
    std::string name(row.szName, strnlen(row.szName, sizeof row.szName));
    const std::size_t length = std::min<std::size_t>(row.dwPermAddrLen, row.bPermAddr.size());
    // An address of zeros is no address (the kernel sends none such; a row built elsewhere might).
    if (std::any_of(row.bPermAddr.begin(), row.bPermAddr.begin() + static_cast<std::ptrdiff_t>(length),
                    [](std::uint8_t byte) { return byte != 0; }))
        name.append("/").append(MacAddrToStr(row.bPermAddr, static_cast<std::int32_t>(length)));
    return name;
}

std::string IpAddrToStr(std::uint32_t addr)
{
    // Bytes in memory order, so the first octet comes first on any byte order.
    std::uint8_t octets[4];
    std::memcpy(octets, &addr, sizeof octets);
    char text[17];
    std::snprintf(text, sizeof text, "%3u.%3u.%3u.%3u", unsigned{octets[0]}, unsigned{octets[1]}, unsigned{octets[2]},
                  unsigned{octets[3]});
    return text;
}
