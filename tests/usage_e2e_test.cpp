// The real program and its daily-usage store, in namespaces of the test's own with a
// private home: two copies at once count each byte once, whichever ends first, and with
// keeping off the program leaves no file at all behind.

#include "support/Eventually.h"
#include "support/RealProgram.h"
#include "traffic/TrafficPoll.h"
#include "usage/UsageKeeper.h"
#include "usage/UsageStore.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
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
          int flushMs = FlushMs, const fs::path& bootId = {})
        : PollLog(work / (name + ".polls")), Quit(work / (name + ".quit")), Report(work / (name + ".report")),
          Log(work / (name + ".log"))
    {
        auto env = e2e::PrivateHome(home, work / "runtime");
        e2e::AddProbe(env, WEBMONITOR_PROBE, PollLog, Quit, Report, flushMs);
        // The Usage page open, which says what becomes of the store.
        env.emplace_back("WEBMONITOR_PROBE_PAGE", "tsUsage");
        Program = std::make_unique<TProgram>(WEBMONITOR_EXE, pair.A(), env, Log, bootId);
    }

    // Polls that ended after `since`, waiting until there are `count` of them.
    std::size_t PollsAfter(Clock::time_point since, std::size_t count, std::chrono::milliseconds limit) const
    {
        std::size_t after = 0;
        Eventually(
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

    // The Usage page's word on the store as the probe last reported it.
    std::string StatusLine() const { return e2e::ReportValue(Report, "MainForm.lblUsageStatus"); }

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
    std::unique_ptr<e2e::TVethPair> m_pair;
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
// writer's bytes, all written as it ends (no write falls due within the minute) and none
// of the second's. Ending the writer first hands the lock to the second at its next try,
// which counts from the counters the writer wrote last: every byte, once. SIGTERM ends a
// copy as closing its main window does.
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
    EXPECT_TRUE(Eventually([&] { return e2e::FlockHolders(store) == onlyWriter; }, 10s))
        << "the first copy does not hold the store's lock: holders " << Pids(e2e::FlockHolders(store))
        << ", first copy " << writer.Program->Pid();

    Pump().Start(Period);
    const TCopy second(Pair(), Home(), Work(), "second", GetParam().FlushMs);
    ASSERT_TRUE(second.Program->Started());
    // Three polls with traffic: the second copy counted the same bytes as the first.
    ASSERT_GE(second.PollsAfter(Clock::time_point{}, 3, 30s), 3u) << "the second copy never polled; output:\n"
                                                                  << e2e::FileText(second.Log);
    EXPECT_EQ(e2e::FlockHolders(store), onlyWriter) << "only the first copy may hold the writer's lock";
    EXPECT_TRUE(Eventually([&] { return second.StatusLine().find("read-only") != std::string::npos; }, 5s))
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

    std::uint64_t moved = writerMoved;
    if (!GetParam().WriterEndsFirst) {
        ASSERT_TRUE(second.Close(GetParam().Terminated)) << "second copy";
        ASSERT_TRUE(writer.Close(GetParam().Terminated)) << "first copy";
    } else {
        ASSERT_TRUE(writer.Close(GetParam().Terminated)) << "first copy";
        // Datagrams while the second copy takes over: counted once, whenever it takes over.
        ASSERT_TRUE(Pump().Burst(5));
        const std::vector<pid_t> onlySecond{second.Program->Pid()};
        EXPECT_TRUE(Eventually([&] { return e2e::FlockHolders(store) == onlySecond; }, 10s))
            << "the second copy did not take over writing: holders " << Pids(e2e::FlockHolders(store));
        ASSERT_TRUE(Pump().Burst(7));
        const auto sent = Clock::now();
        ASSERT_GE(second.PollsAfter(sent, 2, 10s), 2u);
        EXPECT_TRUE(Eventually([&] { return second.StatusLine().empty(); }, 5s)) << second.StatusLine();
        ASSERT_TRUE(second.Close(GetParam().Terminated)) << "second copy";
        const std::optional<e2e::TLinkReading> after = e2e::SteadyLink(Pair().A(), "vA");
        ASSERT_TRUE(after);
        moved = after->Both() - before->Both();
    }

    const e2e::TStoreReading reading = e2e::ReadStore(store, before->Identity);
    ASSERT_EQ(reading.Error, "");
    EXPECT_EQ(reading.Integrity, "ok");
    EXPECT_EQ(reading.AllDaily, reading.Interface);
    // A veth is no metered link: the limit's totals hold none of its bytes.
    EXPECT_EQ(reading.AllDailyTotal, 0u);
    EXPECT_EQ(reading.Interface, moved) << "moved while the first copy ran: " << writerMoved;
}

INSTANTIATE_TEST_SUITE_P(, TwoCopies,
                         ::testing::Values(TOrder{"SecondEndsFirst", false, false, 0},
                                           TOrder{"SecondEndsFirstByTerm", false, true, 0},
                                           TOrder{"WriterEndsFirst", true, false, FlushMs},
                                           TOrder{"WriterEndsFirstByTerm", true, true, FlushMs}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every byte the kernel counted from the first poll on is kept, once, however each run ends:
// traffic in the last second before SIGTERM (no poll saw it), traffic while the program is
// closed (found at the next start), and traffic right before the main window closes.
TEST_F(UsageE2e, EveryByteOfTheBootIsKeptOnceWhateverEndsTheProgram)
{
    ASSERT_TRUE(KeepUsage());
    const fs::path store = e2e::StoreIn(Home());
    const std::optional<e2e::TLinkReading> before = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(before) << "vA not in the kernel's table";
    std::uint64_t found = 0;
    // Each run: its first poll, traffic, another poll, traffic no poll sees, and its end.
    const auto run = [&](const std::string& name, bool terminate) -> ::testing::AssertionResult {
        const TCopy copy(Pair(), Home(), Work(), name, 0);
        if (e2e::WaitForPolls(copy.PollLog, 1, 30s).empty())
            return ::testing::AssertionFailure() << name << " never polled; output:\n" << e2e::FileText(copy.Log);
        if (!Pump().Burst(200) || copy.PollsAfter(Clock::now(), 2, 10s) < 2 || !Pump().Burst(300))
            return ::testing::AssertionFailure() << name << ": no traffic or no polls";
        return copy.Close(terminate);
    };
    const auto whileClosed = [&](int datagrams) -> ::testing::AssertionResult {
        const auto from = e2e::SteadyLink(Pair().A(), "vA");
        if (!from || !Pump().Burst(datagrams))
            return ::testing::AssertionFailure() << "no traffic while closed";
        const auto to = e2e::SteadyLink(Pair().A(), "vA");
        found += to->Both() - from->Both();
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(run("first", true)) << "ended by SIGTERM";
    ASSERT_TRUE(whileClosed(400));
    ASSERT_TRUE(run("second", false)) << "closed by its window";
    ASSERT_TRUE(whileClosed(50));
    ASSERT_TRUE(run("third", true));
    const std::optional<e2e::TLinkReading> after = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(after);

    const e2e::TStoreReading reading = e2e::ReadStore(store, before->Identity);
    ASSERT_EQ(reading.Error, "");
    EXPECT_EQ(reading.Integrity, "ok");
    EXPECT_EQ(reading.Interface, after->Both() - before->Both());
    EXPECT_EQ(reading.Found, found) << "what moved while the program was closed";
    EXPECT_EQ(reading.Kept, after->Both()) << "the counters the amounts reach to";
}

// A new boot: the kernel's counters start from zero with each link, so what a link made in
// the new boot shows at the first read moved after the last kept reading, and counts once,
// even under the same index and past the old counters.
TEST_F(UsageE2e, ANewBootCountsTheNewLinksCountersFromZeroOnce)
{
    ASSERT_TRUE(KeepUsage());
    const fs::path store = e2e::StoreIn(Home());
    const std::optional<e2e::TLinkReading> before = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(before);
    {
        const TCopy copy(Pair(), Home(), Work(), "old-boot", 0);
        ASSERT_FALSE(e2e::WaitForPolls(copy.PollLog, 1, 30s).empty()) << e2e::FileText(copy.Log);
        ASSERT_TRUE(Pump().Burst(100));
        ASSERT_GE(copy.PollsAfter(Clock::now(), 2, 10s), 2u);
        ASSERT_TRUE(copy.Close());
    }
    const std::optional<e2e::TLinkReading> oldEnd = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(oldEnd);

    // The machine restarted: the link made again under its index, busier than before.
    ASSERT_TRUE(m_pair->MakeAgain(before->Index)) << "could not make the pair again";
    // The sockets are bound to the addresses, which the new pair carries again.
    e2e::TPump& pump = Pump();
    ASSERT_TRUE(pump.Burst(300));
    const std::optional<e2e::TLinkReading> made = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(made);
    ASSERT_EQ(made->Index, before->Index);
    ASSERT_GT(made->Both(), oldEnd->Both());
    const fs::path bootId = Work() / "boot_id";
    std::ofstream(bootId) << "0a1b2c3d-0000-4000-8000-000000000001\n";
    for (const char* name : {"new-boot", "new-boot-again"}) {
        const TCopy copy(Pair(), Home(), Work(), name, 0, bootId);
        ASSERT_FALSE(e2e::WaitForPolls(copy.PollLog, 2, 30s).empty()) << e2e::FileText(copy.Log);
        ASSERT_TRUE(pump.Burst(20));
        ASSERT_GE(copy.PollsAfter(Clock::now(), 2, 10s), 2u);
        ASSERT_TRUE(copy.Close()) << name;
    }
    const std::optional<e2e::TLinkReading> after = e2e::SteadyLink(Pair().A(), "vA");
    ASSERT_TRUE(after);

    const e2e::TStoreReading reading = e2e::ReadStore(store, before->Identity);
    ASSERT_EQ(reading.Error, "");
    EXPECT_EQ(reading.Interface, (oldEnd->Both() - before->Both()) + after->Both());
    EXPECT_EQ(reading.Found, made->Both()) << "the new link's counters, found at the new boot's first read";
}

// Renames and a swap of two links' names on the real kernel, kept by the keeping itself: the
// bytes go to the name the link has when they move, and the idle link gains none.
TEST_F(UsageE2e, RenamesAndASwapOnRealLinksCountNoByteThatDidNotMove)
{
    ASSERT_TRUE(Pair().A().Ip("link add ifbA type ifb") && Pair().A().Ip("link set ifbA up"));
    TTrafficPoll poll([] { return false; });
    const TSystemUsageClock clock;
    const fs::path file = Work() / "usage.sqlite";
    auto keeper = std::make_unique<TUsageKeeper>(file, 0ms, clock);
    keeper->Follow(poll);
    ASSERT_TRUE(keeper->SetKeeping(true)) << keeper->Problem();
    const auto pollIn = [&] {
        const testns::Enter inside(Pair().A());
        ASSERT_TRUE(inside.Ok());
        poll.Poll();
    };
    const auto rename = [&](const char* from, const char* to) {
        return Pair().A().Ip(std::string("link set ") + from + " down") &&
               Pair().A().Ip(std::string("link set ") + from + " name " + to) &&
               Pair().A().Ip(std::string("link set ") + to + " up");
    };
    // Both links' counters, settled, by their names of the moment; then a poll.
    const auto phase = [&](const char* veth, const char* ifb) {
        const auto v = e2e::SteadyLink(Pair().A(), veth);
        const auto i = e2e::SteadyLink(Pair().A(), ifb);
        pollIn();
        return std::make_pair(v ? v->Both() : 0, i ? i->Both() : 0);
    };
    const auto r0 = phase("vA", "ifbA");
    ASSERT_TRUE(Pump().Burst(50));
    const auto r1 = phase("vA", "ifbA");
    ASSERT_TRUE(rename("vA", "wan0"));
    ASSERT_TRUE(Pump().Burst(30));
    const auto r2 = phase("wan0", "ifbA");
    // The two swap names: the veth is "ifbA" from now on, the ifb "wan0".
    ASSERT_TRUE(rename("wan0", "swap0") && rename("ifbA", "wan0") && rename("swap0", "ifbA"));
    ASSERT_TRUE(Pump().Burst(20));
    const auto r3 = phase("ifbA", "wan0");
    {
        const testns::Enter inside(Pair().A());
        keeper.reset();
    }
    TUsageStore store(file);
    const auto amount = [&](const std::string& identity) {
        return store.Total(TDate{1970y / 1 / 1}, TDate{2100y / 1 / 1}, &identity).value_or(TUsageAmount{}).Both();
    };
    ASSERT_GE(r1.first - r0.first, 50 * e2e::TPump::Wire);
    EXPECT_EQ(amount("vA"), r1.first - r0.first);
    EXPECT_EQ(amount("wan0"), (r2.first - r1.first) + (r3.second - r2.second));
    EXPECT_EQ(amount("ifbA"), (r2.second - r0.second) + (r3.first - r2.first));
}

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
