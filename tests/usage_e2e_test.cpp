// The real program and its daily-usage store, in namespaces of the test's own with a
// private home: two copies at once count each byte once, whichever ends first, and with
// keeping off the program leaves no file at all behind.

#include "support/RealProgram.h"
#include "usage/UsageStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Clock;
using e2e::TProgram;

constexpr int FlushMs = 200;
constexpr auto Period = 2ms; // about 500 KB/s over the pair

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string Pids(const std::vector<pid_t>& pids)
{
    std::string text;
    for (const pid_t pid : pids)
        text += (text.empty() ? "" : ", ") + std::to_string(pid);
    return "[" + text + "]";
}

// One copy of the program: its private home is shared with any other copy, its poll log,
// quit file and output are its own.
struct TCopy {
    TCopy(const e2e::TVethPair& pair, const fs::path& home, const fs::path& work, const std::string& name,
          int flushMs = FlushMs)
        : PollLog(work / (name + ".polls")), Quit(work / (name + ".quit")), Report(work / (name + ".report")),
          Log(work / (name + ".log"))
    {
        auto env = e2e::PrivateHome(home, work / "runtime");
        e2e::AddProbe(env, WEBMONITOR_PROBE, PollLog, Quit, Report, flushMs);
        Program = std::make_unique<TProgram>(WEBMONITOR_EXE, pair.A(), env, Log);
    }

    // Polls that ended after `since`, waiting until there are `count` of them.
    std::size_t PollsAfter(Clock::time_point since, std::size_t count, std::chrono::milliseconds limit) const
    {
        std::size_t after = 0;
        WaitFor(
            [&] {
                after = 0;
                for (const auto poll : e2e::ReadPollLog(PollLog))
                    after += poll > since ? 1 : 0;
                return after >= count;
            },
            limit);
        return after;
    }

    // Closes the main window, as the user would, or sends SIGTERM, as a session's end or
    // `kill` would; true once the program ended with status 0.
    ::testing::AssertionResult Close(bool terminate = false) const
    {
        if (terminate)
            Program->Signal(SIGTERM);
        else
            std::ofstream(Quit).put('\n');
        const std::optional<int> status = Program->WaitExit(20s);
        if (!status)
            return ::testing::AssertionFailure() << "did not end after its main window was closed; output:\n"
                                                 << e2e::FileText(Log);
        if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            return ::testing::AssertionFailure() << "wait status " << *status << "; output:\n" << e2e::FileText(Log);
        return ::testing::AssertionSuccess();
    }

    // The status line as the probe last reported it.
    std::string StatusLine() const { return e2e::ReportValue(Report, "MainForm.StatusText"); }

    fs::path PollLog, Quit, Report, Log;
    std::unique_ptr<TProgram> Program;
};

class UsageE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string missing = testns::MissingRights(); !missing.empty())
            GTEST_SKIP() << "End-to-end usage test not run: " << missing;
        m_pair = std::make_unique<e2e::TVethPair>();
        ASSERT_TRUE(m_pair->Ok()) << "could not set up the test namespaces with iproute2";
        m_pump = std::make_unique<e2e::TPump>(*m_pair);
        ASSERT_TRUE(m_pump->Ok()) << "could not bind the test's sockets";
        ASSERT_FALSE(m_home.Path().empty() || m_work.Path().empty());
        ASSERT_EQ(mkdir((m_work.Path() / "runtime").c_str(), 0700), 0);
    }

    const e2e::TVethPair& Pair() const { return *m_pair; }
    e2e::TPump& Pump() { return *m_pump; }
    const fs::path& Home() const { return m_home.Path(); }
    const fs::path& Work() const { return m_work.Path(); }

    // Keeping on, as the Usage page's switch turns it on: the store made, then closed.
    ::testing::AssertionResult KeepUsage() const
    {
        const TUsageStore store(e2e::StoreIn(Home()), TUsageStore::TOpen::Create);
        if (!store.IsWritable())
            return ::testing::AssertionFailure() << "cannot make the store: " << store.StatusMessage();
        return ::testing::AssertionSuccess();
    }

private:
    e2e::TTempDir m_home{"webmonitor-home"};
    e2e::TTempDir m_work{"webmonitor-work"};
    std::unique_ptr<e2e::TVethPair> m_pair;
    std::unique_ptr<e2e::TPump> m_pump;
};

struct TOrder {
    const char* Name;
    bool WriterEndsFirst;
    bool Terminated; // by SIGTERM instead of the main window's closing
    int FlushMs;     // not positive: the program's own minute, so every byte is written at the end
};

void PrintTo(const TOrder& order, std::ostream* out)
{
    *out << order.Name;
}

class TwoCopies : public UsageE2e, public ::testing::WithParamInterface<TOrder> {};

// The first copy writes and holds the lock; the second, started while datagrams flow,
// polls them too and must count none of them. Ending the second first leaves exactly the
// writer's bytes, all written as it ends (no flush falls due within the minute) and none
// of the second's. Ending the writer first hands the lock to the second at its next flush,
// which then counts only what moves after that flush. SIGTERM ends a copy as closing its
// main window does.
TEST_P(TwoCopies, CountEachByteOnce)
{
    ASSERT_TRUE(KeepUsage());
    const fs::path store = e2e::StoreIn(Home());
    const std::optional<e2e::TLinkReading> before = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(before) << "vA not in the kernel's table";

    const TCopy writer(Pair(), Home(), Work(), "writer", GetParam().FlushMs);
    ASSERT_TRUE(writer.Program->Started());
    ASSERT_GE(e2e::WaitForPolls(writer.PollLog, 1, 30s).size(), 1u) << "the first copy never polled; output:\n"
                                                                    << e2e::FileText(writer.Log);
    const std::vector<pid_t> onlyWriter{writer.Program->Pid()};
    EXPECT_TRUE(WaitFor([&] { return e2e::FlockHolders(store) == onlyWriter; }, 10s))
        << "the first copy does not hold the store's lock: holders " << Pids(e2e::FlockHolders(store))
        << ", first copy " << writer.Program->Pid();

    Pump().Start(Period);
    const TCopy second(Pair(), Home(), Work(), "second", GetParam().FlushMs);
    ASSERT_TRUE(second.Program->Started());
    // Three polls with traffic: the second copy counted the same bytes as the first.
    ASSERT_GE(second.PollsAfter(Clock::time_point{}, 3, 30s), 3u) << "the second copy never polled; output:\n"
                                                                  << e2e::FileText(second.Log);
    EXPECT_EQ(e2e::FlockHolders(store), onlyWriter) << "only the first copy may hold the writer's lock";
    EXPECT_TRUE(WaitFor([&] { return second.StatusLine().find("read-only") != std::string::npos; }, 5s))
        << "the second copy's status line does not say it shows the store read-only: \"" << second.StatusLine() << "\"";
    EXPECT_EQ(writer.StatusLine().find("read-only"), std::string::npos) << writer.StatusLine();

    // Both copies read the counters once more after the last datagram.
    Pump().Stop();
    const auto stopped = Clock::now();
    ASSERT_GE(writer.PollsAfter(stopped, 2, 10s), 2u);
    ASSERT_GE(second.PollsAfter(stopped, 2, 10s), 2u);
    const std::optional<e2e::TLinkReading> quiet = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(quiet);
    const std::uint64_t writerMoved = quiet->Both() - before->Both();
    ASSERT_GT(writerMoved, 100 * e2e::TPump::Wire) << "the datagrams did not cross the pair";

    std::uint64_t lowest = writerMoved, highest = writerMoved;
    if (!GetParam().WriterEndsFirst) {
        ASSERT_TRUE(second.Close(GetParam().Terminated)) << "second copy";
        ASSERT_TRUE(writer.Close(GetParam().Terminated)) << "first copy";
    } else {
        ASSERT_TRUE(writer.Close(GetParam().Terminated)) << "first copy";
        // The second copy takes over at its next flush, and flushes only with bytes pending.
        ASSERT_TRUE(Pump().Burst(5));
        const std::vector<pid_t> onlySecond{second.Program->Pid()};
        EXPECT_TRUE(WaitFor([&] { return e2e::FlockHolders(store) == onlySecond; }, 10s))
            << "the second copy did not take over writing: holders " << Pids(e2e::FlockHolders(store));
        const std::optional<e2e::TLinkReading> takenOver = e2e::SteadyLink(Pair().A(), "vA");
        ASSERT_TRUE(takenOver);
        ASSERT_TRUE(Pump().Burst(7));
        const auto sent = Clock::now();
        ASSERT_GE(second.PollsAfter(sent, 2, 10s), 2u);
        ASSERT_TRUE(second.Close(GetParam().Terminated)) << "second copy";
        const std::optional<e2e::TLinkReading> after = e2e::SteadyLink(Pair().A(), "vA");
        ASSERT_TRUE(after);
        // The first burst is counted only if the takeover came before a poll saw it.
        lowest = writerMoved + (after->Both() - takenOver->Both());
        highest = after->Both() - before->Both();
    }

    const e2e::TStoreReading reading = e2e::ReadStore(store, before->Identity);
    ASSERT_EQ(reading.Error, "");
    EXPECT_EQ(reading.Integrity, "ok");
    EXPECT_EQ(reading.AllDaily, reading.AllDailyTotal);
    if (lowest == highest)
        EXPECT_EQ(reading.Interface, lowest) << "moved while the first copy ran: " << writerMoved;
    else
        EXPECT_TRUE(reading.Interface == lowest || reading.Interface == highest)
            << "kept " << reading.Interface << ", expected " << lowest << " or " << highest
            << "; moved while the first copy ran: " << writerMoved;
}

INSTANTIATE_TEST_SUITE_P(, TwoCopies,
                         ::testing::Values(TOrder{"SecondEndsFirst", false, false, 0},
                                           TOrder{"SecondEndsFirstByTerm", false, true, 0},
                                           TOrder{"WriterEndsFirst", true, false, FlushMs},
                                           TOrder{"WriterEndsFirstByTerm", true, true, FlushMs}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without a store the program writes nothing at all: not the store, not a folder for it,
// not any other file, even with flushes due every 200 ms and traffic to count.
TEST_F(UsageE2e, NothingIsWrittenWhileKeepingIsOff)
{
    const TCopy app(Pair(), Home(), Work(), "app");
    ASSERT_TRUE(app.Program->Started());
    ASSERT_GE(e2e::WaitForPolls(app.PollLog, 1, 30s).size(), 1u) << "the program never polled; output:\n"
                                                                 << e2e::FileText(app.Log);
    Pump().Start(Period);
    ASSERT_GE(app.PollsAfter(Clock::now(), 3, 10s), 3u);
    Pump().Stop();
    ASSERT_GT(Pump().Datagrams(), 100u);
    ASSERT_TRUE(app.Close());

    std::string found;
    for (const auto& entry : e2e::Entries(Home()))
        found += "\n  " + entry;
    EXPECT_EQ(found, "") << "the program wrote in its home:" << found;
}

} // namespace
