#pragma once
// Counts what each interface moves per local clock hour, from the octet counters of each
// poll, and keeps the amounts until the store has taken them, with the counters they reach to.
//
// A link is known by its index, which the system gives each link it makes; its identity (the
// interface whose amounts it adds to) may change while it lives, by a rename. Its counters
// count from zero when it is made, and run on whether the program runs or not, so what they
// moved since the store's kept reading of them, in the same boot, is counted when the meter
// first sees them (Reconcile): traffic while the program was closed, in its last second
// before it was killed, or while another copy wrote.

#include "usage/UsageClock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// One interface as a poll read it.
struct TUsageRow {
    // Stable across runs and restarts: e.g. "eth0/00-1A-2B-3C-4D-5E" or a Windows "{GUID}".
    std::string Identity;
    std::string Description;
    // The link's index: it knows the link within one boot.
    std::uint32_t Index = 0;
    std::uint64_t InOctets = 0;
    std::uint64_t OutOctets = 0;
    // The width of the octet counters (32 or 64).
    std::uint32_t CounterBits = 64;
    // A device of its own (what a provider bills), not a link made in software.
    bool Hardware = false;
    // Bits per second, 0 when unknown.
    std::uint64_t Speed = 0;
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

// A link's counters as the store keeps them, with the amounts they reach to.
struct TKeptLink {
    std::uint32_t Index = 0;
    std::string Identity;
    std::uint64_t InOctets = 0;
    std::uint64_t OutOctets = 0;
    std::uint32_t CounterBits = 64;
    bool operator==(const TKeptLink&) const = default;
};

// The store's last reading: the boot it was of, with the uptime when the counters were read.
struct TKeptReading {
    TBoot Boot;
    std::vector<TKeptLink> Links;
};

// The bytes of one interface in one local hour not yet in the store.
struct TUsageEntry {
    std::chrono::sys_seconds Hour;
    TDate Date; // the local date of that hour
    std::string Identity;
    TUsageAmount Amount;
    // Of Amount, what was found at start: moved while no copy of the program counted.
    TUsageAmount Found;
};

// What the latest read says of an interface, for the store's own row of it.
struct TUsageInterfaceFacts {
    std::string Description;
    bool Hardware = false;
};

class TUsageMeter {
public:
    explicit TUsageMeter(const TUsageClock& clock);

    // A good read (`complete`: no link is missing from it). A link seen before adds what its
    // counters moved to the hour the poll ends in. A link first seen after the meter was
    // reconciled was made since the last read: it counts from zero. One first seen before
    // waits for Reconcile.
    void Poll(std::span<const TUsageRow> rows, bool complete);
    // A failed read changes nothing: the next good one counts the whole gap.
    void PollFailed() {}

    // Where counting starts for every link not yet reconciled: against the store's kept
    // reading (none: the store keeps none, as when keeping was just turned on). In the kept
    // boot, a kept link counts what moved since, and a link not kept (made since) counts from
    // zero; in a new boot every link counts from zero. An amount found so on a hardware link
    // faster than its speed could carry since (with 5 % to spare) is not believed: Refused()
    // says so, and the link counts on from its counters.
    void Reconcile(const std::optional<TKeptReading>& kept);
    bool Reconciled() const { return m_reconciled; }
    // The store is another copy's: everything counted so far is that copy's, and counting
    // starts again from the next reading, to be reconciled when this copy writes. That copy
    // may have read its counters after this one's latest reading, never after its next.
    void Rebase();

    // What the store has not taken yet, in hour and identity order.
    std::vector<TUsageEntry> Pending() const;
    bool HasPending() const { return !m_pending.empty(); }
    // Whether the store must hear of the counters even with nothing pending: its kept reading
    // is not of this boot (keeping was just turned on, or the machine started again).
    bool ReadingUnkept() const { return m_readingUnkept; }
    // The pending amounts of these days of the interfaces `which` picks (all without it), for
    // views that add them to the stored ones.
    using TWhich = std::function<bool(const std::string& identity)>;
    TUsageAmount PendingTotal(TDate first, TDate last, const TWhich& which = {}) const;
    // The pending amounts of each hour from `first` to `last` (their starts), likewise.
    std::map<std::chrono::sys_seconds, TUsageAmount>
    PendingHours(std::chrono::sys_seconds first, std::chrono::sys_seconds last, const TWhich& which = {}) const;

    // The reading the pending amounts reach to: the boot with the uptime of the last good read,
    // the links whose counters changed since the store last took them, and the indexes of
    // links gone since. `whole`: the store's kept links are to be replaced by these.
    struct TReading {
        std::optional<TBoot> Boot;
        std::vector<TKeptLink> Changed;
        std::vector<std::uint32_t> Gone;
        bool Whole = false;
    };
    TReading Reading() const;
    // The store took these amounts and that reading (after its commit): they leave the meter,
    // while anything counted since stays.
    void Taken(std::span<const TUsageEntry> entries, const TReading& reading);

    // The latest facts of an identity seen in this run.
    const TUsageInterfaceFacts* Facts(const std::string& identity) const;
    // Every link's latest identity by its index, as the latest reads saw them.
    std::string IdentityOf(std::uint32_t index) const;
    // The identities of the links in the latest reads.
    std::unordered_set<std::string> Identities() const;
    // Found amounts not believed since the last call: "eth0: 12.00 GB", one a link.
    std::vector<std::string> TakeRefused();

private:
    struct TCounters {
        std::uint64_t In = 0;
        std::uint64_t Out = 0;
        std::uint32_t Bits = 64;
    };
    struct TLink {
        std::string Identity;
        std::uint64_t Speed = 0;
        bool Hardware = false;
        // The reading the link counts from, until it is reconciled, and the uptime then.
        TCounters Start;
        std::uint64_t StartUptime = 0;
        TCounters Last;
        bool Reconciled = false;
        // Rebased: the next reading is where it starts.
        bool Restart = false;
        // Last differs from what the store keeps.
        bool Unkept = true;
    };

    void Add(std::chrono::sys_seconds hour, const std::string& identity, const TUsageAmount& amount,
             const TUsageAmount& found);
    // What a link brings from before its first reading, by the kept reading: what its
    // counters moved since, or all of them where it counts from zero. `guard`: a hardware
    // link's amount beyond its speed is refused.
    TUsageAmount Found(std::uint32_t index, const TLink& link, bool guard);

    const TUsageClock& m_clock;
    std::unordered_map<std::uint32_t, TLink> m_links;
    std::unordered_map<std::string, TUsageInterfaceFacts> m_facts;
    std::vector<std::uint32_t> m_gone;
    // The indexes of the latest complete read, its memory kept from poll to poll.
    std::vector<std::uint32_t> m_seen;
    std::optional<TBoot> m_readAt;
    // The store's kept reading, by index, while it is of the running boot; whether one is kept.
    std::unordered_map<std::uint32_t, TKeptLink> m_kept;
    std::optional<TBoot> m_keptBoot;
    bool m_keptIsThisBoot = false;
    bool m_reconciled = false;
    bool m_readingUnkept = false;
    bool m_wholeReading = false;
    std::vector<std::string> m_refused;
    struct TPending {
        TUsageAmount Amount;
        TUsageAmount Found;
    };
    // Hour, then identity: a few hours at most between two writes.
    std::map<std::chrono::sys_seconds, std::map<std::string, TPending>> m_pending;
};
