#pragma once
// The usage store: one SQLite file with what each interface moved per local day and per local
// hour, and the counters those amounts reach to. Its existence is the switch: until the user
// turns keeping on (TOpen::Create), nothing is written. One copy of the program writes it;
// any other opens it read-only. A file it cannot trust is never changed or deleted; a passing
// fault (a full disk, a lock, a file made read-only for a while) is tried again (Reopen).

#include "usage/UsageDate.h"
#include "usage/UsageLimit.h"
#include "usage/UsageMeter.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
class TFileLock;
class TStatementUse;

enum class TStoreState : std::uint8_t {
    Closed,   // not kept, or unreadable: StatusMessage() says which
    ReadOnly, // shown, not written by this copy: StatusMessage() says why
    Writable,
};

struct TDayAmount {
    TDate Date;
    TUsageAmount Amount;
    // Of Amount, what was found at start (moved while no copy of the program counted).
    TUsageAmount Found;
};

struct THourAmount {
    std::chrono::sys_seconds Hour; // the start of a local clock hour
    TUsageAmount Amount;
};

struct TMonthAmount {
    TBillingMonth Month;
    TUsageAmount Amount;
};

struct TUsageInterface {
    std::string Identity;
    std::string Description;
    // A device of its own; none where the kind is not known (kept before kinds were).
    std::optional<bool> Hardware;
    // Whether the limit counts it: the user's pick, else by its kind.
    bool Counted = false;
    std::optional<bool> Picked;
};

// How a CSV file is written for the user's spreadsheet: the list separator (';' where the
// decimal mark is a comma), and UTF-8's byte-order mark, by which a spreadsheet knows the
// encoding.
struct TCsvFormat {
    char Separator = ',';
    bool ByteOrderMark = false;
};

// How a person calls an interface: its kernel name ("eth0" of "eth0/00-1A-2B-3C-4D-5E"), or
// its description where the identity is a GUID.
std::string ShortName(const TUsageInterface& interface);

class TUsageStore {
public:
    static constexpr std::uint32_t SchemaVersion = 2;
    // How long the hours are kept: the page shows today's and yesterday's (up to 49 hours
    // across a change of the clocks); a week back answers "what ran last Tuesday night".
    static constexpr std::chrono::hours HourRetention{24 * 8};

    enum class TOpen : std::uint8_t {
        Existing, // open the store if it exists; a missing one stays missing
        Create,   // the user turned keeping on: make the store if it is missing
        Read,     // only read it, as it stands, whoever writes it (the command line's report)
    };

    explicit TUsageStore(std::filesystem::path file, TOpen how = TOpen::Existing);
    ~TUsageStore();
    TUsageStore(const TUsageStore&) = delete;
    TUsageStore& operator=(const TUsageStore&) = delete;

    static bool Exists(const std::filesystem::path& file);

    const std::filesystem::path& File() const { return m_file; }
    TStoreState State() const { return m_state; }
    bool IsWritable() const { return m_state == TStoreState::Writable; }
    // Why the store is closed or read-only, for the user; empty while it writes.
    const std::string& StatusMessage() const { return m_status; }
    // The message of the last operation that failed.
    const std::string& LastError() const { return m_lastError; }
    // Another copy of the program writes the store: what this one counts, that one counts too.
    bool OtherCopyWrites() const { return m_otherCopyWrites; }
    // Whether opening again may make this copy the writer: another copy writes, or the cause
    // may pass (a full disk, a lock, a read-only file or folder). Not for a file this program
    // cannot trust.
    bool MayReopen() const { return m_state != TStoreState::Writable && m_mayReopen; }
    // Opens the store again; true once this copy writes it.
    bool Reopen();
    // A large store's whole file is checked beside its opening, where a year of thousands of
    // interfaces takes most of a second to read through, and nothing is written before the
    // check answered. True once it has (or none runs); a store found damaged is read-only from
    // then on, with the reason in StatusMessage(). Never waits.
    bool Settled() { return Settle(false); }
    // Files up to this size are checked whole before the store opens.
    static constexpr std::uintmax_t CheckAtOpenBytes = std::uintmax_t{4} << 20;

    // The counters the kept amounts reach to, with the boot they were read in; none where the
    // store keeps none (new, or kept before counters were).
    std::optional<TKeptReading> KeptReading() const;

    // Adds the meter's pending amounts and the counters they reach to, in one transaction;
    // they leave the meter only once it committed, and a failed write keeps them for the next.
    bool Flush(TUsageMeter& meter);

    // Settings.
    std::uint32_t MonthStartDay() const;
    bool SetMonthStartDay(std::uint32_t day);
    std::optional<std::uint64_t> MonthlyLimit() const;
    bool SetMonthlyLimit(std::optional<std::uint64_t> bytes);
    // The month's use against the limit (none without one) for the billing month holding
    // `today`, with the warning newly due, remembered in the store so each is told once a
    // month for a limit. A read-only store tells none: the copy that writes tells them.
    TLimitStatus TakeLimitWarning(TDate today, std::uint64_t monthUsed);
    // Whether the limit counts an interface: true or false as the user picked, none to go by
    // its kind (a device of its own counts, a link made in software does not).
    bool SetCounted(const std::string& identity, std::optional<bool> counted);

    // Queries. `identity` null: the interfaces the limit counts, together. `pending`: a meter
    // whose amounts not yet written count as well. A failure gives none and sets LastError().
    std::optional<TUsageAmount> Total(TDate first, TDate last, const std::string* identity = nullptr,
                                      const TUsageMeter* pending = nullptr) const;
    std::optional<TUsageAmount> DayTotal(TDate day, const std::string* identity = nullptr,
                                         const TUsageMeter* pending = nullptr) const
    {
        return Total(day, day, identity, pending);
    }
    // The billing month holding `day`, by the stored start day.
    std::optional<TUsageAmount> BillingMonthTotal(TDate day, const std::string* identity = nullptr,
                                                  const TUsageMeter* pending = nullptr) const;
    // Every day from `first` to `last`, days without traffic included.
    std::optional<std::vector<TDayAmount>> DailyTotals(TDate first, TDate last, const std::string* identity = nullptr,
                                                       const TUsageMeter* pending = nullptr) const;
    // The `count` days up to `today`, oldest first.
    std::optional<std::vector<TDayAmount>> LastDays(TDate today, std::uint32_t count = 31,
                                                    const std::string* identity = nullptr,
                                                    const TUsageMeter* pending = nullptr) const;
    // The `count` billing months up to the one holding `today`, oldest first.
    std::optional<std::vector<TMonthAmount>> LastBillingMonths(TDate today, std::uint32_t count = 12,
                                                               const std::string* identity = nullptr,
                                                               const TUsageMeter* pending = nullptr) const;
    // The hours starting from `first` to `last`, those with traffic only, oldest first.
    std::optional<std::vector<THourAmount>> Hours(std::chrono::sys_seconds first, std::chrono::sys_seconds last,
                                                  const std::string* identity = nullptr,
                                                  const TUsageMeter* pending = nullptr) const;
    // Every interface the store knows, by description.
    std::optional<std::vector<TUsageInterface>> Interfaces() const;
    // Each interface's amounts of `today`, of the day before and of `month`, in one read.
    struct TInterfaceTotals {
        TUsageInterface Interface;
        TUsageAmount Today, Yesterday, Month;
    };
    std::optional<std::vector<TInterfaceTotals>> InterfaceTotals(TDate today, const TBillingMonth& month) const;
    // Of the meter's pending amounts, those of `identity`, else of the interfaces the limit counts.
    TUsageMeter::TWhich Which(const TUsageMeter& pending, const std::string* identity) const;
    // Changes whenever another connection (another copy) commits a write.
    std::optional<std::int64_t> DataVersion() const;

    // The daily table as CSV (RFC 4180): date, interface, IN bytes, OUT bytes; the
    // interface as "description (identity)".
    bool ExportCsv(std::ostream& out, TCsvFormat csv = {}) const;
    bool ExportCsv(const std::filesystem::path& file, TCsvFormat csv = {}) const;

    // The user turned keeping off: closes the store and deletes its file, -wal and -shm.
    // Refused while another copy writes it.
    bool Delete();

private:
    struct TConnection;
    struct TKnownInterface {
        std::int64_t Id = 0;
        std::string Description;
        std::optional<bool> Hardware;
        std::optional<bool> Picked;
        bool Counted() const { return Picked.value_or(Hardware.value_or(true)); }
    };

    void Open(TOpen how);
    bool OpenWriter();
    bool OpenReader(const std::string& why, bool immutable = false);
    // Shown read-only for `why`, as far as it can be read; `mayReopen`: the cause may pass;
    // `immutable`: no copy can write it (a read-only folder).
    bool ShowReadOnly(const std::string& why, bool mayReopen, bool immutable = false);
    // Closed for `why`.
    void CloseFor(const std::string& why, bool mayReopen);
    void Close();
    bool Exec(const char* sql);
    bool Migrate();
    // The statement of `sql`, prepared once per connection; an empty use where it cannot be.
    TStatementUse Use(const char* sql) const;
    bool LoadInterfaces() const;
    // The interface's row, made or brought up to date with what the latest read says of it.
    const TKnownInterface* Interface(const std::string& identity, const TUsageInterfaceFacts* facts);
    // Adds (+1) or takes (-1) an interface's kept amounts to the limit's totals.
    bool Recount(std::int64_t id, int sign);
    bool WriteAmounts(const std::vector<TUsageEntry>& entries, const TUsageMeter& meter);
    // The kept counters brought up to the meter's reading, written as the one reading row.
    bool WriteReading(const TUsageMeter::TReading& reading, const TUsageMeter& meter);
    bool LoadCounters();
    // Waits for the check of the whole file and the last write's checkpoint, if `wait` and
    // they run yet; a store found damaged turns read-only. True once the check has answered
    // (or none runs).
    bool Settle(bool wait);
    bool Fail(const std::string& what) const;
    std::string SqliteError() const;
    std::optional<std::vector<TDayAmount>> StoredDays(TDate first, TDate last, const std::string* identity) const;

    std::filesystem::path m_file;
    TStoreState m_state = TStoreState::Closed;
    bool m_otherCopyWrites = false;
    bool m_mayReopen = false;
    std::string m_status;
    mutable std::string m_lastError;
    std::unique_ptr<TFileLock> m_lock;
    // The database and its prepared statements; none while closed.
    std::unique_ptr<TConnection> m_connection;
    // The interface rows by identity, read once and kept up to date by the writes.
    mutable std::unordered_map<std::string, TKnownInterface> m_interfaces;
    mutable bool m_interfacesLoaded = false;
    // The counters as last written, by interface index, read from the store with the first write.
    struct TKeptCounters {
        std::int64_t Interface = 0;
        std::int64_t In = 0;
        std::int64_t Out = 0;
        std::int64_t Bits = 64;
    };
    std::map<std::uint32_t, TKeptCounters> m_counters;
    bool m_countersLoaded = false;
    // The check of a large store's whole file, run beside its opening: "ok", or what is wrong.
    std::future<std::string> m_check;
    // The log copied into the file and emptied after a write, on a connection and a thread of
    // its own: its syncs were a third of a write's time on the window's thread.
    std::future<void> m_checkpoint;
};
