#include "usage/UsageClock.h"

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

std::chrono::sys_seconds TSystemUsageClock::HourStart(std::chrono::system_clock::time_point when) const
{
    if (const auto start = LocalHourStartOf(std::chrono::system_clock::to_time_t(when)))
        return std::chrono::sys_seconds{std::chrono::seconds{*start}};
    return std::chrono::floor<std::chrono::hours>(when);
}

bool TSystemUsageClock::IsThisBoot(const TBoot& kept) const
{
    const std::optional<TBoot> now = CurrentBoot();
    return now && SameBoot(kept, *now);
}

std::chrono::sys_seconds TSystemUsageClock::DayStart(TDate date) const
{
    if (const auto start = LocalMidnightOf(date))
        return std::chrono::sys_seconds{std::chrono::seconds{*start}};
    return std::chrono::sys_days{date};
}
