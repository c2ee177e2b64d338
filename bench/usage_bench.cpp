// The usage store's costs: one flush of 1,000 interfaces, the Usage page's queries over a
// year of 4,000 interfaces, and the file size of a year of 10 interfaces.
#include "usage/UsageStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

class TBenchClock final : public TUsageClock {
public:
    system_clock::time_point Time{};
    system_clock::time_point Now() const override { return Time; }
    TDate LocalDate(system_clock::time_point when) const override { return TDate{floor<days>(when)}; }
};

// A folder of its own, removed with everything in it.
class TScratch {
public:
    TScratch()
    {
        m_dir = fs::temp_directory_path() /
                ("usage-bench-" + std::to_string(system_clock::now().time_since_epoch().count()));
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

// Interfaces whose counters move a different amount each poll.
class TMovingRows {
public:
    explicit TMovingRows(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            m_rows.push_back({"eth" + std::to_string(i) + "/00-1A-2B-3C-" + std::to_string(i % 100),
                              "Ethernet adapter #" + std::to_string(i), 0, 0, 64});
    }
    void Poll(TUsageMeter& meter, std::uint64_t step)
    {
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            m_rows[i].InOctets += 1'000'000 * step + i;
            m_rows[i].OutOctets += 100'000 * step + i;
        }
        meter.Poll(m_rows);
    }

private:
    std::vector<TUsageRow> m_rows;
};

const TDate Today{year{2026}, month{12}, day{13}};

void SetDay(TBenchClock& clock, TDate date, int hour = 12)
{
    clock.Time = sys_days{date} + hours{hour};
}

void BM_Flush1000Interfaces(benchmark::State& state)
{
    TScratch scratch;
    TUsageStore store(scratch.File(), TUsageStore::TOpen::Create);
    TBenchClock clock;
    SetDay(clock, Today);
    TUsageMeter meter(clock);
    TMovingRows traffic(1000);
    traffic.Poll(meter, 1);
    std::uint64_t step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        traffic.Poll(meter, ++step);
        state.ResumeTiming();
        if (!store.Flush(meter))
            state.SkipWithError(store.LastError().c_str());
    }
}
// Every flush but a day's first updates the day's rows; the first inserts them.
BENCHMARK(BM_Flush1000Interfaces)->Unit(benchmark::kMillisecond);

// A year of 4,000 interfaces: 1.46 million daily rows, made once.
struct TYearStore {
    TScratch Scratch;
    std::unique_ptr<TUsageStore> Store;
    std::string Identity;

    TYearStore(std::size_t interfaces, std::uint32_t daysBack)
    {
        Store = std::make_unique<TUsageStore>(Scratch.File(), TUsageStore::TOpen::Create);
        Store->SetMonthStartDay(15);
        TBenchClock clock;
        TUsageMeter meter(clock);
        TMovingRows traffic(interfaces);
        SetDay(clock, AddDays(Today, -static_cast<std::int32_t>(daysBack)));
        traffic.Poll(meter, 1);
        for (std::uint32_t back = daysBack; back-- > 0;) {
            SetDay(clock, AddDays(Today, -static_cast<std::int32_t>(back)));
            traffic.Poll(meter, back % 7 + 1);
            Store->Flush(meter);
        }
        Identity = "eth1234/00-1A-2B-3C-34";
    }
};

TYearStore& YearOf4000()
{
    static TYearStore store(4000, 365);
    return store;
}

// What the Usage page reads to draw: today, yesterday, this and last billing month, the
// last 31 days and the last 12 billing months, and the interface list.
void PageQueries(benchmark::State& state, const std::string* identity)
{
    TYearStore& year = YearOf4000();
    const TUsageStore& store = *year.Store;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.DayTotal(Today, identity));
        benchmark::DoNotOptimize(store.DayTotal(AddDays(Today, -1), identity));
        benchmark::DoNotOptimize(store.BillingMonthTotal(Today, identity));
        benchmark::DoNotOptimize(store.BillingMonthTotal(AddDays(BillingMonthOf(Today, 15).First, -1), identity));
        benchmark::DoNotOptimize(store.LastDays(Today, 31, identity));
        benchmark::DoNotOptimize(store.LastBillingMonths(Today, 12, identity));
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

// The single queries over the same year, to see which one costs.
void BM_Query(benchmark::State& state)
{
    const TUsageStore& store = *YearOf4000().Store;
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(store.DayTotal(Today));
            break;
        case 1:
            benchmark::DoNotOptimize(store.BillingMonthTotal(Today));
            break;
        case 2:
            benchmark::DoNotOptimize(store.LastDays(Today, 31));
            break;
        case 3:
            benchmark::DoNotOptimize(store.LastBillingMonths(Today, 12));
            break;
        default:
            benchmark::DoNotOptimize(store.Interfaces());
            break;
        }
    }
    static const char* const names[] = {"day", "billing month", "last 31 days", "last 12 months", "interfaces"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Query)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A year of 10 interfaces flushed every minute of every day would take 5 million flushes;
// one a quarter of an hour gives the same rows and as many updates of each as a page split
// needs.
void BM_FileSizeYearOf10(benchmark::State& state)
{
    for (auto _ : state) {
        TScratch scratch;
        {
            TUsageStore store(scratch.File(), TUsageStore::TOpen::Create);
            TBenchClock clock;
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
