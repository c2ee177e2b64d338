#pragma once
// A month's use against its limit, in the units providers sell (MB, GB and TB of 10^6, 10^9
// and 10^12 bytes): the share shown and the warnings due, decided in one place for the page,
// its status line and the desktop's notice.

#include <cstdint>
#include <string>

enum class TLimitWarning : std::uint8_t { None = 0, Percent80 = 80, Percent100 = 100 };

struct TLimitStatus {
    // The share of the limit used, in whole percent rounded to the nearest (half up), past
    // 100 too; never 80 before 80 % is reached, nor 100 before the limit is.
    std::uint64_t Percent = 0;
    // The highest warning level the use has reached: 0, 80 or 100.
    std::uint32_t Reached = 0;
    // The warning newly due: a level reached and not yet told this month.
    TLimitWarning Due = TLimitWarning::None;
};

// `used` bytes of a month against `limit` bytes (0: none), with the highest level already
// told this month for this limit (0, 80 or 100): each is told once, and a jump past both
// tells only 100.
TLimitStatus LimitStatus(std::uint64_t used, std::uint64_t limit, std::uint32_t alreadyTold = 0);

// A limit as the user enters it: a whole amount of a unit.
enum class TLimitUnit : std::uint8_t { MB, GB, TB };
struct TLimitEntry {
    std::uint64_t Amount = 0;
    TLimitUnit Unit = TLimitUnit::GB;
    bool operator==(const TLimitEntry&) const = default;
};
constexpr std::uint64_t MaxLimitAmount = 999'999;

// The bytes of a unit: 10^6, 10^9, 10^12.
std::uint64_t UnitBytes(TLimitUnit unit);
const char* UnitName(TLimitUnit unit);
// The bytes of an entered limit.
std::uint64_t LimitBytes(TLimitEntry entry);
// A limit in bytes as the user would have entered it: the largest unit it is a whole number
// of; else megabytes, rounded up.
TLimitEntry LimitEntryOf(std::uint64_t bytes);
// Bytes in the limit's unit: "566.90 MB" beside a limit of 500 MB.
std::string BytesInUnitOf(std::uint64_t bytes, std::uint64_t limit);
// "566.90 MB of 500 MB".
std::string UseOfLimitText(std::uint64_t used, std::uint64_t limit);
