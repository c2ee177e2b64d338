#pragma once
// IP Helper's interface and IPv4 address tables, as plain rows. Only WinTables.cpp
// includes the Windows SDK, whose NO_ERROR, MIB_IFROW and GetIfTable share the names of
// this program's own; this header stands between the two and includes neither.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wintables {

struct Link {
    std::uint32_t index = 0;
    std::uint32_t type = 0; // IFTYPE
    std::uint32_t mtu = 0;
    std::uint64_t speed = 0; // bits per second, receiving
    std::array<std::uint8_t, 8> address{};
    std::uint32_t addressLength = 0;
    std::uint32_t adminStatus = 0; // 1 up, 2 down
    std::uint32_t operStatus = 0;
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
    std::string alias;                   // UTF-8: "Ethernet 2"
    std::string description;             // UTF-8: the adapter's own description
    std::array<std::uint8_t, 16> guid{}; // InterfaceGuid, byte for byte as the GUID lies in memory
    bool hardware = false;               // InterfaceAndOperStatusFlags.HardwareInterface
};

struct Address {
    std::uint32_t address = 0; // network byte order
    std::uint32_t index = 0;
    std::uint32_t mask = 0;
    std::uint32_t broadcast = 0;
    std::uint32_t reassembly = 0;
    std::uint16_t type = 0;
};

// GetIfTable2, in the system's order; nullopt when it fails.
std::optional<std::vector<Link>> ReadLinks();
// GetIpAddrTable, ascending by address when `order`; nullopt when it fails.
std::optional<std::vector<Address>> ReadAddresses(bool order);

} // namespace wintables
