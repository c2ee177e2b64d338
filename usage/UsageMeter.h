#pragma once
// Counts what each interface moves per local calendar day, from the octet counters of
// each poll, and keeps the amounts until the store has taken them.

#include "usage/UsageClock.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// One interface as a poll read it.
struct TUsageRow {
    // Stable across runs and restarts: e.g. "eth0/00-1A-2B-3C-4D-5E" or a Windows "{GUID}".
    std::string Identity;
    std::string Description;
    std::uint64_t InOctets = 0;
    std::uint64_t OutOctets = 0;
    // The width of the octet counters (32 or 64).
    std::uint32_t CounterBits = 64;
};

struct TUsageAmount {
    std::uint64_t In = 0;
    std::uint64_t Out = 0;
    std::uint64_t Both() const { return In + Out; }
    TUsageAmount& operator+=(const TUsageAmount& other)
    {
        In += other.In;
        Out += other.Out;
        return *this;
    }
    bool operator==(const TUsageAmount&) const = default;
};

// The bytes of one interface on one day not yet in the store.
struct TUsageEntry {
    TDate Date;
    std::string Identity;
    std::string Description;
    TUsageAmount Amount;
};

class TUsageMeter {
public:
    explicit TUsageMeter(const TUsageClock& clock);

    // A good read: each row's bytes since its last reading go to today's bucket. A row
    // seen for the first time in this run only sets its baseline.
    void Poll(std::span<const TUsageRow> rows);
    // A failed read changes nothing: the next good one counts the whole gap.
    void PollFailed() {}

    // What the store has not taken yet, in date and identity order.
    std::vector<TUsageEntry> Pending() const;
    bool HasPending() const { return !m_pending.empty(); }
    // Only the pending amounts of these days, for views that add them to the stored ones.
    TUsageAmount PendingTotal(TDate first, TDate last, const std::string* identity = nullptr) const;
    // The store took these (after its commit): they leave the pending amounts, while
    // anything counted since stays.
    void Taken(std::span<const TUsageEntry> entries);
    // Pending amounts that another copy of the program counts already.
    void DiscardPending() { m_pending.clear(); }

    // The latest description of an identity seen in this run (empty if none).
    std::string Description(const std::string& identity) const;

private:
    struct TLast {
        std::uint64_t InOctets = 0;
        std::uint64_t OutOctets = 0;
        std::string Description;
    };

    const TUsageClock& m_clock;
    std::unordered_map<std::string, TLast> m_last;
    // Day, then identity: a few days at most between two flushes.
    std::map<TDate, std::map<std::string, TUsageAmount>> m_pending;
};
