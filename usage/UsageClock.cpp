#include "usage/UsageClock.h"

#include "usage/UsagePlatform.h"

std::chrono::system_clock::time_point TSystemUsageClock::Now() const
{
    return std::chrono::system_clock::now();
}

TDate TSystemUsageClock::LocalDate(std::chrono::system_clock::time_point when) const
{
    if (const auto date = LocalDateOf(std::chrono::system_clock::to_time_t(when)))
        return *date;
    // Out of the C library's range: the UTC date is still a day.
    return TDate{std::chrono::floor<std::chrono::days>(when)};
}
