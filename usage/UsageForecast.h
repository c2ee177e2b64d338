#pragma once
// Where the billing month is heading: what it will have used by its last day at the pace so
// far, and against a limit, the day the limit is reached at that pace and what is left a
// day until the month ends.
//
// The pace is linear in time, as careful meters project: the month's use so far over the
// time elapsed since the month began, to the second, carried on to the end of its last day.

#include "usage/UsageClock.h"
#include "usage/UsageDate.h"

#include <chrono>
#include <cstdint>
#include <optional>

struct TUsageForecast {
    // What the whole month uses at this pace; none before any time has passed.
    std::optional<std::uint64_t> AtMonthEnd;
    // With a limit: the local day the limit is reached at this pace, if within the month
    // (none: not this month, or reached already).
    std::optional<TDate> LimitDay;
    // With a limit not yet reached: what may be used each day left, today included.
    std::optional<std::uint64_t> LeftPerDay;
    // With a limit: how far past it the month is already.
    std::optional<std::uint64_t> Over;
};

// `used` bytes from the start of `month` (the local midnight of its first day) to the clock's
// now, the month ending at the local midnight after its last day.
TUsageForecast Forecast(std::uint64_t used, std::optional<std::uint64_t> limit, const TBillingMonth& month,
                        const TUsageClock& clock);
