/*
 * Keeps each interface's bytes per day and per hour in a SQLite file, with totals of the
 * interfaces the limit counts and the counter reading those amounts reach to. Open decides how the
 * file is used: it makes a missing file and folder, refuses links and foreign files, takes an OS
 * lock so only one copy writes, checks the pages, switches to WAL and migrates. Any failure falls
 * back to a read-only connection, with m_status saying why. Flush writes a meter's pending entries
 * and reading in one immediate transaction, tells the meter they are taken only after the commit,
 * then truncates the log in the background. Reads use cached prepared statements and add a meter's
 * pending amounts where one is given.
 */
#include "usage/UsageStore.h"

#include "usage/Sqlite.h"
#include "usage/UsagePlatform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// 'VWM1' in the header: a file of ours, not some other program's database.
constexpr std::int64_t ApplicationId = 0x56574D31;

// A write runs on the poll's thread: better a failed write, kept for the next one, than a
// window that hangs while a user's sqlite3 shell holds the write lock.
constexpr int BusyTimeoutMs = 250;
// A link is never followed to a file; each connection is one thread's own, so SQLite's
// locking of every call (a tenth of a write's time) is left out.
constexpr int OpenFlags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;

// One step per schema version, applied in order inside one transaction; a new version
// appends its step here and never edits an old one.
struct TMigration {
    // The user_version the file has once this step's SQL ran.
    std::uint32_t To;
    const char* Sql;
};

// The limit's conversion in version 2 tries the largest unit first: a multiple of 1099511627776 is
// also a multiple of 1073741824, and would otherwise become 1024 times 1000000000 rather than
// 1000000000000. Example: a limit of 2147483648 bytes becomes 2000000000, and one that is no whole
// multiple of 1048576 stays as it was.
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
    // The counters the amounts reach to, hours, what was found at start, the limit's links
    // and decimal units. daily_total and hourly_total now sum the interfaces the limit counts,
    // kept by the writes themselves (a trigger per row cost more than the whole write).
    {2, R"(
        DROP TRIGGER IF EXISTS daily_insert;
        DROP TRIGGER IF EXISTS daily_update;
        DROP TRIGGER IF EXISTS daily_move;
        DROP TRIGGER IF EXISTS daily_delete;
        -- Each day's rows lie together, by date: an index by interface scattered a day's
        -- first write over as many pages as there are interfaces.
        DROP INDEX IF EXISTS daily_by_interface;
        ALTER TABLE interfaces ADD COLUMN hardware INTEGER;
        ALTER TABLE interfaces ADD COLUMN counted INTEGER;
        ALTER TABLE daily ADD COLUMN found_in INTEGER NOT NULL DEFAULT 0;
        ALTER TABLE daily ADD COLUMN found_out INTEGER NOT NULL DEFAULT 0;
        ALTER TABLE daily_total ADD COLUMN found_in INTEGER NOT NULL DEFAULT 0;
        ALTER TABLE daily_total ADD COLUMN found_out INTEGER NOT NULL DEFAULT 0;
        CREATE TABLE hourly(
            hour INTEGER NOT NULL,
            interface INTEGER NOT NULL REFERENCES interfaces(id),
            in_bytes INTEGER NOT NULL DEFAULT 0 CHECK(in_bytes >= 0),
            out_bytes INTEGER NOT NULL DEFAULT 0 CHECK(out_bytes >= 0),
            PRIMARY KEY(hour, interface)) WITHOUT ROWID;
        CREATE TABLE hourly_total(
            hour INTEGER PRIMARY KEY,
            in_bytes INTEGER NOT NULL DEFAULT 0,
            out_bytes INTEGER NOT NULL DEFAULT 0);
        -- The counters the amounts reach to, as one JSON array of [if_index, interface,
        -- in_octets, out_octets, counter_bits]: one row a write however many links there are.
        CREATE TABLE reading(
            id INTEGER PRIMARY KEY CHECK(id = 1),
            boot_id TEXT NOT NULL,
            uptime_ms INTEGER NOT NULL,
            links TEXT NOT NULL DEFAULT '[]');
        ALTER TABLE settings ADD COLUMN warned_limit INTEGER;
        UPDATE settings SET monthly_limit_bytes = CASE
            WHEN monthly_limit_bytes % 1099511627776 = 0 THEN monthly_limit_bytes / 1099511627776 * 1000000000000
            WHEN monthly_limit_bytes % 1073741824 = 0 THEN monthly_limit_bytes / 1073741824 * 1000000000
            WHEN monthly_limit_bytes % 1048576 = 0 THEN monthly_limit_bytes / 1048576 * 1000000
            ELSE monthly_limit_bytes END
        WHERE monthly_limit_bytes IS NOT NULL;
    )"},
};
// A new SchemaVersion without its step fails to compile: Migrate walks these steps up to it, and
// OpenWriter refuses only files above it.
static_assert(std::size(Migrations) > 0 && Migrations[std::size(Migrations) - 1].To == TUsageStore::SchemaVersion);

std::string PathText(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// A path whose status cannot be read counts as unwritable. Any one of the owner, group or other
// write bits is enough.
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

// A read-only opening made the -wal and -shm files with the store's mode of then: a store
// read-only for one run would leave them so, and every later writer would fail. The owner
// may write them again; someone else's are left as they are.
void LetOwnerWriteSideFiles(const fs::path& file)
{
    // Only the owner's read and write bits are added; others are left. Errors are ignored here:
    // the opening that follows reports any fault.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path side = file;
        side += suffix;
        std::error_code error;
        if (fs::exists(side, error) && !HasWritePermission(side))
            fs::permissions(side, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, error);
    }
}

// SQLite integers are signed 64-bit, so a value above INT64_MAX is clamped. Example: 2^64-1 is
// stored as 2^63-1.
std::int64_t ToSql(std::uint64_t bytes)
{
    // A day's bytes never reach 2^63; a corrupt counter must not write a negative amount.
    constexpr auto Max = static_cast<std::uint64_t>(INT64_MAX);
    return static_cast<std::int64_t>(bytes > Max ? Max : bytes);
}

// A negative value, which the daily and hourly tables' checks forbid but the total tables do not
// check, reads as 0.
std::uint64_t FromSql(std::int64_t value)
{
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// Every field is quoted and inner quotes are doubled. Example: He said "hi" becomes "He said
// ""hi""", and =SUM(A1) becomes "'=SUM(A1)".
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

// Why SQLite refused, as a person reads it: the cause where one is known.
std::string CauseOf(sqlite3* db)
{
    if (db == nullptr)
        return "the usage store is not open";
    // OpenWriter turns on extended result codes, so the low byte gives the primary code. Example:
    // SQLITE_IOERR_WRITE masks to SQLITE_IOERR.
    const int code = sqlite3_errcode(db) & 0xFF;
    // A write that found no room may come back as an I/O error of the -wal or -shm file.
    if ((code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN) &&
        IsDiskFull(sqlite3_system_errno(db)))
        return "the disk is full";
    switch (code) {
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_READONLY:
        return "it is read-only";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "another program holds it";
    default:
        // Any other fault is told in SQLite's own words.
        return sqlite3_errmsg(db);
    }
}

// Faults that do not pass by themselves: the file is not one to write.
bool Lasting(sqlite3* db)
{
    // A null connection counts as one that could not open, which may pass by itself. Only
    // corruption, a file that is not a database, or a bad format are lasting, and those close the
    // store with no reopening.
    const int code = db == nullptr ? SQLITE_CANTOPEN : sqlite3_errcode(db) & 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

// SQLite's check of every page of the store, on a connection of its own: "ok", or what is
// wrong.
std::string QuickCheck(const std::string& name)
{
    // Runs on its own read-only connection, so it can run on another thread (OpenWriter's
    // std::async) beside the writer's connection. quick_check(1) stops at the first problem and
    // answers in one row. Callers report any answer other than "ok", an opening or read failure
    // included, as damage.
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | OpenFlags, nullptr);
    // The handle is given to its owner before the result is checked: SQLite gives one on most
    // failed openings too, and CauseOf reads its message.
    const TSqliteDb db(raw);
    if (opened != SQLITE_OK)
        return CauseOf(raw);
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, "PRAGMA quick_check(1)", -1, &statement, nullptr) != SQLITE_OK)
        return CauseOf(raw);
    const TSqliteStatement check(statement);
    if (sqlite3_step(statement) != SQLITE_ROW)
        return CauseOf(raw);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    return text != nullptr ? text : "no answer";
}

// The log back to nothing, so it never grows to fill a small disk; a reader in the way
// leaves it for the next write's.
void Checkpoint(const std::string& name)
{
    // Opened for writing on its own connection after each commit. TRUNCATE writes the log back
    // into the store and cuts the -wal file to zero bytes. Every failure is ignored: the next
    // Flush starts another.
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | OpenFlags, nullptr);
    const TSqliteDb db(raw);
    if (opened != SQLITE_OK)
        return;
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    // A connection finds the file in WAL mode on its first read only.
    if (sqlite3_exec(raw, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

std::string DamagedText(const std::string& name, const std::string& check)
{
    return "The usage store " + name + " is damaged (" + check +
           "): it is left as it is, shown read-only, and usage is not kept.";
}

// A file URI for SQLite with a query: the path with '/' between its parts, and the few
// characters a URI gives a meaning to escaped.
std::string FileUri(const fs::path& file, const std::string& query)
{
    std::string uri = "file:";
    const std::u8string generic = file.generic_u8string();
    const std::string path(generic.begin(), generic.end());
    // A drive letter ("C:/...") is written after an empty authority.
    if (path.size() > 1 && path[1] == ':')
        uri += "///";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#' || c == ' ') {
            constexpr char Hex[] = "0123456789ABCDEF";
            uri += '%';
            // The high four bits first, then the low: a space (0x20) becomes %20.
            uri += Hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            uri += Hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?" + query;
}

// The dates from ?1 to ?2 that the daily table holds, found one after the other: an
// interface's days are looked up by (date, interface), as the table lies, instead of read
// through an index by interface that every day's first write scattered.
#define INTERFACE_DAYS                                                                                                 \
    "WITH RECURSIVE days(date) AS (SELECT (SELECT min(date) FROM daily WHERE date >= ?1) UNION ALL "                   \
    "SELECT (SELECT min(date) FROM daily WHERE date > days.date) FROM days WHERE days.date < ?2) "

std::int64_t Seconds(std::chrono::sys_seconds time)
{
    // Hours are kept as Unix seconds of their start.
    return time.time_since_epoch().count();
}

} // namespace

std::string ShortName(const TUsageInterface& interface)
{
    const std::string& identity = interface.Identity;
    // A Windows "{...}" identity says nothing to a person, so its description stands for it.
    // Otherwise the part before the first '/', e.g. "eth0" for "eth0/00-1A-2B-3C-4D-5E". With no
    // '/', the whole identity is returned.
    if (identity.starts_with('{') && !interface.Description.empty())
        return interface.Description;
    return identity.substr(0, identity.find('/'));
}

// Statements are keyed by the pointer of their SQL text, not its content: each call site passes a
// string literal, which keeps one address, so each literal has one cached statement. Statements is
// declared after Db and is therefore destroyed first, as SQLite needs its statements finalized
// before the connection closes.
struct TUsageStore::TConnection {
    TSqliteDb Db;
    std::unordered_map<const char*, TSqliteStatement> Statements;
};

TUsageStore::TUsageStore(fs::path file, TOpen how) : m_file(std::move(file))
{
    // The constructor opens at once: State(), StatusMessage() and IsWritable() tell how it went.
    Open(how);
}

TUsageStore::~TUsageStore()
{
    Close();
}

bool TUsageStore::Exists(const fs::path& file)
{
    // Links are followed, and an error reading the status counts as no file.
    std::error_code error;
    return fs::is_regular_file(file, error);
}

void TUsageStore::Close()
{
    // The check's and the checkpoint's own connections go first.
    if (m_check.valid())
        m_check.wait();
    // An emptied future is not valid(), so Settle later sees no check; a check's answer that was
    // not taken yet is dropped.
    m_check = {};
    if (m_checkpoint.valid())
        m_checkpoint.wait();
    m_checkpoint = {};
    // Statements before the database; the writer's close checkpoints and removes the -wal.
    m_connection.reset();
    // The OS lock goes after the connection, so no other copy starts writing while this connection
    // still has the file open.
    m_lock.reset();
    // Cleared caches make the next opening read the file again. m_status, m_otherCopyWrites and
    // m_mayReopen are left for the caller to set.
    m_interfaces.clear();
    m_interfacesLoaded = false;
    m_countersLoaded = false;
    m_state = TStoreState::Closed;
}

void TUsageStore::CloseFor(const std::string& why, bool mayReopen)
{
    Close();
    m_status = why;
    m_mayReopen = mayReopen;
}

TStatementUse TUsageStore::Use(const char* sql) const
{
    // Without a connection nothing is prepared: m_lastError gets the status, so a caller reporting
    // a failed read says why the store is closed.
    if (!m_connection) {
        m_lastError = m_status.empty() ? "Usage is not kept." : m_status;
        return TStatementUse(nullptr);
    }
    // operator[] makes an empty entry on a statement's first use; it is filled below.
    TSqliteStatement& cached = m_connection->Statements[sql];
    if (!cached) {
        sqlite3_stmt* statement = nullptr;
        // PERSISTENT tells SQLite the statement lives as long as the connection. On failure the
        // empty entry is erased, so the next use tries to prepare again instead of finding an
        // empty statement.
        if (sqlite3_prepare_v3(m_connection->Db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(statement);
            m_connection->Statements.erase(sql);
            Fail("cannot read the usage store");
            return TStatementUse(nullptr);
        }
        cached.reset(statement);
    }
    return TStatementUse(cached.get());
}

std::string TUsageStore::SqliteError() const
{
    return CauseOf(m_connection ? m_connection->Db.get() : nullptr);
}

bool TUsageStore::Fail(const std::string& what) const
{
    // Returns false, so callers write `return Fail(...)` or `step() == SQLITE_DONE || Fail(...)`.
    m_lastError = what + ": " + SqliteError();
    return false;
}

bool TUsageStore::Exec(const char* sql)
{
    char* message = nullptr;
    // sqlite3_exec runs every statement of the text in turn; a migration step passes many at once.
    if (sqlite3_exec(m_connection->Db.get(), sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // On a full disk CauseOf's "the disk is full" replaces SQLite's message; any other fault keeps
    // the message exec gave.
    m_lastError =
        message != nullptr && (sqlite3_errcode(m_connection->Db.get()) & 0xFF) != SQLITE_FULL ? message : SqliteError();
    sqlite3_free(message);
    return false;
}

void TUsageStore::Open(TOpen how)
{
    // Order of checks: path length, a Read opening, making a missing file, then refusing a link or
    // a non-file, a read-only file or folder, a lock held elsewhere; only then the writer.
    const std::string name = PathText(m_file);
    // Reset on each opening, as Reopen calls Open again on the same object.
    m_otherCopyWrites = false;
    m_mayReopen = false;
    std::error_code error;
    // SQLite opens no longer path: nothing is made that could never be opened.
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    const std::string absolute = PathText(fs::absolute(m_file, error));
    // mxPathname includes the terminating byte, hence the +1. Example: with mxPathname 512, an
    // absolute path of 512 bytes is refused before anything is made.
    if (vfs != nullptr && absolute.size() + 1 > static_cast<std::size_t>(vfs->mxPathname)) {
        m_status = "Cannot keep usage in " + name + ": the path is longer than the " + std::to_string(vfs->mxPathname) +
                   " bytes SQLite can open.";
        return;
    }
    // A Read opening never makes a file: the report and other readers leave no store behind.
    if (how == TOpen::Read) {
        if (!Exists(m_file))
            m_status = "Usage is not kept: there is no store at " + name + ".";
        else
            OpenReader({});
        return;
    }
    // symlink_status, so even a dangling link counts as present; it is then refused below rather
    // than followed to make a file.
    if (!fs::exists(fs::symlink_status(m_file, error))) {
        // Reopen opens Existing: a store deleted meanwhile is not made again.
        if (how == TOpen::Existing) {
            m_status = "Usage is not kept.";
            return;
        }
        const fs::path folder = m_file.parent_path();
        if (!folder.empty() && !fs::exists(folder, error)) {
            // A usage history is private: its folder is the user's alone.
            if (fs::create_directories(folder, error))
                fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
        }
        // A folder that cannot be made, or that the user made read-only, stops here before any
        // file is made.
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
        touch.close();
        // The new file is the owner's alone to read and write; an error here is reported by the
        // checks that follow.
        fs::permissions(m_file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    }
    if (fs::is_symlink(fs::symlink_status(m_file, error))) {
        m_status = "The usage store " + name + " is a symbolic link; it is left as it is, and usage is not kept.";
        return;
    }
    if (!fs::is_regular_file(m_file, error)) {
        m_status = "The usage store " + name + " is not a file; it is left as it is.";
        return;
    }
    // A store the user made read-only is still shown; mayReopen lets a later Reopen write once its
    // bits change.
    if (!HasWritePermission(m_file)) {
        ShowReadOnly("The usage store " + name + " is read-only: it is shown, and usage is not kept.", true);
        return;
    }
    // A bare file name lies in the working folder.
    const fs::path folder = m_file.parent_path().empty() ? fs::path(".") : m_file.parent_path();
    if (FolderIsReadOnly(folder)) {
        // WAL needs its -wal and -shm files beside the store.
        ShowReadOnly("The folder of the usage store " + name +
                         " is read-only: the store is shown, and usage is not kept.",
                     true, true);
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
    // m_otherCopyWrites is set before ShowReadOnly, which carries it over its Close; Delete then
    // refuses while the other copy writes.
    if (result == TFileLock::TResult::HeldElsewhere) {
        m_otherCopyWrites = true;
        ShowReadOnly("Another copy of the program keeps the usage in " + name + "; this one shows it read-only.", true);
        return;
    }
    if (!m_lock) {
        ShowReadOnly("The usage store " + name + " cannot be locked (" + lockError +
                         "): it is shown, and usage is not kept.",
                     true);
        return;
    }
    OpenWriter();
}

bool TUsageStore::Reopen()
{
    // Only a failure that may pass is tried again; otherwise the current state is returned
    // unchanged.
    if (!MayReopen())
        return IsWritable();
    Close();
    m_status.clear();
    Open(TOpen::Existing);
    return IsWritable();
}

bool TUsageStore::Settle(bool wait)
{
    if (wait && m_checkpoint.valid())
        m_checkpoint.wait();
    if (!m_check.valid())
        return true;
    if (!wait && m_check.wait_for(std::chrono::seconds{0}) != std::future_status::ready)
        return false;
    const std::string check = m_check.get();
    if (check != "ok" && IsWritable())
        ShowReadOnly(DamagedText(PathText(m_file), check), false);
    return true;
}

bool TUsageStore::OpenWriter()
{
    const std::string name = PathText(m_file);
    // Before the writer's opening, as SQLite opens the existing -wal and -shm files together with
    // the store.
    LetOwnerWriteSideFiles(m_file);
    m_connection = std::make_unique<TConnection>();
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | OpenFlags, nullptr);
    m_connection->Db.reset(db);
    if (opened != SQLITE_OK) {
        const std::string why = SqliteError();
        // Read before CloseFor closes the connection that knows the code.
        const bool lasting = Lasting(db);
        CloseFor("The usage store " + name + " cannot be opened (" + why + "); it is left as it is.", !lasting);
        return false;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    // CauseOf and Lasting mask the extended codes back to their primary ones.
    sqlite3_extended_result_codes(db, 1);

    // Everything is read and checked before anything is written: a file that is not
    // sound is never changed.
    std::int64_t version = 0;
    std::int64_t applicationId = 0;
    std::int64_t objects = 0;
    // Reads one integer from a statement's first row; false when the statement fails or gives no
    // row.
    const auto readOne = [&](const char* sql, std::int64_t& value) {
        TStatementUse use = Use(sql);
        if (!use || use.Step() != SQLITE_ROW)
            return false;
        value = use.Int(0);
        return true;
    };
    if (!readOne("PRAGMA user_version", version) || !readOne("PRAGMA application_id", applicationId) ||
        !readOne("SELECT count(*) FROM sqlite_schema", objects)) {
        const std::string why = SqliteError();
        const bool lasting = Lasting(db);
        CloseFor("The usage store " + name + (lasting ? " is damaged" : " cannot be read") + " (" + why +
                     "); it is left as it is, and usage is not kept.",
                 !lasting);
        return false;
    }
    // Ours, or an empty file: Open made it with application id 0 and no objects, so it passes, and
    // Migrate writes the schema and the id. A database with tables and another id, or with id 0,
    // is someone else's and stays untouched.
    if (applicationId != ApplicationId && (applicationId != 0 || objects != 0)) {
        CloseFor("The file " + name + " is not a usage store of this program; it is left as it is.", false);
        return false;
    }
    // A newer schema is readable but not writable by this version, and a reopen cannot change
    // that.
    if (version > static_cast<std::int64_t>(SchemaVersion))
        return ShowReadOnly("The usage store " + name + " was written by a newer version of the program (schema " +
                                std::to_string(version) + "; this one knows up to " + std::to_string(SchemaVersion) +
                                "): it is shown read-only, and usage is not kept.",
                            false);
    // A file with no objects has no pages to check.
    if (objects != 0) {
        std::error_code sizeError;
        const std::uintmax_t size = fs::file_size(m_file, sizeError);
        // A large store is checked beside the opening, unless a migration must write first.
        if (!sizeError && size > CheckAtOpenBytes && version == static_cast<std::int64_t>(SchemaVersion)) {
            // The name is captured by value, as the check runs on another thread while this
            // function returns.
            m_check = std::async(std::launch::async, [name] { return QuickCheck(name); });
        } else if (const std::string check = QuickCheck(name); check != "ok") {
            return ShowReadOnly(DamagedText(name, check), false);
        }
    }

    std::string mode;
    if (TStatementUse use = Use("PRAGMA journal_mode=WAL"); use && use.Step() == SQLITE_ROW)
        mode = use.Text(0);
    // In WAL mode NORMAL loses no committed day on a crash, only at worst the last write on a
    // power cut, and spares a sync per write.
    if (mode != "wal" || !Exec("PRAGMA synchronous=NORMAL") || !Migrate()) {
        // The reason shown: SQLite's error when no mode came back, the mode when it is not WAL,
        // else what synchronous or Migrate left in m_lastError.
        const std::string why = mode.empty() ? SqliteError() : mode != "wal" ? "journal mode " + mode : m_lastError;
        return ShowReadOnly("The usage store " + name + " cannot be written (" + why +
                                "): it is shown read-only, and usage is not kept until that passes.",
                            true);
    }
    // Only here does the store become writable; every earlier return leaves it read-only or
    // closed.
    m_state = TStoreState::Writable;
    m_status.clear();
    m_mayReopen = false;
    return true;
}

bool TUsageStore::Migrate()
{
    // The write lock is taken before the version is read, so the steps are applied to the version
    // this transaction saw.
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    // -1 when the version cannot be read: `done` starts false, no step runs and the transaction is
    // rolled back.
    std::int64_t version = -1;
    if (TStatementUse use = Use("PRAGMA user_version"); use && use.Step() == SQLITE_ROW)
        version = use.Int(0);
    bool done = version >= 0;
    for (const TMigration& step : Migrations) {
        // A step runs only above the file's version, and none after a failed one. Example: a file
        // at version 1 runs only step 2; a new file at 0 runs steps 1 and 2 and then gets the
        // application id.
        if (!done || static_cast<std::int64_t>(step.To) <= version)
            continue;
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(step.To);
        done = Exec(step.Sql) && Exec(setVersion.c_str());
    }
    if (done && version == 0) {
        const std::string setId = "PRAGMA application_id=" + std::to_string(ApplicationId);
        done = Exec(setId.c_str());
    }
    if (done && Exec("COMMIT")) {
        // Statements prepared against the old schema are made again.
        m_connection->Statements.clear();
        return true;
    }
    // The first error is kept: ROLLBACK's own Exec may overwrite m_lastError.
    const std::string why = m_lastError.empty() ? SqliteError() : m_lastError;
    Exec("ROLLBACK");
    m_lastError = why;
    return false;
}

bool TUsageStore::ShowReadOnly(const std::string& why, bool mayReopen, bool immutable)
{
    // Closes the writer's connection, lock and caches, and opens the file for reading with `why`
    // as its status. The other-copy flag is carried over the Close. The result is OpenReader's:
    // whether the store can at least be read.
    const bool otherCopy = m_otherCopyWrites;
    Close();
    m_otherCopyWrites = otherCopy;
    m_mayReopen = mayReopen;
    return OpenReader(why, immutable);
}

bool TUsageStore::OpenReader(const std::string& why, bool immutable)
{
    const std::string name = PathText(m_file);
    // An empty `why`, as a Read opening passes, gives an empty status on success: the report then
    // prints no status line.
    m_status = why;
    m_connection = std::make_unique<TConnection>();
    sqlite3* db = nullptr;
    // In a read-only folder no copy can write (WAL needs its files beside the store), and
    // no -shm can be made there to read it: the file is read as it stands.
    const int opened = immutable ? sqlite3_open_v2(FileUri(m_file, "immutable=1").c_str(), &db,
                                                   SQLITE_OPEN_READONLY | OpenFlags | SQLITE_OPEN_URI, nullptr)
                                 : sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | OpenFlags, nullptr);
    m_connection->Db.reset(db);
    if (opened == SQLITE_OK) {
        sqlite3_busy_timeout(db, BusyTimeoutMs);
        // The state becomes ReadOnly only once a first read of the schema succeeds, so a file that
        // opens but cannot be read is Closed.
        if (TStatementUse use = Use("SELECT count(*) FROM sqlite_schema"); use && use.Step() == SQLITE_ROW) {
            m_state = TStoreState::ReadOnly;
            return true;
        }
    }
    const std::string error = SqliteError();
    const bool otherCopy = m_otherCopyWrites;
    const bool mayReopen = m_mayReopen;
    Close();
    m_otherCopyWrites = otherCopy;
    m_mayReopen = mayReopen;
    // The reason it is read-only is kept, followed by why it cannot be read either.
    m_status = why + " It cannot be read either (" + error + ").";
    return false;
}

std::optional<TKeptReading> TUsageStore::KeptReading() const
{
    // None when there is no reading row (a new store, or one never flushed with a boot) or any
    // read fails.
    TKeptReading reading;
    {
        TStatementUse use = Use("SELECT boot_id, uptime_ms FROM reading WHERE id = 1");
        if (!use || use.Step() != SQLITE_ROW)
            return std::nullopt;
        reading.Boot = {use.Text(0), FromSql(use.Int(1))};
    }
    // Each element of the JSON array is [index, interface id, in, out, bits]; ->> takes them by
    // position. The join gives each link its identity; a link whose interface row is missing is
    // left out.
    TStatementUse use = Use("SELECT j.value ->> 0, i.identity, j.value ->> 2, j.value ->> 3, j.value ->> 4 "
                            "FROM reading r, json_each(r.links) j JOIN interfaces i ON i.id = j.value ->> 1 "
                            "WHERE r.id = 1");
    if (!use)
        return std::nullopt;
    int step;
    while ((step = use.Step()) == SQLITE_ROW)
        reading.Links.push_back({static_cast<std::uint32_t>(use.Int(0)), use.Text(1), FromSql(use.Int(2)),
                                 FromSql(use.Int(3)), static_cast<std::uint32_t>(use.Int(4))});
    // Counters that cannot be read are none: what moved meanwhile is then not counted twice.
    if (step != SQLITE_DONE) {
        Fail("cannot read the kept counters");
        return std::nullopt;
    }
    return reading;
}

bool TUsageStore::LoadCounters()
{
    // Loaded once and then kept up to date by WriteReading; a failed write or Close clears the
    // flag so the next write reads the file again.
    if (m_countersLoaded)
        return true;
    m_counters.clear();
    TStatementUse use = Use("SELECT j.value ->> 0, j.value ->> 1, j.value ->> 2, j.value ->> 3, j.value ->> 4 "
                            "FROM reading r, json_each(r.links) j WHERE r.id = 1");
    if (!use)
        return false;
    int step;
    // Keyed by index, with {interface id, in, out, bits}: WriteReading writes the whole array from
    // this map each time, so links this copy did not change keep their kept counters.
    while ((step = use.Step()) == SQLITE_ROW)
        m_counters[static_cast<std::uint32_t>(use.Int(0))] = {use.Int(1), use.Int(2), use.Int(3), use.Int(4)};
    // Kept counters that cannot be read are written anew from this copy's.
    if (step != SQLITE_DONE)
        m_counters.clear();
    m_countersLoaded = true;
    return true;
}

bool TUsageStore::LoadInterfaces() const
{
    if (m_interfacesLoaded)
        return true;
    // Identity to row; loaded once per opening, and again after a failed write, whose rollback may
    // have removed rows.
    m_interfaces.clear();
    TStatementUse use = Use("SELECT id, identity, description, hardware, counted FROM interfaces");
    if (!use)
        return false;
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
        TKnownInterface& known = m_interfaces[use.Text(1)];
        known.Id = use.Int(0);
        known.Description = use.Text(2);
        // NULL stays unknown: a kind no read has told yet, or a limit choice the user never made.
        known.Hardware = use.IsNull(3) ? std::nullopt : std::optional<bool>(use.Int(3) != 0);
        known.Picked = use.IsNull(4) ? std::nullopt : std::optional<bool>(use.Int(4) != 0);
    }
    if (step != SQLITE_DONE)
        return Fail("cannot read the interfaces");
    m_interfacesLoaded = true;
    return true;
}

const TUsageStore::TKnownInterface* TUsageStore::Interface(const std::string& identity,
                                                           const TUsageInterfaceFacts* facts)
{
    // The cached row is returned when the facts add nothing: no facts, an empty or equal
    // description, and no or an equal kind. Otherwise the row is written: a non-empty description
    // replaces the kept one, an empty one keeps it, and a kind replaces the kept one only where
    // known.
    const auto known = m_interfaces.find(identity);
    // The description's reference target when no facts are given.
    static const std::string none;
    const std::string& description = facts ? facts->Description : none;
    const std::optional<bool> hardware = facts ? std::optional<bool>(facts->Hardware) : std::nullopt;
    if (known != m_interfaces.end() && (description.empty() || known->second.Description == description) &&
        (!hardware || known->second.Hardware == hardware))
        return &known->second;
    // Taken before the write changes the cached row, to tell whether the limit's totals must
    // change.
    const bool countedBefore = known != m_interfaces.end() && known->second.Counted();
    TStatementUse use = Use("INSERT INTO interfaces(identity, description, hardware) VALUES(?1, ?2, ?3) "
                            "ON CONFLICT(identity) DO UPDATE SET "
                            "description = iif(excluded.description <> '', excluded.description, description), "
                            "hardware = coalesce(excluded.hardware, hardware) "
                            "RETURNING id, description, hardware, counted");
    if (!use)
        return nullptr;
    use.Bind(1, identity);
    use.Bind(2, description);
    if (hardware)
        use.Bind(3, std::int64_t{*hardware ? 1 : 0});
    else
        use.BindNull(3);
    if (use.Step() != SQLITE_ROW) {
        Fail("cannot save an interface");
        return nullptr;
    }
    // operator[] makes the cache entry for an identity new to the store.
    TKnownInterface& row = m_interfaces[identity];
    row.Id = use.Int(0);
    row.Description = use.Text(1);
    row.Hardware = use.IsNull(2) ? std::nullopt : std::optional<bool>(use.Int(2) != 0);
    row.Picked = use.IsNull(3) ? std::nullopt : std::optional<bool>(use.Int(3) != 0);
    // The statement is stepped to its end before it can be used again.
    if (use.Step() != SQLITE_DONE) {
        Fail("cannot save an interface");
        return nullptr;
    }
    // Its kind now known, the limit may count it no more (or now): its days follow.
    if (known != m_interfaces.end() && countedBefore != row.Counted() && !Recount(row.Id, row.Counted() ? 1 : -1))
        return nullptr;
    return &row;
}

bool TUsageStore::Recount(std::int64_t id, int sign)
{
    // An interface's rows are found day by day (and hour by hour): the tables lie by date.
    for (const char* sql :
         {"WITH RECURSIVE days(date) AS (SELECT (SELECT min(date) FROM daily) UNION ALL "
          "SELECT (SELECT min(date) FROM daily WHERE date > days.date) FROM days WHERE days.date IS NOT NULL) "
          "INSERT INTO daily_total(date, in_bytes, out_bytes, found_in, found_out) "
          "SELECT d.date, ?2 * d.in_bytes, ?2 * d.out_bytes, ?2 * d.found_in, ?2 * d.found_out "
          "FROM days CROSS JOIN daily d ON d.date = days.date AND d.interface = ?1 WHERE true "
          "ON CONFLICT(date) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes, "
          "out_bytes = out_bytes + excluded.out_bytes, found_in = found_in + excluded.found_in, "
          "found_out = found_out + excluded.found_out",
          "WITH RECURSIVE hours(hour) AS (SELECT (SELECT min(hour) FROM hourly) UNION ALL "
          "SELECT (SELECT min(hour) FROM hourly WHERE hour > hours.hour) FROM hours WHERE hours.hour IS NOT NULL) "
          "INSERT INTO hourly_total(hour, in_bytes, out_bytes) "
          "SELECT h.hour, ?2 * h.in_bytes, ?2 * h.out_bytes "
          "FROM hours CROSS JOIN hourly h ON h.hour = hours.hour AND h.interface = ?1 WHERE true "
          "ON CONFLICT(hour) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes, "
          "out_bytes = out_bytes + excluded.out_bytes"}) {
        TStatementUse use = Use(sql);
        if (!use)
            return false;
        use.Bind(1, id);
        use.Bind(2, std::int64_t{sign});
        if (use.Step() != SQLITE_DONE)
            return Fail("cannot count an interface's days again");
    }
    return true;
}

bool TUsageStore::WriteAmounts(const std::vector<TUsageEntry>& entries, const TUsageMeter& meter)
{
    // An update first, as all but a day's and an hour's first write find their row: one seek
    // where an upsert takes two.
    TStatementUse daily =
        Use("UPDATE daily SET in_bytes = in_bytes + ?3, out_bytes = out_bytes + ?4, "
            "found_in = found_in + ?5, found_out = found_out + ?6 WHERE date = ?1 AND interface = ?2");
    TStatementUse newDay = Use("INSERT INTO daily(date, interface, in_bytes, out_bytes, found_in, found_out) "
                               "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    TStatementUse hourly = Use("UPDATE hourly SET in_bytes = in_bytes + ?3, out_bytes = out_bytes + ?4 "
                               "WHERE hour = ?1 AND interface = ?2");
    TStatementUse newHour = Use("INSERT INTO hourly(hour, interface, in_bytes, out_bytes) VALUES(?1, ?2, ?3, ?4)");
    if (!daily || !newDay || !hourly || !newHour)
        return false;
    sqlite3* db = m_connection->Db.get();
    // Adds to the row `update` finds, else makes it with `insert`, bound alike.
    const auto addTo = [db](TStatementUse& update, TStatementUse& insert, const auto& bind) {
        bind(update);
        // A run that changed no row means the row is not there yet, e.g. a day's first entry for
        // an interface, and the insert makes it.
        const bool found = update.Step() == SQLITE_DONE && sqlite3_changes(db) == 1;
        // Reset after each run, so the statement can be bound again for the next entry.
        update.Reset();
        if (found)
            return true;
        bind(insert);
        const bool made = insert.Step() == SQLITE_DONE;
        insert.Reset();
        return made;
    };
    // The limit's totals, summed here: one row a day and an hour, whatever the interfaces.
    struct TSum {
        TUsageAmount Amount, Found;
    };
    std::map<TDate, TSum> days;
    std::map<std::chrono::sys_seconds, TUsageAmount> hours;
    std::string date;
    TDate lastDate{};
    for (const TUsageEntry& entry : entries) {
        // What the latest read says of the interface first: its kind decides what the limit counts.
        const TKnownInterface* known = Interface(entry.Identity, meter.Facts(entry.Identity));
        if (known == nullptr)
            return false;
        // Entries come in hour order, so most share the previous date, and its text is made only
        // when the date changes. `date` lives outside the loop, beyond each step that binds it.
        if (date.empty() || entry.Date != lastDate) {
            date = DateText(entry.Date);
            lastDate = entry.Date;
        }
        if (!addTo(daily, newDay, [&](TStatementUse& use) {
                use.BindUncopied(1, date);
                use.Bind(2, known->Id);
                use.Bind(3, ToSql(entry.Amount.In));
                use.Bind(4, ToSql(entry.Amount.Out));
                use.Bind(5, ToSql(entry.Found.In));
                use.Bind(6, ToSql(entry.Found.Out));
            }))
            return Fail("cannot save a day");
        if (!addTo(hourly, newHour, [&](TStatementUse& use) {
                use.Bind(1, Seconds(entry.Hour));
                use.Bind(2, known->Id);
                use.Bind(3, ToSql(entry.Amount.In));
                use.Bind(4, ToSql(entry.Amount.Out));
            }))
            return Fail("cannot save an hour");
        // Only counted interfaces reach the totals, which are the limit's sums. Found amounts go
        // to the day only: the hourly totals have no columns for them.
        if (known->Counted()) {
            days[entry.Date].Amount += entry.Amount;
            days[entry.Date].Found += entry.Found;
            hours[entry.Hour] += entry.Amount;
        }
    }
    // Upserts: a day or an hour may already have a total row from earlier writes.
    TStatementUse dayTotal =
        Use("INSERT INTO daily_total(date, in_bytes, out_bytes, found_in, found_out) VALUES(?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(date) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes, "
            "out_bytes = out_bytes + excluded.out_bytes, found_in = found_in + excluded.found_in, "
            "found_out = found_out + excluded.found_out");
    TStatementUse hourTotal = Use("INSERT INTO hourly_total(hour, in_bytes, out_bytes) VALUES(?1, ?2, ?3) "
                                  "ON CONFLICT(hour) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes, "
                                  "out_bytes = out_bytes + excluded.out_bytes");
    if (!dayTotal || !hourTotal)
        return false;
    for (const auto& [day, sum] : days) {
        dayTotal.Bind(1, DateText(day));
        dayTotal.Bind(2, ToSql(sum.Amount.In));
        dayTotal.Bind(3, ToSql(sum.Amount.Out));
        dayTotal.Bind(4, ToSql(sum.Found.In));
        dayTotal.Bind(5, ToSql(sum.Found.Out));
        if (dayTotal.Step() != SQLITE_DONE)
            return Fail("cannot save a day");
        dayTotal.Reset();
    }
    for (const auto& [hour, amount] : hours) {
        hourTotal.Bind(1, Seconds(hour));
        hourTotal.Bind(2, ToSql(amount.In));
        hourTotal.Bind(3, ToSql(amount.Out));
        if (hourTotal.Step() != SQLITE_DONE)
            return Fail("cannot save an hour");
        hourTotal.Reset();
    }
    return true;
}

bool TUsageStore::WriteReading(const TUsageMeter::TReading& reading, const TUsageMeter& meter)
{
    // Merges the meter's reading into the kept counters: Whole empties them first, Gone removes
    // links, Changed replaces links with their interface ids. The whole map is then written as one
    // JSON array. Example: links 3 and 7 give [[3,1,100,200,64],[7,2,5,9,32]].
    if (!LoadCounters())
        return false;
    if (reading.Whole)
        m_counters.clear();
    for (const std::uint32_t index : reading.Gone)
        m_counters.erase(index);
    for (const TKeptLink& link : reading.Changed) {
        const TKnownInterface* known = Interface(link.Identity, meter.Facts(link.Identity));
        if (known == nullptr)
            return false;
        m_counters[link.Index] = {known->Id, ToSql(link.InOctets), ToSql(link.OutOctets),
                                  std::int64_t{link.CounterBits}};
    }
    std::string links = "[";
    // 24 characters hold any 64-bit integer: 19 digits and a sign.
    std::array<char, 24> digits{};
    const auto append = [&](std::int64_t value, char after) {
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        links.append(digits.data(), end);
        links += after;
    };
    // About 48 bytes a link: five numbers, commas and brackets.
    links.reserve(m_counters.size() * 48 + 2);
    for (const auto& [index, counters] : m_counters) {
        // The first element follows the bare "[" without a comma.
        links += links.size() > 1 ? ",[" : "[";
        append(std::int64_t{index}, ',');
        append(counters.Interface, ',');
        append(counters.In, ',');
        append(counters.Out, ',');
        append(counters.Bits, ']');
    }
    links += ']';
    // With a boot the whole row is written, and made on the first write. Without one only the
    // links change, and a store with no reading row gets none: the update finds no row and still
    // ends DONE.
    TStatementUse use = reading.Boot
                            ? Use("INSERT OR REPLACE INTO reading(id, boot_id, uptime_ms, links) VALUES(1, ?2, ?3, ?1)")
                            : Use("UPDATE reading SET links = ?1 WHERE id = 1");
    if (!use)
        return false;
    use.Bind(1, links);
    if (reading.Boot) {
        use.Bind(2, reading.Boot->Id);
        use.Bind(3, ToSql(reading.Boot->UptimeMs));
    }
    return use.Step() == SQLITE_DONE || Fail("cannot save the counters");
}

bool TUsageStore::Flush(TUsageMeter& meter)
{
    // Nothing is written before the check of the whole file answered.
    Settle(true);
    // The status is given as the error, so a caller knows why nothing was saved.
    if (!IsWritable()) {
        m_lastError = m_status.empty() ? "Usage is not kept." : m_status;
        return false;
    }
    // The pending entries and the reading are taken before the transaction and handed to Taken
    // only after the commit, so a failed write leaves them pending for the next call.
    const std::vector<TUsageEntry> entries = meter.Pending();
    const TUsageMeter::TReading reading = meter.Reading();
    // Nothing pending and no counter change: no transaction at all.
    if (entries.empty() && reading.Changed.empty() && reading.Gone.empty() && !reading.Whole)
        return true;
    // Fails once the 250 ms busy timeout passes while someone else holds the write lock.
    if (!Exec("BEGIN IMMEDIATE")) {
        m_lastError = "Usage not saved (kept for the next try): " + m_lastError;
        return false;
    }
    bool done = LoadInterfaces() && WriteAmounts(entries, meter) && WriteReading(reading, meter);
    if (done && !entries.empty()) {
        // Hours are kept for a while only.
        TStatementUse prune = Use("DELETE FROM hourly WHERE hour < ?1");
        TStatementUse pruneTotal = Use("DELETE FROM hourly_total WHERE hour < ?1");
        // Measured from the newest entry's hour, which Pending puts last, not from the clock.
        const std::int64_t oldest = Seconds(entries.back().Hour - HourRetention);
        done = prune && pruneTotal && prune.Bind(1, oldest) && prune.Step() == SQLITE_DONE &&
               pruneTotal.Bind(1, oldest) && pruneTotal.Step() == SQLITE_DONE;
        if (!done)
            Fail("cannot drop old hours");
    }
    if (done && !Exec("COMMIT"))
        done = false;
    if (!done) {
        const std::string why = m_lastError;
        // A failed COMMIT may or may not have ended the transaction: ROLLBACK runs only while one
        // is still open.
        if (sqlite3_get_autocommit(m_connection->Db.get()) == 0)
            Exec("ROLLBACK");
        // Rows the rollback took away may still be in the map.
        m_interfaces.clear();
        m_interfacesLoaded = false;
        // The kept counters may hold links the rollback did not keep, so they are read again too.
        m_countersLoaded = false;
        m_lastError = "Usage not saved (kept for the next try): " + why;
        return false;
    }
    meter.Taken(entries, reading);
    // The next write waits for it (Settle): a writer that met it would fail for it.
    m_checkpoint = std::async(std::launch::async, [name = PathText(m_file)] { Checkpoint(name); });
    return true;
}

std::uint32_t TUsageStore::MonthStartDay() const
{
    if (TStatementUse use = Use("SELECT month_start_day FROM settings WHERE id = 1"); use && use.Step() == SQLITE_ROW) {
        const std::int64_t day = use.Int(0);
        // A value out of range or unreadable reads as the first day.
        if (day >= MinMonthStartDay && day <= MaxMonthStartDay)
            return static_cast<std::uint32_t>(day);
    }
    return MinMonthStartDay;
}

bool TUsageStore::SetMonthStartDay(std::uint32_t day)
{
    // The range is checked before anything is waited for; the schema's own check forbids the same
    // days.
    if (day < MinMonthStartDay || day > MaxMonthStartDay) {
        m_lastError = "The month start day must be from 1 to 28.";
        return false;
    }
    Settle(true);
    if (!IsWritable()) {
        m_lastError = m_status;
        return false;
    }
    TStatementUse use = Use("UPDATE settings SET month_start_day = ?1 WHERE id = 1");
    if (!use)
        return false;
    use.Bind(1, static_cast<std::int64_t>(day));
    return use.Step() == SQLITE_DONE || Fail("cannot save the month start day");
}

std::optional<std::uint64_t> TUsageStore::MonthlyLimit() const
{
    if (TStatementUse use = Use("SELECT monthly_limit_bytes FROM settings WHERE id = 1");
        use && use.Step() == SQLITE_ROW && !use.IsNull(0) && use.Int(0) > 0)
        return FromSql(use.Int(0));
    return std::nullopt;
}

bool TUsageStore::SetMonthlyLimit(std::optional<std::uint64_t> bytes)
{
    // The limit is stored as a signed 64-bit integer, so values above INT64_MAX are refused
    // together with 0.
    if (bytes && (*bytes == 0 || *bytes > static_cast<std::uint64_t>(INT64_MAX))) {
        m_lastError = "The monthly limit must be above 0 bytes.";
        return false;
    }
    Settle(true);
    if (!IsWritable()) {
        m_lastError = m_status;
        return false;
    }
    TStatementUse use = Use("UPDATE settings SET monthly_limit_bytes = ?1 WHERE id = 1");
    if (!use)
        return false;
    if (bytes)
        use.Bind(1, ToSql(*bytes));
    else
        use.BindNull(1);
    return use.Step() == SQLITE_DONE || Fail("cannot save the monthly limit");
}

TLimitStatus TUsageStore::TakeLimitWarning(TDate today, std::uint64_t monthUsed)
{
    const std::optional<std::uint64_t> limit = MonthlyLimit();
    if (!limit)
        return {};
    // A read-only store tells none: the copy that writes tells them.
    Settle(true);
    // A read-only store still gives the status, with 100 passed as what was told.
    if (!IsWritable())
        return LimitStatus(monthUsed, *limit, 100);
    // The month is known by the text of its first day, so every day of one billing month shares
    // one key.
    const std::string month = DateText(BillingMonthOf(today, MonthStartDay()).First);
    std::uint32_t told = 0;
    // What was told this month for this very limit: a limit set anew starts untold.
    if (TStatementUse use = Use("SELECT warned_month, warned_percent, warned_limit FROM settings WHERE id = 1");
        use && use.Step() == SQLITE_ROW && use.Text(0) == month && !use.IsNull(2) && FromSql(use.Int(2)) == *limit)
        told = static_cast<std::uint32_t>(use.Int(1));
    // LimitStatus decides from what was told which warning, if any, is due now.
    const TLimitStatus status = LimitStatus(monthUsed, *limit, told);
    if (status.Due == TLimitWarning::None)
        return status;
    if (TStatementUse use =
            Use("UPDATE settings SET warned_month = ?1, warned_percent = ?2, warned_limit = ?3 WHERE id = 1")) {
        use.Bind(1, month);
        // The warning's value is stored as what was told, and is read back as `told` on later
        // calls.
        use.Bind(2, static_cast<std::int64_t>(status.Due));
        use.Bind(3, ToSql(*limit));
        // Told even if it cannot be remembered: a second warning beats none.
        if (use.Step() != SQLITE_DONE)
            Fail("cannot save the limit warning");
    }
    return status;
}

bool TUsageStore::SetCounted(const std::string& identity, std::optional<bool> counted)
{
    Settle(true);
    if (!IsWritable()) {
        m_lastError = m_status;
        return false;
    }
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool done = LoadInterfaces();
    const auto known = m_interfaces.find(identity);
    // Only an interface the store already knows can be picked.
    if (done && known == m_interfaces.end()) {
        m_lastError = "The usage store knows no interface " + identity + ".";
        done = false;
    }
    if (done) {
        const bool before = known->second.Counted();
        TStatementUse use = Use("UPDATE interfaces SET counted = ?2 WHERE id = ?1");
        done = static_cast<bool>(use);
        if (done) {
            use.Bind(1, known->second.Id);
            if (counted)
                use.Bind(2, std::int64_t{*counted ? 1 : 0});
            else
                use.BindNull(2);
            done = use.Step() == SQLITE_DONE || Fail("cannot save the limit's interfaces");
        }
        // The cache follows the choice at once; on any failure below it is cleared and read again.
        known->second.Picked = counted;
        if (done && before != known->second.Counted())
            done = Recount(known->second.Id, known->second.Counted() ? 1 : -1);
    }
    if (done && Exec("COMMIT"))
        return true;
    const std::string why = m_lastError;
    if (sqlite3_get_autocommit(m_connection->Db.get()) == 0)
        Exec("ROLLBACK");
    m_interfaces.clear();
    m_interfacesLoaded = false;
    m_countersLoaded = false;
    m_lastError = why;
    return false;
}

std::optional<TUsageAmount> TUsageStore::Total(TDate first, TDate last, const std::string* identity,
                                               const TUsageMeter* pending) const
{
    // Without an identity the totals table gives the counted interfaces' sum. With one, that
    // interface's rows are walked day by day. Pending amounts, where given, are added with the
    // same choice of interfaces, so stored and pending parts agree.
    TStatementUse use = identity == nullptr
                            ? Use("SELECT coalesce(sum(in_bytes), 0), coalesce(sum(out_bytes), 0) FROM daily_total "
                                  "WHERE date BETWEEN ?1 AND ?2")
                            : Use(INTERFACE_DAYS "SELECT coalesce(sum(d.in_bytes), 0), coalesce(sum(d.out_bytes), 0) "
                                                 "FROM days CROSS JOIN daily d ON d.date = days.date "
                                                 "AND d.interface = (SELECT id FROM interfaces WHERE identity = ?3) "
                                                 "WHERE days.date <= ?2");
    if (!use)
        return std::nullopt;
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
        total += pending->PendingTotal(first, last, Which(*pending, identity));
    return total;
}

TUsageMeter::TWhich TUsageStore::Which(const TUsageMeter& pending, const std::string* identity) const
{
    if (identity != nullptr)
        return [identity](const std::string& each) { return each == *identity; };
    LoadInterfaces();
    return [this, &pending](const std::string& each) {
        if (const auto known = m_interfaces.find(each); known != m_interfaces.end())
            return known->second.Counted();
        // Not in the store yet: by its kind, as a new row would be.
        const TUsageInterfaceFacts* facts = pending.Facts(each);
        return facts == nullptr || facts->Hardware;
    };
}

std::optional<std::vector<TUsageStore::TInterfaceTotals>> TUsageStore::InterfaceTotals(TDate today,
                                                                                       const TBillingMonth& month) const
{
    const auto interfaces = Interfaces();
    TStatementUse ids = Use("SELECT id, identity FROM interfaces");
    // The days from the earlier of yesterday and the month's start, read as the table lies
    // and summed here three ways: a GROUP BY would sort them all first.
    TStatementUse use = Use("SELECT interface, date, in_bytes, out_bytes FROM daily WHERE date BETWEEN ?1 AND ?2");
    if (!interfaces || !ids || !use)
        return std::nullopt;
    // By id, as each day's rows come: a row's interface is found by walking on from the last
    // row's (back to the first for a day's first row), where a lookup a row cost most of the time.
    std::vector<std::pair<std::int64_t, std::string>> known;
    int step;
    while ((step = ids.Step()) == SQLITE_ROW)
        known.emplace_back(ids.Int(0), ids.Text(1));
    if (step != SQLITE_DONE) {
        Fail("cannot read the interfaces");
        return std::nullopt;
    }
    // Sorted by id, as a day's rows come ordered by interface (the key is date, then interface).
    std::sort(known.begin(), known.end());
    const std::string todayText = DateText(today);
    const std::string yesterdayText = DateText(AddDays(today, -1));
    const std::string first = DateText(month.First);
    const std::string last = DateText(month.Last);
    use.Bind(1, std::min(yesterdayText, first));
    use.Bind(2, std::max(todayText, last));
    std::vector<std::array<TUsageAmount, 3>> sums(known.size());
    // Where a row's amounts go is decided once a day.
    std::string date;
    std::array<bool, 3> adds{};
    std::size_t at = 0;
    while ((step = use.Step()) == SQLITE_ROW) {
        if (const std::string_view rowDate = use.TextView(1); rowDate != date) {
            date = rowDate;
            // Decides for each date, once, whether its rows add to today's, yesterday's and the
            // month's sums; a day may add to more than one.
            adds = {date == todayText, date == yesterdayText, date >= first && date <= last};
        }
        const std::int64_t id = use.Int(0);
        // A smaller id than the current one starts a new day, so the walk starts again. Example:
        // with ids 1, 4 and 9, rows 4 and 9 move `at` to 1 and 2, then the next day's row 1 sends
        // it back to 0.
        if (at == known.size() || known[at].first > id)
            at = 0;
        while (at < known.size() && known[at].first < id)
            ++at;
        // A row whose interface is no longer in the table is skipped.
        if (at == known.size() || known[at].first != id)
            continue;
        const TUsageAmount amount{FromSql(use.Int(2)), FromSql(use.Int(3))};
        for (std::size_t i = 0; i < adds.size(); ++i)
            if (adds[i])
                sums[at][i] += amount;
    }
    if (step != SQLITE_DONE) {
        Fail("cannot read the usage");
        return std::nullopt;
    }
    // The views point into `known`, which is not changed after this.
    std::unordered_map<std::string_view, std::size_t> byIdentity;
    for (std::size_t i = 0; i < known.size(); ++i)
        byIdentity.emplace(known[i].second, i);
    std::vector<TInterfaceTotals> totals;
    totals.reserve(interfaces->size());
    // In the order Interfaces gives (description, then identity); an interface without rows in the
    // range gets zeros.
    for (const TUsageInterface& interface : *interfaces) {
        const auto found = byIdentity.find(interface.Identity);
        const std::array<TUsageAmount, 3> amounts =
            found == byIdentity.end() ? std::array<TUsageAmount, 3>{} : sums[found->second];
        totals.push_back({interface, amounts[0], amounts[1], amounts[2]});
    }
    return totals;
}

std::optional<std::int64_t> TUsageStore::DataVersion() const
{
    // The value changes when another connection commits, so a reader can tell that another copy
    // wrote.
    if (TStatementUse use = Use("PRAGMA data_version"); use && use.Step() == SQLITE_ROW)
        return use.Int(0);
    return std::nullopt;
}

std::optional<TUsageAmount> TUsageStore::BillingMonthTotal(TDate day, const std::string* identity,
                                                           const TUsageMeter* pending) const
{
    // The billing month holding `day`, by the month start day kept in settings.
    const TBillingMonth month = BillingMonthOf(day, MonthStartDay());
    return Total(month.First, month.Last, identity, pending);
}

std::optional<std::vector<TDayAmount>> TUsageStore::StoredDays(TDate first, TDate last,
                                                               const std::string* identity) const
{
    // Rows in date order, with found amounts kept apart; the identity form walks that interface's
    // days one seek each.
    TStatementUse use = identity == nullptr
                            ? Use("SELECT date, in_bytes, out_bytes, found_in, found_out FROM daily_total "
                                  "WHERE date BETWEEN ?1 AND ?2 ORDER BY date")
                            : Use(INTERFACE_DAYS "SELECT d.date, d.in_bytes, d.out_bytes, d.found_in, d.found_out "
                                                 "FROM days CROSS JOIN daily d ON d.date = days.date "
                                                 "AND d.interface = (SELECT id FROM interfaces WHERE identity = ?3) "
                                                 "WHERE days.date <= ?2 ORDER BY d.date");
    if (!use)
        return std::nullopt;
    use.Bind(1, DateText(first));
    use.Bind(2, DateText(last));
    if (identity != nullptr)
        use.Bind(3, *identity);
    std::vector<TDayAmount> days;
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
        // A date a user wrote by hand in another form is skipped, not misplaced.
        if (const auto date = DateFromText(use.Text(0)))
            days.push_back(
                {*date, {FromSql(use.Int(1)), FromSql(use.Int(2))}, {FromSql(use.Int(3)), FromSql(use.Int(4))}});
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
    // An empty range gives an empty list, not a failure.
    if (last < first)
        return std::vector<TDayAmount>{};
    const auto stored = StoredDays(first, last, identity);
    if (!stored)
        return std::nullopt;
    const TUsageMeter::TWhich which = pending != nullptr ? Which(*pending, identity) : TUsageMeter::TWhich{};
    std::vector<TDayAmount> days;
    auto next = stored->begin();
    // One entry a day from first to last, zeros where the store has no row. The stored days are
    // sorted, so one iterator walks them. Pending amounts add to Amount only; what was found stays
    // as stored.
    for (TDate day = first; day <= last; day = AddDays(day, 1)) {
        TDayAmount amount{day, {}, {}};
        if (next != stored->end() && next->Date == day)
            amount = *next++;
        if (pending != nullptr)
            amount.Amount += pending->PendingTotal(day, day, which);
        days.push_back(amount);
    }
    return days;
}

std::optional<std::vector<TDayAmount>>
TUsageStore::LastDays(TDate today, std::uint32_t count, const std::string* identity, const TUsageMeter* pending) const
{
    if (count == 0)
        return std::vector<TDayAmount>{};
    // Example: count 7 covers today and the six days before.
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
    // Oldest first: `back` runs from count-1 down to 0 months before the current one. Example:
    // count 3 gives two months back, one back, then the current.
    for (std::uint32_t back = count; back-- > 0;)
        months.push_back({BillingMonthBefore(current, startDay, static_cast<std::int32_t>(back)), {}});
    // One read of the days, summed per month here: one scan instead of one per month.
    const auto stored = StoredDays(months.front().Month.First, current.Last, identity);
    if (!stored)
        return std::nullopt;
    auto month = months.begin();
    for (const TDayAmount& day : *stored) {
        // Days come in order, so the month only moves forward.
        while (month != months.end() && month->Month.Last < day.Date)
            ++month;
        if (month == months.end())
            break;
        month->Amount += day.Amount;
    }
    if (pending != nullptr) {
        const TUsageMeter::TWhich which = Which(*pending, identity);
        for (TMonthAmount& each : months)
            each.Amount += pending->PendingTotal(each.Month.First, each.Month.Last, which);
    }
    return months;
}

std::optional<std::vector<THourAmount>> TUsageStore::Hours(std::chrono::sys_seconds first,
                                                           std::chrono::sys_seconds last, const std::string* identity,
                                                           const TUsageMeter* pending) const
{
    // Stored hours and pending ones are merged per hour in a map, which also sorts them.
    TStatementUse use =
        identity == nullptr
            ? Use("SELECT hour, in_bytes, out_bytes FROM hourly_total WHERE hour BETWEEN ?1 AND ?2 ORDER BY hour")
            : Use("WITH RECURSIVE hours(hour) AS (SELECT (SELECT min(hour) FROM hourly WHERE hour >= ?1) UNION ALL "
                  "SELECT (SELECT min(hour) FROM hourly WHERE hour > hours.hour) FROM hours WHERE hours.hour < ?2) "
                  "SELECT h.hour, h.in_bytes, h.out_bytes FROM hours CROSS JOIN hourly h ON h.hour = hours.hour "
                  "AND h.interface = (SELECT id FROM interfaces WHERE identity = ?3) "
                  "WHERE hours.hour <= ?2 ORDER BY h.hour");
    if (!use)
        return std::nullopt;
    use.Bind(1, Seconds(first));
    use.Bind(2, Seconds(last));
    if (identity != nullptr)
        use.Bind(3, *identity);
    std::map<std::chrono::sys_seconds, TUsageAmount> hours;
    int step;
    while ((step = use.Step()) == SQLITE_ROW)
        hours[std::chrono::sys_seconds{std::chrono::seconds{use.Int(0)}}] +=
            TUsageAmount{FromSql(use.Int(1)), FromSql(use.Int(2))};
    if (step != SQLITE_DONE) {
        Fail("cannot read the usage");
        return std::nullopt;
    }
    if (pending != nullptr)
        for (const auto& [hour, amount] : pending->PendingHours(first, last, Which(*pending, identity)))
            hours[hour] += amount;
    std::vector<THourAmount> result;
    result.reserve(hours.size());
    for (const auto& [hour, amount] : hours)
        result.push_back({hour, amount});
    return result;
}

std::optional<std::vector<TUsageInterface>> TUsageStore::Interfaces() const
{
    TStatementUse use =
        Use("SELECT identity, description, hardware, counted FROM interfaces ORDER BY description, identity");
    if (!use)
        return std::nullopt;
    std::vector<TUsageInterface> interfaces;
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
        TUsageInterface& each = interfaces.emplace_back();
        each.Identity = use.Text(0);
        each.Description = use.Text(1);
        each.Hardware = use.IsNull(2) ? std::nullopt : std::optional<bool>(use.Int(2) != 0);
        each.Picked = use.IsNull(3) ? std::nullopt : std::optional<bool>(use.Int(3) != 0);
        // The user's choice first, then the kind; an interface of unknown kind counts.
        each.Counted = each.Picked.value_or(each.Hardware.value_or(true));
    }
    if (step != SQLITE_DONE) {
        Fail("cannot read the interfaces");
        return std::nullopt;
    }
    return interfaces;
}

bool TUsageStore::ExportCsv(std::ostream& out, TCsvFormat csv) const
{
    TStatementUse use = Use("SELECT d.date, i.description, i.identity, d.in_bytes, d.out_bytes "
                            "FROM daily d JOIN interfaces i ON i.id = d.interface "
                            "ORDER BY d.date, i.description, i.identity");
    if (!use)
        return false;
    // A UTF-8 byte order mark where the format asks for one.
    if (csv.ByteOrderMark)
        out << "\xEF\xBB\xBF";
    const char s = csv.Separator;
    // Rows end with CRLF; the byte numbers are written unquoted.
    out << "date" << s << "interface" << s << "in_bytes" << s << "out_bytes\r\n";
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
        const std::string description = use.Text(1);
        const std::string identity = use.Text(2);
        // A description and its identity together, or the identity alone when there is no
        // description.
        const std::string name = description.empty() ? identity : description + " (" + identity + ")";
        out << CsvField(use.Text(0)) << s << CsvField(name) << s << FromSql(use.Int(3)) << s << FromSql(use.Int(4))
            << "\r\n";
    }
    if (step != SQLITE_DONE)
        return Fail("cannot read the usage");
    out.flush();
    // A failure while writing rows shows only in the stream's state, checked after the flush.
    if (!out) {
        m_lastError = "The CSV file could not be written.";
        return false;
    }
    return true;
}

bool TUsageStore::ExportCsv(const fs::path& file, TCsvFormat csv) const
{
    // errno is cleared first, so a value left by an earlier call is not reported as this failure.
    errno = 0;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        const int code = errno;
        m_lastError = "Cannot write " + PathText(file) + ": " +
                      (code != 0 ? std::generic_category().message(code) : std::string("it cannot be made")) + ".";
        return false;
    }
    return ExportCsv(out, csv);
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
        std::unique_ptr<TFileLock> lock = TFileLock::TryLock(m_file, result, lockError);
        if (result == TFileLock::TResult::HeldElsewhere) {
            m_lastError = "Another copy of the program keeps the usage in " + name + "; close it first.";
            // The other copy won the lock after this one closed: this one opens the existing store
            // again.
            Open(TOpen::Existing);
            return false;
        }
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            fs::path side = m_file;
            side += suffix;
            // Removing a file that is not there is no error, so absent side files pass.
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
        // The folder the store was made in goes too, once nothing else is in it. On Windows a
        // file deleted while a handle is open on it stays until that handle closes.
        lock.reset();
        if (const fs::path folder = m_file.parent_path(); !folder.empty() && fs::is_empty(folder, error))
            fs::remove(folder, error);
    }
    // Nothing is left to reopen or to yield to.
    m_otherCopyWrites = false;
    m_mayReopen = false;
    m_status = "Usage is not kept.";
    return true;
}
