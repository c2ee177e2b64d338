// The usage store's costs: one write of 1,000 and of 4,000 interfaces with their counters, in
// a new store and in one that has kept 90 days of them; opening a year of 4,000 interfaces
// and finding its kept counters; the Usage page's queries and `webmonitor --usage` over that
// year; and the file size of a year of 10 interfaces with their hours.
#include "support/Eventually.h"
#include "support/FakeUsageClock.h"
#include "usage/UsageReport.h"
#include "usage/UsageStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// A folder of its own, removed with everything in it.
class TScratch {
public:
    TScratch()
    {
        static int serial = 0;
        m_dir = fs::temp_directory_path() / ("usage-bench-" + std::to_string(serial++) + "-" +
                                             std::to_string(system_clock::now().time_since_epoch().count()));
        fs::create_directories(m_dir);
    }
    ~TScratch()
    {
        std::error_code error;
        fs::remove_all(m_dir, error);
    }
    fs::path File() const { return m_dir / "usage.sqlite"; }

private:
    fs::path m_dir;
};

// Interfaces whose counters move a different amount each poll: every one has amounts and
// counters to write.
class TMovingRows {
public:
    explicit TMovingRows(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            m_rows.push_back({"eth" + std::to_string(i) + "/00-1A-2B-3C-" + std::to_string(i % 100),
                              "Ethernet adapter #" + std::to_string(i), static_cast<std::uint32_t>(i + 1), 0, 0, 64,
                              true, 1'000'000'000});
    }
    void Poll(TUsageMeter& meter, std::uint64_t step)
    {
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            m_rows[i].InOctets += 1'000'000 * step + i;
            m_rows[i].OutOctets += 100'000 * step + i;
        }
        meter.Poll(m_rows, true);
        if (!meter.Reconciled())
            meter.Reconcile(std::nullopt);
    }

private:
    std::vector<TUsageRow> m_rows;
};

const TDate Today{year{2026}, month{12}, day{13}};

void SetDay(TFakeUsageClock& clock, TDate date, int hour = 12)
{
    clock.Time = sys_days{date} + hours{hour};
}

// A store that has kept `days` days of `interfaces` interfaces up to the day before Today,
// written as the program writes them, with its meter and rows to go on with.
struct TAgedStore {
    TScratch Scratch;
    TFakeUsageClock Clock;
    TUsageMeter Meter{Clock};
    TMovingRows Traffic;
    std::unique_ptr<TUsageStore> Store;

    TAgedStore(std::size_t interfaces, std::uint32_t days) : Traffic(interfaces)
    {
        Store = std::make_unique<TUsageStore>(Scratch.File(), TUsageStore::TOpen::Create);
        Store->SetMonthStartDay(15);
        SetDay(Clock, AddDays(Today, -static_cast<std::int32_t>(days)));
        Traffic.Poll(Meter, 1);
        for (std::uint32_t back = days; back > 0; --back) {
            SetDay(Clock, AddDays(Today, -static_cast<std::int32_t>(back)));
            Traffic.Poll(Meter, back % 7 + 1);
            Store->Flush(Meter);
        }
        SetDay(Clock, Today);
    }
};

// One write of every interface's amounts and counters, the hours and the totals with them, as
// long as the window's thread waits for it.
// Args: interfaces, days the store has kept before.
void BM_Write(benchmark::State& state)
{
    TAgedStore aged(static_cast<std::size_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    std::uint64_t step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new hour each write, as a minute's writes come to a new hour and a new day.
        aged.Clock.Advance(minutes{1});
        aged.Traffic.Poll(aged.Meter, ++step);
        state.ResumeTiming();
        if (!aged.Store->Flush(aged.Meter)) {
            state.SkipWithError(aged.Store->LastError().c_str());
            break;
        }
        state.PauseTiming();
        // Writes come a minute apart: the checkpoint beside the window's thread ends before
        // the next one.
        const bool checkpointed =
            Eventually([&] { return fs::file_size(fs::path(aged.Scratch.File()) += "-wal") == 0; });
        state.ResumeTiming();
        if (!checkpointed) {
            state.SkipWithError("the log was never checkpointed");
            break;
        }
    }
}
BENCHMARK(BM_Write)->Args({1000, 0})->Args({4000, 0})->Args({4000, 90})->Unit(benchmark::kMillisecond);

// A year of 4,000 interfaces: 1.46 million daily rows, with every hour of yesterday and of
// today up to its last, made once.
struct TYearStore {
    TAgedStore Aged{4000, 365};
    std::string Identity = "eth1234/00-1A-2B-3C-34";

    TYearStore()
    {
        for (int hour = 0; hour < 48; ++hour) {
            Aged.Clock.Time = sys_days{AddDays(Today, -1)} + hours{hour} + minutes{30};
            Aged.Traffic.Poll(Aged.Meter, static_cast<std::uint64_t>(hour % 5 + 1));
            Aged.Store->Flush(Aged.Meter);
        }
    }
};

TYearStore& YearOf4000()
{
    static TYearStore store;
    return store;
}

// The program's start on a year's store: the store opened as the writer, and the counters it
// keeps found. The check of the whole file that runs beside is not the window's wait.
void BM_OpenYearAndFindCounters(benchmark::State& state)
{
    TYearStore& year = YearOf4000();
    const fs::path file = year.Aged.Scratch.File();
    year.Aged.Store.reset();
    for (auto _ : state) {
        auto store = std::make_unique<TUsageStore>(file);
        const auto kept = store->KeptReading();
        state.PauseTiming();
        // The check of the whole file runs on beside the window's start; a write waits for it.
        if (!store->IsWritable() || !kept || kept->Links.size() != 4000 || !store->SetMonthStartDay(15) ||
            !store->IsWritable())
            state.SkipWithError("the store did not open as the writer with its counters");
        store.reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(kept);
    }
    year.Aged.Store = std::make_unique<TUsageStore>(file);
}
BENCHMARK(BM_OpenYearAndFindCounters)->Unit(benchmark::kMillisecond);

// What the Usage page reads to draw: today, yesterday, this and last billing month, the
// last 31 days and the last 12 billing months, and the interface list.
void PageQueries(benchmark::State& state, const std::string* identity)
{
    TYearStore& year = YearOf4000();
    const TUsageStore& store = *year.Aged.Store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.DayTotal(Today, identity));
        benchmark::DoNotOptimize(store.DayTotal(AddDays(Today, -1), identity));
        benchmark::DoNotOptimize(store.BillingMonthTotal(Today, identity));
        benchmark::DoNotOptimize(store.BillingMonthTotal(AddDays(BillingMonthOf(Today, 15).First, -1), identity));
        benchmark::DoNotOptimize(store.LastDays(Today, 31, identity));
        benchmark::DoNotOptimize(store.LastBillingMonths(Today, 12, identity));
        benchmark::DoNotOptimize(store.Hours(sys_days{AddDays(Today, -1)}, sys_days{Today} + hours{23}, identity));
        benchmark::DoNotOptimize(store.Interfaces());
    }
}

void BM_PageQueriesAllInterfaces(benchmark::State& state)
{
    PageQueries(state, nullptr);
}
BENCHMARK(BM_PageQueriesAllInterfaces)->Unit(benchmark::kMillisecond);

void BM_PageQueriesOneInterface(benchmark::State& state)
{
    PageQueries(state, &YearOf4000().Identity);
}
BENCHMARK(BM_PageQueriesOneInterface)->Unit(benchmark::kMillisecond);

// `webmonitor --usage` (Arg 1: --json) on that year, from opening the store read-only to the
// last line.
void BM_UsageReport(benchmark::State& state)
{
    const fs::path file = YearOf4000().Aged.Scratch.File();
    TFakeUsageClock clock;
    clock.Time = sys_days{Today} + hours{23} + minutes{45};
    for (auto _ : state) {
        const TUsageReport report = UsageReport(file, {}, clock, state.range(0) != 0);
        if (report.ExitCode != 0 || report.Output.find("eth3999") == std::string::npos) {
            state.SkipWithError(("the report did not print the kept interfaces: " + report.Error).c_str());
            break;
        }
        benchmark::DoNotOptimize(report);
    }
}
BENCHMARK(BM_UsageReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A year of 10 interfaces written every minute of every day would take half a million
// writes; one a quarter of an hour gives the same rows and as many updates of each as a
// page split needs.
void BM_FileSizeYearOf10(benchmark::State& state)
{
    for (auto _ : state) {
        TScratch scratch;
        {
            TUsageStore store(scratch.File(), TUsageStore::TOpen::Create);
            TFakeUsageClock clock;
            TUsageMeter meter(clock);
            TMovingRows traffic(10);
            SetDay(clock, AddDays(Today, -365));
            traffic.Poll(meter, 1);
            for (std::int32_t back = 364; back >= 0; --back) {
                for (int quarter = 0; quarter < 96; ++quarter) {
                    clock.Time = sys_days{AddDays(Today, -back)} + minutes{15 * quarter};
                    traffic.Poll(meter, 1);
                    store.Flush(meter);
                }
            }
        }
        const auto bytes = fs::file_size(scratch.File());
        state.counters["file_bytes"] = static_cast<double>(bytes);
        std::printf("usage store, a year of 10 interfaces: %llu bytes (%.1f KiB)\n",
                    static_cast<unsigned long long>(bytes), static_cast<double>(bytes) / 1024.0);
    }
}
BENCHMARK(BM_FileSizeYearOf10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
