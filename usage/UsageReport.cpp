/*
 * Prints what the usage store holds, for a terminal or as one JSON object. UsageReport opens the
 * store only for reading and reads the stored figures. It then reads each interface's totals for
 * the same day and billing month, and adds the meter-less pending view through WithPending. Both
 * forms print the metered links' today, yesterday and month, then one block per interface; the
 * text form adds the limit and pace sentences. Any failure returns exit code 1 with an empty
 * Output and the reason in Error. Success returns 0 with the whole text in Output.
 */
#include "usage/UsageReport.h"

#include "traffic/TrafficUnit.h"
#include "usage/UsageFigures.h"
#include "usage/UsageStore.h"

#include <cstdio>
#include <sstream>

namespace {

// u8string gives char8_t, so its bytes are copied into a std::string: a non-ASCII folder name
// prints as UTF-8 on every system.
std::string PathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            // The cast to unsigned char keeps a UTF-8 byte above 0x7F, negative where char is
            // signed, from being taken for a control character.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

// Byte counts as bare integers, e.g. {"in": 12, "out": 34}, so scripts need no unit parsing.
std::string JsonAmount(const TUsageAmount& amount)
{
    return "{\"in\": " + std::to_string(amount.In) + ", \"out\": " + std::to_string(amount.Out) + "}";
}

std::string TextAmount(const TUsageAmount& amount)
{
    // Pads each figure to a 12-character column, and always leaves at least one space after a
    // longer text. Example: a 7-character figure gets 5 spaces.
    const auto column = [](const std::string& text) {
        return text + std::string(text.size() < 12 ? 12 - text.size() : 1, ' ');
    };
    return "IN " + column(BytesToStr(amount.In)) + "OUT " + column(BytesToStr(amount.Out)) + "both " +
           BytesToStr(amount.Both());
}

// The limit's share and the month's pace, as sentences.
void TextOutlook(std::ostringstream& out, const TUsageFigures& figures)
{
    // The limit line needs both the limit and the month's used amount. The part over the limit is
    // shown in the limit's own unit.
    if (figures.Limit && figures.LimitUsed) {
        out << "  limit       " << UseOfLimitText(*figures.LimitUsed, *figures.Limit) << " ("
            << figures.LimitShare.Percent << " %)";
        if (figures.Forecast.Over)
            out << ", " << BytesInUnitOf(*figures.Forecast.Over, *figures.Limit) << " over";
        out << "\n";
    }
    // The pace line needs a month-end figure. The limit day and the amount left a day are added
    // only where known, and the amount left a day only with a limit, since its unit comes from the
    // limit.
    if (figures.Forecast.AtMonthEnd) {
        out << "  at this pace " << BytesToStr(*figures.Forecast.AtMonthEnd) << " by "
            << DateText(figures.ThisMonth.Last);
        if (figures.Forecast.LimitDay)
            out << "; the limit is reached on " << DateText(*figures.Forecast.LimitDay);
        if (figures.Forecast.LeftPerDay && figures.Limit)
            out << "; " << BytesInUnitOf(*figures.Forecast.LeftPerDay, *figures.Limit) << " left a day";
        out << "\n";
    }
}

// Every key is always present, null where unknown, so a script sees one shape. The percent is null
// unless both the limit and the used amount are known, as in the text form.
std::string JsonOutlook(const TUsageFigures& figures)
{
    std::string json = "{\"limit_bytes\": " + (figures.Limit ? std::to_string(*figures.Limit) : "null");
    json += ", \"used_bytes\": " + (figures.LimitUsed ? std::to_string(*figures.LimitUsed) : "null");
    json +=
        ", \"percent\": " + (figures.Limit && figures.LimitUsed ? std::to_string(figures.LimitShare.Percent) : "null");
    const TUsageForecast& forecast = figures.Forecast;
    json += ", \"at_month_end_bytes\": " + (forecast.AtMonthEnd ? std::to_string(*forecast.AtMonthEnd) : "null");
    json += ", \"limit_day\": " + (forecast.LimitDay ? Quoted(DateText(*forecast.LimitDay)) : "null");
    json += ", \"left_per_day_bytes\": " + (forecast.LeftPerDay ? std::to_string(*forecast.LeftPerDay) : "null");
    json += ", \"over_bytes\": " + (forecast.Over ? std::to_string(*forecast.Over) : "null");
    return json + "}";
}

} // namespace

TUsageReport UsageReport(const std::filesystem::path& file, const std::string& nowhere, const TUsageClock& clock,
                         bool json)
{
    // No place for the store: `nowhere` carries the reason UsageStoreFile gave.
    if (file.empty())
        return {1, {}, "Usage is not kept: there is nowhere to keep it (" + nowhere + ").\n"};
    // A Read opening never makes, locks or migrates the file; without a file it stays Closed with
    // a status saying so.
    const TUsageStore store(file, TUsageStore::TOpen::Read);
    if (store.State() == TStoreState::Closed)
        return {1, {}, store.StatusMessage() + " Keeping starts on the Usage page of the program.\n"};
    const auto stored = ReadStoredFigures(store, clock, nullptr);
    // The interface totals are read only when the stored figures were, and for their Today and
    // ThisMonth, so both parts of the report speak of the same day and month.
    const auto interfaces = stored ? store.InterfaceTotals(stored->Today, stored->ThisMonth) : std::nullopt;
    if (!stored || !interfaces)
        return {1, {}, "The usage store " + PathText(file) + " cannot be read: " + store.LastError() + ".\n"};
    const TUsageFigures metered = WithPending(*stored, store, nullptr, clock, nullptr);

    std::ostringstream out;
    // Missing amounts print as zeros rather than null, so the three periods always have numbers.
    if (json) {
        out << "{\"store\": " << Quoted(PathText(file)) << ", \"today\": " << Quoted(DateText(metered.Today))
            << ", \"month\": {\"first\": " << Quoted(DateText(metered.ThisMonth.First))
            << ", \"last\": " << Quoted(DateText(metered.ThisMonth.Last)) << "},\n";
        out << " \"metered\": {\"names\": " << Quoted(metered.Metered)
            << ", \"today\": " << JsonAmount(metered.TodayAmount.value_or(TUsageAmount{}))
            << ", \"yesterday\": " << JsonAmount(metered.YesterdayAmount.value_or(TUsageAmount{}))
            << ", \"month\": " << JsonAmount(metered.ThisMonthAmount.value_or(TUsageAmount{}))
            << ", \"outlook\": " << JsonOutlook(metered) << "},\n \"interfaces\": [";
        // Separates the array's entries: no comma before the first, each entry on its own line.
        bool first = true;
        for (const TUsageStore::TInterfaceTotals& each : *interfaces) {
            out << (first ? "\n  " : ",\n  ") << "{\"identity\": " << Quoted(each.Interface.Identity)
                << ", \"name\": " << Quoted(ShortName(each.Interface))
                << ", \"description\": " << Quoted(each.Interface.Description)
                << ", \"metered\": " << (each.Interface.Counted ? "true" : "false")
                << ", \"today\": " << JsonAmount(each.Today) << ", \"yesterday\": " << JsonAmount(each.Yesterday)
                << ", \"month\": " << JsonAmount(each.Month) << "}";
            first = false;
        }
        out << "]}\n";
        return {0, out.str(), {}};
    }
    out << "Usage kept in " << PathText(file) << "\n";
    // A reader opened without a reason has an empty status; a non-empty status (another copy
    // writes, a newer schema) is printed under the path.
    if (!store.StatusMessage().empty())
        out << store.StatusMessage() << "\n";
    out << "Billing month " << DateText(metered.ThisMonth.First) << " to " << DateText(metered.ThisMonth.Last)
        << ", today " << DateText(metered.Today) << "\n\n";
    out << "Metered links" << (metered.Metered.empty() ? ": none" : " (" + metered.Metered + ")") << "\n";
    out << "  today       " << TextAmount(metered.TodayAmount.value_or(TUsageAmount{})) << "\n";
    out << "  yesterday   " << TextAmount(metered.YesterdayAmount.value_or(TUsageAmount{})) << "\n";
    out << "  this month  " << TextAmount(metered.ThisMonthAmount.value_or(TUsageAmount{})) << "\n";
    TextOutlook(out, metered);
    for (const TUsageStore::TInterfaceTotals& each : *interfaces) {
        const std::string name = ShortName(each.Interface);
        out << "\n" << name;
        // ShortName already gives the description for a "{...}" identity, so the description is
        // added only where it says more than the name.
        if (!each.Interface.Description.empty() && each.Interface.Description != name)
            out << " (" << each.Interface.Description << ")";
        out << (each.Interface.Counted ? ", metered" : "") << "\n";
        out << "  today       " << TextAmount(each.Today) << "\n";
        out << "  yesterday   " << TextAmount(each.Yesterday) << "\n";
        out << "  this month  " << TextAmount(each.Month) << "\n";
    }
    return {0, out.str(), {}};
}
