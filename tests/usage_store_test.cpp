// The usage store: what it keeps and reads back, its failures, files it must leave alone,
// and the one copy that writes.
#include "support/Eventually.h"
#include "support/FakeUsageClock.h"
#include "usage/UsagePlatform.h"
#include "usage/UsageStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::HasSubstr;

namespace {

TDate D(int y, unsigned m, unsigned d)
{
    return TDate{year{y}, month{m}, day{d}};
}

// Reads the whole file in binary mode so comparisons are byte-exact; a file that cannot be opened
// reads as an empty string.
std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates before writing so the file holds exactly these bytes; binary mode keeps line ends as
// given.
void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A connection of the test's own beside the store's, as a user's sqlite3 shell would be.
class TRawDb {
public:
    // A failed open adds a non-fatal test failure; the object still exists, so later One calls
    // return "<error>" and Exec returns false rather than crashing the test.
    explicit TRawDb(const fs::path& file, int flags = SQLITE_OPEN_READONLY)
    {
        const std::string name = file.string();
        if (sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
            ADD_FAILURE() << sqlite3_errmsg(m_db);
    }
    ~TRawDb() { sqlite3_close_v2(m_db); }
    // Not copyable, so each handle is closed exactly once by its destructor.
    TRawDb(const TRawDb&) = delete;
    TRawDb& operator=(const TRawDb&) = delete;

    // The first column of the first row, as text.
    std::string One(const char* sql)
    {
        // "<error>" marks a failed prepare or a statement with no row, which tells these apart
        // from a NULL column, which reads as "".
        sqlite3_stmt* statement = nullptr;
        std::string value = "<error>";
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            value = text != nullptr ? text : "";
        }
        // Finalized on every path, including a failed prepare where the statement is still null,
        // so no statement is left open on the connection.
        sqlite3_finalize(statement);
        return value;
    }
    // Runs every statement in the text; true only if all of them succeed.
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* m_db = nullptr;
};

// Puts chosen amounts on chosen days through a real meter: each call sets the clock to the
// day's noon and raises the interface's counters by the amounts.
class TFeeder {
public:
    // Clock is declared before Meter, so it is already constructed when the meter is given it
    // here.
    TFeeder() : Meter(Clock) {}

    void Add(TDate date, const std::string& identity, std::uint64_t in, std::uint64_t out,
             const std::string& description = "")
    {
        // Every amount lands at noon of its day, which is why the hourly buckets read back later
        // sit at 12:00.
        Clock.Time = sys_days{date} + hours{12};
        // Cumulative counters per identity, in and out, starting at zero; they only ever grow, as
        // an interface's counters would.
        auto& counters = m_counters[identity];
        const std::string shown = description.empty() ? "NIC " + identity : description;
        // The index is fixed at first sight: the first identity gets 1, the next 2, and so on;
        // try_emplace leaves an existing index untouched.
        auto [index, added] = m_indexes.try_emplace(identity, static_cast<std::uint32_t>(m_indexes.size() + 1));
        // Built on each call so it carries the counters' values at that moment, before and after
        // the raise.
        const auto row = [&] {
            return TUsageRow{identity, shown, index->second, counters.first, counters.second, 64, true, 0};
        };
        // Partial reads: the other interfaces are not gone for one read that lacks them.
        if (added) {
            // A new identity is first polled at its current counters, so only the raise below is
            // what it moves; the meter is reconciled with no kept reading the first time it asks
            // for one.
            Meter.Poll(std::vector{row()}, false);
            if (!Meter.Reconciled())
                Meter.Reconcile(std::nullopt);
        }
        counters.first += in;
        counters.second += out;
        // Polled again after the raise: for a new identity going from 0 to in/out, the meter sees
        // exactly the amounts passed to Add.
        Meter.Poll(std::vector{row()}, false);
    }

    TFakeUsageClock Clock;
    TUsageMeter Meter;

private:
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> m_counters;
    std::map<std::string, std::uint32_t> m_indexes;
};

class UsageStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A shared serial plus the test name and the current time give each test, and each run, a
        // folder of its own.
        static std::atomic<int> serial{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir =
            fs::temp_directory_path() / ("usage-test-" + std::string(info->name()) + "-" + std::to_string(serial++) +
                                         "-" + std::to_string(system_clock::now().time_since_epoch().count()));
        fs::create_directories(m_dir);
        m_file = m_dir / "usage.sqlite";
    }
    void TearDown() override
    {
        std::error_code error;
        // Tests remove write permission from the folder or the store file; it is given back first
        // so remove_all can delete them. The error_code overloads keep teardown from throwing,
        // including when a test has already deleted the folder.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, error);
        for (const auto& entry : fs::directory_iterator(m_dir, error))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
        fs::remove_all(m_dir, error);
    }

    // A sound store of several pages: 300 interfaces over three days.
    std::string SoundStoreBytes()
    {
        {
            // Create makes the file when it is missing; without it, a missing store is not made
            // (see the first test).
            TUsageStore store(m_file, TUsageStore::TOpen::Create);
            EXPECT_TRUE(store.IsWritable()) << store.StatusMessage();
            TFeeder feeder;
            // Three days of 300 interfaces, if0 to if299, with in 1000 + i and out 10 each: every
            // day's out total is 300 × 10 = 3000, and if1 moves 1001 in a day.
            for (int day = 1; day <= 3; ++day)
                for (int i = 0; i < 300; ++i)
                    feeder.Add(D(2026, 4, static_cast<unsigned>(day)), "if" + std::to_string(i), 1000u + i, 10u);
            // One flush writes all 900 amounts.
            EXPECT_TRUE(store.Flush(feeder.Meter)) << store.LastError();
        }
        // The store is closed by the end of the scope above, so the bytes read here are the whole
        // store in its main file.
        EXPECT_FALSE(fs::exists(m_dir / "usage.sqlite-wal")); // checkpointed on close
        return ReadBytes(m_file);
    }

    fs::path m_dir;
    fs::path m_file;
};

} // namespace

TEST_F(UsageStoreTest, NothingIsWrittenUntilKeepingIsOn)
{
    // Opened without Create on a file that does not exist: nothing is made, and every write and
    // read below fails or returns nothing.
    TUsageStore store(m_file);
    EXPECT_EQ(store.State(), TStoreState::Closed);
    EXPECT_EQ(store.StatusMessage(), "Usage is not kept.");
    TFeeder feeder;
    feeder.Add(D(2026, 1, 1), "a", 5, 5);
    EXPECT_FALSE(store.Flush(feeder.Meter));
    EXPECT_FALSE(store.MayReopen());
    EXPECT_FALSE(TUsageStore::Exists(m_file));
    EXPECT_TRUE(fs::is_empty(m_dir));
    EXPECT_FALSE(store.DayTotal(D(2026, 1, 1)).has_value());
    EXPECT_EQ(store.LastError(), "Usage is not kept.");
}

// Each interface's today, yesterday and billing month in one read: a day outside all three
// counts nowhere, yesterday may lie before the month, an interface may miss a day, and a
// day's first interface may come before the last day's last.
TEST_F(UsageStoreTest, InterfaceTotalsSplitEachInterfacesDays)
{
    TUsageStore store(m_file, TUsageStore::TOpen::Create);
    ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
    TFeeder feeder;
    // Each day's rows are flushed together, so each day is a separate write to the store.
    const auto day = [&](TDate date, std::vector<std::tuple<const char*, std::uint64_t, std::uint64_t>> rows) {
        for (const auto& [identity, in, out] : rows)
            feeder.Add(date, identity, in, out);
        ASSERT_TRUE(store.Flush(feeder.Meter)) << store.LastError();
    };
    // Ids in order of first writing: b, c, a.
    day(D(2026, 3, 13), {{"b", 100, 1}});
    day(D(2026, 3, 14), {{"c", 5, 5}, {"a", 1, 1}});
    day(D(2026, 3, 15), {{"a", 10, 0}, {"b", 0, 20}});
    // The billing month starts on the 15th, so it begins today, 2026-03-15. The 14th is yesterday
    // but lies before the month, and the 13th is in neither: b's 100/1 there counts in no column.
    // a's figures are today 10/0, yesterday 1/1 and month 10/0.
    const auto totals = store.InterfaceTotals(D(2026, 3, 15), BillingMonthOf(D(2026, 3, 15), 15));
    ASSERT_TRUE(totals) << store.LastError();
    std::map<std::string, std::array<TUsageAmount, 3>> got;
    for (const auto& each : *totals)
        got[each.Interface.Identity] = {each.Today, each.Yesterday, each.Month};
    const std::map<std::string, std::array<TUsageAmount, 3>> expected = {
        {"a", {TUsageAmount{10, 0}, TUsageAmount{1, 1}, TUsageAmount{10, 0}}},
        {"b", {TUsageAmount{0, 20}, TUsageAmount{}, TUsageAmount{0, 20}}},
        {"c", {TUsageAmount{}, TUsageAmount{5, 5}, TUsageAmount{}}}};
    EXPECT_EQ(got, expected);
}

TEST_F(UsageStoreTest, KeepsReadsBackAfterReopenInWalWithIntegrity)
{
    {
        TUsageStore store(m_file, TUsageStore::TOpen::Create);
        ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
        TFeeder feeder;
        feeder.Add(D(2026, 3, 1), "eth0/00-1A", 100, 10, "Intel 1");
        feeder.Add(D(2026, 3, 1), "wlan0/00-2B", 7, 3);
        ASSERT_TRUE(store.Flush(feeder.Meter)) << store.LastError();
        EXPECT_FALSE(feeder.Meter.HasPending());
        // Same identity and day as before, so its row grows to 150/15; the new description
        // replaces "Intel 1".
        feeder.Add(D(2026, 3, 1), "eth0/00-1A", 50, 5, "Intel 2"); // adds to the day's row
        feeder.Add(D(2026, 3, 2), "eth0/00-1A", 1, 2, "Intel 2");
        ASSERT_TRUE(store.Flush(feeder.Meter)) << store.LastError();
        // With nothing pending, the flush still reports success.
        ASSERT_TRUE(store.Flush(feeder.Meter)); // nothing pending: nothing to do
        // The log is back to nothing after each write (a reader beside would leave it).
        EXPECT_TRUE(Eventually([&] { return fs::file_size(fs::path(m_file) += "-wal") == 0; }));

        TRawDb raw(m_file);
        EXPECT_EQ(raw.One("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(raw.One("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(raw.One("PRAGMA user_version"), "2");
        // Three rows: eth0 on the 1st and 2nd and wlan0 on the 1st; the second eth0 write on the
        // 1st added to its row rather than making a new one.
        EXPECT_EQ(raw.One("SELECT count(*) FROM daily"), "3");
        // The limit's sums follow every write: every interface here counts.
        EXPECT_EQ(
            raw.One("SELECT count(*) FROM (SELECT date, sum(in_bytes) i, sum(out_bytes) o FROM daily GROUP BY date)"
                    " FULL JOIN daily_total t USING(date)"
                    " WHERE coalesce(i, 0) <> t.in_bytes OR coalesce(o, 0) <> t.out_bytes"),
            "0");
    }
    TUsageStore store(m_file);
    ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
    const std::string eth = "eth0/00-1A";
    // eth0 on the 1st is 100 + 50 in and 10 + 5 out; all interfaces add wlan0's 7/3 to give
    // 157/18; eth0 over both days adds the 2nd's 1/2 to give 151/17.
    EXPECT_EQ(store.DayTotal(D(2026, 3, 1), &eth), (TUsageAmount{150, 15}));
    EXPECT_EQ(store.DayTotal(D(2026, 3, 1)), (TUsageAmount{157, 18}));
    EXPECT_EQ(store.Total(D(2026, 3, 1), D(2026, 3, 2), &eth), (TUsageAmount{151, 17}));
    const std::string unknown = "nope";
    // An identity the store never saw yields a zero amount, not an empty result.
    EXPECT_EQ(store.DayTotal(D(2026, 3, 1), &unknown), (TUsageAmount{0, 0}));
    const auto interfaces = store.Interfaces();
    ASSERT_TRUE(interfaces);
    ASSERT_EQ(interfaces->size(), 2u);
    EXPECT_EQ((*interfaces)[0].Identity, "eth0/00-1A");
    EXPECT_EQ((*interfaces)[0].Description, "Intel 2"); // the latest
    EXPECT_EQ((*interfaces)[1].Description, "NIC wlan0/00-2B");
}

TEST_F(UsageStoreTest, PageQueriesByBillingMonthAndDay)
{
    TUsageStore store(m_file, TUsageStore::TOpen::Create);
    ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
    // 15 is accepted, while 29 and 0 are refused and leave 15 in place.
    ASSERT_TRUE(store.SetMonthStartDay(15));
    EXPECT_FALSE(store.SetMonthStartDay(29));
    EXPECT_FALSE(store.SetMonthStartDay(0));
    EXPECT_EQ(store.MonthStartDay(), 15u);

    TFeeder feeder;
    feeder.Add(D(2026, 2, 14), "a", 1, 0);   // January's cycle
    feeder.Add(D(2026, 2, 15), "a", 10, 0);  // February's cycle from here...
    feeder.Add(D(2026, 3, 14), "a", 100, 0); // ...to here
    feeder.Add(D(2026, 3, 14), "b", 1000, 0);
    feeder.Add(D(2026, 3, 15), "a", 10000, 0);  // March's
    feeder.Add(D(2025, 3, 20), "a", 100000, 0); // 12 cycles back: outside the last 12
    ASSERT_TRUE(store.Flush(feeder.Meter)) << store.LastError();

    const std::string a = "a";
    // The 14th of March lies in the cycle from 15 February to 14 March: a has 10 + 100 = 110
    // there, and b's 1000 makes 1110 for all interfaces. The 31st lies in the cycle from the 15th,
    // with 10000.
    EXPECT_EQ(store.BillingMonthTotal(D(2026, 3, 14), &a)->In, 110u);
    EXPECT_EQ(store.BillingMonthTotal(D(2026, 3, 14))->In, 1110u);
    EXPECT_EQ(store.BillingMonthTotal(D(2026, 3, 31))->In, 10000u);

    // 31 days ending on the given day: 2026-02-13 to 02-28 is 16 days and 03-01 to 03-15 is 15,
    // hence the front date.
    const auto days = store.LastDays(D(2026, 3, 15));
    ASSERT_TRUE(days);
    ASSERT_EQ(days->size(), 31u);
    EXPECT_EQ(DateText(days->front().Date), "2026-02-13");
    EXPECT_EQ(DateText(days->back().Date), "2026-03-15");
    std::map<std::string, std::uint64_t> in;
    for (const TDayAmount& day : *days)
        if (day.Amount.In != 0)
            in[DateText(day.Date)] = day.Amount.In;
    EXPECT_EQ(in, (std::map<std::string, std::uint64_t>{
                      {"2026-02-14", 1}, {"2026-02-15", 10}, {"2026-03-14", 1100}, {"2026-03-15", 10000}}));

    // Twelve cycles ending with the one holding 03-20, 2026-03-15 to 2026-04-14, so the oldest
    // starts 2025-04-15. The 2025-03-20 amount falls in the cycle from 2025-03-15 and is left out,
    // so the sum is 10000 + 1110 + 1 = 11111 without its 100000.
    const auto months = store.LastBillingMonths(D(2026, 3, 20));
    ASSERT_TRUE(months);
    ASSERT_EQ(months->size(), 12u);
    EXPECT_EQ(DateText(months->front().Month.First), "2025-04-15");
    EXPECT_EQ(DateText(months->back().Month.First), "2026-03-15");
    EXPECT_EQ(DateText(months->back().Month.Last), "2026-04-14");
    EXPECT_EQ(months->at(11).Amount.In, 10000u);
    EXPECT_EQ(months->at(10).Amount.In, 1110u);
    EXPECT_EQ(months->at(9).Amount.In, 1u);
    std::uint64_t all = 0;
    for (const TMonthAmount& month : *months)
        all += month.Amount.In;
    EXPECT_EQ(all, 11111u);

    // What the meter has not flushed yet shows too, when the page asks for it.
    feeder.Add(D(2026, 3, 15), "a", 5, 0);
    // Passing the meter adds its unflushed 5 to the stored 10000; without it only what was written
    // counts.
    EXPECT_EQ(store.DayTotal(D(2026, 3, 15), &a, &feeder.Meter)->In, 10005u);
    EXPECT_EQ(store.DayTotal(D(2026, 3, 15), &a)->In, 10000u);
    EXPECT_EQ(store.LastBillingMonths(D(2026, 3, 20), 12, nullptr, &feeder.Meter)->back().Amount.In, 10005u);
    EXPECT_EQ(store.LastDays(D(2026, 3, 15), 31, nullptr, &feeder.Meter)->back().Amount.In, 10005u);
}

TEST_F(UsageStoreTest, FailedFlushKeepsThePendingBytes)
{
    TUsageStore store(m_file, TUsageStore::TOpen::Create);
    ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
    TFeeder feeder;
    feeder.Add(D(2026, 5, 5), "a", 300, 30);
    // This interface is new, so the failed write would also have added its interface row.
    feeder.Add(D(2026, 5, 6), "new", 4, 4); // an interface row the rollback takes back
    {
        // Someone else holds the write lock past the store's patience.
        TRawDb other(m_file, SQLITE_OPEN_READWRITE);
        // BEGIN IMMEDIATE takes the write lock and holds it until the ROLLBACK below, so the
        // store's flush cannot get it.
        ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
        EXPECT_FALSE(store.Flush(feeder.Meter));
        EXPECT_THAT(store.LastError(), HasSubstr("kept for the next try"));
        EXPECT_THAT(store.LastError(), HasSubstr("locked"));
        // Both amounts stay pending after the failure: a's 300/30 on the 5th and new's 4/4 on the
        // 6th, 304/34 together.
        EXPECT_EQ(feeder.Meter.Pending().size(), 2u);
        EXPECT_EQ(feeder.Meter.PendingTotal(D(2026, 5, 5), D(2026, 5, 6)), (TUsageAmount{304, 34}));
        other.Exec("ROLLBACK");
    }
    ASSERT_TRUE(store.Flush(feeder.Meter)) << store.LastError();
    EXPECT_FALSE(feeder.Meter.HasPending());
    EXPECT_EQ(store.Total(D(2026, 5, 1), D(2026, 5, 31)), (TUsageAmount{304, 34}));
    // Two interfaces after the retry: the row for "new" was taken back by the failed write and is
    // written again here.
    EXPECT_EQ(store.Interfaces()->size(), 2u);
}

TEST_F(UsageStoreTest, FilesItCannotTrustAreLeftByteForByte)
{
    const std::string sound = SoundStoreBytes();
    // More than eight 4096-byte pages, so the damaged middle region lies well past the start of
    // the file.
    ASSERT_GT(sound.size(), 8u * 4096u);
    std::string damaged = sound;
    // Overwrites 4096 bytes from the middle with a pattern that depends on the position.
    for (std::size_t i = sound.size() / 2; i < sound.size() / 2 + 4096; ++i)
        damaged[i] = static_cast<char>(0xA5 ^ (i & 0x3F));
    std::string text;
    while (text.size() < 8192)
        text += "This is a text file, not a database.\n";
    std::string newer;
    {
        WriteBytes(m_file, sound);
        TRawDb raw(m_file, SQLITE_OPEN_READWRITE);
        // One above the user_version 2 this store writes, as checked in the reopening test.
        ASSERT_TRUE(raw.Exec("PRAGMA user_version=3"));
    }
    newer = ReadBytes(m_file);

    struct {
        const char* Name;
        std::string Bytes;
        bool ReadOnlyFile;
        TStoreState State;
        const char* Message;
    } const cases[] = {
        {"damaged", damaged, false, TStoreState::ReadOnly, "is damaged"},
        {"truncated", sound.substr(0, sound.size() / 2), false, TStoreState::Closed, "is damaged"},
        {"not a database", text, false, TStoreState::Closed, "file is not a database"},
        {"newer schema", newer, false, TStoreState::ReadOnly, "newer version of the program (schema 3"},
        {"read-only file", sound, true, TStoreState::ReadOnly, "is read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Side files left by the previous case would otherwise be read together with the new
        // bytes.
        for (const char* side : {"-wal", "-shm"})
            fs::remove(fs::path(m_file) += side);
        // Write permission is given back before writing, since an earlier case may have removed
        // it.
        fs::permissions(m_file, fs::perms::owner_write, fs::perm_options::add);
        WriteBytes(m_file, c.Bytes);
        if (c.ReadOnlyFile)
            fs::permissions(m_file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        {
            TUsageStore store(m_file, TUsageStore::TOpen::Create);
            EXPECT_EQ(store.State(), c.State) << store.StatusMessage();
            EXPECT_THAT(store.StatusMessage(), HasSubstr(c.Message));
            TFeeder feeder;
            feeder.Add(D(2026, 4, 2), "if1", 5, 5);
            // Whatever state the file is in, flushing and changing settings must all fail, which
            // is what keeps the file unchanged.
            EXPECT_FALSE(store.Flush(feeder.Meter));
            EXPECT_FALSE(store.SetMonthlyLimit(1000));
            EXPECT_FALSE(store.SetMonthStartDay(2));
        }
        // Compared with == rather than EXPECT_EQ, so a failure does not print megabytes of bytes.
        EXPECT_TRUE(ReadBytes(m_file) == c.Bytes) << "the file was changed";
    }
}

// A store too large to read through before the window shows is checked beside its opening:
// it opens at once, but nothing is written before the check answered, and one found damaged
// is left byte for byte and shown read-only.
TEST_F(UsageStoreTest, ALargeStoreIsCheckedBesideItsOpeningBeforeAnyWrite)
{
    SoundStoreBytes();
    {
        // Years of days of many interfaces, made by SQL: past the size checked at opening.
        TRawDb raw(m_file, SQLITE_OPEN_READWRITE);
        // 200000 rows for interface ids 1 to 300, 300 a day from 2020-01-01 over 667 days; those
        // dates are far from 2026, so the totals of April 2026 stay as SoundStoreBytes wrote them.
        ASSERT_TRUE(raw.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999) "
                             "INSERT INTO daily(date, interface, in_bytes, out_bytes) "
                             "SELECT date('2020-01-01', '+' || (i / 300) || ' days'), i % 300 + 1, i, i FROM n"));
    }
    const std::string sound = ReadBytes(m_file);
    ASSERT_GT(sound.size(), TUsageStore::CheckAtOpenBytes);
    const std::string written = "if1";
    for (const bool damage : {false, true}) {
        SCOPED_TRACE(damage ? "damaged" : "sound");
        std::string bytes = sound;
        if (damage)
            for (std::size_t i = bytes.size() / 2 / 4096 * 4096; i < bytes.size() / 2 / 4096 * 4096 + 4096; ++i)
                bytes[i] = static_cast<char>(0xA5 ^ (i & 0x3F));
        WriteBytes(m_file, bytes);
        {
            TUsageStore store(m_file);
            // Opened at once as the writer, its kept days readable while the check runs.
            EXPECT_EQ(store.DayTotal(D(2026, 4, 1))->Out, 3000u);
            TFeeder feeder;
            feeder.Add(D(2026, 4, 2), "if1", 5, 5);
            // The flush waits on the check's answer: it writes on a sound store and fails on a
            // damaged one, and after it the store is settled either way.
            EXPECT_EQ(store.Flush(feeder.Meter), !damage) << store.LastError();
            EXPECT_TRUE(store.Settled());
            EXPECT_EQ(store.State(), damage ? TStoreState::ReadOnly : TStoreState::Writable);
            if (damage) {
                EXPECT_THAT(store.StatusMessage(), HasSubstr("is damaged"));
                EXPECT_FALSE(store.SetMonthStartDay(2));
            }
        }
        if (damage)
            EXPECT_TRUE(ReadBytes(m_file) == bytes) << "the file was changed";
        else
            EXPECT_EQ(TUsageStore(m_file).DayTotal(D(2026, 4, 2), &written)->In, 1001u + 5u);
    }
}

TEST_F(UsageStoreTest, ReadOnlyFolderShowsTheStore)
{
    SoundStoreBytes();
    fs::permissions(m_dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Where removing the write bits does not stop writing in the folder, the read-only case cannot
    // be shown, so the test is skipped.
    if (!FolderIsReadOnly(m_dir))
        GTEST_SKIP() << "this system has no read-only folders by permission bits";
    TUsageStore store(m_file);
    EXPECT_EQ(store.State(), TStoreState::ReadOnly) << store.StatusMessage();
    EXPECT_THAT(store.StatusMessage(), HasSubstr("folder"));
    // Reading still works from the read-only folder: 300 × 10 out on April 1st.
    EXPECT_EQ(store.DayTotal(D(2026, 4, 1))->Out, 3000u);
}

TEST_F(UsageStoreTest, CannotMakeTheStoreSaysWhy)
{
    WriteBytes(m_dir / "file", "x");
    // The parent path is a regular file, so no folder for the store can exist there.
    TUsageStore store(m_dir / "file" / "usage.sqlite", TUsageStore::TOpen::Create);
    EXPECT_EQ(store.State(), TStoreState::Closed);
    EXPECT_THAT(store.StatusMessage(), HasSubstr("Cannot keep usage in"));
}

// Where no store can be kept, none is made: not through a symbolic link (dangling or not),
// not at a path longer than SQLite opens; each says why.
TEST_F(UsageStoreTest, NoStoreIsMadeWhereItMustNotOrCannotBe)
{
    std::error_code error;
    // The target does not exist, so this is a dangling link; creating the store through it would
    // make the target.
    fs::create_symlink(m_dir / "elsewhere.sqlite", m_file, error);
    if (error)
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    {
        TUsageStore store(m_file, TUsageStore::TOpen::Create);
        EXPECT_EQ(store.State(), TStoreState::Closed);
        EXPECT_THAT(store.StatusMessage(), HasSubstr("is a symbolic link"));
        EXPECT_FALSE(fs::exists(m_dir / "elsewhere.sqlite")) << "the link was followed";
    }
    fs::remove(m_file);
    // Three 200-character folder names make a path over 600 characters, beyond what the store
    // accepts.
    const fs::path deep =
        m_dir / std::string(200, 'a') / std::string(200, 'b') / std::string(200, 'c') / "usage.sqlite";
    TUsageStore store(deep, TUsageStore::TOpen::Create);
    EXPECT_EQ(store.State(), TStoreState::Closed);
    EXPECT_THAT(store.StatusMessage(), HasSubstr("the path is longer than"));
    EXPECT_FALSE(fs::exists(m_dir / std::string(200, 'a'))) << "a folder was made for it";
}

// A store the first version wrote (days and a limit in binary units) reads on: its days
// whole, its limit what the user entered, now in a provider's units.
TEST_F(UsageStoreTest, AStoreOfTheFirstVersionMigrates)
{
    {
        TRawDb raw(m_file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Builds the first version's schema by hand, with user_version 1. Its limit, 53687091200,
        // is 50 × 1024³ bytes, which should read back as 50 × 1000³. Only an insert trigger keeps
        // daily_total here.
        ASSERT_TRUE(raw.Exec(R"(
            CREATE TABLE interfaces(id INTEGER PRIMARY KEY, identity TEXT NOT NULL UNIQUE,
                                    description TEXT NOT NULL DEFAULT '');
            CREATE TABLE daily(date TEXT NOT NULL, interface INTEGER NOT NULL REFERENCES interfaces(id),
                               in_bytes INTEGER NOT NULL DEFAULT 0, out_bytes INTEGER NOT NULL DEFAULT 0,
                               PRIMARY KEY(date, interface)) WITHOUT ROWID;
            CREATE TABLE daily_total(date TEXT PRIMARY KEY, in_bytes INTEGER NOT NULL DEFAULT 0,
                                     out_bytes INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;
            CREATE TRIGGER daily_insert AFTER INSERT ON daily BEGIN
                INSERT INTO daily_total VALUES(NEW.date, NEW.in_bytes, NEW.out_bytes)
                ON CONFLICT(date) DO UPDATE SET in_bytes = in_bytes + excluded.in_bytes,
                                                out_bytes = out_bytes + excluded.out_bytes;
            END;
            CREATE TABLE settings(id INTEGER PRIMARY KEY CHECK(id = 1), month_start_day INTEGER NOT NULL DEFAULT 1,
                                  monthly_limit_bytes INTEGER, warned_month TEXT,
                                  warned_percent INTEGER NOT NULL DEFAULT 0);
            INSERT INTO settings(id, monthly_limit_bytes) VALUES(1, 53687091200);
            INSERT INTO interfaces VALUES(1, 'eth0/00-1A', 'Intel'), (2, 'wlan0/00-2B', 'Wi-Fi');
            INSERT INTO daily VALUES('2026-02-01', 1, 100, 10), ('2026-02-01', 2, 5, 5), ('2026-02-02', 1, 7, 0);
            PRAGMA application_id = 1448561969;
            PRAGMA user_version = 1;
        )"));
    }
    TUsageStore store(m_file);
    ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
    // 53687091200 / 1024³ = 50, and 50 in the provider's units is 50'000'000'000.
    EXPECT_EQ(store.MonthlyLimit(), std::uint64_t{50'000'000'000});
    EXPECT_EQ(store.DayTotal(D(2026, 2, 1)), (TUsageAmount{105, 15}));
    // The 1st gives 100 + 5 in and 10 + 5 out; adding the 2nd's 7/0 gives 112/15 for February.
    EXPECT_EQ(store.Total(D(2026, 2, 1), D(2026, 2, 28)), (TUsageAmount{112, 15}));
    EXPECT_FALSE(store.KeptReading().has_value()) << "no counters were kept then";
    // Kinds not known yet: counted, until a read tells.
    const auto interfaces = store.Interfaces();
    ASSERT_EQ(interfaces->size(), 2u);
    EXPECT_FALSE((*interfaces)[0].Hardware.has_value());
    EXPECT_TRUE((*interfaces)[0].Counted);
    TRawDb raw(m_file);
    // Opening the first version's file rewrote its schema version to 2 and left the file intact.
    EXPECT_EQ(raw.One("PRAGMA user_version"), "2");
    EXPECT_EQ(raw.One("PRAGMA integrity_check"), "ok");
}

// Each write keeps the counters its amounts reach to, with the boot, in one transaction:
// read back as written, and a write that fails keeps neither.
TEST_F(UsageStoreTest, AmountsAndTheirCountersAreKeptTogether)
{
    TUsageStore store(m_file, TUsageStore::TOpen::Create);
    ASSERT_TRUE(store.IsWritable());
    TFeeder feeder;
    feeder.Add(D(2026, 5, 5), "eth0", 300, 30);
    feeder.Add(D(2026, 5, 5), "virt0", 7, 0);
    ASSERT_TRUE(store.Flush(feeder.Meter)) << store.LastError();
    const auto kept = store.KeptReading();
    ASSERT_TRUE(kept);
    // The boot is the one the meter reported with its counters; both interfaces fed so far have
    // their counters kept.
    EXPECT_EQ(kept->Boot.Id, "boot-1");
    EXPECT_EQ(kept->Links.size(), 2u);
    const auto eth0 = std::find_if(kept->Links.begin(), kept->Links.end(),
                                   [](const TKeptLink& link) { return link.Identity == "eth0"; });
    ASSERT_NE(eth0, kept->Links.end());
    EXPECT_EQ(eth0->InOctets, 300u);
    {
        TRawDb other(m_file, SQLITE_OPEN_READWRITE);
        // Once the write's checkpoint, beside, has let go of the file.
        ASSERT_TRUE(Eventually([&] { return other.Exec("BEGIN IMMEDIATE"); }));
        feeder.Add(D(2026, 5, 5), "eth0", 50, 0);
        EXPECT_FALSE(store.Flush(feeder.Meter));
        other.Exec("ROLLBACK");
    }
    // The failed flush left the kept counters as they were, matching the amounts still stored: 300
    // + 7 = 307.
    EXPECT_EQ(store.KeptReading()->Links, kept->Links) << "counters without their amounts";
    EXPECT_EQ(store.DayTotal(D(2026, 5, 5))->In, 307u);
    ASSERT_TRUE(store.Flush(feeder.Meter));
    EXPECT_EQ(store.DayTotal(D(2026, 5, 5))->In, 357u);
    // The hours beside the days, the limit's links summed apart.
    const auto hours = store.Hours(sys_days{D(2026, 5, 5)}, sys_days{D(2026, 5, 6)});
    ASSERT_TRUE(hours);
    ASSERT_EQ(hours->size(), 1u);
    EXPECT_EQ(hours->front().Hour, sys_days{D(2026, 5, 5)} + 12h);
    EXPECT_EQ(hours->front().Amount.In, 357u);
    // Marking virt0 as not counted drops its 7 from both day and hour totals (357 → 350); nullopt
    // brings it back into the count.
    ASSERT_TRUE(store.SetCounted("virt0", false));
    EXPECT_EQ(store.DayTotal(D(2026, 5, 5))->In, 350u);
    EXPECT_EQ(store.Hours(sys_days{D(2026, 5, 5)}, sys_days{D(2026, 5, 6)})->front().Amount.In, 350u);
    ASSERT_TRUE(store.SetCounted("virt0", std::nullopt));
    EXPECT_EQ(store.DayTotal(D(2026, 5, 5))->In, 357u);
}

TEST_F(UsageStoreTest, TwoCopiesCountTheBytesOnce)
{
    TUsageStore first(m_file, TUsageStore::TOpen::Create);
    // Opened second on the same file, this copy can only read.
    TUsageStore second(m_file, TUsageStore::TOpen::Create);
    ASSERT_TRUE(first.IsWritable()) << first.StatusMessage();
    EXPECT_EQ(second.State(), TStoreState::ReadOnly);
    EXPECT_THAT(second.StatusMessage(), HasSubstr("Another copy of the program keeps the usage"));

    // Both copies see the same interfaces move the same bytes.
    TFeeder one;
    TFeeder two;
    for (TFeeder* feeder : {&one, &two})
        feeder->Add(D(2026, 7, 1), "eth0", 1000, 100);
    EXPECT_TRUE(first.Flush(one.Meter)) << first.LastError();
    // The second copy's flush fails, so the 1000/100 both meters saw is written once, by the first
    // copy.
    EXPECT_FALSE(second.Flush(two.Meter));
    EXPECT_TRUE(second.OtherCopyWrites());
    // Reopen does not take over while the first copy still writes.
    EXPECT_FALSE(second.Reopen()); // the writer goes on writing
    EXPECT_FALSE(second.SetMonthStartDay(3));
    EXPECT_FALSE(second.Delete());
    EXPECT_TRUE(fs::exists(m_file));
    EXPECT_EQ(first.DayTotal(D(2026, 7, 1)), (TUsageAmount{1000, 100}));
    EXPECT_EQ(second.DayTotal(D(2026, 7, 1)), (TUsageAmount{1000, 100}));
    TUsageStore third(m_file);
    EXPECT_EQ(third.State(), TStoreState::ReadOnly);
}

TEST_F(UsageStoreTest, AReadOnlyCopyWritesOnceTheWriterHasEnded)
{
    auto first = std::make_unique<TUsageStore>(m_file, TUsageStore::TOpen::Create);
    TUsageStore second(m_file);
    ASSERT_TRUE(first->IsWritable());
    ASSERT_EQ(second.State(), TStoreState::ReadOnly);
    TFeeder one;
    TFeeder two;
    for (TFeeder* feeder : {&one, &two})
        feeder->Add(D(2026, 7, 1), "eth0", 1000, 100);
    // The second copy cannot write; its 1000/100 stays pending, and the next Add brings it to
    // 1020/102.
    EXPECT_FALSE(second.Flush(two.Meter));
    for (TFeeder* feeder : {&one, &two})
        feeder->Add(D(2026, 7, 1), "eth0", 20, 2);
    // The first copy writes its 1020/102 and then closes, releasing the store.
    ASSERT_TRUE(first->Flush(one.Meter));
    first.reset(); // the writing copy ends

    // Opened again, the store is this copy's to write; what it counted meanwhile the ended
    // copy counted already (the keeper starts it again from the store's counters).
    EXPECT_TRUE(second.Reopen()) << second.StatusMessage();
    EXPECT_TRUE(second.IsWritable());
    EXPECT_TRUE(second.StatusMessage().empty());
    // The second meter is rebased and reconciled against the counters the ended copy kept. Its
    // pending 1020/102 is therefore not added again, and only the later 3/3 is written: 1020 + 3
    // and 102 + 3.
    two.Meter.Rebase();
    two.Add(D(2026, 7, 1), "eth0", 0, 0);
    two.Meter.Reconcile(second.KeptReading());
    two.Add(D(2026, 7, 1), "eth0", 3, 3);
    ASSERT_TRUE(second.Flush(two.Meter)) << second.LastError();
    EXPECT_EQ(second.DayTotal(D(2026, 7, 1)), (TUsageAmount{1023, 105}));
    TUsageStore third(m_file);
    EXPECT_EQ(third.State(), TStoreState::ReadOnly);
}

TEST_F(UsageStoreTest, LimitWarningsAreToldOnceAMonthAndRemembered)
{
    {
        TUsageStore store(m_file, TUsageStore::TOpen::Create);
        ASSERT_TRUE(store.IsWritable());
        // With no limit set, nothing is ever due; a limit of 0 is refused.
        EXPECT_EQ(store.TakeLimitWarning(D(2026, 3, 10), 5000).Due, TLimitWarning::None); // no limit
        EXPECT_FALSE(store.SetMonthlyLimit(0));
        ASSERT_TRUE(store.SetMonthlyLimit(1000));
        EXPECT_EQ(store.MonthlyLimit(), 1000u);
        EXPECT_EQ(store.TakeLimitWarning(D(2026, 3, 10), 500).Due, TLimitWarning::None);
        // 850 of 1000 crosses 80% and is told once; 860 in the same month stays silent.
        EXPECT_EQ(store.TakeLimitWarning(D(2026, 3, 10), 850).Due, TLimitWarning::Percent80);
        EXPECT_EQ(store.TakeLimitWarning(D(2026, 3, 10), 860).Due, TLimitWarning::None);
    }
    TUsageStore store(m_file);
    TUsageStore reader(m_file);
    // Only the writing copy reports a warning; a read-only copy gets None even over the limit.
    EXPECT_EQ(reader.TakeLimitWarning(D(2026, 3, 12), 1500).Due, TLimitWarning::None); // the writer tells
    // 900 is still past 80%, but that warning was already told this month and was remembered
    // across the reopen.
    EXPECT_EQ(store.TakeLimitWarning(D(2026, 3, 11), 900).Due, TLimitWarning::None);
    EXPECT_EQ(store.TakeLimitWarning(D(2026, 3, 12), 1000).Due, TLimitWarning::Percent100);
    EXPECT_EQ(store.TakeLimitWarning(D(2026, 3, 13), 2000).Due, TLimitWarning::None);
    // A new month resets what was told: 900 of 1000 is due at 80% again.
    EXPECT_EQ(store.TakeLimitWarning(D(2026, 4, 1), 900).Due, TLimitWarning::Percent80); // a new month
    ASSERT_TRUE(store.SetMonthlyLimit(std::nullopt));
    EXPECT_FALSE(store.MonthlyLimit().has_value());
    EXPECT_EQ(store.TakeLimitWarning(D(2026, 4, 2), 5000).Due, TLimitWarning::None);
}

TEST_F(UsageStoreTest, CsvExportQuotesInterfaces)
{
    TUsageStore store(m_file, TUsageStore::TOpen::Create);
    ASSERT_TRUE(store.IsWritable());
    TFeeder feeder;
    // The description has quotes, a comma and a newline; 5000000000 does not fit in 32 bits.
    feeder.Add(D(2026, 1, 2), "eth0/00-1A", 5000000000u, 7, "Intel \"Pro\", 1000\nrev 2");
    feeder.Add(D(2026, 1, 1), "{4D36E972-E325}", 1, 2, "Wi-Fi");
    // An alias anyone can set must not become a spreadsheet formula.
    feeder.Add(D(2026, 1, 3), "wg0", 3, 4, "=HYPERLINK(\"x\")");
    ASSERT_TRUE(store.Flush(feeder.Meter));
    std::ostringstream csv;
    ASSERT_TRUE(store.ExportCsv(csv)) << store.LastError();
    // Rows come out by date although they were added out of order. Each interface is written as
    // "description (identity)" with its quotes doubled and the newline kept inside the quotes; a
    // leading = gets an apostrophe; lines end in CRLF.
    EXPECT_EQ(csv.str(), "date,interface,in_bytes,out_bytes\r\n"
                         "\"2026-01-01\",\"Wi-Fi ({4D36E972-E325})\",1,2\r\n"
                         "\"2026-01-02\",\"Intel \"\"Pro\"\", 1000\nrev 2 (eth0/00-1A)\",5000000000,7\r\n"
                         "\"2026-01-03\",\"'=HYPERLINK(\"\"x\"\") (wg0)\",3,4\r\n");
    ASSERT_TRUE(store.ExportCsv(m_dir / "out.csv"));
    EXPECT_EQ(ReadBytes(m_dir / "out.csv"), csv.str());
    // A missing folder fails the export, and the operating system's reason is carried into
    // LastError.
    EXPECT_FALSE(store.ExportCsv(m_dir / "no-such-folder" / "out.csv"));
    EXPECT_THAT(store.LastError(), HasSubstr("No such file or directory")) << "a failure says why";
}

TEST_F(UsageStoreTest, DeleteRemovesEveryFileOfTheStore)
{
    TUsageStore store(m_file, TUsageStore::TOpen::Create);
    ASSERT_TRUE(store.IsWritable());
    TFeeder feeder;
    feeder.Add(D(2026, 1, 1), "a", 1, 1);
    ASSERT_TRUE(store.Flush(feeder.Meter));
    // The write-ahead log file exists after a write, even when it has been emptied, so Delete must
    // remove it as well.
    EXPECT_TRUE(fs::exists(fs::path(m_file) += "-wal"));
    ASSERT_TRUE(store.Delete()) << store.LastError();
    EXPECT_EQ(store.State(), TStoreState::Closed);
    EXPECT_FALSE(TUsageStore::Exists(m_file));
    // Its folder too, left empty.
    EXPECT_FALSE(fs::exists(m_dir));
    EXPECT_FALSE(store.Flush(feeder.Meter));
}
