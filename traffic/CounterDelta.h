#pragma once
// The rule by which two readings of an octet counter give the bytes moved between them, for
// the traffic records and the kept usage alike.

#include <cstdint>

// Bytes moved between two readings of one counter `bits` wide (32 or 64). A lower
// reading is a wrap only for a 32-bit counter; for any other it is a restart from 0,
// which a 64-bit counter cannot reach by wrapping.
std::uint64_t CounterDelta(std::uint64_t previous, std::uint64_t current, std::uint32_t bits);
