#include "usage/UsageMeter.h"

#include "traffic/CounterDelta.h"
#include "traffic/TrafficUnit.h"

#include <algorithm>

namespace {

// The most bytes a link of `bitsPerSecond` carries in `milliseconds`, with 5 % to spare:
// multiplied out before the one division, in 128 bits so no figure overflows.
std::uint64_t MostCarried(std::uint64_t bitsPerSecond, std::uint64_t milliseconds)
{
    __extension__ using Wide = unsigned __int128;
    const Wide most = Wide{bitsPerSecond} * milliseconds * 105 / (8 * 1000 * 100);
    return most > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(most);
}

} // namespace

TUsageMeter::TUsageMeter(const TUsageClock& clock) : m_clock(clock) {}

void TUsageMeter::Poll(std::span<const TUsageRow> rows, bool complete)
{
    // The clock only picks the hour: bytes come from the counters, so a clock set back or
    // forward, or a night of suspend, neither makes nor loses any.
    const std::chrono::sys_seconds hour = m_clock.HourStart(m_clock.Now());
    m_readAt = m_clock.Boot();
    const std::uint64_t uptime = m_readAt ? m_readAt->UptimeMs : 0;
    std::vector<std::uint32_t>& seen = m_seen;
    seen.clear();
    for (const TUsageRow& row : rows) {
        TUsageInterfaceFacts& facts = m_facts[row.Identity];
        if (facts.Description != row.Description)
            facts.Description = row.Description;
        facts.Hardware = row.Hardware;
        if (complete)
            seen.push_back(row.Index);
        const TCounters now{row.InOctets, row.OutOctets, row.CounterBits};
        auto [found, added] = m_links.try_emplace(row.Index);
        TLink& link = found->second;
        link.Hardware = row.Hardware;
        link.Speed = row.Speed;
        if (link.Identity != row.Identity)
            link.Identity = row.Identity;
        if (added || link.Restart) {
            link.Start = link.Last = now;
            link.StartUptime = uptime;
            if (!added) {
                link.Restart = false;
                continue;
            }
            // Made since the last read (or missed by it): it counts from its kept counters,
            // else from zero; it moved that since the last read, so it is no amount found.
            if (m_reconciled) {
                link.Reconciled = true;
                Add(hour, link.Identity, Found(row.Index, link, false), {});
            }
            continue;
        }
        const TUsageAmount moved{CounterDelta(link.Last.In, now.In, now.Bits),
                                 CounterDelta(link.Last.Out, now.Out, now.Bits)};
        link.Last = now;
        if (moved.In != 0 || moved.Out != 0) {
            link.Unkept = true;
            Add(hour, link.Identity, moved, {});
        }
    }
    if (!complete)
        return;
    // A complete read lists every link there is: the others are gone, and their kept
    // counters with them.
    std::sort(seen.begin(), seen.end());
    for (auto it = m_links.begin(); it != m_links.end();) {
        if (std::binary_search(seen.begin(), seen.end(), it->first)) {
            ++it;
            continue;
        }
        m_gone.push_back(it->first);
        it = m_links.erase(it);
    }
}

TUsageAmount TUsageMeter::Found(std::uint32_t index, const TLink& link, bool guard)
{
    const auto kept = m_kept.find(index);
    TUsageAmount found{link.Start.In, link.Start.Out};
    // A 64-bit counter below the kept one is a link made again under that index: it counts
    // from zero. A 32-bit counter may have wrapped.
    const bool madeAgain = kept != m_kept.end() && link.Start.Bits != 32 &&
                           (link.Start.In < kept->second.InOctets || link.Start.Out < kept->second.OutOctets);
    if (kept != m_kept.end() && !madeAgain)
        found = {CounterDelta(kept->second.InOctets, link.Start.In, link.Start.Bits),
                 CounterDelta(kept->second.OutOctets, link.Start.Out, link.Start.Bits)};
    if (!guard || !link.Hardware || link.Speed == 0)
        return found;
    // Counted from the kept reading in this boot, else since the boot began.
    const std::uint64_t keptAt = m_keptIsThisBoot && m_keptBoot ? m_keptBoot->UptimeMs : 0;
    const std::uint64_t most = MostCarried(link.Speed, link.StartUptime > keptAt ? link.StartUptime - keptAt : 0);
    if (found.In <= most && found.Out <= most)
        return found;
    m_refused.push_back(link.Identity + ": " + BytesToStr(found.Both()));
    return {};
}

void TUsageMeter::Reconcile(const std::optional<TKeptReading>& kept)
{
    m_kept.clear();
    m_keptBoot = kept ? std::optional<TBoot>(kept->Boot) : std::nullopt;
    m_keptIsThisBoot = kept && m_clock.IsThisBoot(kept->Boot);
    if (m_keptIsThisBoot)
        for (const TKeptLink& link : kept->Links)
            m_kept.emplace(link.Index, link);
    // The store's counters are another boot's, or none: every one is written anew.
    m_readingUnkept = m_wholeReading = !m_keptIsThisBoot;
    const std::chrono::sys_seconds hour = m_clock.HourStart(m_clock.Now());
    for (auto& [index, link] : m_links) {
        if (link.Reconciled)
            continue;
        // Rebased and not read since: it starts from its latest reading.
        if (link.Restart) {
            link.Start = link.Last;
            link.Restart = false;
        }
        link.Reconciled = true;
        link.Unkept = true;
        // Keeping just turned on: the first reading is where counting starts.
        if (!kept)
            continue;
        const TUsageAmount found = Found(index, link, true);
        if (found.In != 0 || found.Out != 0)
            Add(hour, link.Identity, found, found);
    }
    // Kept links this copy did not see are gone.
    if (m_keptIsThisBoot)
        for (const TKeptLink& link : kept->Links)
            if (!m_links.contains(link.Index))
                m_gone.push_back(link.Index);
    m_reconciled = true;
}

void TUsageMeter::Rebase()
{
    m_pending.clear();
    m_gone.clear();
    m_refused.clear();
    for (auto& [index, link] : m_links) {
        link.Restart = true;
        link.Reconciled = false;
        link.Unkept = true;
    }
    m_reconciled = false;
}

void TUsageMeter::Add(std::chrono::sys_seconds hour, const std::string& identity, const TUsageAmount& amount,
                      const TUsageAmount& found)
{
    if (amount.In == 0 && amount.Out == 0)
        return;
    TPending& pending = m_pending[hour][identity];
    pending.Amount += amount;
    pending.Found += found;
}

std::vector<TUsageEntry> TUsageMeter::Pending() const
{
    std::vector<TUsageEntry> entries;
    for (const auto& [hour, amounts] : m_pending) {
        const TDate date = m_clock.LocalDate(hour);
        for (const auto& [identity, pending] : amounts)
            entries.push_back({hour, date, identity, pending.Amount, pending.Found});
    }
    return entries;
}

TUsageAmount TUsageMeter::PendingTotal(TDate first, TDate last, const TWhich& which) const
{
    TUsageAmount total;
    for (const auto& [hour, amounts] : m_pending) {
        const TDate date = m_clock.LocalDate(hour);
        if (date < first || date > last)
            continue;
        for (const auto& [identity, pending] : amounts)
            if (!which || which(identity))
                total += pending.Amount;
    }
    return total;
}

std::map<std::chrono::sys_seconds, TUsageAmount>
TUsageMeter::PendingHours(std::chrono::sys_seconds first, std::chrono::sys_seconds last, const TWhich& which) const
{
    std::map<std::chrono::sys_seconds, TUsageAmount> hours;
    for (auto hour = m_pending.lower_bound(first); hour != m_pending.end() && hour->first <= last; ++hour)
        for (const auto& [identity, pending] : hour->second)
            if (!which || which(identity))
                hours[hour->first] += pending.Amount;
    return hours;
}

TUsageMeter::TReading TUsageMeter::Reading() const
{
    TReading reading;
    reading.Boot = m_readAt;
    reading.Whole = m_wholeReading;
    if (!reading.Whole)
        reading.Gone = m_gone;
    // Only a reconciled link's counters agree with the amounts counted up to them.
    for (const auto& [index, link] : m_links)
        if (link.Reconciled && (link.Unkept || reading.Whole))
            reading.Changed.push_back({index, link.Identity, link.Last.In, link.Last.Out, link.Last.Bits});
    return reading;
}

void TUsageMeter::Taken(std::span<const TUsageEntry> entries, const TReading& reading)
{
    for (const TUsageEntry& entry : entries) {
        const auto hour = m_pending.find(entry.Hour);
        if (hour == m_pending.end())
            continue;
        const auto it = hour->second.find(entry.Identity);
        if (it == hour->second.end())
            continue;
        TPending& pending = it->second;
        pending.Amount.In -= std::min(pending.Amount.In, entry.Amount.In);
        pending.Amount.Out -= std::min(pending.Amount.Out, entry.Amount.Out);
        pending.Found.In -= std::min(pending.Found.In, entry.Found.In);
        pending.Found.Out -= std::min(pending.Found.Out, entry.Found.Out);
        if (pending.Amount.In == 0 && pending.Amount.Out == 0)
            hour->second.erase(it);
        if (hour->second.empty())
            m_pending.erase(hour);
    }
    for (const TKeptLink& written : reading.Changed)
        if (const auto link = m_links.find(written.Index); link != m_links.end() &&
                                                           link->second.Last.In == written.InOctets &&
                                                           link->second.Last.Out == written.OutOctets)
            link->second.Unkept = false;
    std::erase_if(m_gone, [&](std::uint32_t index) {
        return reading.Whole || std::find(reading.Gone.begin(), reading.Gone.end(), index) != reading.Gone.end();
    });
    if (reading.Whole) {
        m_wholeReading = false;
        m_readingUnkept = false;
    }
}

const TUsageInterfaceFacts* TUsageMeter::Facts(const std::string& identity) const
{
    const auto it = m_facts.find(identity);
    return it == m_facts.end() ? nullptr : &it->second;
}

std::string TUsageMeter::IdentityOf(std::uint32_t index) const
{
    const auto it = m_links.find(index);
    return it == m_links.end() ? std::string() : it->second.Identity;
}

std::unordered_set<std::string> TUsageMeter::Identities() const
{
    std::unordered_set<std::string> identities;
    for (const auto& [index, link] : m_links)
        identities.insert(link.Identity);
    return identities;
}

std::vector<std::string> TUsageMeter::TakeRefused()
{
    return std::exchange(m_refused, {});
}
