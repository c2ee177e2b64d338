// The usage meter, its dates and billing months, and the limit crossing.
#include "support/FakeUsageClock.h"
#include "support/TimeZone.h"
#include "usage/UsageMeter.h"
#include "usage/UsageStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace std::chrono;

namespace {

TDate D(int y, unsigned m, unsigned d)
{
    return TDate{year{y}, month{m}, day{d}};
}

TUsageRow Row(const std::string& identity, std::uint64_t in, std::uint64_t out, std::uint32_t bits = 64)
{
    return {identity, "desc " + identity, in, out, bits};
}

// Pending amounts as (date text, identity) -> amount, for whole-state comparisons.
std::map<std::pair<std::string, std::string>, TUsageAmount> PendingOf(const TUsageMeter& meter)
{
    std::map<std::pair<std::string, std::string>, TUsageAmount> result;
    for (const TUsageEntry& entry : meter.Pending())
        result[{DateText(entry.Date), entry.Identity}] = entry.Amount;
    return result;
}

TUsageAmount Sum(const TUsageMeter& meter)
{
    TUsageAmount total;
    for (const TUsageEntry& entry : meter.Pending())
        total += entry.Amount;
    return total;
}

} // namespace

TEST(UsageDate, TextRoundTripAndRejects)
{
    EXPECT_EQ(DateText(D(2026, 3, 9)), "2026-03-09");
    EXPECT_EQ(DateFromText("2024-02-29"), D(2024, 2, 29));
    for (const char* bad : {"2023-02-29", "2026-13-01", "2026-3-09", "2026-03-09 ", "20260309xx", "2026/03/09", ""})
        EXPECT_FALSE(DateFromText(bad).has_value()) << bad;
}

TEST(UsageDate, BillingMonths)
{
    struct {
        TDate Day;
        std::uint32_t Start;
        TDate First;
        TDate Last;
    } const cases[] = {
        {D(2026, 3, 14), 15, D(2026, 2, 15), D(2026, 3, 14)},   {D(2026, 3, 15), 15, D(2026, 3, 15), D(2026, 4, 14)},
        {D(2026, 3, 14), 1, D(2026, 3, 1), D(2026, 3, 31)},     {D(2026, 1, 5), 10, D(2025, 12, 10), D(2026, 1, 9)},
        {D(2024, 2, 27), 28, D(2024, 1, 28), D(2024, 2, 27)},   {D(2024, 2, 29), 28, D(2024, 2, 28), D(2024, 3, 27)},
        {D(2026, 12, 31), 28, D(2026, 12, 28), D(2027, 1, 27)},
    };
    for (const auto& c : cases) {
        const TBillingMonth month = BillingMonthOf(c.Day, c.Start);
        EXPECT_EQ(DateText(month.First), DateText(c.First)) << DateText(c.Day) << " start " << c.Start;
        EXPECT_EQ(DateText(month.Last), DateText(c.Last)) << DateText(c.Day) << " start " << c.Start;
    }
    const TBillingMonth march = BillingMonthOf(D(2026, 3, 20), 15);
    EXPECT_EQ(BillingMonthBefore(march, 15, 3), (TBillingMonth{D(2025, 12, 15), D(2026, 1, 14)}));
    EXPECT_EQ(BillingMonthBefore(march, 15, -10), (TBillingMonth{D(2027, 1, 15), D(2027, 2, 14)}));
}

TEST(UsageMeter, FirstSightIsABaselineThenDeltasPerDay)
{
    TFakeUsageClock clock;
    TUsageMeter meter(clock);
    clock.SetUtc(2026, 5, 1, 23, 59, 58);
    meter.Poll(std::vector{Row("a", 1000, 50)});
    EXPECT_FALSE(meter.HasPending());

    clock.Advance(1s); // 23:59:59, still May 1
    meter.Poll(std::vector{Row("a", 1100, 60), Row("b", 7, 7)});
    clock.Advance(2s); // 00:00:01: the poll ending on May 2 gets its bytes
    meter.Poll(std::vector{Row("a", 1300, 90), Row("b", 10, 17)});

    const auto pending = PendingOf(meter);
    EXPECT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending.at({"2026-05-01", "a"}), (TUsageAmount{100, 10}));
    EXPECT_EQ(pending.at({"2026-05-02", "a"}), (TUsageAmount{200, 30}));
    EXPECT_EQ(pending.at({"2026-05-02", "b"}), (TUsageAmount{3, 10}));
    EXPECT_EQ(meter.Description("b"), "desc b");
    const std::string a = "a";
    EXPECT_EQ(meter.PendingTotal(D(2026, 5, 1), D(2026, 5, 2), &a), (TUsageAmount{300, 40}));
    EXPECT_EQ(meter.PendingTotal(D(2026, 5, 2), D(2026, 5, 2)), (TUsageAmount{203, 40}));
}

TEST(UsageMeter, CounterRestartAndWrapFollowTheCounterWidth)
{
    struct {
        std::uint32_t Bits;
        std::uint64_t Before;
        std::uint64_t After;
        std::uint64_t Moved;
    } const cases[] = {
        {32, 0xFFFFFF00u, 0x10u, 0x110u}, // a 32-bit counter wraps
        {64, 5'000'000'000u, 300u, 300u}, // a 64-bit one restarted from 0
        {32, 5'000'000'000u, 300u, 300u}, // a reading no 32-bit counter holds: restart
        {64, 100u, 100u, 0u},
    };
    for (const auto& c : cases) {
        TFakeUsageClock clock;
        clock.SetUtc(2026, 1, 1, 12);
        TUsageMeter meter(clock);
        meter.Poll(std::vector{Row("x", c.Before, c.Before, c.Bits)});
        meter.Poll(std::vector{Row("x", c.After, c.After, c.Bits)});
        EXPECT_EQ(Sum(meter), (TUsageAmount{c.Moved, c.Moved})) << c.Bits << " bits " << c.Before << " -> " << c.After;
    }
}

TEST(UsageMeter, FailedReadAndMissingRowLoseNothing)
{
    TFakeUsageClock clock;
    clock.SetUtc(2026, 1, 1, 12);
    TUsageMeter meter(clock);
    meter.Poll(std::vector{Row("a", 100, 100), Row("b", 100, 100)});
    meter.PollFailed();
    meter.PollFailed();
    EXPECT_FALSE(meter.HasPending());
    // b left the table for a while; when it is back, its gap counts.
    meter.Poll(std::vector{Row("a", 400, 150)});
    meter.Poll(std::vector{Row("a", 400, 150), Row("b", 900, 100)});
    EXPECT_EQ(PendingOf(meter).at({"2026-01-01", "a"}), (TUsageAmount{300, 50}));
    EXPECT_EQ(PendingOf(meter).at({"2026-01-01", "b"}), (TUsageAmount{800, 0}));
}

TEST(UsageMeter, ClockJumpsAndSuspendNeitherMakeNorDropBytes)
{
    TFakeUsageClock clock;
    clock.SetUtc(2026, 6, 10, 12);
    TUsageMeter meter(clock);
    meter.Poll(std::vector{Row("a", 0, 0)});
    clock.Advance(1s);
    meter.Poll(std::vector{Row("a", 10, 1)});
    clock.SetUtc(2026, 6, 8, 12); // set back two days
    meter.Poll(std::vector{Row("a", 30, 2)});
    clock.SetUtc(2026, 6, 11, 9); // a night of suspend: resumed the next morning
    meter.Poll(std::vector{Row("a", 5030, 503)});

    const auto pending = PendingOf(meter);
    EXPECT_EQ(pending.at({"2026-06-10", "a"}), (TUsageAmount{10, 1}));
    EXPECT_EQ(pending.at({"2026-06-08", "a"}), (TUsageAmount{20, 1}));
    EXPECT_EQ(pending.at({"2026-06-11", "a"}), (TUsageAmount{5000, 501}));
    EXPECT_EQ(Sum(meter), (TUsageAmount{5030, 503}));
}

TEST(UsageMeter, TakenLeavesWhatWasCountedSince)
{
    TFakeUsageClock clock;
    clock.SetUtc(2026, 2, 1, 10);
    TUsageMeter meter(clock);
    meter.Poll(std::vector{Row("a", 0, 0)});
    meter.Poll(std::vector{Row("a", 100, 10)});
    const std::vector<TUsageEntry> flushed = meter.Pending();
    meter.Poll(std::vector{Row("a", 150, 10)});
    meter.Taken(flushed);
    EXPECT_EQ(PendingOf(meter),
              (std::map<std::pair<std::string, std::string>, TUsageAmount>{{{"2026-02-01", "a"}, {50, 0}}}));
    meter.Taken(meter.Pending());
    EXPECT_FALSE(meter.HasPending());
}

// The C library's own local time, as the real clock reads it, across Berlin's 23- and
// 25-hour days of 2026 (CET to CEST on March 29, back on October 25).
class UsageMeterBerlin : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        m_oldTz = old != nullptr ? old : "";
        SetTz("Europe/Berlin");
        // 2026-03-28 23:30 UTC is 00:30 on March 29 in Berlin; 2026-07-01 22:30 UTC is
        // 00:30 on July 2. A C library that does not know the zone shows otherwise.
        const TSystemUsageClock real;
        const auto at = [](int m, int d, int h, int min) {
            return sys_days{
                       year_month_day{year{2026}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}} +
                   hours{h} + minutes{min};
        };
        const auto inBerlin = [&] {
            return real.LocalDate(at(3, 28, 23, 30)) == D(2026, 3, 29) &&
                   real.LocalDate(at(7, 1, 22, 30)) == D(2026, 7, 2);
        };
        if (!inBerlin()) {
            // Windows' C library reads no zone names from TZ, only the system's zone; under
            // Wine that is the zone of the TZ the test was started with.
            SetTz("");
            if (!inBerlin())
                GTEST_SKIP() << "this C library applies neither TZ=Europe/Berlin nor a system zone of Berlin";
        }
    }
    void TearDown() override { SetTz(m_oldTz); }

    static void SetTz(const std::string& zone) { SetTimeZone(zone); }

    // Polls hourly at half past each UTC hour, 1 byte a second each way, and returns the
    // day's IN bytes per local date.
    std::map<std::string, std::uint64_t> HourlyPolls(int month, int firstDay, int lastDay)
    {
        TFakeUsageClock clock;
        clock.UseLocalTime = true;
        clock.SetUtc(2026, static_cast<unsigned>(month), static_cast<unsigned>(firstDay), 0, 30);
        TUsageMeter meter(clock);
        std::uint64_t counter = 0;
        meter.Poll(std::vector{Row("eth0", counter, counter)});
        while (clock.Time < sys_days{year_month_day{year{2026}, std::chrono::month{static_cast<unsigned>(month)},
                                                    day{static_cast<unsigned>(lastDay)}}}) {
            clock.Advance(1h);
            counter += 3600;
            meter.Poll(std::vector{Row("eth0", counter, counter)});
        }
        std::map<std::string, std::uint64_t> days;
        for (const TUsageEntry& entry : meter.Pending())
            days[DateText(entry.Date)] += entry.Amount.In;
        return days;
    }

private:
    std::string m_oldTz;
};

TEST_F(UsageMeterBerlin, DaysOf23And25HoursCountWhatTheyMoved)
{
    const auto spring = HourlyPolls(3, 27, 31);
    EXPECT_EQ(spring.at("2026-03-28"), 24u * 3600u);
    EXPECT_EQ(spring.at("2026-03-29"), 23u * 3600u);
    EXPECT_EQ(spring.at("2026-03-30"), 24u * 3600u);
    const auto autumn = HourlyPolls(10, 23, 27);
    EXPECT_EQ(autumn.at("2026-10-24"), 24u * 3600u);
    EXPECT_EQ(autumn.at("2026-10-25"), 25u * 3600u);
    EXPECT_EQ(autumn.at("2026-10-26"), 24u * 3600u);
}

TEST(UsageLimit, CrossingsAreToldOnce)
{
    struct {
        std::uint64_t Used;
        std::uint64_t Limit;
        std::uint32_t Told;
        TLimitWarning Expected;
    } const cases[] = {
        {79, 100, 0, TLimitWarning::None},
        {80, 100, 0, TLimitWarning::Percent80},
        {99, 100, 80, TLimitWarning::None},
        {100, 100, 80, TLimitWarning::Percent100},
        {150, 100, 0, TLimitWarning::Percent100}, // past both at once: only 100
        {150, 100, 100, TLimitWarning::None},
        {4, 5, 0, TLimitWarning::Percent80},
        {3, 4, 0, TLimitWarning::None},                     // 80 % of 4 is 3.2: rounds up
        {~0ull / 5 * 4 - 1, ~0ull, 0, TLimitWarning::None}, // no overflow at the largest limit
        {~0ull / 5 * 4, ~0ull, 0, TLimitWarning::Percent80},
        {10, 0, 0, TLimitWarning::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LimitCrossing(c.Used, c.Limit, c.Told), c.Expected) << c.Used << "/" << c.Limit << " told " << c.Told;
}
