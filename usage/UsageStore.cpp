#include "usage/UsageStore.h"

#include "usage/Sqlite.h"
#include "usage/UsagePlatform.h"

#include <fstream>
#include <iterator>
#include <ostream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// 'VWM1' in the header: a file of ours, not some other program's database.
constexpr std::int64_t ApplicationId = 0x56574D31;

// A flush runs on the poll's thread: better a failed flush, kept for the next one, than a
// window that hangs while a user's sqlite3 shell holds the write lock.
constexpr int BusyTimeoutMs = 250;

// daily_total holds each day's sum over all interfaces, kept by triggers through any write
// (a hand edit in sqlite3 too), so the page's all-interface views read a row a day instead
// of summing thousands of interfaces.
//
// One step per schema version, applied in order inside one transaction; a new version
// appends its step here and never edits an old one.
struct TMigration {
    std::uint32_t To;
    const char* Sql;
};

constexpr TMigration Migrations[] = {
    {1, R"(
        CREATE TABLE interfaces(
            id INTEGER PRIMARY KEY,
            identity TEXT NOT NULL UNIQUE,
            description TEXT NOT NULL DEFAULT '');
        CREATE TABLE daily(
            date TEXT NOT NULL CHECK(date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
            interface INTEGER NOT NULL REFERENCES interfaces(id),
            in_bytes INTEGER NOT NULL DEFAULT 0 CHECK(in_bytes >= 0),
            out_bytes INTEGER NOT NULL DEFAULT 0 CHECK(out_bytes >= 0),
            PRIMARY KEY(date, interface)) WITHOUT ROWID;
        CREATE INDEX daily_by_interface ON daily(interface, date);
        CREATE TABLE daily_total(
            date TEXT PRIMARY KEY,
            in_bytes INTEGER NOT NULL DEFAULT 0,
            out_bytes INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
        CREATE TRIGGER daily_insert AFTER INSERT ON daily BEGIN
            INSERT INTO daily_total(date, in_bytes, out_bytes) VALUES(NEW.date, NEW.in_bytes, NEW.out_bytes)
            ON CONFLICT(date) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes,
                                            out_bytes = out_bytes + excluded.out_bytes;
        END;
        CREATE TRIGGER daily_update AFTER UPDATE ON daily WHEN NEW.date = OLD.date BEGIN
            UPDATE daily_total SET in_bytes = in_bytes + NEW.in_bytes - OLD.in_bytes,
                                   out_bytes = out_bytes + NEW.out_bytes - OLD.out_bytes
            WHERE date = NEW.date;
        END;
        CREATE TRIGGER daily_move AFTER UPDATE ON daily WHEN NEW.date <> OLD.date BEGIN
            UPDATE daily_total SET in_bytes = in_bytes - OLD.in_bytes, out_bytes = out_bytes - OLD.out_bytes
            WHERE date = OLD.date;
            INSERT INTO daily_total(date, in_bytes, out_bytes) VALUES(NEW.date, NEW.in_bytes, NEW.out_bytes)
            ON CONFLICT(date) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes,
                                            out_bytes = out_bytes + excluded.out_bytes;
        END;
        CREATE TRIGGER daily_delete AFTER DELETE ON daily BEGIN
            UPDATE daily_total SET in_bytes = in_bytes - OLD.in_bytes, out_bytes = out_bytes - OLD.out_bytes
            WHERE date = OLD.date;
        END;
        CREATE TABLE settings(
            id INTEGER PRIMARY KEY CHECK(id = 1),
            month_start_day INTEGER NOT NULL DEFAULT 1 CHECK(month_start_day BETWEEN 1 AND 28),
            monthly_limit_bytes INTEGER CHECK(monthly_limit_bytes IS NULL OR monthly_limit_bytes > 0),
            warned_month TEXT,
            warned_percent INTEGER NOT NULL DEFAULT 0);
        INSERT INTO settings(id) VALUES(1);
    )"},
};
static_assert(std::size(Migrations) > 0 && Migrations[std::size(Migrations) - 1].To == TUsageStore::SchemaVersion);

std::string PathText(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

bool HasWritePermission(const fs::path& path)
{
    std::error_code error;
    const fs::perms perms = fs::status(path, error).permissions();
    if (error)
        return false;
    // The bits, not the effective access: a store the user made read-only stays unwritten
    // even for an administrator.
    return (perms & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
}

std::int64_t ToSql(std::uint64_t bytes)
{
    // A day's bytes never reach 2^63; a corrupt counter must not write a negative amount.
    constexpr auto Max = static_cast<std::uint64_t>(INT64_MAX);
    return static_cast<std::int64_t>(bytes > Max ? Max : bytes);
}

std::uint64_t FromSql(std::int64_t value)
{
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

std::string CsvField(const std::string& text)
{
    std::string quoted = "\"";
    // A spreadsheet would run a field that starts like a formula: an interface's description
    // is anyone's text, so such a field is kept as text.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        quoted += '\'';
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace

TLimitWarning LimitCrossing(std::uint64_t used, std::uint64_t limit, std::uint32_t alreadyTold)
{
    if (limit == 0)
        return TLimitWarning::None;
    // 80 % of the limit, rounded up, without overflow for any limit.
    const std::uint64_t eightyPercent = limit / 5 * 4 + (limit % 5 * 4 + 4) / 5;
    std::uint32_t level = 0;
    if (used >= limit)
        level = 100;
    else if (used >= eightyPercent)
        level = 80;
    if (level <= alreadyTold)
        return TLimitWarning::None;
    return level == 100 ? TLimitWarning::Percent100 : TLimitWarning::Percent80;
}

struct TUsageStore::TConnection {
    TSqliteDb Db;
    std::unordered_map<const char*, TSqliteStatement> Statements;
};

TUsageStore::TUsageStore(fs::path file, TOpen how) : m_file(std::move(file))
{
    Open(how);
}

TUsageStore::~TUsageStore()
{
    Close();
}

bool TUsageStore::Exists(const fs::path& file)
{
    std::error_code error;
    return fs::is_regular_file(file, error);
}

void TUsageStore::Close()
{
    // Statements before the database; the writer's close checkpoints and removes the -wal.
    m_connection.reset();
    m_lock.reset();
    m_interfaces.clear();
    m_interfacesLoaded = false;
    m_state = TStoreState::Closed;
}

sqlite3* TUsageStore::Db() const
{
    return m_connection ? m_connection->Db.get() : nullptr;
}

sqlite3_stmt* TUsageStore::Prepare(const char* sql) const
{
    if (!m_connection) {
        m_lastError = m_status.empty() ? "Usage is not kept." : m_status;
        return nullptr;
    }
    TSqliteStatement& cached = m_connection->Statements[sql];
    if (!cached) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(Db(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            m_connection->Statements.erase(sql);
            Fail("cannot read the usage store");
            return nullptr;
        }
        cached.reset(statement);
    }
    return cached.get();
}

std::string TUsageStore::SqliteError() const
{
    return Db() != nullptr ? sqlite3_errmsg(Db()) : "the usage store is not open";
}

bool TUsageStore::Fail(const std::string& what) const
{
    m_lastError = what + ": " + SqliteError();
    return false;
}

bool TUsageStore::Exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(Db(), sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_lastError = message != nullptr ? message : SqliteError();
    sqlite3_free(message);
    return false;
}

void TUsageStore::Open(TOpen how)
{
    const std::string name = PathText(m_file);
    std::error_code error;
    if (!fs::exists(m_file, error)) {
        if (how == TOpen::Existing) {
            m_status = "Usage is not kept.";
            return;
        }
        const fs::path folder = m_file.parent_path();
        if (!folder.empty() && !fs::exists(folder, error))
            fs::create_directories(folder, error);
        if (error || (!folder.empty() && FolderIsReadOnly(folder))) {
            m_status = "Cannot keep usage in " + name + ": " +
                       (error ? error.message() : std::string("its folder is read-only")) + ".";
            return;
        }
        // An empty file is an empty database; whoever locks it first makes the schema.
        std::ofstream touch(m_file, std::ios::app | std::ios::binary);
        if (!touch) {
            m_status = "Cannot keep usage in " + name + ": the file cannot be made.";
            return;
        }
    }
    if (!fs::is_regular_file(m_file, error)) {
        m_status = "The usage store " + name + " is not a file; it is left as it is.";
        return;
    }
    if (!HasWritePermission(m_file)) {
        OpenReader("The usage store " + name + " is read-only: it is shown, and usage is not kept.");
        return;
    }
    const fs::path folder = m_file.parent_path().empty() ? fs::path(".") : m_file.parent_path();
    if (FolderIsReadOnly(folder)) {
        // WAL needs its -wal and -shm files beside the store.
        OpenReader("The folder of the usage store " + name +
                   " is read-only: the store is shown, and usage is not kept.");
        return;
    }
    // Two copies must never count the same bytes: the writer holds an OS lock on the
    // store itself (flock on Linux, a byte range far past any page on Windows), which
    // the OS drops when the process ends however it ends, and which needs no file of its
    // own. A lock in the database (a row or a long write transaction) would outlive a
    // crashed copy or block the other copy's reads.
    TFileLock::TResult result = TFileLock::TResult::Failed;
    std::string lockError;
    m_lock = TFileLock::TryLock(m_file, result, lockError);
    if (result == TFileLock::TResult::HeldElsewhere) {
        m_otherCopyWrites = true;
        OpenReader("Another copy of the program keeps the usage in " + name + "; this one shows it read-only.");
        return;
    }
    if (!m_lock) {
        OpenReader("The usage store " + name + " cannot be locked (" + lockError +
                   "): it is shown, and usage is not kept.");
        return;
    }
    OpenWriter();
}

bool TUsageStore::OpenWriter()
{
    const std::string name = PathText(m_file);
    m_connection = std::make_unique<TConnection>();
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    m_connection->Db.reset(db);
    if (opened != SQLITE_OK) {
        const std::string why = SqliteError();
        Close();
        m_status = "The usage store " + name + " cannot be opened (" + why + "); it is left as it is.";
        return false;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);

    // Everything is read and checked before anything is written: a file that is not
    // sound is never changed.
    std::int64_t version = 0;
    std::int64_t applicationId = 0;
    std::int64_t objects = 0;
    std::string check;
    {
        const auto readOne = [&](const char* sql, std::int64_t& value) {
            sqlite3_stmt* statement = Prepare(sql);
            if (statement == nullptr)
                return false;
            TStatementUse use(statement);
            if (use.Step() != SQLITE_ROW)
                return Fail("cannot read the usage store");
            value = use.Int(0);
            return true;
        };
        if (!readOne("PRAGMA user_version", version) || !readOne("PRAGMA application_id", applicationId) ||
            !readOne("SELECT count(*) FROM sqlite_schema", objects)) {
            const std::string why = SqliteError();
            const bool corrupt = (sqlite3_errcode(db) & 0xFF) == SQLITE_CORRUPT;
            Close();
            m_status = "The usage store " + name + (corrupt ? " is damaged" : " cannot be read") + " (" + why +
                       "); it is left as it is, and usage is not kept.";
            return false;
        }
    }
    if (applicationId != ApplicationId && (applicationId != 0 || objects != 0)) {
        Close();
        m_status = "The file " + name + " is not a usage store of this program; it is left as it is.";
        return false;
    }
    if (version > static_cast<std::int64_t>(SchemaVersion)) {
        m_connection.reset();
        m_lock.reset();
        return OpenReader("The usage store " + name + " was written by a newer version of the program (schema " +
                          std::to_string(version) + "; this one knows up to " + std::to_string(SchemaVersion) +
                          "): it is shown read-only, and usage is not kept.");
    }
    if (objects != 0) {
        sqlite3_stmt* statement = Prepare("PRAGMA quick_check(1)");
        bool sound = false;
        if (statement != nullptr) {
            TStatementUse use(statement);
            const int step = use.Step();
            if (step == SQLITE_ROW)
                check = use.Text(0);
            else
                check = SqliteError();
            sound = step == SQLITE_ROW && check == "ok";
        } else {
            check = SqliteError();
        }
        if (!sound) {
            m_connection.reset();
            m_lock.reset();
            return OpenReader("The usage store " + name + " is damaged (" + check +
                              "): it is left as it is, shown read-only, and usage is not kept.");
        }
    }

    {
        sqlite3_stmt* statement = Prepare("PRAGMA journal_mode=WAL");
        std::string mode;
        if (statement != nullptr) {
            TStatementUse use(statement);
            if (use.Step() == SQLITE_ROW)
                mode = use.Text(0);
        }
        if (mode != "wal") {
            const std::string why = mode.empty() ? SqliteError() : "journal mode " + mode;
            m_connection.reset();
            m_lock.reset();
            return OpenReader("The usage store " + name + " cannot be written (" + why +
                              "): it is shown read-only, and usage is not kept.");
        }
    }
    // In WAL mode NORMAL loses no committed day on a crash, only at worst the last flush
    // on a power cut, and spares a sync per flush.
    if (!Exec("PRAGMA synchronous=NORMAL") || !Migrate()) {
        const std::string why = m_lastError;
        m_connection.reset();
        m_lock.reset();
        return OpenReader("The usage store " + name + " cannot be written (" + why +
                          "): it is shown read-only, and usage is not kept.");
    }
    m_state = TStoreState::Writable;
    m_status.clear();
    return true;
}

bool TUsageStore::Migrate()
{
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    std::int64_t version = -1;
    if (sqlite3_stmt* statement = Prepare("PRAGMA user_version")) {
        TStatementUse use(statement);
        if (use.Step() == SQLITE_ROW)
            version = use.Int(0);
    }
    bool done = version >= 0;
    for (const TMigration& step : Migrations) {
        if (!done || static_cast<std::int64_t>(step.To) <= version)
            continue;
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(step.To);
        done = Exec(step.Sql) && Exec(setVersion.c_str());
    }
    if (done && version == 0) {
        const std::string setId = "PRAGMA application_id=" + std::to_string(ApplicationId);
        done = Exec(setId.c_str());
    }
    if (done && Exec("COMMIT"))
        return true;
    const std::string why = m_lastError.empty() ? SqliteError() : m_lastError;
    Exec("ROLLBACK");
    m_lastError = why;
    return false;
}

bool TUsageStore::OpenReader(const std::string& why)
{
    const std::string name = PathText(m_file);
    m_status = why;
    m_connection = std::make_unique<TConnection>();
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    m_connection->Db.reset(db);
    if (opened == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyTimeoutMs);
        if (sqlite3_stmt* statement = Prepare("SELECT count(*) FROM sqlite_schema")) {
            TStatementUse use(statement);
            if (use.Step() == SQLITE_ROW) {
                m_state = TStoreState::ReadOnly;
                return true;
            }
        }
    }
    const std::string error = SqliteError();
    const bool otherCopy = m_otherCopyWrites;
    Close();
    m_otherCopyWrites = otherCopy;
    m_status = why + " It cannot be read either (" + error + ").";
    return false;
}

bool TUsageStore::TakeOver()
{
    if (!m_otherCopyWrites || m_state != TStoreState::ReadOnly)
        return false;
    TFileLock::TResult result = TFileLock::TResult::Failed;
    std::string lockError;
    std::unique_ptr<TFileLock> lock = TFileLock::TryLock(m_file, result, lockError);
    if (!lock)
        return false;
    // The copy that wrote has ended. What this one counted until now that copy counted too
    // (the caller has just dropped it); from here on this one writes.
    m_connection.reset();
    m_state = TStoreState::Closed;
    m_otherCopyWrites = false;
    m_lock = std::move(lock);
    return OpenWriter();
}

bool TUsageStore::LoadInterfaces()
{
    if (m_interfacesLoaded)
        return true;
    m_interfaces.clear();
    sqlite3_stmt* statement = Prepare("SELECT id, identity, description FROM interfaces");
    if (statement == nullptr)
        return false;
    TStatementUse use(statement);
    int step;
    while ((step = use.Step()) == SQLITE_ROW)
        m_interfaces[use.Text(1)] = {use.Int(0), use.Text(2)};
    if (step != SQLITE_DONE)
        return Fail("cannot read the interfaces");
    m_interfacesLoaded = true;
    return true;
}

std::optional<std::int64_t> TUsageStore::InterfaceId(const std::string& identity, const std::string& description)
{
    const auto known = m_interfaces.find(identity);
    if (known != m_interfaces.end() && (description.empty() || known->second.second == description))
        return known->second.first;
    sqlite3_stmt* statement = Prepare(
        "INSERT INTO interfaces(identity, description) VALUES(?1, ?2) "
        "ON CONFLICT(identity) DO UPDATE SET description = excluded.description WHERE excluded.description <> '' "
        "RETURNING id, description");
    if (statement == nullptr)
        return std::nullopt;
    TStatementUse use(statement);
    use.Bind(1, identity);
    use.Bind(2, description);
    if (use.Step() != SQLITE_ROW) {
        Fail("cannot save an interface");
        return std::nullopt;
    }
    const std::int64_t id = use.Int(0);
    m_interfaces[identity] = {id, use.Text(1)};
    if (use.Step() != SQLITE_DONE) {
        Fail("cannot save an interface");
        return std::nullopt;
    }
    return id;
}

bool TUsageStore::Flush(TUsageMeter& meter)
{
    if (m_state != TStoreState::Writable) {
        // Nothing will take them: usage is not kept, or another copy counts these very bytes,
        // or the file is one this copy never writes.
        meter.DiscardPending();
        if (!TakeOver()) {
            m_lastError = m_status.empty() ? "Usage is not kept." : m_status;
            return false;
        }
    }
    const std::vector<TUsageEntry> entries = meter.Pending();
    if (entries.empty())
        return true;
    if (!Exec("BEGIN IMMEDIATE")) {
        m_lastError = "Usage not saved (kept for the next try): " + m_lastError;
        return false;
    }
    bool done = LoadInterfaces();
    sqlite3_stmt* upsert =
        done ? Prepare("INSERT INTO daily(date, interface, in_bytes, out_bytes) VALUES(?1, ?2, ?3, ?4) "
                       "ON CONFLICT(date, interface) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes, "
                       "out_bytes = out_bytes + excluded.out_bytes")
             : nullptr;
    done = upsert != nullptr;
    std::string date;
    TDate lastDate{};
    for (const TUsageEntry& entry : entries) {
        if (!done)
            break;
        const std::optional<std::int64_t> id = InterfaceId(entry.Identity, entry.Description);
        if (!id) {
            done = false;
            break;
        }
        if (date.empty() || entry.Date != lastDate) {
            date = DateText(entry.Date);
            lastDate = entry.Date;
        }
        TStatementUse use(upsert);
        use.Bind(1, date);
        use.Bind(2, *id);
        use.Bind(3, ToSql(entry.Amount.In));
        use.Bind(4, ToSql(entry.Amount.Out));
        if (use.Step() != SQLITE_DONE)
            done = Fail("cannot save a day");
    }
    if (done && !Exec("COMMIT"))
        done = false;
    if (!done) {
        const std::string why = m_lastError;
        if (sqlite3_get_autocommit(Db()) == 0)
            Exec("ROLLBACK");
        // Rows the rollback took away may still be in the map.
        m_interfaces.clear();
        m_interfacesLoaded = false;
        m_lastError = "Usage not saved (kept for the next try): " + why;
        return false;
    }
    meter.Taken(entries);
    return true;
}

std::uint32_t TUsageStore::MonthStartDay() const
{
    if (sqlite3_stmt* statement = Prepare("SELECT month_start_day FROM settings WHERE id = 1")) {
        TStatementUse use(statement);
        if (use.Step() == SQLITE_ROW) {
            const std::int64_t day = use.Int(0);
            if (day >= MinMonthStartDay && day <= MaxMonthStartDay)
                return static_cast<std::uint32_t>(day);
        }
    }
    return MinMonthStartDay;
}

bool TUsageStore::SetMonthStartDay(std::uint32_t day)
{
    if (day < MinMonthStartDay || day > MaxMonthStartDay) {
        m_lastError = "The month start day must be from 1 to 28.";
        return false;
    }
    if (!IsWritable()) {
        m_lastError = m_status;
        return false;
    }
    sqlite3_stmt* statement = Prepare("UPDATE settings SET month_start_day = ?1 WHERE id = 1");
    if (statement == nullptr)
        return false;
    TStatementUse use(statement);
    use.Bind(1, static_cast<std::int64_t>(day));
    return use.Step() == SQLITE_DONE || Fail("cannot save the month start day");
}

std::optional<std::uint64_t> TUsageStore::MonthlyLimit() const
{
    if (sqlite3_stmt* statement = Prepare("SELECT monthly_limit_bytes FROM settings WHERE id = 1")) {
        TStatementUse use(statement);
        if (use.Step() == SQLITE_ROW && !use.IsNull(0) && use.Int(0) > 0)
            return FromSql(use.Int(0));
    }
    return std::nullopt;
}

bool TUsageStore::SetMonthlyLimit(std::optional<std::uint64_t> bytes)
{
    if (bytes && (*bytes == 0 || *bytes > static_cast<std::uint64_t>(INT64_MAX))) {
        m_lastError = "The monthly limit must be above 0 bytes.";
        return false;
    }
    if (!IsWritable()) {
        m_lastError = m_status;
        return false;
    }
    sqlite3_stmt* statement = Prepare("UPDATE settings SET monthly_limit_bytes = ?1 WHERE id = 1");
    if (statement == nullptr)
        return false;
    TStatementUse use(statement);
    if (bytes)
        use.Bind(1, ToSql(*bytes));
    else
        use.BindNull(1);
    return use.Step() == SQLITE_DONE || Fail("cannot save the monthly limit");
}

TLimitWarning TUsageStore::TakeLimitWarning(TDate today, std::uint64_t monthUsed)
{
    if (!IsWritable())
        return TLimitWarning::None;
    const std::optional<std::uint64_t> limit = MonthlyLimit();
    if (!limit)
        return TLimitWarning::None;
    const std::string month = DateText(BillingMonthOf(today, MonthStartDay()).First);
    std::uint32_t told = 0;
    if (sqlite3_stmt* statement = Prepare("SELECT warned_month, warned_percent FROM settings WHERE id = 1")) {
        TStatementUse use(statement);
        if (use.Step() == SQLITE_ROW && use.Text(0) == month)
            told = static_cast<std::uint32_t>(use.Int(1));
    }
    const TLimitWarning warning = LimitCrossing(monthUsed, *limit, told);
    if (warning == TLimitWarning::None)
        return warning;
    if (sqlite3_stmt* statement = Prepare("UPDATE settings SET warned_month = ?1, warned_percent = ?2 WHERE id = 1")) {
        TStatementUse use(statement);
        use.Bind(1, month);
        use.Bind(2, static_cast<std::int64_t>(warning));
        // Told even if it cannot be remembered: a second warning beats none.
        if (use.Step() != SQLITE_DONE)
            Fail("cannot save the limit warning");
    }
    return warning;
}

std::optional<TUsageAmount> TUsageStore::Total(TDate first, TDate last, const std::string* identity,
                                               const TUsageMeter* pending) const
{
    sqlite3_stmt* statement =
        identity == nullptr
            ? Prepare("SELECT coalesce(sum(in_bytes), 0), coalesce(sum(out_bytes), 0) FROM daily_total "
                      "WHERE date BETWEEN ?1 AND ?2")
            : Prepare("SELECT coalesce(sum(in_bytes), 0), coalesce(sum(out_bytes), 0) FROM daily "
                      "WHERE interface = (SELECT id FROM interfaces WHERE identity = ?3) AND date BETWEEN ?1 AND ?2");
    if (statement == nullptr)
        return std::nullopt;
    TStatementUse use(statement);
    use.Bind(1, DateText(first));
    use.Bind(2, DateText(last));
    if (identity != nullptr)
        use.Bind(3, *identity);
    if (use.Step() != SQLITE_ROW) {
        Fail("cannot read the usage");
        return std::nullopt;
    }
    TUsageAmount total{FromSql(use.Int(0)), FromSql(use.Int(1))};
    if (pending != nullptr)
        total += pending->PendingTotal(first, last, identity);
    return total;
}

std::optional<TUsageAmount> TUsageStore::DayTotal(TDate day, const std::string* identity,
                                                  const TUsageMeter* pending) const
{
    return Total(day, day, identity, pending);
}

std::optional<TUsageAmount> TUsageStore::BillingMonthTotal(TDate day, const std::string* identity,
                                                           const TUsageMeter* pending) const
{
    const TBillingMonth month = BillingMonthOf(day, MonthStartDay());
    return Total(month.First, month.Last, identity, pending);
}

std::optional<std::vector<TDayAmount>> TUsageStore::StoredDays(TDate first, TDate last,
                                                               const std::string* identity) const
{
    sqlite3_stmt* statement =
        identity == nullptr
            ? Prepare("SELECT date, in_bytes, out_bytes FROM daily_total WHERE date BETWEEN ?1 AND ?2 ORDER BY date")
            : Prepare("SELECT date, in_bytes, out_bytes FROM daily "
                      "WHERE interface = (SELECT id FROM interfaces WHERE identity = ?3) AND date BETWEEN ?1 AND ?2 "
                      "ORDER BY date");
    if (statement == nullptr)
        return std::nullopt;
    TStatementUse use(statement);
    use.Bind(1, DateText(first));
    use.Bind(2, DateText(last));
    if (identity != nullptr)
        use.Bind(3, *identity);
    std::vector<TDayAmount> days;
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
        // A date a user wrote by hand in another form is skipped, not misplaced.
        if (const auto date = DateFromText(use.Text(0)))
            days.push_back({*date, {FromSql(use.Int(1)), FromSql(use.Int(2))}});
    }
    if (step != SQLITE_DONE) {
        Fail("cannot read the usage");
        return std::nullopt;
    }
    return days;
}

std::optional<std::vector<TDayAmount>> TUsageStore::DailyTotals(TDate first, TDate last, const std::string* identity,
                                                                const TUsageMeter* pending) const
{
    if (last < first)
        return std::vector<TDayAmount>{};
    const auto stored = StoredDays(first, last, identity);
    if (!stored)
        return std::nullopt;
    std::vector<TDayAmount> days;
    auto next = stored->begin();
    for (TDate day = first; day <= last; day = AddDays(day, 1)) {
        TDayAmount amount{day, {}};
        if (next != stored->end() && next->Date == day)
            amount.Amount = (next++)->Amount;
        if (pending != nullptr)
            amount.Amount += pending->PendingTotal(day, day, identity);
        days.push_back(amount);
    }
    return days;
}

std::optional<std::vector<TDayAmount>>
TUsageStore::LastDays(TDate today, std::uint32_t count, const std::string* identity, const TUsageMeter* pending) const
{
    if (count == 0)
        return std::vector<TDayAmount>{};
    return DailyTotals(AddDays(today, -static_cast<std::int32_t>(count - 1)), today, identity, pending);
}

std::optional<std::vector<TMonthAmount>> TUsageStore::LastBillingMonths(TDate today, std::uint32_t count,
                                                                        const std::string* identity,
                                                                        const TUsageMeter* pending) const
{
    if (count == 0)
        return std::vector<TMonthAmount>{};
    const std::uint32_t startDay = MonthStartDay();
    const TBillingMonth current = BillingMonthOf(today, startDay);
    std::vector<TMonthAmount> months;
    for (std::uint32_t back = count; back-- > 0;)
        months.push_back({BillingMonthBefore(current, startDay, static_cast<std::int32_t>(back)), {}});
    // One read of the days, summed per month here: one scan instead of one per month.
    const auto stored = StoredDays(months.front().Month.First, current.Last, identity);
    if (!stored)
        return std::nullopt;
    auto month = months.begin();
    for (const TDayAmount& day : *stored) {
        while (month != months.end() && month->Month.Last < day.Date)
            ++month;
        if (month == months.end())
            break;
        month->Amount += day.Amount;
    }
    if (pending != nullptr)
        for (TMonthAmount& each : months)
            each.Amount += pending->PendingTotal(each.Month.First, each.Month.Last, identity);
    return months;
}

std::optional<std::vector<TUsageInterface>> TUsageStore::Interfaces() const
{
    sqlite3_stmt* statement = Prepare("SELECT identity, description FROM interfaces ORDER BY description, identity");
    if (statement == nullptr)
        return std::nullopt;
    TStatementUse use(statement);
    std::vector<TUsageInterface> interfaces;
    int step;
    while ((step = use.Step()) == SQLITE_ROW)
        interfaces.push_back({use.Text(0), use.Text(1)});
    if (step != SQLITE_DONE) {
        Fail("cannot read the interfaces");
        return std::nullopt;
    }
    return interfaces;
}

bool TUsageStore::ExportCsv(std::ostream& out) const
{
    sqlite3_stmt* statement =
        Prepare("SELECT d.date, i.description, i.identity, d.in_bytes, d.out_bytes "
                "FROM daily d JOIN interfaces i ON i.id = d.interface ORDER BY d.date, i.description, i.identity");
    if (statement == nullptr)
        return false;
    TStatementUse use(statement);
    out << "date,interface,in_bytes,out_bytes\r\n";
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
        const std::string description = use.Text(1);
        const std::string identity = use.Text(2);
        const std::string name = description.empty() ? identity : description + " (" + identity + ")";
        out << CsvField(use.Text(0)) << ',' << CsvField(name) << ',' << FromSql(use.Int(3)) << ','
            << FromSql(use.Int(4)) << "\r\n";
    }
    if (step != SQLITE_DONE)
        return Fail("cannot read the usage");
    out.flush();
    if (!out) {
        m_lastError = "The CSV file could not be written.";
        return false;
    }
    return true;
}

bool TUsageStore::ExportCsv(const fs::path& file) const
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        m_lastError = "Cannot write " + PathText(file) + ".";
        return false;
    }
    return ExportCsv(out);
}

bool TUsageStore::Delete()
{
    const std::string name = PathText(m_file);
    if (m_otherCopyWrites) {
        m_lastError = "Another copy of the program keeps the usage in " + name + "; close it first.";
        return false;
    }
    Close();
    std::error_code error;
    if (fs::exists(m_file, error)) {
        // Held to the end, so no other copy starts writing a file half deleted.
        TFileLock::TResult result = TFileLock::TResult::Failed;
        std::string lockError;
        const std::unique_ptr<TFileLock> lock = TFileLock::TryLock(m_file, result, lockError);
        if (result == TFileLock::TResult::HeldElsewhere) {
            m_lastError = "Another copy of the program keeps the usage in " + name + "; close it first.";
            Open(TOpen::Existing);
            return false;
        }
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            fs::path side = m_file;
            side += suffix;
            fs::remove(side, error);
            if (error) {
                m_lastError = "Cannot delete " + PathText(side) + ": " + error.message() + ".";
                return false;
            }
        }
        fs::remove(m_file, error);
        if (error) {
            m_lastError = "Cannot delete " + name + ": " + error.message() + ".";
            return false;
        }
    }
    m_otherCopyWrites = false;
    m_status = "Usage is not kept.";
    return true;
}
