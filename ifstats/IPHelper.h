#pragma once
// Readers of the two platform tables and the texts of physical and IPv4 addresses.

#include "ifstats/IPHLPAPI.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How a table read went. Partial: the table changed while it was read; every row is
// right, but one that was there all along may be missing.
enum class TReadState { Complete, Partial, Failed };

struct TTableRead {
    TReadState State = TReadState::Complete;
    std::uint32_t Error = NO_ERROR; // the platform's answer, when Failed
};

// Fill `rows` (passed empty) with the interface table in the platform's order.
// A failed read leaves it empty, and says so: that is not a table without rows.
// The table's buffer is kept from read to read, one for each thread.
TTableRead GetIfTableRows(TMIBIfArray& rows);

// The memory of a reader that comes again and again, as the poll does: a read of
// thousands of rows then takes no fresh pages.
struct TTableBuffer {
    std::vector<std::byte> bytes;
};

// As above, but `rows` is replaced whatever it held, and it and `buffer` keep their
// memory for the next read.
TTableRead GetIfTableRows(TMIBIfArray& rows, TTableBuffer& buffer);

// Fill `rows` (passed empty) with the IPv4 address table, ascending by address.
// A failed read leaves it empty. The buffer is kept as the interface table's is.
TTableRead GetIpAddrTableRows(TMibIPAddrArray& rows);

// Why a read failed, for a person: "the table grew while it was read (error 122)".
std::string TableErrorText(std::uint32_t error);

// "00-1A-2B-3C-4D-5E"; a length of 0 gives "00-00-00-00-00-00".
std::string MacAddrToStr(TPhysAddr addr, std::int32_t length);

// Who the interface is, the same across runs and reboots, where its index is not:
// "{6B29FC40-CA47-1067-B31D-00DD010662DA}" from its GUID (Windows), else its name with
// its permanent hardware address, "eth0/00-1A-2B-3C-4D-5E", else its name alone.
std::string IfIdentity(const MIB_IFROW& row);

// Always 15 characters: 10.0.0.1 gives " 10.  0.  0.  1".
std::string IpAddrToStr(std::uint32_t addr);
