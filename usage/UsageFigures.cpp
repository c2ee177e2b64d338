/*
 * ReadStoredFigures reads the store's totals for today, yesterday, this and last billing month,
 * the recent days and months, and the hours of yesterday and today. WithPending then adds what the
 * meter holds but has not yet written, and works out the limit share and the forecast. In both, a
 * null identity means the metered links together, and a pointer to an empty string means an
 * interface that is not known, so no amounts are read for it. The hour slots come from the clock,
 * so a day keeps all its bars even when nothing was stored.
 */
#include "usage/UsageFigures.h"

#include <algorithm>
#include <map>

namespace {

// Every local clock hour of `date`: from its midnight to the next, an hour of real time apart.
std::vector<THourAmount> HoursOf(TDate date, const TUsageClock& clock)
{
    // Steps in real hours between two local midnights, so a day on which summer time starts gets
    // 23 slots and a day on which it ends gets 25.
    std::vector<THourAmount> hours;
    const std::chrono::sys_seconds end = clock.DayStart(AddDays(date, 1));
    for (std::chrono::sys_seconds hour = clock.DayStart(date); hour < end; hour += std::chrono::hours{1})
        hours.push_back({hour, {}});
    return hours;
}

// Only amounts whose key equals a slot's start are added. Amounts under any other key are ignored.
void AddHours(std::vector<THourAmount>& hours, const std::map<std::chrono::sys_seconds, TUsageAmount>& amounts)
{
    for (THourAmount& hour : hours)
        if (const auto found = amounts.find(hour.Hour); found != amounts.end())
            hour.Amount += found->second;
}

} // namespace

std::optional<TUsageFigures> ReadStoredFigures(const TUsageStore& store, const TUsageClock& clock,
                                               const std::string* identity)
{
    TUsageFigures figures;
    const TDate today = clock.LocalDate(clock.Now());
    figures.Today = today;
    figures.MonthStartDay = store.MonthStartDay();
    figures.ThisMonth = BillingMonthOf(today, figures.MonthStartDay);
    figures.LastMonth = BillingMonthBefore(figures.ThisMonth, figures.MonthStartDay);
    figures.Limit = store.MonthlyLimit();
    if (const auto interfaces = store.Interfaces()) {
        // At most four names are listed. With six counted interfaces, the text names four and ends
        // with ' and 2 more'.
        constexpr std::size_t Named = 4;
        std::size_t counted = 0;
        for (const TUsageInterface& interface : *interfaces) {
            if (!interface.Counted)
                continue;
            if (++counted <= Named)
                figures.Metered += (figures.Metered.empty() ? "" : ", ") + ShortName(interface);
        }
        if (counted > Named)
            figures.Metered += " and " + std::to_string(counted - Named) + " more";
    }
    // The limit is the metered links': all of them together, whatever the figures are of.
    if (figures.Limit)
        if (const auto used = store.Total(figures.ThisMonth.First, figures.ThisMonth.Last))
            figures.LimitUsed = used->Both();
    // The hour slots are built before the early return, so even an unknown interface gets two days
    // of empty bars.
    figures.HoursYesterday = HoursOf(AddDays(today, -1), clock);
    figures.HoursToday = HoursOf(today, clock);
    // One interface asked for and none known: nothing to read.
    if (identity != nullptr && identity->empty())
        return figures;
    const auto amount = [&](TDate first, TDate last) { return store.Total(first, last, identity); };
    figures.TodayAmount = amount(today, today);
    figures.YesterdayAmount = amount(AddDays(today, -1), AddDays(today, -1));
    figures.ThisMonthAmount = amount(figures.ThisMonth.First, figures.ThisMonth.Last);
    figures.LastMonthAmount = amount(figures.LastMonth.First, figures.LastMonth.Last);
    auto days = store.LastDays(today, ShownDays, identity);
    auto months = store.LastBillingMonths(today, ShownMonths, identity);
    const auto hours = store.Hours(figures.HoursYesterday.front().Hour, figures.HoursToday.back().Hour, identity);
    // Any failed read makes the whole result none, so no partial set of figures is returned.
    if (!figures.TodayAmount || !figures.YesterdayAmount || !figures.ThisMonthAmount || !figures.LastMonthAmount ||
        !days || !months || !hours)
        return std::nullopt;
    figures.Days = std::move(*days);
    figures.Months = std::move(*months);
    // Several stored rows can share one hour start, so they are summed before they are placed in
    // the slots.
    std::map<std::chrono::sys_seconds, TUsageAmount> stored;
    for (const THourAmount& hour : *hours)
        stored[hour.Hour] += hour.Amount;
    AddHours(figures.HoursYesterday, stored);
    AddHours(figures.HoursToday, stored);
    return figures;
}

// Takes the figures by value and returns them with the meter's unwritten amounts added. A null
// meter, or one with nothing pending, still gets its limit share and forecast worked out below.
TUsageFigures WithPending(TUsageFigures figures, const TUsageStore& store, const TUsageMeter* pending,
                          const TUsageClock& clock, const std::string* identity)
{
    const bool known = identity == nullptr || !identity->empty();
    if (pending != nullptr && pending->HasPending()) {
        const TUsageMeter::TWhich which = store.Which(*pending, identity);
        const auto add = [&](std::optional<TUsageAmount>& amount, TDate first, TDate last) {
            if (amount)
                *amount += pending->PendingTotal(first, last, which);
        };
        const TDate today = figures.Today;
        add(figures.TodayAmount, today, today);
        add(figures.YesterdayAmount, AddDays(today, -1), AddDays(today, -1));
        add(figures.ThisMonthAmount, figures.ThisMonth.First, figures.ThisMonth.Last);
        add(figures.LastMonthAmount, figures.LastMonth.First, figures.LastMonth.Last);
        for (TDayAmount& day : figures.Days)
            day.Amount += pending->PendingTotal(day.Date, day.Date, which);
        for (TMonthAmount& month : figures.Months)
            month.Amount += pending->PendingTotal(month.Month.First, month.Month.Last, which);
        // An unknown interface has no stored totals, so add skips them and its lists are empty,
        // but its hour slots exist. This guard keeps pending hours out of those slots.
        if (known && !figures.HoursYesterday.empty()) {
            const auto hours =
                pending->PendingHours(figures.HoursYesterday.front().Hour, figures.HoursToday.back().Hour, which);
            AddHours(figures.HoursYesterday, hours);
            AddHours(figures.HoursToday, hours);
        }
        // The limit's usage takes the pending amounts of the metered links together, chosen by a
        // null identity, whatever scope the other figures have.
        if (figures.LimitUsed)
            *figures.LimitUsed +=
                pending->PendingTotal(figures.ThisMonth.First, figures.ThisMonth.Last, store.Which(*pending, nullptr))
                    .Both();
    }
    // This runs after the pending amounts are in, so the share and the forecast count traffic not
    // yet written to the store.
    if (figures.Limit && figures.LimitUsed)
        figures.LimitShare = LimitStatus(*figures.LimitUsed, *figures.Limit, 100);
    // The limit's forecast for the metered links; an interface's own pace alone.
    if (identity == nullptr && figures.LimitUsed)
        figures.Forecast = Forecast(*figures.LimitUsed, figures.Limit, figures.ThisMonth, clock);
    else if (figures.ThisMonthAmount)
        figures.Forecast = Forecast(figures.ThisMonthAmount->Both(), std::nullopt, figures.ThisMonth, clock);
    return figures;
}
