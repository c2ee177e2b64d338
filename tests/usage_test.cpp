// The usage meter, its dates and billing months, and the limit crossing.
#include "support/FakeUsageClock.h"
#include "support/TimeZone.h"
#include "usage/UsageFigures.h"
#include "usage/UsageForecast.h"
#include "usage/UsageLimit.h"
#include "usage/UsageMeter.h"
#include "usage/UsageStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono;

namespace {

TDate D(int y, unsigned m, unsigned d)
{
    return TDate{year{y}, month{m}, day{d}};
}

// A link of the test: "a" is index 1, "b" 2, ... unless the test says which.
TUsageRow Row(const std::string& identity, std::uint64_t in, std::uint64_t out, std::uint32_t bits = 64,
              std::uint32_t index = 0)
{
    const std::uint32_t known = identity.size() == 1 ? static_cast<std::uint32_t>(identity[0] - 'a' + 1) : 99;
    return {identity, "desc " + identity, index != 0 ? index : known, in, out, bits, false, 0};
}

// Pending amounts as (date text, identity) -> amount, for whole-state comparisons.
std::map<std::pair<std::string, std::string>, TUsageAmount> PendingOf(const TUsageMeter& meter)
{
    std::map<std::pair<std::string, std::string>, TUsageAmount> result;
    for (const TUsageEntry& entry : meter.Pending())
        result[{DateText(entry.Date), entry.Identity}] += entry.Amount;
    return result;
}

// Pending amounts by identity alone, and what of them was found at start.
std::map<std::string, std::pair<TUsageAmount, TUsageAmount>> ByIdentity(const TUsageMeter& meter)
{
    std::map<std::string, std::pair<TUsageAmount, TUsageAmount>> result;
    for (const TUsageEntry& entry : meter.Pending()) {
        result[entry.Identity].first += entry.Amount;
        result[entry.Identity].second += entry.Found;
    }
    return result;
}

TUsageAmount Sum(const TUsageMeter& meter)
{
    TUsageAmount total;
    for (const TUsageEntry& entry : meter.Pending())
        total += entry.Amount;
    return total;
}

// A meter counting from its first read, as keeping just turned on.
struct TFreshMeter {
    TFakeUsageClock Clock;
    TUsageMeter Meter{Clock};
    TFreshMeter() { Clock.SetUtc(2026, 1, 1, 12); }
    void Poll(std::vector<TUsageRow> rows, bool complete = true)
    {
        Meter.Poll(rows, complete);
        if (!Meter.Reconciled())
            Meter.Reconcile(std::nullopt);
    }
};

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

TEST(UsageMeter, FirstReadIsABaselineThenDeltasPerHourAndDay)
{
    TFreshMeter fresh;
    TFakeUsageClock& clock = fresh.Clock;
    clock.SetUtc(2026, 5, 1, 23, 59, 58);
    fresh.Poll({Row("a", 1000, 50)});
    EXPECT_FALSE(fresh.Meter.HasPending());

    clock.Advance(1s); // 23:59:59, still May 1
    fresh.Poll({Row("a", 1100, 60), Row("b", 0, 0)});
    clock.Advance(2s); // 00:00:01: the poll ending on May 2 gets its bytes
    fresh.Poll({Row("a", 1300, 90), Row("b", 10, 17)});

    const auto pending = PendingOf(fresh.Meter);
    EXPECT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending.at({"2026-05-01", "a"}), (TUsageAmount{100, 10}));
    EXPECT_EQ(pending.at({"2026-05-02", "a"}), (TUsageAmount{200, 30}));
    EXPECT_EQ(pending.at({"2026-05-02", "b"}), (TUsageAmount{10, 17}));
    EXPECT_EQ(fresh.Meter.Facts("b")->Description, "desc b");
    EXPECT_EQ(fresh.Meter.PendingTotal(D(2026, 5, 1), D(2026, 5, 2),
                                       [](const std::string& identity) { return identity == "a"; }),
              (TUsageAmount{300, 40}));
    EXPECT_EQ(fresh.Meter.PendingTotal(D(2026, 5, 2), D(2026, 5, 2)), (TUsageAmount{210, 47}));
    // Two hours: 23:00 of May 1 and 00:00 of May 2.
    const auto hours = fresh.Meter.PendingHours(sys_days{D(2026, 5, 1)}, sys_days{D(2026, 5, 3)});
    EXPECT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours.begin()->first, sys_days{D(2026, 5, 1)} + 23h);
    EXPECT_EQ(hours.begin()->second, (TUsageAmount{100, 10}));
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
        TFreshMeter fresh;
        fresh.Poll({Row("x", c.Before, c.Before, c.Bits)});
        fresh.Poll({Row("x", c.After, c.After, c.Bits)});
        EXPECT_EQ(Sum(fresh.Meter), (TUsageAmount{c.Moved, c.Moved}))
            << c.Bits << " bits " << c.Before << " -> " << c.After;
    }
}

// A read that fails or lacks a row (the table changed while it was read) loses nothing;
// a complete read without a link says it is gone, and a link made anew counts from zero.
TEST(UsageMeter, FailedAndPartialReadsLoseNothingAndANewLinkCountsFromZero)
{
    TFreshMeter fresh;
    fresh.Poll({Row("a", 100, 100), Row("b", 100, 100)});
    fresh.Meter.PollFailed();
    EXPECT_FALSE(fresh.Meter.HasPending());
    fresh.Poll({Row("a", 400, 150)}, false);
    fresh.Poll({Row("a", 400, 150), Row("b", 900, 100)});
    EXPECT_EQ(PendingOf(fresh.Meter).at({"2026-01-01", "a"}), (TUsageAmount{300, 50}));
    EXPECT_EQ(PendingOf(fresh.Meter).at({"2026-01-01", "b"}), (TUsageAmount{800, 0}));

    // b deleted, and a link made again under its name (a new index), with 70 bytes through
    // it already: those 70 moved after the last read, on the new link.
    fresh.Poll({Row("a", 400, 150)});
    EXPECT_EQ(fresh.Meter.IdentityOf(2), "");
    fresh.Poll({Row("a", 400, 150), Row("b", 70, 0, 64, 7)});
    EXPECT_EQ(PendingOf(fresh.Meter).at({"2026-01-01", "b"}), (TUsageAmount{870, 0}));
}

// Names follow the link, not the other way round: a rename sends what moves from then on to
// the new name, and two links that swap names each keep counting their own bytes.
TEST(UsageMeter, RenamesAndSwapsCountNoByteThatDidNotMove)
{
    TFreshMeter fresh;
    fresh.Poll({Row("p", 0, 0, 64, 1), Row("q", 73'000'000, 0, 64, 2)});
    // p deleted, q renamed to p: nothing moved.
    fresh.Poll({Row("p", 73'000'000, 0, 64, 2)});
    EXPECT_FALSE(fresh.Meter.HasPending());
    fresh.Poll({Row("p", 73'000'500, 0, 64, 2)});
    EXPECT_EQ(ByIdentity(fresh.Meter).at("p").first, (TUsageAmount{500, 0}));

    TFreshMeter swap;
    swap.Poll({Row("x", 90'800'000, 0, 64, 1), Row("y", 0, 0, 64, 2)});
    swap.Poll({Row("y", 90'800'000, 0, 64, 1), Row("x", 0, 0, 64, 2)});
    swap.Poll({Row("y", 90'800'100, 0, 64, 1), Row("x", 0, 0, 64, 2)});
    EXPECT_EQ(Sum(swap.Meter), (TUsageAmount{100, 0}));
    EXPECT_EQ(ByIdentity(swap.Meter).count("x"), 0u);
}

TEST(UsageMeter, ClockJumpsAndSuspendNeitherMakeNorDropBytes)
{
    TFreshMeter fresh;
    TFakeUsageClock& clock = fresh.Clock;
    clock.SetUtc(2026, 6, 10, 12);
    fresh.Poll({Row("a", 0, 0)});
    clock.Advance(1s);
    fresh.Poll({Row("a", 10, 1)});
    clock.SetUtc(2026, 6, 8, 12); // set back two days
    fresh.Poll({Row("a", 30, 2)});
    clock.SetUtc(2026, 6, 11, 9); // a night of suspend: resumed the next morning
    fresh.Poll({Row("a", 5030, 503)});

    const auto pending = PendingOf(fresh.Meter);
    EXPECT_EQ(pending.at({"2026-06-10", "a"}), (TUsageAmount{10, 1}));
    EXPECT_EQ(pending.at({"2026-06-08", "a"}), (TUsageAmount{20, 1}));
    EXPECT_EQ(pending.at({"2026-06-11", "a"}), (TUsageAmount{5000, 501}));
    EXPECT_EQ(Sum(fresh.Meter), (TUsageAmount{5030, 503}));
}

// What the store takes leaves the meter with the counters it reached to; what was counted
// since stays, and the counters written are the store's from then on.
TEST(UsageMeter, TakenLeavesWhatWasCountedSince)
{
    TFreshMeter fresh;
    fresh.Poll({Row("a", 0, 0), Row("b", 5, 5)});
    fresh.Poll({Row("a", 100, 10), Row("b", 5, 5)});
    const std::vector<TUsageEntry> written = fresh.Meter.Pending();
    const TUsageMeter::TReading reading = fresh.Meter.Reading();
    // The first reading of a boot goes whole: the store's counters are replaced.
    EXPECT_TRUE(reading.Whole);
    EXPECT_EQ(reading.Changed.size(), 2u);
    fresh.Poll({Row("a", 150, 10), Row("b", 5, 5)});
    fresh.Meter.Taken(written, reading);
    EXPECT_EQ(PendingOf(fresh.Meter),
              (std::map<std::pair<std::string, std::string>, TUsageAmount>{{{"2026-01-01", "a"}, {50, 0}}}));
    // Only a, whose counters moved since, is to be written again.
    const TUsageMeter::TReading next = fresh.Meter.Reading();
    EXPECT_FALSE(next.Whole);
    ASSERT_EQ(next.Changed.size(), 1u);
    EXPECT_EQ(next.Changed[0], (TKeptLink{1, "a", 150, 10, 64}));
    fresh.Meter.Taken(fresh.Meter.Pending(), next);
    EXPECT_FALSE(fresh.Meter.HasPending());
    EXPECT_TRUE(fresh.Meter.Reading().Changed.empty());
}

// Where counting starts, against the store's kept reading: what moved since in the same
// boot, from zero in a new boot or on a link made since, and nothing found where none is kept.
TEST(UsageMeter, ReconcileCountsWhatMovedSinceTheKeptReading)
{
    const TBoot boot{"boot-1", 60'000};
    const struct {
        const char* What;
        std::optional<TKeptReading> Kept;
        TUsageRow Now;
        TUsageAmount Found;
    } cases[] = {
        {"none kept: a baseline", std::nullopt, Row("a", 500, 50), {0, 0}},
        {"kept in this boot", TKeptReading{boot, {{1, "a", 300, 20, 64}}}, Row("a", 500, 50), {200, 30}},
        {"made since", TKeptReading{boot, {{2, "b", 300, 20, 64}}}, Row("a", 500, 50), {500, 50}},
        {"made again under its index", TKeptReading{boot, {{1, "a", 900, 20, 64}}}, Row("a", 500, 50), {500, 50}},
        {"renamed while closed", TKeptReading{boot, {{1, "old", 300, 20, 64}}}, Row("a", 500, 50), {200, 30}},
        {"a 32-bit counter wrapped",
         TKeptReading{boot, {{1, "a", 0xFFFFFF00u, 0, 32}}},
         Row("a", 0x10, 0, 32),
         {0x110, 0}},
        {"another boot", TKeptReading{TBoot{"boot-0", 500'000}, {{1, "a", 300, 20, 64}}}, Row("a", 500, 50), {500, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeUsageClock clock;
        clock.SetUtc(2026, 1, 1, 12);
        clock.Running = TBoot{"boot-1", 90'000};
        TUsageMeter meter(clock);
        meter.Poll(std::vector{c.Now}, true);
        meter.Reconcile(c.Kept);
        const auto counted = ByIdentity(meter);
        const auto found = counted.find(c.Now.Identity);
        EXPECT_EQ(found == counted.end() ? TUsageAmount{} : found->second.first, c.Found);
        EXPECT_EQ(found == counted.end() ? TUsageAmount{} : found->second.second, c.Found);
        // The store's counters are this boot's only after a write.
        EXPECT_EQ(meter.ReadingUnkept(), !c.Kept || c.Kept->Boot.Id != "boot-1");
    }
}

// A hardware link's amount found at start that its speed could not have carried since the
// kept reading (with 5 % to spare) is refused and said; a virtual link's never is.
TEST(UsageMeter, AnImpossibleJumpFoundAtStartIsRefused)
{
    TFakeUsageClock clock;
    clock.SetUtc(2026, 1, 1, 12);
    clock.Running = TBoot{"boot-1", 70'000}; // 10 s after the kept reading
    const TKeptReading kept{TBoot{"boot-1", 60'000}, {{1, "eth0", 0, 0, 64}, {2, "veth0", 0, 0, 64}}};
    // 100 Mbit/s carries 125,000,000 bytes in 10 s; 131,250,000 with the 5 %.
    TUsageRow eth = Row("eth0", 131'250'000, 131'250'001, 64, 1);
    eth.Hardware = true;
    eth.Speed = 100'000'000;
    TUsageRow veth = Row("veth0", 9'000'000'000, 0, 64, 2);
    veth.Speed = 10'000'000'000;
    {
        TUsageMeter meter(clock);
        meter.Poll(std::vector{eth, veth}, true);
        meter.Reconcile(kept);
        EXPECT_EQ(ByIdentity(meter).count("eth0"), 0u);
        EXPECT_EQ(ByIdentity(meter).at("veth0").first.In, 9'000'000'000u);
        const auto refused = meter.TakeRefused();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused[0].find("eth0"), std::string::npos);
        // Counting goes on from the new counters, and a poll's own delta is never refused.
        eth.InOctets += 10'000'000'000;
        meter.Poll(std::vector{eth, veth}, true);
        EXPECT_EQ(ByIdentity(meter).at("eth0").first.In, 10'000'000'000u);
    }
    eth.InOctets = eth.OutOctets = 131'250'000; // just what the link can carry
    TUsageMeter meter(clock);
    meter.Poll(std::vector{eth}, true);
    meter.Reconcile(kept);
    EXPECT_EQ(ByIdentity(meter).at("eth0").second, (TUsageAmount{131'250'000, 131'250'000}));
    EXPECT_TRUE(meter.TakeRefused().empty());
}

// The copy that shows another's store counts from where it stands, and when it writes at
// last, from the store's counters: the writer's last write, after this copy's last poll,
// is counted once.
TEST(UsageMeter, ACopyThatTakesOverCountsFromTheStoresCounters)
{
    TFakeUsageClock clock;
    clock.SetUtc(2026, 1, 1, 12);
    TUsageMeter reader(clock);
    reader.Poll(std::vector{Row("a", 1'000, 0)}, true);
    reader.Rebase();
    reader.Poll(std::vector{Row("a", 5'000, 0)}, true);
    reader.Rebase();
    EXPECT_FALSE(reader.HasPending());
    // The writer read 6,000 after this copy's poll, wrote, and ended; this copy writes from
    // its next reading on.
    reader.Poll(std::vector{Row("a", 6'500, 0)}, true);
    reader.Reconcile(TKeptReading{*clock.Running, {{1, "a", 6'000, 0, 64}}});
    reader.Poll(std::vector{Row("a", 7'000, 0)}, true);
    EXPECT_EQ(Sum(reader), (TUsageAmount{1'000, 0}));
    // Had the writer read less than this copy's reading, the difference is found.
    TUsageMeter late(clock);
    late.Poll(std::vector{Row("a", 5'000, 0)}, true);
    late.Reconcile(TKeptReading{*clock.Running, {{1, "a", 4'200, 0, 64}}});
    EXPECT_EQ(Sum(late), (TUsageAmount{800, 0}));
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
        meter.Poll(std::vector{Row("eth0", counter, counter)}, true);
        meter.Reconcile(std::nullopt);
        while (clock.Time < sys_days{year_month_day{year{2026}, std::chrono::month{static_cast<unsigned>(month)},
                                                    day{static_cast<unsigned>(lastDay)}}}) {
            clock.Advance(1h);
            counter += 3600;
            meter.Poll(std::vector{Row("eth0", counter, counter)}, true);
        }
        std::map<std::string, std::uint64_t> days;
        for (const TUsageEntry& entry : meter.Pending()) {
            days[DateText(entry.Date)] += entry.Amount.In;
            m_hours[DateText(entry.Date)] += 1;
        }
        return days;
    }

    // How many clock hours each local day had.
    std::map<std::string, int> m_hours;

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
    // The hours follow the local clock: 23 on the spring day, 25 on the autumn one.
    EXPECT_EQ(m_hours.at("2026-03-29"), 23);
    EXPECT_EQ(m_hours.at("2026-03-30"), 24);
    EXPECT_EQ(m_hours.at("2026-10-25"), 25);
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
        EXPECT_EQ(LimitStatus(c.Used, c.Limit, c.Told).Due, c.Expected)
            << c.Used << "/" << c.Limit << " told " << c.Told;
}

// The share shown is exact to the whole percent, past 100 too, and never says a level the
// warnings have not reached.
TEST(UsageLimit, PercentagesAreExactAndAgreeWithTheWarnings)
{
    const struct {
        std::uint64_t Used, Limit, Percent;
    } cases[] = {
        {566'900'000, 500'000'000, 113},
        {5'900'000, 3'000'000, 197},
        {117'910'000, 1'000'000, 11'791},
        {999'999, 1'000'000, 99}, // rounds to 100, but the limit is not reached
        {796'000, 1'000'000, 79}, // rounds to 80, but 80 % is not reached
        {795'000, 1'000'000, 79},
        {805'000, 1'000'000, 81},
        {1'005'000, 1'000'000, 101}, // half up
        {0, 1'000'000, 0},
        {~0ull, 1, ~0ull}, // no overflow
        {~0ull - 1, ~0ull, 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LimitStatus(c.Used, c.Limit).Percent, c.Percent) << c.Used << " of " << c.Limit;
}

// The units providers sell: an entry is bytes of 10^6, 10^9, 10^12, and bytes read back as
// the largest unit they are a whole number of.
TEST(UsageLimit, ProvidersUnitsBothWays)
{
    EXPECT_EQ(LimitBytes({500, TLimitUnit::MB}), 500'000'000u);
    EXPECT_EQ(LimitBytes({50, TLimitUnit::GB}), 50'000'000'000u);
    EXPECT_EQ(LimitBytes({2, TLimitUnit::TB}), 2'000'000'000'000u);
    EXPECT_EQ(LimitEntryOf(50'000'000'000), (TLimitEntry{50, TLimitUnit::GB}));
    EXPECT_EQ(LimitEntryOf(1'500'000'000), (TLimitEntry{1'500, TLimitUnit::MB}));
    EXPECT_EQ(LimitEntryOf(3'000'000'000'000), (TLimitEntry{3, TLimitUnit::TB}));
    EXPECT_EQ(LimitEntryOf(1'000'001), (TLimitEntry{2, TLimitUnit::MB})); // rounded up
    EXPECT_EQ(UseOfLimitText(566'900'000, 500'000'000), "566.90 MB of 500 MB");
    EXPECT_EQ(UseOfLimitText(52'400'000'000, 1'000'000'000'000), "0.05 TB of 1 TB");
}

// Where the month is heading, linear in time from the month's start: constructed months of
// thirty days, flat, busy at the start, and past the limit already.
TEST(UsageForecast, TheMonthsPaceCarriedToItsEnd)
{
    constexpr std::uint64_t GB = 1'000'000'000;
    const TBillingMonth november{D(2026, 11, 1), D(2026, 11, 30)};
    const struct {
        const char* What;
        int Day, Hour;
        std::uint64_t Used;
        std::optional<std::uint64_t> Limit;
        std::optional<std::uint64_t> AtMonthEnd;
        std::optional<TDate> LimitDay;
        std::optional<std::uint64_t> LeftPerDay, Over;
    } cases[] = {
        {"flat: a third of the month, 10 GB", 11, 0, 10 * GB, 50 * GB, 30 * GB, std::nullopt, 2 * GB, std::nullopt},
        {"busy start: 25 GB in two and a half days", 3, 12, 25 * GB, 50 * GB, 300 * GB, D(2026, 11, 6), 25 * GB / 28,
         std::nullopt},
        {"past the limit", 20, 0, 60 * GB, 50 * GB, 60 * GB * 30 / 19, std::nullopt, std::nullopt, 10 * GB},
        {"no limit", 16, 0, 15 * GB, std::nullopt, 30 * GB, std::nullopt, std::nullopt, std::nullopt},
        {"the month's first instant", 1, 0, 0, 50 * GB, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"nothing used yet", 5, 0, 0, 50 * GB, 0, std::nullopt, 50 * GB / 26, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeUsageClock clock;
        clock.SetUtc(2026, 11, static_cast<unsigned>(c.Day), c.Hour);
        const TUsageForecast forecast = Forecast(c.Used, c.Limit, november, clock);
        EXPECT_EQ(forecast.AtMonthEnd, c.AtMonthEnd);
        EXPECT_EQ(forecast.LimitDay.has_value(), c.LimitDay.has_value());
        if (forecast.LimitDay && c.LimitDay) {
            EXPECT_EQ(DateText(*forecast.LimitDay), DateText(*c.LimitDay));
        }
        EXPECT_EQ(forecast.LeftPerDay, c.LeftPerDay);
        EXPECT_EQ(forecast.Over, c.Over);
    }
}

// The hours the page shows for a day are its local clock hours: 23 on the spring day, 25 on
// the autumn one, each starting on the hour of the local clock.
TEST_F(UsageMeterBerlin, TheHoursOfADayFollowTheLocalClock)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("usage-hours-" + std::to_string(system_clock::now().time_since_epoch().count()) + ".sqlite");
    {
        TUsageStore store(file, TUsageStore::TOpen::Create);
        ASSERT_TRUE(store.IsWritable());
        const struct {
            unsigned Month, Day;
            std::size_t Today, Yesterday;
        } cases[] = {{3, 29, 23, 24}, {3, 30, 24, 23}, {10, 25, 25, 24}, {10, 26, 24, 25}, {7, 1, 24, 24}};
        for (const auto& c : cases) {
            TFakeUsageClock clock;
            clock.UseLocalTime = true;
            clock.SetUtc(2026, c.Month, c.Day, 10);
            const auto figures = ReadStoredFigures(store, clock, nullptr);
            ASSERT_TRUE(figures);
            EXPECT_EQ(figures->HoursToday.size(), c.Today) << c.Month << "-" << c.Day;
            EXPECT_EQ(figures->HoursYesterday.size(), c.Yesterday) << c.Month << "-" << c.Day;
            // Midnight, local: 22:00 or 23:00 UTC the day before.
            const auto midnight = figures->HoursToday.front().Hour;
            EXPECT_EQ(clock.LocalDate(midnight), D(2026, c.Month, c.Day));
            EXPECT_NE(clock.LocalDate(midnight - 1s), D(2026, c.Month, c.Day));
        }
    }
    std::filesystem::remove(file);
}
