#include "usage/UsageClock.h"

#include <ctime>
#include <optional>

namespace {

// The local midnight that begins `date` (on a day a zone starts at 01:00, that); none if the
// C library cannot convert it.
std::optional<std::time_t> LocalMidnightOf(TDate date)
{
    std::tm local{};
    local.tm_year = static_cast<int>(date.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    // The C library decides whether summer time holds then.
    local.tm_isdst = -1;
    const std::time_t start = std::mktime(&local);
    if (start == static_cast<std::time_t>(-1))
        return std::nullopt;
    return start;
}

} // namespace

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
