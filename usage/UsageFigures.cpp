#include "usage/UsageFigures.h"

std::optional<TUsageFigures> ReadFigures(const TUsageStore& store, const TUsageMeter* pending, TDate today,
                                         const std::string* identity)
{
    TUsageFigures figures;
    figures.Today = today;
    figures.MonthStartDay = store.MonthStartDay();
    figures.ThisMonth = BillingMonthOf(today, figures.MonthStartDay);
    figures.LastMonth = BillingMonthBefore(figures.ThisMonth, figures.MonthStartDay);
    figures.Limit = store.MonthlyLimit();
    if (const auto interfaces = store.Interfaces()) {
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
    // The limit is the whole machine's: all interfaces together, whatever the figures are of.
    if (figures.Limit)
        if (const auto used = store.Total(figures.ThisMonth.First, figures.ThisMonth.Last, nullptr, pending)) {
            figures.LimitUsed = used->Both();
            figures.LimitShare = LimitStatus(*figures.LimitUsed, *figures.Limit, 100);
        }
    // One interface asked for and none known: nothing to read.
    if (identity != nullptr && identity->empty())
        return figures;
    const auto amount = [&](TDate first, TDate last) { return store.Total(first, last, identity, pending); };
    figures.TodayAmount = amount(today, today);
    figures.YesterdayAmount = amount(AddDays(today, -1), AddDays(today, -1));
    figures.ThisMonthAmount = amount(figures.ThisMonth.First, figures.ThisMonth.Last);
    figures.LastMonthAmount = amount(figures.LastMonth.First, figures.LastMonth.Last);
    auto days = store.LastDays(today, ShownDays, identity, pending);
    auto months = store.LastBillingMonths(today, ShownMonths, identity, pending);
    if (!figures.TodayAmount || !figures.YesterdayAmount || !figures.ThisMonthAmount || !figures.LastMonthAmount ||
        !days || !months)
        return std::nullopt;
    figures.Days = std::move(*days);
    figures.Months = std::move(*months);
    return figures;
}
