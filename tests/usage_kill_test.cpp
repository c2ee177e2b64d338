// The real program killed with SIGKILL at random instants, again and again, on one usage
// store while datagrams of a known size cross a veth pair: after every kill the store is
// sound and holds exactly what the kernel counted from the first poll to the counters it
// keeps, which never go past the kernel's; and once the program has run again and ended,
// every byte up to its end, once.
//
// WEBMONITOR_KILL_RUNS sets the number of kills (200), WEBMONITOR_KILL_SEED the seed
// (printed either way, so a failing sequence can be run again).

#include "support/RealProgram.h"
#include "usage/UsageStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::Clock;

constexpr int DefaultRuns = 200;
constexpr int FlushMs = 200;
// From just after the start to past the second flush after the first counted poll (the
// first poll, a second after the window shows, only takes the counters as they are):
// about 6 minutes for 200 runs, whatever the machine's load.
constexpr auto MaxKillDelay = 3400ms;
// A poll's amounts are in the store once the flush it started has run, a flush interval
// later; 300 ms more leave room for a loaded machine.
constexpr auto FlushedAfter = std::chrono::milliseconds(FlushMs) + 300ms;
// The probe stamps a poll after the whole poll ran; the counters were read before, by at
// most this much on a loaded machine.
constexpr auto ReadSlack = 200ms;

unsigned long long FromEnvironment(const char* name, unsigned long long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 10) : fallback;
}

std::string Since(Clock::time_point start, const std::vector<Clock::time_point>& polls)
{
    std::string text;
    for (const auto poll : polls)
        text.append(" ").append(
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(poll - start).count()));
    return text.empty() ? " none" : text;
}

TEST(UsageKill, EveryKillLeavesASoundStoreAndTheNextRunKeepsEveryByteOnce)
{
    if (const std::string missing = testns::MissingRights(); !missing.empty())
        GTEST_SKIP() << "Kill test not run: " << missing;

    const auto runs = static_cast<int>(FromEnvironment("WEBMONITOR_KILL_RUNS", DefaultRuns));
    const auto seed = static_cast<std::uint32_t>(FromEnvironment("WEBMONITOR_KILL_SEED", std::random_device{}()));
    std::cout << "kill test: " << runs << " runs, WEBMONITOR_KILL_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(10, static_cast<int>(MaxKillDelay.count()));

    const e2e::TVethPair pair;
    ASSERT_TRUE(pair.Ok()) << "could not set up the test namespaces with iproute2";
    e2e::TPump pump(pair);
    ASSERT_TRUE(pump.Ok()) << "could not bind the test's sockets";
    const e2e::TTempDir home("webmonitor-home");
    const e2e::TTempDir work("webmonitor-work");
    ASSERT_FALSE(home.Path().empty() || work.Path().empty());
    ASSERT_EQ(mkdir((work.Path() / "runtime").c_str(), 0700), 0);
    const fs::path store = e2e::StoreIn(home.Path());
    {
        const TUsageStore create(store, TUsageStore::TOpen::Create);
        ASSERT_TRUE(create.IsWritable()) << create.StatusMessage();
    }
    const fs::path pollLog = work.Path() / "polls";
    const fs::path log = work.Path() / "log";
    auto env = e2e::PrivateHome(home.Path(), work.Path() / "runtime");
    e2e::AddProbe(env, WEBMONITOR_PROBE, pollLog, work.Path() / "quit", {}, FlushMs);

    // A first run that ends as a user ends it: the store keeps where the counters stood.
    const auto runToTheEnd = [&] {
        std::error_code ignored;
        fs::remove(pollLog, ignored);
        e2e::TProgram app(WEBMONITOR_EXE, pair.A(), env, log);
        ASSERT_TRUE(app.Started());
        ASSERT_GE(e2e::WaitForPolls(pollLog, 2, 30s).size(), 2u) << e2e::FileText(log);
        ASSERT_TRUE(app.Signal(SIGTERM));
        const std::optional<int> status = app.WaitExit(20s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << e2e::FileText(log);
    };
    runToTheEnd();
    const std::optional<e2e::TLinkReading> first = e2e::SteadyLink(pair.A(), "vA");
    ASSERT_TRUE(first) << "vA not in the kernel's table";
    ASSERT_EQ(e2e::ReadStore(store, first->Identity).Kept, first->Both());
    pump.Start(2ms);

    const auto began = Clock::now();
    std::uint64_t kept = 0, movedWhileRunning = 0, owed = 0;
    int checked = 0, polled = 0;
    for (int run = 0; run < runs; ++run) {
        std::error_code ignored;
        fs::remove(pollLog, ignored);
        // The last run lives long enough to flush if no run did so far.
        const auto delay = run + 1 == runs && checked == 0 ? MaxKillDelay : std::chrono::milliseconds(delayMs(random));

        const std::optional<e2e::TLinkReading> start = e2e::ReadLink(pair.A(), "vA");
        ASSERT_TRUE(start);
        e2e::TProgram app(WEBMONITOR_EXE, pair.A(), env, log);
        ASSERT_TRUE(app.Started());
        std::this_thread::sleep_until(app.StartedAt() + delay);
        const auto killedAt = Clock::now();
        app.Kill();
        const std::optional<e2e::TLinkReading> end = e2e::ReadLink(pair.A(), "vA");
        ASSERT_TRUE(end);

        // What the run certainly counted: every datagram sent wholly between its first poll
        // and the last poll a flush followed before the kill.
        const std::vector<Clock::time_point> polls = e2e::ReadPollLog(pollLog);
        std::uint64_t lowest = 0;
        const auto flushed = std::find_if(polls.rbegin(), polls.rend(),
                                          [&](Clock::time_point poll) { return poll + FlushedAfter <= killedAt; });
        if (flushed != polls.rend() && *flushed > polls.front())
            lowest = pump.SentWithin(polls.front(), *flushed - ReadSlack);
        const std::uint64_t moved = end->Both() - start->Both();

        const e2e::TStoreReading reading = e2e::ReadStore(store, start->Identity);
        std::ostringstream what;
        what << "run " << run << " of " << runs << " (WEBMONITOR_KILL_SEED=" << seed << "), killed "
             << std::chrono::duration_cast<std::chrono::milliseconds>(killedAt - app.StartedAt()).count()
             << " ms after its start; polls at (ms)" << Since(app.StartedAt(), polls) << "; kept before " << kept
             << ", now " << reading.Interface << ", moved during the run " << moved << ", certainly counted " << lowest
             << "; program output:\n"
             << e2e::FileText(log);
        ASSERT_EQ(reading.Error, "") << what.str();
        ASSERT_EQ(reading.Integrity, "ok") << what.str();
        ASSERT_EQ(reading.AllDaily, reading.Interface) << what.str();
        ASSERT_GE(reading.Interface, kept) << "bytes already kept were lost; " << what.str();
        // Amounts and the counters they reach to are kept together: every byte up to them, once.
        if (reading.Kept != 0) {
            ASSERT_EQ(reading.Interface, reading.Kept - first->Both())
                << "the amounts disagree with the counters kept with them; " << what.str();
        }
        ASSERT_LE(reading.Kept, end->Both()) << "counters beyond the kernel's; " << what.str();
        ASSERT_GE(reading.Interface - kept, lowest) << "written bytes were lost; " << what.str();

        kept = reading.Interface;
        movedWhileRunning += moved;
        owed += lowest;
        checked += lowest > 0 ? 1 : 0;
        polled += polls.empty() ? 0 : 1;
    }
    pump.Stop();
    // One more run, ended as a user ends it: every byte since the first run, once.
    runToTheEnd();
    const std::optional<e2e::TLinkReading> last = e2e::SteadyLink(pair.A(), "vA");
    ASSERT_TRUE(last);
    const e2e::TStoreReading final = e2e::ReadStore(store, first->Identity);
    EXPECT_EQ(final.Interface, last->Both() - first->Both()) << "kept after the last run, of all that moved";

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began).count();
    std::cout << "kill test: " << runs << " kills in " << seconds << " s; " << polled << " runs polled, " << checked
              << " lived past a flush; kept " << kept << " bytes of the " << movedWhileRunning
              << " moved while a copy ran (at least " << owed << " were due)" << std::endl;
    EXPECT_GT(checked, 0) << "no run lived past a flush: the store's writes were never checked";
}

} // namespace
