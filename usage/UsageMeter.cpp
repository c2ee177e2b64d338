#include "usage/UsageMeter.h"

#include "traffic/TrafficUnit.h"

#include <algorithm>

TUsageMeter::TUsageMeter(const TUsageClock& clock) : m_clock(clock) {}

void TUsageMeter::Poll(std::span<const TUsageRow> rows)
{
    // The clock only picks the day: bytes come from the counters, so a clock set back or
    // forward, or a night of suspend, neither makes nor loses any.
    const TDate today = m_clock.LocalDate(m_clock.Now());
    std::map<std::string, TUsageAmount>* bucket = nullptr;
    for (const TUsageRow& row : rows) {
        auto [it, added] = m_last.try_emplace(row.Identity);
        TLast& last = it->second;
        if (!added) {
            const TUsageAmount moved{CounterDelta(last.InOctets, row.InOctets, row.CounterBits),
                                     CounterDelta(last.OutOctets, row.OutOctets, row.CounterBits)};
            if (moved.In != 0 || moved.Out != 0) {
                if (bucket == nullptr)
                    bucket = &m_pending[today];
                (*bucket)[row.Identity] += moved;
            }
        }
        last.InOctets = row.InOctets;
        last.OutOctets = row.OutOctets;
        last.Description = row.Description;
    }
}

std::vector<TUsageEntry> TUsageMeter::Pending() const
{
    std::vector<TUsageEntry> entries;
    for (const auto& [date, amounts] : m_pending)
        for (const auto& [identity, amount] : amounts)
            entries.push_back({date, identity, Description(identity), amount});
    return entries;
}

TUsageAmount TUsageMeter::PendingTotal(TDate first, TDate last, const std::string* identity) const
{
    TUsageAmount total;
    for (auto day = m_pending.lower_bound(first); day != m_pending.end() && day->first <= last; ++day) {
        if (identity == nullptr) {
            for (const auto& [_, amount] : day->second)
                total += amount;
        } else if (const auto it = day->second.find(*identity); it != day->second.end()) {
            total += it->second;
        }
    }
    return total;
}

void TUsageMeter::Taken(std::span<const TUsageEntry> entries)
{
    for (const TUsageEntry& entry : entries) {
        const auto day = m_pending.find(entry.Date);
        if (day == m_pending.end())
            continue;
        const auto it = day->second.find(entry.Identity);
        if (it == day->second.end())
            continue;
        TUsageAmount& amount = it->second;
        amount.In -= std::min(amount.In, entry.Amount.In);
        amount.Out -= std::min(amount.Out, entry.Amount.Out);
        if (amount.In == 0 && amount.Out == 0)
            day->second.erase(it);
        if (day->second.empty())
            m_pending.erase(day);
    }
}

std::string TUsageMeter::Description(const std::string& identity) const
{
    const auto it = m_last.find(identity);
    return it == m_last.end() ? std::string() : it->second.Description;
}
