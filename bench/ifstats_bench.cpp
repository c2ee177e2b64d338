// Cost of one table read against the kernel's own cost of one link dump, at
// 10, 100, 1,000 and 4,000 interfaces (ifb links in a namespace made here), and of
// one record update. Needs root; without it the kernel benchmarks are skipped.
// SteadyReadOverBareDump times a read while no link changes (the last full
// dump's rows and a stats dump), with the links up and with them all down
// (links that are down are asked for one by one, or when most are, all dumped
// again); FullReadOverBareDump times a read that dumps every link, as after a
// change. Both give the ratio to a bare link dump in their read/dump column; the
// steady read also gives its ratio to the bare stats dump (read/stats), both as the poll
// makes it (rows and buffer kept) and as the plain call (kept:0). The address table's
// plain read gives its ratio to a bare address dump. Two costs every poll pays beside
// the reads: the look at the thread's namespace a fill makes after its size call, and
// a quiet address watch.

#include "KernelTables.h"
#include "LinkReads.h"
#include "Netlink.h"
#include "ifstats/AddressWatch.h"
#include "ifstats/IPHelper.h"
#include "support/NetNs.h"
#include "traffic/TrafficUnit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

std::string Missing;
std::map<std::pair<std::int64_t, bool>, std::unique_ptr<testns::Namespace>> Spaces;

// N ifb links, each with an IPv4 address of its own; down as made, or all up with lo.
const testns::Namespace* Space(std::int64_t links, bool up)
{
    if (!Missing.empty())
        return nullptr;
    auto& ns = Spaces[{links, up}];
    if (!ns) {
        ns = std::make_unique<testns::Namespace>("wm-bench-" + std::to_string(links) + (up ? "-up" : ""));
        std::vector<std::string> raise{"link set lo up"};
        for (std::int64_t i = 0; i < links; ++i)
            raise.push_back("link set ifb" + std::to_string(i) + " up");
        if (!ns->AddIfbLinks(links) || (up && !ns->IpBatch(raise))) {
            Missing = "could not make " + std::to_string(links) + " ifb links";
            return nullptr;
        }
    }
    return ns.get();
}

template <class F>
void InSpace(benchmark::State& state, F&& body, bool up = false)
{
    const auto* ns = Space(state.range(0), up);
    if (ns == nullptr) {
        state.SkipWithError(("kernel benchmarks skipped: " + Missing).c_str());
        return;
    }
    testns::Enter inside(*ns);
    if (!inside.Ok()) {
        state.SkipWithError("cannot enter the benchmark namespace");
        return;
    }
    body();
}

// The plain one-call read of the address table, with nothing kept by the caller, and a
// bare address dump in turn: read/dump is its ratio to the kernel's own cost.
void IpAddrTableRead(benchmark::State& state)
{
    InSpace(state, [&] {
        rtnl::NetlinkSocket socket;
        const ifaddrmsg request{AF_INET, 0, 0, 0, 0};
        const auto ignore = [](std::uint16_t, rtnl::Bytes) { return true; };
        std::chrono::steady_clock::duration dumping{}, reading{};
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            socket.Dump(RTM_GETADDR, rtnl::AsBytes(request), ignore);
            const auto t1 = std::chrono::steady_clock::now();
            TMibIPAddrArray rows;
            GetIpAddrTableRows(rows);
            benchmark::DoNotOptimize(rows.data());
            reading += std::chrono::steady_clock::now() - t1;
            dumping += t1 - t0;
        }
        state.counters["read/dump"] = static_cast<double>(reading.count()) / static_cast<double>(dumping.count());
    });
}

// What a fill pays to know it runs in its size call's namespace: one readlink.
void FillNamespaceCheck(benchmark::State& state)
{
    rtnl::ThreadNetns thread;
    for (auto _ : state)
        benchmark::DoNotOptimize(thread.Current());
}

// A second of the address watch with no address changed: one recv answering EAGAIN.
void AddressWatchQuiet(benchmark::State& state)
{
    TAddressWatch watch;
    watch.Changed();
    std::int64_t told = 0;
    for (auto _ : state)
        told += watch.Changed();
    state.counters["told"] = static_cast<double>(told);
}

void RecordUpdate(benchmark::State& state)
{
    TTraffic record(MIB_IFROW{}, {});
    std::uint64_t counter = 0;
    for (auto _ : state) {
        counter += 1500;
        record.Update(counter, counter / 2, 1'000'000'000);
        benchmark::DoNotOptimize(record.AvgInPerSec);
    }
}

using Clock = std::chrono::steady_clock;

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

double Micros(Clock::duration total, const benchmark::State& state)
{
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
}

// The first read of a link also asks for its speed, so one read warms up before timing.
bool WarmUp(benchmark::State& state)
{
    TMIBIfArray warm;
    GetIfTableRows(warm);
    if (warm.size() < static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("interface table read came back short");
        return false;
    }
    return true;
}

// A steady read and a bare stats dump in turn, so that drift in the kernel's
// cost (it varies by a third from run to run here) falls on both alike; the
// bare link dump is timed on its own before them, as a link dump in between
// would evict what the others find in the caches and slow them twofold.
// full/read is the share of reads that dumped every link.
void SteadyReadOverBareDump(benchmark::State& state)
{
    InSpace(
        state,
        [&] {
            rtnl::NetlinkSocket socket;
            if_stats_msg statsRequest{};
            statsRequest.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
            const rtnl::Bytes statsBody = rtnl::AsBytes(statsRequest);
            const rtgenmsg linkRequest{AF_UNSPEC};
            const rtnl::Bytes linkBody = rtnl::AsBytes(linkRequest);
            const auto ignore = [](std::uint16_t, rtnl::Bytes) { return true; };
            if (!WarmUp(state))
                return;
            const int bareDumps = 3 + static_cast<int>(2000 / state.range(0));
            const auto d0 = Clock::now();
            for (int i = 0; i < bareDumps; ++i)
                socket.Dump(RTM_GETLINK, linkBody, ignore);
            const double dumpUs = std::chrono::duration<double, std::micro>(Clock::now() - d0).count() / bareDumps;
            TMIBIfArray settle;
            GetIfTableRows(settle);

            Clock::duration statsDumping{}, reading{};
            const auto fullBefore = rtnl::CountLinkReads().full;
            const long faultsBefore = MinorFaults();
            // Kept from read to read, as the poll keeps them; or the plain call, with
            // fresh rows each time, as any other caller makes it.
            const bool kept = state.range(2) != 0;
            TMIBIfArray rows;
            TTableBuffer buffer;
            for (auto _ : state) {
                const auto t0 = Clock::now();
                socket.Dump(RTM_GETSTATS, statsBody, ignore);
                const auto t1 = Clock::now();
                if (kept) {
                    GetIfTableRows(rows, buffer);
                    benchmark::DoNotOptimize(rows.data());
                } else {
                    TMIBIfArray fresh;
                    GetIfTableRows(fresh);
                    benchmark::DoNotOptimize(fresh.data());
                }
                reading += Clock::now() - t1;
                statsDumping += t1 - t0;
            }
            const double readUs = Micros(reading, state);
            const double statsUs = Micros(statsDumping, state);
            state.counters["dump_us"] = dumpUs;
            state.counters["stats_dump_us"] = statsUs;
            state.counters["read_us"] = readUs;
            state.counters["read/dump"] = readUs / dumpUs;
            state.counters["read/stats"] = readUs / statsUs;
            state.counters["full/read"] =
                static_cast<double>(rtnl::CountLinkReads().full - fullBefore) / static_cast<double>(state.iterations());
            // Fresh pages a read takes (the stats dumps take none of their own).
            state.counters["faults/read"] =
                static_cast<double>(MinorFaults() - faultsBefore) / static_cast<double>(state.iterations());
        },
        state.range(1) != 0);
}

// A full read, as the first after a change of the links is, and a bare link
// dump in turn.
void FullReadOverBareDump(benchmark::State& state)
{
    InSpace(state, [&] {
        rtnl::NetlinkSocket socket;
        const rtgenmsg linkRequest{AF_UNSPEC};
        Clock::duration dumping{}, reading{};
        if (!WarmUp(state))
            return;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            socket.Dump(RTM_GETLINK, rtnl::AsBytes(linkRequest), [](std::uint16_t, rtnl::Bytes) { return true; });
            rtnl::ForgetLinkRows();
            const auto t1 = Clock::now();
            TMIBIfArray rows;
            GetIfTableRows(rows);
            benchmark::DoNotOptimize(rows.data());
            reading += Clock::now() - t1;
            dumping += t1 - t0;
        }
        state.counters["dump_us"] = Micros(dumping, state);
        state.counters["read_us"] = Micros(reading, state);
        state.counters["read/dump"] = static_cast<double>(reading.count()) / static_cast<double>(dumping.count());
    });
}

BENCHMARK(SteadyReadOverBareDump)
    ->ArgNames({"links", "up", "kept"})
    ->ArgsProduct({{10, 100, 1000, 4000}, {1, 0}, {1}})
    ->ArgsProduct({{10, 1000, 4000}, {1}, {0}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(FullReadOverBareDump)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(IpAddrTableRead)->Arg(10)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FillNamespaceCheck);
BENCHMARK(AddressWatchQuiet);
BENCHMARK(RecordUpdate);

} // namespace

int main(int argc, char** argv)
{
    Missing = testns::MissingRights();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Spaces.clear();
    benchmark::Shutdown();
    return 0;
}
