/*
 * Turns a month's use and its limit into a rounded share and the warning now due, and converts
 * limits between bytes and the decimal units a user enters. The share and levels are worked in 128
 * bits, and usage text is written in the unit the limit is a whole number of.
 */
#include "usage/UsageLimit.h"

#include "traffic/TrafficUnit.h"

#include <algorithm>

TLimitStatus LimitStatus(std::uint64_t used, std::uint64_t limit, std::uint32_t alreadyTold)
{
    TLimitStatus status;
    // Zero means no limit: no share, no level, nothing due.
    if (limit == 0)
        return status;
    // Multiplied before the one division, in 128 bits: exact for every amount.
    __extension__ using Wide = unsigned __int128;
    const Wide hundredfold = Wide{used} * 100;
    // Rounds half up by adding the limit to twice the hundredfold before dividing by twice the
    // limit: 25 of 1000 bytes gives (5000 + 1000) / 2000 = 3 %.
    const Wide rounded = (hundredfold * 2 + limit) / (Wide{limit} * 2);
    status.Percent = rounded > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(rounded);
    if (used >= limit)
        status.Reached = 100;
    else if (hundredfold >= Wide{limit} * 80)
        status.Reached = 80;
    // The share shown agrees with the warnings: 99.6 % is not yet 100, nor 79.6 % 80.
    if (status.Reached < 100 && status.Percent >= 100)
        status.Percent = 99;
    if (status.Reached < 80 && status.Percent >= 80)
        status.Percent = 79;
    // Only a level above the one already told is due, so a jump from 0 to 100 tells only
    // Percent100.
    if (status.Reached > alreadyTold)
        status.Due = status.Reached == 100 ? TLimitWarning::Percent100 : TLimitWarning::Percent80;
    return status;
}

std::uint64_t UnitBytes(TLimitUnit unit)
{
    switch (unit) {
    case TLimitUnit::MB:
        return 1'000'000;
    case TLimitUnit::GB:
        return 1'000'000'000;
    case TLimitUnit::TB:
        // Leaves the switch so that TB, and any other value, gets 10^12.
        break;
    }
    return 1'000'000'000'000;
}

const char* UnitName(TLimitUnit unit)
{
    switch (unit) {
    case TLimitUnit::MB:
        return "MB";
    case TLimitUnit::GB:
        return "GB";
    case TLimitUnit::TB:
        break;
    }
    return "TB";
}

std::uint64_t LimitBytes(TLimitEntry entry)
{
    // The amount is capped before scaling, and 999,999 TB still fits in 64 bits.
    return std::min(entry.Amount, MaxLimitAmount) * UnitBytes(entry.Unit);
}

TLimitEntry LimitEntryOf(std::uint64_t bytes)
{
    // Tries TB, then GB: 2,000,000,000 bytes is 2 GB, while 1,500,000 bytes is no whole GB and
    // falls through to MB.
    for (const TLimitUnit unit : {TLimitUnit::TB, TLimitUnit::GB})
        if (bytes % UnitBytes(unit) == 0)
            return {std::min(bytes / UnitBytes(unit), MaxLimitAmount), unit};
    const std::uint64_t mb = UnitBytes(TLimitUnit::MB);
    // Rounds up: 1,500,001 bytes gives 2 MB.
    return {std::min(bytes / mb + (bytes % mb != 0 ? 1 : 0), MaxLimitAmount), TLimitUnit::MB};
}

std::string BytesInUnitOf(std::uint64_t bytes, std::uint64_t limit)
{
    const TLimitUnit unit = LimitEntryOf(limit).Unit;
    return BytesToStrInUnit(bytes, UnitBytes(unit), UnitName(unit));
}

std::string UseOfLimitText(std::uint64_t used, std::uint64_t limit)
{
    const TLimitEntry entry = LimitEntryOf(limit);
    // The limit as entered: a whole amount, grouped as the user's numbers are.
    const std::string digits = std::to_string(entry.Amount);
    std::string amount;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Puts a separator before each group of three digits counted from the right: 999999
        // becomes 999,999 with a comma as the separator.
        if (i != 0 && (digits.size() - i) % 3 == 0)
            amount += FormatSettings.ThousandSeparator;
        amount += digits[i];
    }
    return BytesInUnitOf(used, limit) + " of " + amount + " " + UnitName(entry.Unit);
}
