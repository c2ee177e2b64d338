#pragma once
// The daily-usage store: one SQLite file with what each interface moved per local day.
// Its existence is the switch: until the user turns keeping on (TOpen::Create), nothing
// is written. One copy of the program writes it; any other opens it read-only.

#include "usage/UsageDate.h"
#include "usage/UsageMeter.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class TFileLock;

enum class TStoreState : std::uint8_t {
    Closed,   // not kept, or unreadable: StatusMessage() says which
    ReadOnly, // shown, not written by this copy: StatusMessage() says why
    Writable,
};

enum class TLimitWarning : std::uint8_t { None = 0, Percent80 = 80, Percent100 = 100 };

// The warning newly due for a month's use against its limit, given the highest one
// already told this month (0, 80 or 100): each is told once, and a jump past both
// tells only 100.
TLimitWarning LimitCrossing(std::uint64_t used, std::uint64_t limit, std::uint32_t alreadyTold);

struct TDayAmount {
    TDate Date;
    TUsageAmount Amount;
};

struct TMonthAmount {
    TBillingMonth Month;
    TUsageAmount Amount;
};

struct TUsageInterface {
    std::string Identity;
    std::string Description;
};

class TUsageStore {
public:
    static constexpr std::uint32_t SchemaVersion = 1;

    enum class TOpen : std::uint8_t {
        Existing, // open the store if it exists; a missing one stays missing
        Create,   // the user turned keeping on: make the store if it is missing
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

    // Adds the meter's pending amounts in one transaction; they leave the meter only once
    // it committed, and a failed flush keeps them for the next one. A store that does not
    // write drops them: usage is not kept, or another copy counts the same bytes. Once
    // that other copy has ended, the next flush makes this store the writer (State()
    // tells), counting from then on.
    bool Flush(TUsageMeter& meter);

    // Settings.
    std::uint32_t MonthStartDay() const;
    bool SetMonthStartDay(std::uint32_t day);
    std::optional<std::uint64_t> MonthlyLimit() const;
    bool SetMonthlyLimit(std::optional<std::uint64_t> bytes);
    // The limit warning newly due for the billing month holding `today`, given that
    // month's use; remembered in the store so each is told once a month. A read-only
    // store tells none: the copy that writes tells them.
    TLimitWarning TakeLimitWarning(TDate today, std::uint64_t monthUsed);

    // Queries. `identity` null: all interfaces together. `pending`: a meter whose amounts
    // not yet flushed count as well. A failure gives none and sets LastError().
    std::optional<TUsageAmount> Total(TDate first, TDate last, const std::string* identity = nullptr,
                                      const TUsageMeter* pending = nullptr) const;
    std::optional<TUsageAmount> DayTotal(TDate day, const std::string* identity = nullptr,
                                         const TUsageMeter* pending = nullptr) const;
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
    // Every interface that has moved bytes into the store, by description.
    std::optional<std::vector<TUsageInterface>> Interfaces() const;

    // The daily table as CSV (RFC 4180): date, interface, IN bytes, OUT bytes; the
    // interface as "description (identity)".
    bool ExportCsv(std::ostream& out) const;
    bool ExportCsv(const std::filesystem::path& file) const;

    // The user turned keeping off: closes the store and deletes its file, -wal and -shm.
    // Refused while another copy writes it.
    bool Delete();

private:
    struct TConnection;

    void Open(TOpen how);
    bool OpenWriter();
    bool OpenReader(const std::string& why);
    bool TakeOver();
    void Close();
    bool Exec(const char* sql);
    bool Migrate();
    bool LoadInterfaces();
    std::optional<std::int64_t> InterfaceId(const std::string& identity, const std::string& description);
    sqlite3* Db() const;
    sqlite3_stmt* Prepare(const char* sql) const;
    bool Fail(const std::string& what) const;
    std::string SqliteError() const;
    std::optional<std::vector<TDayAmount>> StoredDays(TDate first, TDate last, const std::string* identity) const;

    std::filesystem::path m_file;
    TStoreState m_state = TStoreState::Closed;
    bool m_otherCopyWrites = false;
    std::string m_status;
    mutable std::string m_lastError;
    std::unique_ptr<TFileLock> m_lock;
    // The database and its prepared statements; none while closed.
    std::unique_ptr<TConnection> m_connection;
    // The writer's map of identities to interface rows and their descriptions.
    std::unordered_map<std::string, std::pair<std::int64_t, std::string>> m_interfaces;
    bool m_interfacesLoaded = false;
};
