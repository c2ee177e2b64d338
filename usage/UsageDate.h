#pragma once
// Local calendar dates of the usage store and the billing months built from them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using TDate = std::chrono::year_month_day;

// 'YYYY-MM-DD', as the store keeps dates (sorts as text in date order).
std::string DateText(TDate date);
// Only a valid date in exactly that form.
std::optional<TDate> DateFromText(std::string_view text);
TDate AddDays(TDate date, std::int32_t days);

// A billing month: from its start day up to the day before the next one's.
struct TBillingMonth {
    TDate First;
    TDate Last;
    bool operator==(const TBillingMonth&) const = default;
};

constexpr std::uint32_t MinMonthStartDay = 1;
constexpr std::uint32_t MaxMonthStartDay = 28;

// The billing month holding `date`, for months starting on `startDay` (1-28): with 15,
// March 14 belongs to the month from February 15 to March 14.
TBillingMonth BillingMonthOf(TDate date, std::uint32_t startDay);
// The billing month `count` months before (negative: after) the given one.
TBillingMonth BillingMonthBefore(const TBillingMonth& month, std::uint32_t startDay, std::int32_t count = 1);
