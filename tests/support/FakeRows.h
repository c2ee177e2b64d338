#pragma once
// Rows for fake interface and address tables: the one row builder of the tests and
// benchmarks.

#include "ifstats/IPHLPAPI.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace fakerows {

// Interface n: "eth<n>" unless named, MAC 02-00-00-00-00-n, 100 Mb/s unless told,
// 64-bit counters.
inline MIB_IFROW Row(std::uint32_t index, std::uint64_t in = 0, std::uint64_t out = 0,
                     std::uint64_t speed = 100'000'000, const std::string& descr = {})
{
    MIB_IFROW row;
    std::memset(&row, 0, sizeof row);
    row.dwIndex = index;
    row.dwSpeed = speed;
    row.dwInOctets = in;
    row.dwOutOctets = out;
    row.dwCounterBits = 64;
    // A device of its own, as an Ethernet card is; tests of links made in software say so.
    row.LinkClass = TLinkClass::Hardware;
    row.dwPhysAddrLen = 6;
    row.bPhysAddr = {0x02, 0, 0, 0, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index), 0, 0};
    SetRowDescription(row, descr.empty() ? "eth" + std::to_string(index) : descr);
    return row;
}

// Interface n's address a.b.c.d, first octet in the lowest-addressed byte.
inline MIB_IPADDRROW Addr(std::uint32_t index, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    MIB_IPADDRROW row{};
    const std::uint8_t octets[4] = {a, b, c, d};
    std::memcpy(&row.dwAddr, octets, sizeof octets);
    row.dwIndex = index;
    return row;
}

// Interface n gets 10.0.0.n.
inline MIB_IPADDRROW Addr(std::uint32_t index)
{
    return Addr(index, 10, 0, 0, static_cast<std::uint8_t>(index));
}

} // namespace fakerows
