#pragma once
// What the Usage page (and `--usage`) shows: today, yesterday, this and last billing month,
// the last days and billing months, today's and yesterday's hours, the month's use against
// the limit and where the month is heading. Read from the store, then brought up to the
// moment with the amounts counted but not yet written.

#include "usage/UsageClock.h"
#include "usage/UsageDate.h"
#include "usage/UsageForecast.h"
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
    // Every local clock hour of yesterday and of today (23 or 25 on a change of the clocks),
    // oldest first, those without traffic included.
    std::vector<THourAmount> HoursYesterday, HoursToday;
    // The interfaces the limit counts, which "all" means: "eth0, wlan0", the first few named.
    std::string Metered;
    // The month's use of those interfaces against the limit, whatever the figures are of.
    std::optional<std::uint64_t> Limit;
    std::optional<std::uint64_t> LimitUsed;
    TLimitStatus LimitShare;
    // Where this month's figures are heading; against the limit for the metered links.
    TUsageForecast Forecast;
};

constexpr std::uint32_t ShownDays = 31;
constexpr std::uint32_t ShownMonths = 12;

// The figures the store holds of `identity` (null: the interfaces the limit counts; empty: an
// interface not known) as of the clock's today. None when the store cannot be read, which
// its LastError() says.
std::optional<TUsageFigures> ReadStoredFigures(const TUsageStore& store, const TUsageClock& clock,
                                               const std::string* identity);
// Stored figures brought up to the moment: `pending`'s amounts added (none: the store's alone),
// and the limit's share and the forecast made of the sums.
TUsageFigures WithPending(TUsageFigures figures, const TUsageStore& store, const TUsageMeter* pending,
                          const TUsageClock& clock, const std::string* identity);
