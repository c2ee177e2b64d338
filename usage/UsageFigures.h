#pragma once
// What the Usage page shows, read from the store with the amounts not yet written added:
// today, yesterday, this and last billing month, the last days and the last billing months,
// and the month's use against the limit.

#include "usage/UsageDate.h"
#include "usage/UsageLimit.h"
#include "usage/UsageMeter.h"
#include "usage/UsageStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TUsageFigures {
    TDate Today;
    std::uint32_t MonthStartDay = MinMonthStartDay;
    TBillingMonth ThisMonth, LastMonth;
    // None when the interface asked for is not known (none is shown).
    std::optional<TUsageAmount> TodayAmount, YesterdayAmount, ThisMonthAmount, LastMonthAmount;
    // Oldest first; empty when the interface is not known.
    std::vector<TDayAmount> Days;
    std::vector<TMonthAmount> Months;
    // The interfaces the limit counts, which "all" means: "eth0, wlan0", the first few named.
    std::string Metered;
    // The month's use of those interfaces against the limit, whatever the figures are of.
    std::optional<std::uint64_t> Limit;
    std::optional<std::uint64_t> LimitUsed;
    TLimitStatus LimitShare;
};

constexpr std::uint32_t ShownDays = 31;
constexpr std::uint32_t ShownMonths = 12;

// The figures of `identity` (null: the interfaces the limit counts; empty: an interface not
// known) as of
// `today`, with `pending`'s amounts added where given. None when the store cannot be read,
// which its LastError() says.
std::optional<TUsageFigures> ReadFigures(const TUsageStore& store, const TUsageMeter* pending, TDate today,
                                         const std::string* identity);
