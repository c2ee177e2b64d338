// Seeds a usage store with days of counts for screenshots and manual looks:
//   usage_seed FILE DAYS IDENTITY...
// Each identity gets DAYS days up to today, IN and OUT of a steady weekly pattern, through
// the meter and the store as the program fills them, and is picked for the limit (a veth in
// a test namespace stands in for a metered link); the month starts on day 1 and the limit is
// 60 GB (of 10^9 bytes).
#include "support/FakeUsageClock.h"
#include "usage/UsageStore.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: usage_seed FILE DAYS IDENTITY...\n");
        return 2;
    }
    const int days = std::atoi(argv[2]);
    TUsageStore store(argv[1], TUsageStore::TOpen::Create);
    if (!store.IsWritable()) {
        std::fprintf(stderr, "usage_seed: %s\n", store.StatusMessage().c_str());
        return 1;
    }
    using namespace std::chrono;
    TFakeUsageClock clock;
    clock.UseLocalTime = true;
    const sys_days today = floor<std::chrono::days>(system_clock::now());
    TUsageMeter meter(clock);
    std::vector<TUsageRow> rows;
    for (int i = 3; i < argc; ++i)
        rows.push_back({argv[i], argv[i], static_cast<std::uint32_t>(i), 0, 0, 64, true, 0});
    std::mt19937_64 random(7);
    clock.Time = today - std::chrono::days{days} + hours{12};
    meter.Poll(rows, true);
    meter.Reconcile(std::nullopt);
    for (int day = days - 1; day >= 0; --day) {
        clock.Time = today - std::chrono::days{day} + hours{12};
        const unsigned weekday = std::chrono::weekday(today - std::chrono::days{day}).c_encoding();
        const double busy = weekday == 0 || weekday == 6 ? 1.8 : 1.0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double share = r == 0 ? 1.0 : 0.15;
            const auto in =
                static_cast<std::uint64_t>(busy * share * static_cast<double>(600'000'000 + random() % 1'400'000'000));
            rows[r].InOctets += in;
            rows[r].OutOctets += in / 6 + random() % 80'000'000;
        }
        meter.Poll(rows, true);
        if (!store.Flush(meter)) {
            std::fprintf(stderr, "usage_seed: %s\n", store.LastError().c_str());
            return 1;
        }
    }
    for (int i = 3; i < argc; ++i)
        if (!store.SetCounted(argv[i], true)) {
            std::fprintf(stderr, "usage_seed: %s\n", store.LastError().c_str());
            return 1;
        }
    if (!store.SetMonthlyLimit(std::uint64_t{60'000'000'000})) {
        std::fprintf(stderr, "usage_seed: %s\n", store.LastError().c_str());
        return 1;
    }
    return 0;
}
