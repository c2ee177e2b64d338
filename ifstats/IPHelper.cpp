#include "ifstats/IPHelper.h"

#include <cstdio>
#include <memory>

namespace {

// Both readers: one size call, one fill call, no retry. Anything off leaves the
// array as it came; the temporary buffer goes with the scope on every path.
template <class Table, class Func>
TTableRead ReadTable(Func call, bool order, std::vector<TableRow<Table>>& rows)
{
    using Row = TableRow<Table>;
    const auto failed = [](std::uint32_t error) { return TTableRead{TReadState::Failed, error}; };
    std::uint32_t size = 0;
    if (const std::uint32_t first = call(nullptr, &size, order); first != ERROR_INSUFFICIENT_BUFFER)
        return failed(first == NO_ERROR ? ERROR_INVALID_DATA : first);
    const std::uint32_t allocated = size;
    constexpr std::size_t offset = offsetof(Table, table);
    if (allocated < sizeof(std::uint32_t))
        return failed(ERROR_INVALID_DATA);
    // Zeroed, so a platform that fills less than it asked for cannot leak stale bytes into rows.
    auto buffer = std::make_unique<std::byte[]>(allocated);
    const std::uint32_t second = call(reinterpret_cast<Table*>(buffer.get()), &size, order);
    if (second != NO_ERROR && second != ERROR_TABLE_CHANGED)
        return failed(second);
    const TTableRead read{second == NO_ERROR ? TReadState::Complete : TReadState::Partial, NO_ERROR};
    std::uint32_t count = 0;
    std::memcpy(&count, buffer.get() + offsetof(Table, dwNumEntries), sizeof count);
    if (count == 0)
        return read;
    // An entry count that runs past the buffer is a malformed table, not rows to read.
    if (allocated < offset || count > (allocated - offset) / sizeof(Row))
        return failed(ERROR_INVALID_DATA);
    rows.resize(count);
    std::memcpy(rows.data(), buffer.get() + offset, std::size_t{count} * sizeof(Row));
    return read;
}

} // namespace

TTableRead GetIfTableRows(TMIBIfArray& rows)
{
    return ReadTable<MIB_IFTABLE>(GetIfTable, false, rows);
}

TTableRead GetIpAddrTableRows(TMibIPAddrArray& rows)
{
    return ReadTable<MIB_IPADDRTABLE>(GetIpAddrTable, true, rows);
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

std::string IpAddrToStr(std::uint32_t addr)
{
    // Bytes in memory order, so the first octet comes first on any byte order.
    std::uint8_t octets[4];
    std::memcpy(octets, &addr, sizeof octets);
    char text[17];
    std::snprintf(text, sizeof text, "%3u.%3u.%3u.%3u", unsigned{octets[0]}, unsigned{octets[1]},
                  unsigned{octets[2]}, unsigned{octets[3]});
    return text;
}
