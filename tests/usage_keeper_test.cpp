// The keeping of usage as the program runs it: a scripted interface table polled by the real
// poll, a clock the test moves, and a store in a folder of the test's own. When it writes,
// what it keeps and leaves out, and how it comes back from a store it could not write.
#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/FakeUsageClock.h"
#include "traffic/TrafficPoll.h"
#include "usage/UsageKeeper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::HasSubstr;

namespace {

// An interface of the table: a device ("eth<n>") unless the test makes it something else.
MIB_IFROW Row(std::uint32_t index, std::uint64_t in, std::uint64_t out, TLinkClass kind = TLinkClass::Hardware)
{
    MIB_IFROW row = fakerows::Row(index, in, out);
    SetRowName(row, (kind == TLinkClass::Loopback  ? "lo"
                     : kind == TLinkClass::Virtual ? "veth"
                                                   : "eth") +
                        std::to_string(index));
    row.LinkClass = kind;
    return row;
}

class UsageKeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> serial{0};
        m_dir = fs::temp_directory_path() / ("usage-keeper-" + std::to_string(serial++) + "-" +
                                             std::to_string(system_clock::now().time_since_epoch().count()));
        fs::create_directories(m_dir);
        m_file = m_dir / "usage.sqlite";
        m_clock.SetUtc(2026, 6, 15, 12);
    }
    void TearDown() override
    {
        m_keeper.reset();
        std::error_code error;
        fs::permissions(m_file, fs::perms::owner_write, fs::perm_options::add, error);
        fs::remove_all(m_dir, error);
    }

    // A keeper as the shell makes it, following the poll, writing every `interval`.
    TUsageKeeper& Start(milliseconds interval = 60'000ms)
    {
        m_keeper = std::make_unique<TUsageKeeper>(m_file, interval, m_clock);
        m_keeper->Follow(m_poll);
        return *m_keeper;
    }
    // The rows as the table now has them, one poll, and the clocks a second on.
    void Poll(std::vector<MIB_IFROW> rows)
    {
        m_platform.links.rows = std::move(rows);
        m_poll.Poll();
        m_clock.Advance(1s);
    }
    // What the store holds for an interface today, read as another copy would.
    TUsageAmount Kept(const std::string& identity)
    {
        TUsageStore store(m_file);
        return store.DayTotal(m_clock.LocalDate(m_clock.Now()), &identity).value_or(TUsageAmount{});
    }

    fs::path m_dir;
    fs::path m_file;
    fake::Platform m_platform;
    TTrafficPoll m_poll{[] { return false; }};
    TFakeUsageClock m_clock;
    std::unique_ptr<TUsageKeeper> m_keeper;
};

} // namespace

// Nothing is written before keeping is on; then where the counters stand at once, and the
// amounts at most once a write interval, and only while some are pending.
TEST_F(UsageKeeperTest, WritesOnceAnIntervalOnlyWithSomethingPending)
{
    TUsageKeeper& keeper = Start(10'000ms);
    Poll({Row(1, 100, 0)});
    EXPECT_FALSE(keeper.Kept());
    EXPECT_TRUE(fs::is_empty(m_dir));
    ASSERT_TRUE(keeper.SetKeeping(true)) << keeper.Problem();
    Poll({Row(1, 200, 0)});
    const std::uint64_t baseline = keeper.Revision();
    // Idle polls: nothing pending, nothing written.
    for (int i = 0; i < 20; ++i)
        Poll({Row(1, 200, 0)});
    EXPECT_EQ(keeper.Revision(), baseline);
    Poll({Row(1, 300, 0)}); // the first amount: a write is due ten seconds on
    for (int i = 0; i < 9; ++i)
        Poll({Row(1, 300 + 10 * static_cast<std::uint64_t>(i), 0)});
    EXPECT_EQ(Kept("eth1"), (TUsageAmount{}));
    EXPECT_EQ(keeper.Figures(nullptr)->TodayAmount, (TUsageAmount{180, 0})) << "the page shows them meanwhile";
    Poll({Row(1, 400, 0)});
    EXPECT_EQ(Kept("eth1"), (TUsageAmount{200, 0}));
    EXPECT_GT(keeper.Revision(), baseline);
    // The end reads the counters once more: what moved after the last poll is kept too.
    m_platform.links.rows = {Row(1, 450, 0)};
    m_keeper.reset();
    EXPECT_EQ(Kept("eth1"), (TUsageAmount{250, 0}));
}

// The loopback is never kept; a link made in software is kept but not metered, until the
// user picks it for the limit.
TEST_F(UsageKeeperTest, LoopbackIsNeverKeptAndTheLimitCountsTheMeteredLinks)
{
    TUsageKeeper& keeper = Start(0ms);
    ASSERT_TRUE(keeper.SetKeeping(true));
    Poll({Row(1, 0, 0, TLinkClass::Loopback), Row(2, 0, 0), Row(3, 0, 0, TLinkClass::Virtual)});
    Poll({Row(1, 900, 900, TLinkClass::Loopback), Row(2, 10, 1), Row(3, 5000, 5000, TLinkClass::Virtual)});
    ASSERT_TRUE(keeper.SetMonthlyLimit(std::uint64_t{1'000'000}));
    const auto interfaces = keeper.Interfaces();
    ASSERT_TRUE(interfaces);
    ASSERT_EQ(interfaces->size(), 2u) << "no loopback in the store";
    EXPECT_EQ(Kept("lo1"), (TUsageAmount{}));
    EXPECT_EQ(Kept("veth3"), (TUsageAmount{5000, 5000}));
    auto all = keeper.Figures(nullptr);
    EXPECT_EQ(all->TodayAmount, (TUsageAmount{10, 1}));
    EXPECT_EQ(all->LimitUsed, 11u);
    EXPECT_EQ(all->Metered, "eth2");
    // Picked, the veth counts for the limit, every day of it.
    ASSERT_TRUE(keeper.SetCounted("veth3", true)) << keeper.Problem();
    all = keeper.Figures(nullptr);
    EXPECT_EQ(all->TodayAmount, (TUsageAmount{5010, 5001}));
    EXPECT_EQ(all->Metered, "eth2, veth3");
    // And back by its kind.
    ASSERT_TRUE(keeper.SetCounted("veth3", std::nullopt));
    EXPECT_EQ(keeper.Figures(nullptr)->TodayAmount, (TUsageAmount{10, 1}));
}

// A store this copy could not write for a cause that passes (here: a file made read-only for
// a while) is tried again once a write interval; when it can, nothing the kernel's counters
// moved meanwhile is lost, and the page showed the amounts meanwhile.
TEST_F(UsageKeeperTest, KeepingResumesByItselfWhenAPassingFaultHasPassed)
{
    {
        TUsageKeeper& first = Start(0ms);
        ASSERT_TRUE(first.SetKeeping(true));
        Poll({Row(1, 1000, 0)});
        Poll({Row(1, 1500, 0)});
        m_keeper.reset();
    }
    ASSERT_EQ(Kept("eth1"), (TUsageAmount{500, 0}));
    fs::permissions(m_file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TUsageKeeper& keeper = Start(5'000ms);
    EXPECT_THAT(keeper.Problem(), HasSubstr("read-only"));
    Poll({Row(1, 2000, 0)}); // 500 moved while no copy ran
    Poll({Row(1, 2600, 0)});
    EXPECT_EQ(keeper.Figures(nullptr)->TodayAmount, (TUsageAmount{1100, 0}))
        << "what is kept and what this copy counted since its start";
    fs::permissions(m_file, fs::perms::owner_write, fs::perm_options::add);
    for (int i = 0; i < 6; ++i)
        Poll({Row(1, 3000, 0)});
    EXPECT_TRUE(keeper.Writable()) << keeper.Problem();
    EXPECT_EQ(keeper.Problem(), "");
    m_keeper.reset();
    EXPECT_EQ(Kept("eth1"), (TUsageAmount{2000, 0}));
}

// A new boot counts every link's counters from zero, once; the same boot counts what moved
// since the kept reading.
TEST_F(UsageKeeperTest, ANewBootCountsFromZeroOnce)
{
    {
        TUsageKeeper& first = Start(0ms);
        ASSERT_TRUE(first.SetKeeping(true));
        Poll({Row(1, 7000, 70)});
        Poll({Row(1, 8000, 80)});
        m_keeper.reset();
    }
    m_clock.Reboot("boot-2", 10min, 2min);
    for (int run = 0; run < 2; ++run) {
        Start(0ms);
        Poll({Row(1, 300 + 100 * static_cast<std::uint64_t>(run), 3)});
        m_keeper.reset();
    }
    EXPECT_EQ(Kept("eth1"), (TUsageAmount{1000 + 400, 10 + 3}));
}

// A copy that shows another copy's store follows its writes as they come, and shows none of
// its own counts; the store and its folder are the user's alone.
TEST_F(UsageKeeperTest, AReadOnlyCopyFollowsTheWritersStore)
{
    TUsageKeeper& writer = Start(0ms);
    ASSERT_TRUE(writer.SetKeeping(true));
    TUsageKeeper reader(m_file, 10'000ms, m_clock);
    reader.Follow(m_poll);
    EXPECT_THAT(reader.Problem(), HasSubstr("Another copy"));
    Poll({Row(1, 0, 0)});
    Poll({Row(1, 700, 70)});
    const std::uint64_t seen = reader.Revision();
    EXPECT_EQ(reader.Figures(nullptr)->TodayAmount, (TUsageAmount{700, 70}));
    Poll({Row(1, 900, 70)});
    EXPECT_GT(reader.Revision(), seen);
    EXPECT_EQ(reader.Figures(nullptr)->TodayAmount, (TUsageAmount{900, 70}));
}
