/*
 * Projects a billing month's use at the pace so far and, with a limit, how far past it the month
 * is, what is left a day and the day it is reached. Both spans are measured in milliseconds
 * between the clock's local midnights, so a month with a change of the clocks is an hour shorter
 * or longer.
 */
#include "usage/UsageForecast.h"

namespace {

__extension__ using Wide = unsigned __int128;

std::uint64_t Narrow(Wide value)
{
    // Saturates instead of wrapping when a projection exceeds 64 bits.
    return value > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(value);
}

} // namespace

TUsageForecast Forecast(std::uint64_t used, std::optional<std::uint64_t> limit, const TBillingMonth& month,
                        const TUsageClock& clock)
{
    using namespace std::chrono;
    TUsageForecast forecast;
    const auto now = clock.Now();
    const TDate today = clock.LocalDate(now);
    const sys_seconds start = clock.DayStart(month.First);
    const sys_seconds end = clock.DayStart(AddDays(month.Last, 1));
    const auto elapsed = duration_cast<milliseconds>(now - start).count();
    const auto whole = duration_cast<milliseconds>(end - start).count();
    // Before the month's first midnight nothing is projected, and a zero elapsed span would
    // otherwise divide by zero.
    if (elapsed <= 0 || whole <= 0)
        return forecast;
    // Clamped to the whole month, so after its end the projection is the use itself.
    const auto elapsedMs = static_cast<std::uint64_t>(std::min(elapsed, whole));
    // Multiplied out before the one division: exact for every amount.
    forecast.AtMonthEnd = Narrow(Wide{used} * static_cast<std::uint64_t>(whole) / elapsedMs);
    if (!limit)
        return forecast;
    if (used >= *limit) {
        forecast.Over = used - *limit;
        return forecast;
    }
    // Counts today too: on the last day this is 1, so 60 GB left gives 60 GB for that day.
    const std::int64_t daysLeft = (sys_days{month.Last} - sys_days{today}).count() + 1;
    if (daysLeft > 0)
        forecast.LeftPerDay = (*limit - used) / static_cast<std::uint64_t>(daysLeft);
    if (used == 0)
        return forecast;
    // When the pace so far reaches the limit.
    const Wide reachedMs = Wide{*limit} * elapsedMs / used;
    // At or past the month's end the limit is not reached this month, so no day is set.
    if (reachedMs < static_cast<std::uint64_t>(whole))
        forecast.LimitDay = clock.LocalDate(start + milliseconds{static_cast<std::int64_t>(reachedMs)});
    return forecast;
}
