/*
 * Converts the store's dates to and from fixed 'YYYY-MM-DD' text and derives billing months from a
 * date and a start day. Both billing-month functions clamp the start day to 1-28 first, so every
 * month start that StartIn builds is a real date, and each month ends on the day before the next
 * one starts.
 */
#include "usage/UsageDate.h"

#include <cstdio>

using namespace std::chrono;

std::string DateText(TDate date)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<TDate> DateFromText(std::string_view text)
{
    // The length and dash checks come first, so every index read below lies inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < lengths[i]; ++k) {
            const char c = text[starts[i] + k];
            if (c < '0' || c > '9')
                return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    // Digits alone still allow forms like '2023-02-30' or month 13, and ok() rejects those.
    const TDate date{year{parts[0]}, month{static_cast<unsigned>(parts[1])}, day{static_cast<unsigned>(parts[2])}};
    if (!date.ok())
        return std::nullopt;
    return date;
}

TDate AddDays(TDate date, std::int32_t days)
{
    return TDate{sys_days{date} + std::chrono::days{days}};
}

namespace {

TDate StartIn(year_month ym, std::uint32_t startDay)
{
    return TDate{ym.year(), ym.month(), day{startDay}};
}

// A start day such as 31 becomes 28. With it, February 10 falls in the month from January 28 to
// February 27.
std::uint32_t ClampStartDay(std::uint32_t startDay)
{
    if (startDay < MinMonthStartDay)
        return MinMonthStartDay;
    if (startDay > MaxMonthStartDay)
        return MaxMonthStartDay;
    return startDay;
}

} // namespace

TBillingMonth BillingMonthOf(TDate date, std::uint32_t startDay)
{
    startDay = ClampStartDay(startDay);
    year_month ym{date.year(), date.month()};
    if (static_cast<unsigned>(date.day()) < startDay)
        ym -= months{1};
    return {StartIn(ym, startDay), AddDays(StartIn(ym + months{1}, startDay), -1)};
}

TBillingMonth BillingMonthBefore(const TBillingMonth& month, std::uint32_t startDay, std::int32_t count)
{
    startDay = ClampStartDay(startDay);
    // Shifts by whole calendar months from the month's first day, then rebuilds the end as the day
    // before the next start instead of shifting it.
    const year_month ym = year_month{month.First.year(), month.First.month()} - months{count};
    return {StartIn(ym, startDay), AddDays(StartIn(ym + months{1}, startDay), -1)};
}
