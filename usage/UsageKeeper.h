#pragma once
// The keeping of daily usage: the meter hears every poll, the store takes the meter's amounts
// with the counters they reach to at most once a write interval and at the end, and the
// limit's warnings are told once each. Until the store exists nothing is opened, made or
// written anywhere; the loopback is never kept.
//
// Two sides: the poll feeds it (Follow), and the Usage page reads its figures and status and
// gives the user's commands (switch, settings, export). It decides its own writes: a write is
// due at the first poll a write interval after the first amount not yet written, at once when
// the store's counters are not of this boot, and at the end (Finish, and the destructor),
// after one more read of the counters. A store it cannot write for a cause that may pass, or
// that another copy writes, is tried again once a write interval.

#include "traffic/TrafficPoll.h"
#include "usage/UsageClock.h"
#include "usage/UsageFigures.h"
#include "usage/UsageMeter.h"
#include "usage/UsageStore.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TUsageKeeper {
public:
    static constexpr std::chrono::milliseconds MaxWriteInterval{60'000};

    // Opens the store if `file` exists. An empty path: there is nowhere to keep, for the
    // reason `nowhere` gives.
    TUsageKeeper(std::filesystem::path file, std::chrono::milliseconds writeInterval, const TUsageClock& clock,
                 std::string nowhere = {});
    // As Finish.
    ~TUsageKeeper();
    TUsageKeeper(const TUsageKeeper&) = delete;
    TUsageKeeper& operator=(const TUsageKeeper&) = delete;

    // Hears every poll of `poll` from now on, whichever of the two goes first.
    void Follow(TTrafficPoll& poll);
    // Writes what is counted now, if anything is and the store is kept.
    void Write();
    // The program ends: the counters are read once more, and what they moved is written.
    void Finish();

    // Told once for each limit warning (the shell shows it as a desktop notice).
    std::function<void(const std::string& text)> OnLimitTold;

    // ---- What the Usage page reads ----
    // Where the store is (empty: nowhere, for the reason Nowhere() gives).
    const std::filesystem::path& File() const { return m_file; }
    const std::string& Nowhere() const { return m_nowhere; }
    // Whether usage is kept: the store's file exists and is open (possibly read-only).
    bool Kept() const { return m_store != nullptr; }
    std::optional<TStoreState> State() const;
    bool Writable() const { return m_store && m_store->IsWritable(); }
    // Counts every change of what the page shows but the pending amounts: a write, a setting,
    // keeping turned on or off, a new status.
    std::uint64_t Revision() const { return m_revision; }
    // What the user must know about the store: why it is read-only or closed, or why the last
    // write failed; empty while all is well.
    const std::string& Problem() const { return m_problem; }
    // The last limit warning while it is still true, and amounts found at start that were not
    // believed.
    const std::string& Notice() const { return m_notice; }
    // The figures of the interfaces the limit counts (null), or of one; none when the store
    // cannot be read. What is counted but not yet written is in them, while this copy counts.
    std::optional<TUsageFigures> Figures(const std::string* identity) const;
    TDate Today() const { return m_clock.LocalDate(m_clock.Now()); }
    // The identity of the interface of that index in the latest good read; empty if none.
    std::string IdentityOf(std::uint32_t index) const { return m_meter->IdentityOf(index); }
    // Every interface the store knows; none while it is not kept or cannot be read.
    std::optional<std::vector<TUsageInterface>> Interfaces() const;
    // The interfaces in the latest good read.
    std::unordered_set<std::string> Present() const { return m_meter->Identities(); }

    // ---- What the user asks ----
    // On makes the store, off deletes it. False when that failed, and Problem() says why.
    bool SetKeeping(bool on);
    // Whether turning keeping off would delete the store: this copy writes it, or it is an
    // empty file; any other is left as it is.
    bool CanDelete() const;
    bool SetMonthStartDay(std::uint32_t day);
    bool SetMonthlyLimit(std::optional<std::uint64_t> bytes);
    // Whether the limit counts an interface: picked in or out, or none to go by its kind.
    bool SetCounted(const std::string& identity, std::optional<bool> counted);
    // The daily table as CSV, with what is pending written first; false and why on failure.
    bool ExportCsv(const std::filesystem::path& file, TCsvFormat csv, std::string& error);

private:
    void Polled(const TPollReport& report);
    // A good read's rows to the meter, the loopback left out.
    void Count(std::span<const MIB_IFROW> rows, bool complete);
    // After each count: where counting starts, and whether a write (or another try at the
    // store) is due.
    void Keep();
    void Reconcile();
    // The month's use against the limit: a warning newly due is told once.
    void CheckLimit();
    void SetProblem(std::string problem);
    void Changed() { ++m_revision; }
    // The store's standing state: why it is read-only or closed; empty while it writes.
    std::string StoreStatus() const;

    std::filesystem::path m_file;
    std::string m_nowhere;
    std::chrono::milliseconds m_writeInterval;
    const TUsageClock& m_clock;
    // Made afresh whenever keeping is turned on, so bytes moved while it was off are not counted.
    std::unique_ptr<TUsageMeter> m_meter;
    std::unique_ptr<TUsageStore> m_store;
    TPollSubscription m_following;
    // When the first amount not yet written was counted, and when the store is tried again.
    std::optional<std::chrono::steady_clock::time_point> m_pendingSince;
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    std::uint64_t m_revision = 0;
    std::string m_problem;
    std::string m_notice;
    std::vector<TUsageRow> m_rows;
    // The store's figures as last read, for the revision, day and interface they were read for:
    // a poll adds only what is pending to them.
    struct TStoredFigures {
        std::uint64_t Revision = 0;
        TDate Day;
        std::optional<std::string> Identity;
        std::optional<TUsageFigures> Figures;
    };
    mutable std::optional<TStoredFigures> m_stored;
    // What another copy's last write left the store at, as SQLite counts it.
    std::optional<std::int64_t> m_dataVersion;
    // Each index's identity and what it was made from, so that a poll makes it again only
    // when those changed: most of a kept poll's cost was making the same texts anew.
    struct TKnownRow {
        // The fields they are made from: name, permanent address, GUID, description.
        std::string Name;
        TPhysAddr PermAddr{};
        std::uint32_t PermAddrLen = 0;
        TGuid Guid{};
        std::string RawDescription;
        std::string Identity;
        std::string Description;
    };
    std::unordered_map<std::uint32_t, TKnownRow> m_known;
};
