/*
 * Checks one interface's traffic record from its making to its texts, plus the owner that lists
 * records and the counter-delta rule beneath its counting. A record copies its row's baselines,
 * speed, counter width, MAC and trimmed description, and looks up its address in a given table or
 * in the platform object's address table. Each Update turns the readings into per-poll amounts
 * with CounterDelta and folds them into totals, peaks, averages, tick counts and a bounded
 * history. Freeze, Unfreeze, MarkDisconnected and ClearCounters change what later updates count,
 * so many tests run several calls in a fixed order and check the state each order leaves.
 */
#include "traffic/CounterDelta.h"
#include "traffic/TrafficRecords.h"
#include "traffic/TrafficUnit.h"

#include "ifstats/IPHLPAPI.h"
#include "support/FakePlatform.h"
#include "support/FakeRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Held as 64-bit values so that U32Max + 1 below is 2^32 rather than wrapping to zero in 32 bits.
constexpr std::uint64_t U32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t U64Max = std::numeric_limits<std::uint64_t>::max();

using fakerows::Addr;

// On the heap, so the sanitizer sees any read past bDescr. Baselines in = 1000, out = 2000.
std::unique_ptr<MIB_IFROW> IfRow(std::uint32_t index, const std::string& descr = "eth0")
{
    // The fixed 1,000,000,000 speed is what the construction test expects to see copied into
    // Speed.
    auto row = std::make_unique<MIB_IFROW>(fakerows::Row(index, 1'000, 2'000, 1'000'000'000, descr));
    // Six MAC bytes and two zeros; the record shows only as many bytes as the row's length, which
    // is why the construction test sees six groups.
    row->bPhysAddr = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0, 0};
    return row;
}

// Each test gets a fresh fixture from gtest, so the tables a test scripts never reach the next
// one.
class TrafficTest : public ::testing::Test {
protected:
    // Only interface 2 has an address here, so records made with Make() read " 10.  0.  0.  1" and
    // any other index reads "Not found!".
    void SetUp() override { platform.addresses.rows = {Addr(2, 10, 0, 0, 1)}; }

    // Holds the scripted interface and address tables; a test changes its fields to choose what
    // the next read returns or how it fails.
    fake::Platform platform;

    // Baselines in = 1000, out = 2000, as IfRow gives them.
    static TTraffic Make(std::uint32_t index = 2) { return TTraffic(*IfRow(index), {}); }
};

// ---- Construction ----

TEST_F(TrafficTest, NewRecordCopiesTheRowAndStartsWithZeroStatistics)
{
    // No fixed start time can be expected, so StartedAt is bracketed by two clock reads taken
    // around the construction.
    const auto before = std::chrono::system_clock::now();
    TTraffic t = Make();
    const auto after = std::chrono::system_clock::now();

    // A new record counts from the start, but SeenInPoll stays false until a poll sets it.
    EXPECT_TRUE(t.Running);
    EXPECT_TRUE(t.Connected);
    EXPECT_FALSE(t.SeenInPoll);
    EXPECT_EQ(t.InterfaceIndex, 2u);
    EXPECT_EQ(t.IpAddress, " 10.  0.  0.  1");
    EXPECT_EQ(t.MacAddress, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(t.Description, "eth0");
    EXPECT_EQ(t.PrevInOctets, 1'000u);
    EXPECT_EQ(t.PrevOutOctets, 2'000u);
    EXPECT_EQ(t.Speed, 1'000'000'000u);
    EXPECT_GE(t.StartedAt, before);
    EXPECT_LE(t.StartedAt, after);
    EXPECT_FALSE(t.OnFreeze);
    EXPECT_FALSE(t.OnUnfreeze);

    // Nothing has been counted yet, so every rate, total, peak and average starts at zero.
    for (std::uint64_t v : {t.InPerSec, t.OutPerSec, t.TotalIn, t.TotalOut, t.PeakInPerSec, t.PeakOutPerSec,
                            t.AvgInPerSec, t.AvgOutPerSec})
        EXPECT_EQ(v, 0u);
    EXPECT_EQ(t.ActiveTicks, 0u);
    EXPECT_EQ(t.InTrafficTicks, 0u);
    EXPECT_EQ(t.OutTrafficTicks, 0u);
    EXPECT_EQ(t.GetStatusText(), "Connected, Running");
    EXPECT_EQ(t.GetShortStatusText(), "Running");
    EXPECT_EQ(t.GetActiveForText(), "00:00:00");
}

TEST_F(TrafficTest, SpeedAndBaselinesBeyond32BitsAreKeptExactly)
{
    // These values all need more than 32 bits; any narrowing on the way into the record would
    // change them.
    auto row = IfRow(2);
    row->dwSpeed = 10'000'000'000;
    row->dwInOctets = 5'000'000'000;
    row->dwOutOctets = U64Max;
    TTraffic t(*row, {});
    EXPECT_EQ(t.Speed, 10'000'000'000u);
    EXPECT_EQ(t.PrevInOctets, 5'000'000'000u);
    EXPECT_EQ(t.PrevOutOctets, U64Max);
}

TEST_F(TrafficTest, OnCreatedSeesTheCompleteRecordOnce)
{
    int calls = 0;
    TTraffic* seen = nullptr;
    std::string ip, descr;
    std::uint64_t prevIn = 0, prevOut = 0, speed = 0;
    bool running = false, connected = false;
    // The callback runs inside the constructor, so r is the address of t itself; the fields are
    // copied out at once to show what was already set when it ran.
    TTraffic t(*IfRow(2, "  eth0 "), [&](TTraffic* r) {
        ++calls;
        seen = r;
        ip = r->IpAddress;
        descr = r->Description;
        prevIn = r->PrevInOctets;
        prevOut = r->PrevOutOctets;
        speed = r->Speed;
        running = r->Running;
        connected = r->Connected;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, &t);
    EXPECT_EQ(ip, " 10.  0.  0.  1");
    // The padded "  eth0 " arrives trimmed, so trimming happens before the callback.
    EXPECT_EQ(descr, "eth0");
    EXPECT_EQ(prevIn, 1'000u);
    EXPECT_EQ(prevOut, 2'000u);
    EXPECT_EQ(speed, 1'000'000'000u);
    EXPECT_TRUE(running);
    EXPECT_TRUE(connected);
}

TEST_F(TrafficTest, MacAddressFollowsTheRowLength)
{
    auto row = IfRow(2);
    // With a length of zero the text still has six groups, all zero, rather than being empty.
    row->dwPhysAddrLen = 0;
    EXPECT_EQ(TTraffic(*row, {}).MacAddress, "00-00-00-00-00-00");
    // A length of eight shows all eight bytes.
    row->dwPhysAddrLen = 8;
    row->bPhysAddr = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(TTraffic(*row, {}).MacAddress, "01-02-03-04-05-06-07-08");
}

// ---- Description ----

struct DescrCase {
    const char* name;
    std::string bytes; // copied to bDescr
    // The record takes descrLen - 1 bytes from bDescr, dropping the last one, before it trims.
    std::uint32_t descrLen;
    std::string expected;
};

class DescriptionTest : public TrafficTest, public ::testing::WithParamInterface<DescrCase> {};

TEST_P(DescriptionTest, TakesDescrLenMinusOneBytesTrimmedOfControlsAndSpaces)
{
    const DescrCase& c = GetParam();
    auto row = IfRow(2);
    // Zeroed first so every byte past the copied text is a NUL.
    std::memset(row->bDescr, 0, sizeof row->bDescr);
    // The s-suffixed literals keep their embedded NULs, so size() covers them.
    std::memcpy(row->bDescr, c.bytes.data(), c.bytes.size());
    row->dwDescrLen = c.descrLen;
    EXPECT_EQ(TTraffic(*row, {}).Description, c.expected);
}

using namespace std::string_literals;

// Traced: "  Intel(R) Ethernet\0" with length 20 keeps 19 bytes, and the two leading spaces go;
// "eth0\0\0" with length 6 keeps "eth0\0", and the NUL goes as a control byte. Only the ends are
// cut, so interior tabs and NULs stay, and neither '!' nor bytes of 0x80 and above count as blank.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DescriptionTest,
    ::testing::Values(DescrCase{"LeadingSpacesAndNul", "  Intel(R) Ethernet\0"s, 20, "Intel(R) Ethernet"},
                      DescrCase{"NulsInsideTheLength", "eth0\0\0"s, 6, "eth0"}, DescrCase{"LengthZero", "eth0", 0, ""},
                      DescrCase{"LengthOne", "eth0", 1, ""}, DescrCase{"OnlyBlanks", " \t\r\n "s, 6, ""},
                      DescrCase{"ControlBytesBothEnds", "\x01\x1f eth0 \x20\x1f\x0a"s, 12, "eth0"},
                      DescrCase{"LengthCutsTheText", "eth0 extra", 5, "eth0"},
                      DescrCase{"InteriorBytesKept", "a \t\0b"s, 6, "a \t\0b"s},
                      DescrCase{"ExclamationIsNotBlank", "!eth0!", 7, "!eth0!"},
                      DescrCase{"HighBytesAreNotBlank", "\xc3\xa9th\xc2\xa0"s, 7, "\xc3\xa9th\xc2\xa0"s}),
    [](const ::testing::TestParamInfo<DescrCase>& info) { return std::string(info.param.name); });

// The array is filled with 'x' so that no NUL or blank shortens the result, and the length seen is
// exactly what was read.
TEST_F(TrafficTest, DescriptionNeverReadsPastTheArray)
{
    struct Case {
        std::uint32_t descrLen;
        std::size_t expectedLength;
    };
    // Up to 256 the result is descrLen - 1 bytes; from 257 it stays at 256, the whole array, and
    // 0xFFFFFFFF neither overflows nor reads beyond it.
    for (const Case c : {Case{256, 255}, Case{257, 256}, Case{300, 256}, Case{0xFFFFFFFF, 256}}) {
        SCOPED_TRACE(c.descrLen);
        auto row = IfRow(2);
        std::memset(row->bDescr, 'x', sizeof row->bDescr);
        row->dwDescrLen = c.descrLen;
        EXPECT_EQ(TTraffic(*row, {}).Description, std::string(c.expectedLength, 'x'));
    }
}

// ---- IP address ----

TEST_F(TrafficTest, IpAddressIsTheFirstTableRowOfTheInterface)
{
    struct Case {
        const char* name;
        TMibIPAddrArray rows;
        std::uint32_t index;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty table", {}, 2, "Not found!"},
        {"other interfaces only", {Addr(1, 127, 0, 0, 1), Addr(3, 10, 0, 0, 9)}, 2, "Not found!"},
        {"single match", {Addr(1, 127, 0, 0, 1), Addr(2, 192, 168, 1, 20)}, 2, "192.168.  1. 20"},
        {"two addresses", {Addr(3, 10, 0, 0, 5), Addr(2, 10, 0, 0, 7), Addr(2, 172, 16, 0, 1)}, 2, " 10.  0.  0.  7"},
        {"index zero", {Addr(1, 127, 0, 0, 1), Addr(0, 10, 1, 2, 3)}, 0, " 10.  1.  2.  3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the table SetUp gave, before Make() reads it.
        platform.addresses.rows = c.rows;
        EXPECT_EQ(Make(c.index).IpAddress, c.expected);
    }
}

TEST_F(TrafficTest, UnreadableAddressTableGivesNotFound)
{
    // The failing size call makes the table unreadable, and the record falls back to "Not found!"
    // rather than failing its construction.
    platform.addresses.sizeAnswer = ERROR_GEN_FAILURE;
    EXPECT_EQ(Make().IpAddress, "Not found!");
}

TEST_F(TrafficTest, GivenAddressTableIsUsedWithoutReadingTheTableAgain)
{
    // With the platform's table unreadable, a found address can only come from the table passed
    // in.
    platform.addresses.sizeAnswer = ERROR_GEN_FAILURE;
    const TMibIPAddrArray table = {Addr(1, 127, 0, 0, 1), Addr(2, 192, 168, 7, 1)};
    int calls = 0;
    std::string ipInCallback;
    TTraffic found(*IfRow(2), table, [&](TTraffic* r) {
        ++calls;
        ipInCallback = r->IpAddress;
    });
    EXPECT_EQ(found.IpAddress, "192.168.  7.  1");
    // The address is already set when the creation callback runs.
    EXPECT_EQ(ipInCallback, found.IpAddress);
    EXPECT_EQ(calls, 1);
    // Index 5 is absent from the given table and gets "Not found!".
    EXPECT_EQ(TTraffic(*IfRow(5), table, {}).IpAddress, "Not found!");
}

// ---- Counter deltas ----

struct DeltaCase {
    std::uint32_t bits;
    std::uint64_t previous;
    std::uint64_t current;
    std::uint64_t expected;
};

class CounterDeltaTest : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(CounterDeltaTest, GivesTheBytesMoved)
{
    const DeltaCase& c = GetParam();
    // The record's own width is passed as bits, and it matters only when the current reading is
    // below the previous one.
    EXPECT_EQ(CounterDelta(c.previous, c.current, c.bits), c.expected);
}

// Worked: at 32 bits, 4,294,967,000 to 200 wraps, giving 296 up to 2^32 plus 200, 496. At 64 bits
// the same drop is a restart and counts just 200. A previous reading above U32Max cannot come from
// a 32-bit counter, so any drop from it counts the new reading, whatever the width. U32Max to
// U32Max - 1 at 32 bits is a wrap of 2^32 - 1.
INSTANTIATE_TEST_SUITE_P(
    Readings, CounterDeltaTest,
    ::testing::Values(
        // Forward, at either width
        DeltaCase{64, 0, 0, 0}, DeltaCase{32, 100, 250, 150}, DeltaCase{64, U32Max, U32Max + 1, 1},
        DeltaCase{64, 0, U64Max, U64Max}, DeltaCase{64, 10'000'000'000, 16'000'000'000, 6'000'000'000},
        // A 32-bit counter wraps
        DeltaCase{32, 4'294'967'000, 200, 496}, DeltaCase{32, 3'000'000'000, 1'000, 1'294'968'296},
        DeltaCase{32, U32Max, 0, 1}, DeltaCase{32, 1, 0, U32Max}, DeltaCase{32, U32Max, U32Max - 1, U32Max},
        // A 64-bit counter below 2^32 restarts: a re-created link counts from 0
        DeltaCase{64, 4'294'967'000, 200, 200}, DeltaCase{64, 3'000'000'000, 1'000, 1'000}, DeltaCase{64, 1, 0, 0},
        // A counter past 32 bits can only have restarted, whatever its row says
        DeltaCase{64, 10'000'000'000, 5'000, 5'000}, DeltaCase{32, 5'000'000'000, 4'000'000'000, 4'000'000'000},
        DeltaCase{32, U32Max + 1, 100, 100}, DeltaCase{64, U64Max, 0, 0},
        DeltaCase{64, U64Max, U64Max - 1, U64Max - 1}),
    [](const auto& info) {
        const DeltaCase& c = info.param;
        // gtest needs each generated name unique, in letters, digits and underscores only; width
        // and both readings together keep all eighteen cases apart.
        return "Bits" + std::to_string(c.bits) + "From" + std::to_string(c.previous) + "To" + std::to_string(c.current);
    });

// ---- Update ----

TEST_F(TrafficTest, FirstUpdateWithUnchangedCountersCountsNothing)
{
    TTraffic t = Make();
    // The third argument is the row's speed, taken on every update even when no bytes moved.
    t.Update(1'000, 2'000, 100'000'000);
    EXPECT_EQ(t.ActiveTicks, 1u);
    EXPECT_EQ(t.Speed, 100'000'000u);
    EXPECT_EQ(t.InPerSec, 0u);
    EXPECT_EQ(t.OutPerSec, 0u);
    EXPECT_EQ(t.TotalIn + t.TotalOut, 0u);
    EXPECT_EQ(t.InTrafficTicks + t.OutTrafficTicks, 0u);
    EXPECT_EQ(t.AvgInPerSec + t.AvgOutPerSec, 0u);
    EXPECT_EQ(t.PeakInPerSec + t.PeakOutPerSec, 0u);
}

TEST_F(TrafficTest, StatisticsOverSeveralPolls)
{
    TTraffic t = Make();
    // Received 100, 0, 301; sent 50, 50, 0.
    t.Update(1'100, 2'050, 0);
    t.Update(1'100, 2'100, 0);
    t.Update(1'401, 2'100, 0);

    // Each update adds one active tick; a traffic tick is added only in a direction that moved
    // bytes, and the average is that direction's total over its traffic ticks.
    EXPECT_EQ(t.ActiveTicks, 3u);
    // The per-second amount is the latest poll's amount, 301, not an average.
    EXPECT_EQ(t.InPerSec, 301u);
    EXPECT_EQ(t.TotalIn, 401u);
    EXPECT_EQ(t.InTrafficTicks, 2u);
    EXPECT_EQ(t.PeakInPerSec, 301u);
    EXPECT_EQ(t.AvgInPerSec, 200u); // 401 / 2, truncated
    EXPECT_EQ(t.PrevInOctets, 1'401u);

    EXPECT_EQ(t.OutPerSec, 0u);
    EXPECT_EQ(t.TotalOut, 100u);
    EXPECT_EQ(t.OutTrafficTicks, 2u);
    // Out moved 50, 50, then 0, so the peak is 50 and the average is 100 / 2.
    EXPECT_EQ(t.PeakOutPerSec, 50u);
    EXPECT_EQ(t.AvgOutPerSec, 50u);
    EXPECT_EQ(t.PrevOutOctets, 2'100u);
}

TEST_F(TrafficTest, PeakKeepsTheLargestAmount)
{
    TTraffic t = Make();
    t.Update(1'300, 2'000, 0);
    t.Update(1'400, 2'000, 0);
    // The first update moved 300 and the second 100; the peak keeps 300, while InPerSec shows the
    // latest.
    EXPECT_EQ(t.PeakInPerSec, 300u);
    EXPECT_EQ(t.InPerSec, 100u);
}

TEST_F(TrafficTest, TrafficInOneDirectionLeavesTheOtherAtZero)
{
    TTraffic in = Make();
    in.Update(5'000, 2'000, 0);
    in.Update(9'000, 2'000, 0);
    EXPECT_EQ(in.InTrafficTicks, 2u);
    EXPECT_EQ(in.OutTrafficTicks, 0u);
    EXPECT_EQ(in.AvgOutPerSec, 0u);
    EXPECT_EQ(in.TotalOut, 0u);

    TTraffic out = Make();
    out.Update(1'000, 7'000, 0);
    EXPECT_EQ(out.OutTrafficTicks, 1u);
    // One poll of 5,000 out gives one out tick and an average of 5,000 / 1.
    EXPECT_EQ(out.AvgOutPerSec, 5'000u);
    EXPECT_EQ(out.InTrafficTicks, 0u);
    EXPECT_EQ(out.AvgInPerSec, 0u);
}

TEST_F(TrafficTest, UpdateCountsWrapsAndRestartsByTheRowsCounterWidth)
{
    struct Case {
        const char* name;
        std::uint32_t bits;
        std::uint64_t baseline;
        std::uint64_t reading;
        std::uint64_t expected;
    };
    for (const Case& c : {Case{"32-bit wrap", 32, 4'294'967'000, 200, 496},
                          Case{"32-bit wrap from 3e9", 32, 3'000'000'000, 1'000, 1'294'968'296},
                          Case{"64-bit restart near 2^32", 64, 4'294'967'000, 200, 200},
                          Case{"64-bit restart from 3e9", 64, 3'000'000'000, 1'000, 1'000},
                          Case{"64-bit restart", 64, 10'000'000'000, 5'000, 5'000},
                          Case{"restart past 2^32", 32, 5'000'000'000, 4'000'000'000, 4'000'000'000}}) {
        SCOPED_TRACE(c.name);
        auto row = IfRow(2);
        // Both counters share the baseline so one reading checks the in and out sides together.
        row->dwInOctets = c.baseline;
        row->dwOutOctets = c.baseline;
        row->dwCounterBits = c.bits;
        TTraffic t(*row, {});
        // The record keeps the row's dwCounterBits and later passes it to every delta.
        EXPECT_EQ(t.CounterBits, c.bits);
        t.Update(c.reading, c.reading, 0);
        EXPECT_EQ(t.InPerSec, c.expected);
        EXPECT_EQ(t.OutPerSec, c.expected);
        EXPECT_EQ(t.TotalIn, c.expected);
        EXPECT_EQ(t.PeakInPerSec, c.expected);
        EXPECT_EQ(t.PrevInOctets, c.reading);
        EXPECT_EQ(t.PrevOutOctets, c.reading);
    }
}

TEST_F(TrafficTest, TotalsPastFourGibibytesAreExact)
{
    auto row = IfRow(2);
    row->dwInOctets = 0;
    row->dwOutOctets = 0;
    TTraffic t(*row, {});
    // Three polls of 2,000,000,000 in and 1,000,000,000 out each.
    for (std::uint64_t reading = 2'000'000'000; reading <= 6'000'000'000; reading += 2'000'000'000)
        t.Update(reading, reading / 2, 10'000'000'000);
    // 6,000,000,000 needs more than 32 bits, so the totals and the average must be 64-bit.
    EXPECT_EQ(t.TotalIn, 6'000'000'000u);
    EXPECT_EQ(t.AvgInPerSec, 2'000'000'000u);
    EXPECT_EQ(t.PeakInPerSec, 2'000'000'000u);
    EXPECT_EQ(t.TotalOut, 3'000'000'000u);
    EXPECT_EQ(t.Speed, 10'000'000'000u);
}

TEST_F(TrafficTest, TickCountsWrapAt32Bits)
{
    TTraffic t = Make();
    // Set at the top of their 32-bit range so that one more update wraps them.
    t.ActiveTicks = 0xFFFFFFFF;
    t.InTrafficTicks = 0xFFFFFFFF;
    t.AvgInPerSec = 7;
    t.TotalOut = U64Max;
    // Moves 10 in and 1 out, so both tick counts step once.
    t.Update(1'010, 2'001, 0);
    // Both wrap to zero and the total wraps too; the average stays at 7 because no average is
    // taken over zero ticks.
    EXPECT_EQ(t.ActiveTicks, 0u);
    EXPECT_EQ(t.InTrafficTicks, 0u);
    EXPECT_EQ(t.AvgInPerSec, 7u); // no division by a wrapped zero
    EXPECT_EQ(t.TotalOut, 0u);
}

// ---- Freeze, unfreeze, disconnect ----

TEST_F(TrafficTest, FrozenUpdateOnlyRaisesActiveTicks)
{
    TTraffic t = Make();
    t.Update(1'500, 2'500, 100);
    t.Freeze();
    // Frozen: the readings and the new speed are ignored, and only ActiveTicks rises.
    t.Update(9'000, 9'000, 555);

    EXPECT_EQ(t.ActiveTicks, 2u);
    EXPECT_EQ(t.Speed, 100u);
    // The baselines stay at the last counted reading, which lets Unfreeze later count the whole
    // gap.
    EXPECT_EQ(t.PrevInOctets, 1'500u);
    EXPECT_EQ(t.PrevOutOctets, 2'500u);
    EXPECT_EQ(t.InPerSec, 500u);
    EXPECT_EQ(t.TotalIn, 500u);
    EXPECT_EQ(t.InTrafficTicks, 1u);
    EXPECT_EQ(t.OutTrafficTicks, 1u);
    EXPECT_EQ(t.GetStatusText(), "Connected, Not running");
    EXPECT_EQ(t.GetShortStatusText(), "Not running");
}

TEST_F(TrafficTest, UnfreezeCountsEverythingSinceTheLastCountedUpdate)
{
    TTraffic t = Make();
    t.Freeze();
    // The baseline stays at 1,000 through these frozen updates.
    for (std::uint64_t reading : {2'000, 3'000, 4'000})
        t.Update(reading, 2'000, 0);
    t.Unfreeze();
    // From 1,000 to 5,000 is one lump of 4,000, counted in this single poll with one traffic tick;
    // ActiveTicks is 3 frozen plus 1.
    t.Update(5'000, 2'000, 0);

    EXPECT_EQ(t.InPerSec, 4'000u);
    EXPECT_EQ(t.TotalIn, 4'000u);
    EXPECT_EQ(t.InTrafficTicks, 1u);
    EXPECT_EQ(t.AvgInPerSec, 4'000u);
    EXPECT_EQ(t.ActiveTicks, 4u);
}

TEST_F(TrafficTest, FreezeCallbacksSeeTheNewState)
{
    TTraffic t = Make();
    std::vector<std::pair<TTraffic*, bool>> frozen, unfrozen;
    // Each callback records Running as it stands when called, so the state changes before the
    // callback fires.
    t.OnFreeze = [&](TTraffic* r) { frozen.emplace_back(r, r->Running); };
    t.OnUnfreeze = [&](TTraffic* r) { unfrozen.emplace_back(r, r->Running); };

    t.Freeze();
    t.Freeze(); // no state test: called again
    t.Unfreeze();

    // Freeze does not check whether the record is already frozen, so the second call fires its
    // callback again.
    ASSERT_EQ(frozen.size(), 2u);
    EXPECT_EQ(frozen[0], std::make_pair(&t, false));
    EXPECT_EQ(frozen[1], std::make_pair(&t, false));
    ASSERT_EQ(unfrozen.size(), 1u);
    EXPECT_EQ(unfrozen[0], std::make_pair(&t, true));
}

TEST_F(TrafficTest, EmptyCallbacksAreSkipped)
{
    // Neither callback is set, so the calls must skip them and still change Running.
    TTraffic t = Make();
    t.Freeze();
    EXPECT_FALSE(t.Running);
    t.Unfreeze();
    EXPECT_TRUE(t.Running);
}

TEST_F(TrafficTest, DisconnectedRecordStopsCountingWithoutCallbacks)
{
    TTraffic t = Make();
    int calls = 0;
    t.OnFreeze = [&](TTraffic*) { ++calls; };
    t.OnUnfreeze = [&](TTraffic*) { ++calls; };

    // Unlike Freeze, this change fires neither callback and clears Connected as well as Running.
    t.MarkDisconnected();
    t.Update(9'000, 9'000, 5);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(t.Connected);
    EXPECT_FALSE(t.Running);
    EXPECT_EQ(t.ActiveTicks, 1u);
    EXPECT_EQ(t.TotalIn + t.TotalOut, 0u);
    // Disconnected updates only tick and leave the baseline at 1,000.
    EXPECT_EQ(t.PrevInOctets, 1'000u);
    EXPECT_EQ(t.GetStatusText(), "Not connected, Not running");
    EXPECT_EQ(t.GetShortStatusText(), "Not connected");

    // Unfreeze restores Running but not Connected, and the short text still gives "Not connected".
    t.Unfreeze();
    EXPECT_FALSE(t.Connected);
    EXPECT_EQ(t.GetStatusText(), "Not connected, Running");
    EXPECT_EQ(t.GetShortStatusText(), "Not connected");
}

// ---- Clear ----

TEST_F(TrafficTest, ClearZeroesStatisticsButKeepsBaselinesAndAverages)
{
    TTraffic t = Make();
    int calls = 0;
    t.OnFreeze = [&](TTraffic*) { ++calls; };
    t.OnUnfreeze = [&](TTraffic*) { ++calls; };
    // In 600 then 200, out 300 then 100: averages of 800 / 2 = 400 and 400 / 2 = 200, which
    // ClearCounters keeps.
    t.Update(1'600, 2'300, 77);
    t.Update(1'800, 2'400, 77);
    // Set to the epoch so that a StartedAt found inside the bracket below proves ClearCounters
    // restamped it.
    t.StartedAt = {};

    const auto before = std::chrono::system_clock::now();
    t.ClearCounters();
    const auto after = std::chrono::system_clock::now();

    EXPECT_GE(t.StartedAt, before);
    EXPECT_LE(t.StartedAt, after);
    EXPECT_EQ(t.ActiveTicks, 0u);
    EXPECT_EQ(t.InTrafficTicks, 0u);
    EXPECT_EQ(t.OutTrafficTicks, 0u);
    for (std::uint64_t v : {t.TotalIn, t.TotalOut, t.InPerSec, t.OutPerSec, t.PeakInPerSec, t.PeakOutPerSec})
        EXPECT_EQ(v, 0u);

    // The baselines are kept, so the next update counts from 1,800 and 2,400 and no bytes are
    // counted twice.
    EXPECT_EQ(t.PrevInOctets, 1'800u);
    EXPECT_EQ(t.PrevOutOctets, 2'400u);
    EXPECT_EQ(t.AvgInPerSec, 400u);
    EXPECT_EQ(t.AvgOutPerSec, 200u);
    EXPECT_EQ(t.Speed, 77u);
    EXPECT_TRUE(t.Running);
    EXPECT_TRUE(t.Connected);
    EXPECT_EQ(calls, 0);
}

TEST_F(TrafficTest, UpdateAfterClearCountsFromTheLastReading)
{
    TTraffic t = Make();
    t.Update(3'000, 2'000, 0);
    t.ClearCounters();
    // From the kept 3,000 to 3,500: 500, with one traffic tick, so the average is 500.
    t.Update(3'500, 2'000, 0);
    EXPECT_EQ(t.InPerSec, 500u);
    EXPECT_EQ(t.TotalIn, 500u);
    EXPECT_EQ(t.AvgInPerSec, 500u);
    EXPECT_EQ(t.ActiveTicks, 1u);
}

TEST_F(TrafficTest, AverageSurvivesClearUntilTrafficArrives)
{
    TTraffic t = Make();
    t.Update(4'000, 2'000, 0);
    t.ClearCounters();
    // After the first update (4,000 - 1,000 = 3,000 in), these idle polls leave the traffic ticks
    // at zero, so the average of 3,000 is not recomputed.
    t.Update(4'000, 2'000, 0);
    t.Update(4'000, 2'000, 0);
    EXPECT_EQ(t.AvgInPerSec, 3'000u);
    // The first traffic after the clear gives 500 over one tick, replacing the kept 3,000.
    t.Update(4'500, 2'000, 0);
    EXPECT_EQ(t.AvgInPerSec, 500u);
}

TEST_F(TrafficTest, ClearWhileFrozenLosesNoBytes)
{
    TTraffic t = Make();
    t.Update(2'000, 2'000, 0);
    t.Freeze();
    // Clearing while frozen zeroes the counts but leaves the baseline at 2,000.
    t.ClearCounters();
    t.Update(3'000, 2'000, 0);
    t.Update(4'000, 2'000, 0);
    t.Unfreeze();
    // 2,000 to 5,000 is one lump of 3,000; ActiveTicks is 2 frozen plus this one, since the clear.
    t.Update(5'000, 2'000, 0);
    EXPECT_EQ(t.InPerSec, 3'000u);
    EXPECT_EQ(t.TotalIn, 3'000u);
    EXPECT_EQ(t.InTrafficTicks, 1u);
    EXPECT_EQ(t.ActiveTicks, 3u);
}

// ---- Update over several polls (reads failed in between) ----

// Bytes over n polls: each poll gets bytes div n, the first bytes mod n one byte more; the
// latest, the per-second amount, is never one of those.
TEST_F(TrafficTest, UpdateOverSeveralPollsSpreadsTheBytesExactly)
{
    // moved is the bytes between the two readings and intervals the number of polls they cover.
    struct Case {
        const char* name;
        std::uint64_t moved;
        std::uint32_t intervals;
        std::vector<std::uint64_t> recent;
        std::uint64_t perSec, peak, average;
        std::uint32_t trafficTicks;
    };
    // Traced: 2 bytes over 5 polls gives 0 each, and the first 2 polls one more, {1,1,0,0,0}; the
    // latest is 0, the peak 1, two traffic ticks, and an average of 2 / 2 = 1. An interval count
    // of zero is taken as one.
    const std::vector<Case> cases = {
        {"even", 3'000, 3, {1'000, 1'000, 1'000}, 1'000, 1'000, 1'000, 3},
        {"remainder to the first", 1'000'003, 3, {333'335, 333'334, 333'334}, 333'334, 333'335, 333'334, 3},
        {"fewer bytes than polls", 2, 5, {1, 1, 0, 0, 0}, 0, 1, 1, 2},
        {"idle", 0, 4, {0, 0, 0, 0}, 0, 0, 0, 0},
        {"one poll", 777, 1, {777}, 777, 777, 777, 1},
        {"zero taken as one", 777, 0, {777}, 777, 777, 777, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTraffic t = Make();
        // The fourth argument is the number of polls the reading covers.
        t.Update(1'000 + c.moved, 2'000, 0, c.intervals);
        EXPECT_EQ(t.RecentIn(), c.recent);
        EXPECT_EQ(t.InPerSec, c.perSec);
        EXPECT_EQ(t.PeakInPerSec, c.peak);
        EXPECT_EQ(t.AvgInPerSec, c.average);
        EXPECT_EQ(t.InTrafficTicks, c.trafficTicks);
        EXPECT_EQ(t.TotalIn, c.moved);
        // ActiveTicks rises once for each poll covered.
        EXPECT_EQ(t.ActiveTicks, static_cast<std::uint32_t>(c.recent.size()));
        EXPECT_EQ(t.RecentOut(), std::vector<std::uint64_t>(c.recent.size(), 0));
        EXPECT_EQ(t.PrevInOctets, 1'000 + c.moved);
    }
}

// One update over n polls leaves the record as n updates of the spread amounts would, with
// traffic before and after, at either counter width.
TEST_F(TrafficTest, UpdateOverSeveralPollsIsThatManyUpdates)
{
    for (const std::uint64_t moved : {0ull, 1ull, 6ull, 7ull, 4'999ull, 3'000'000'007ull})
        for (const std::uint32_t intervals : {1u, 2u, 6u, 7u, 13u}) {
            SCOPED_TRACE(std::to_string(moved) + " over " + std::to_string(intervals));
            TTraffic once = Make(), oneByOne = Make();
            for (TTraffic* t : {&once, &oneByOne})
                t->Update(1'500, 2'100, 0);
            // Out moves twice as much as in, so the two directions split their remainders
            // differently.
            once.Update(1'500 + moved, 2'100 + 2 * moved, 0, intervals);
            std::uint64_t in = 1'500, out = 2'100;
            for (std::uint32_t i = 0; i < intervals; ++i) {
                in += moved / intervals + (i < moved % intervals ? 1 : 0);
                out += 2 * moved / intervals + (i < 2 * moved % intervals ? 1 : 0);
                oneByOne.Update(in, out, 0);
            }
            for (TTraffic* t : {&once, &oneByOne})
                t->Update(1'500 + moved + 10, 2'100 + 2 * moved, 0);
            EXPECT_EQ(once.RecentIn(), oneByOne.RecentIn());
            EXPECT_EQ(once.RecentOut(), oneByOne.RecentOut());
            EXPECT_EQ(once.RecentCounted(), oneByOne.RecentCounted());
            // Member pointers let one loop compare each statistic of the two records.
            for (auto field :
                 {&TTraffic::InPerSec, &TTraffic::TotalIn, &TTraffic::PeakInPerSec, &TTraffic::AvgInPerSec,
                  &TTraffic::OutPerSec, &TTraffic::TotalOut, &TTraffic::PeakOutPerSec, &TTraffic::AvgOutPerSec})
                EXPECT_EQ(once.*field, oneByOne.*field);
            for (auto ticks : {&TTraffic::ActiveTicks, &TTraffic::InTrafficTicks, &TTraffic::OutTrafficTicks})
                EXPECT_EQ(once.*ticks, oneByOne.*ticks);
        }
}

// Frozen, the polls tick and leave gaps; the first counted poll after Unfreeze still takes
// every byte since the last counted one at once.
TEST_F(TrafficTest, FrozenUpdateOverSeveralPollsTicksEachAndUnfreezeKeepsItsLump)
{
    using S = TPollState;
    TTraffic t = Make();
    t.Freeze();
    // Frozen, the three polls each tick and each leave a Frozen entry, with no amount counted.
    t.Update(5'000, 2'000, 0, 3);
    EXPECT_EQ(t.ActiveTicks, 3u);
    EXPECT_EQ(t.TotalIn, 0u);
    EXPECT_EQ(t.RecentCounted(), (std::vector<S>{S::Frozen, S::Frozen, S::Frozen}));
    t.Unfreeze();
    // From the kept 1,000 to 9,000: the whole 8,000 falls in one poll after Unfreeze, not spread
    // over the frozen ones.
    t.Update(9'000, 2'000, 0);
    EXPECT_EQ(t.InPerSec, 8'000u);
    EXPECT_EQ(t.PeakInPerSec, 8'000u);
    EXPECT_EQ(t.TotalIn, 8'000u);

    // Past the history's length only the newest polls stay.
    t.Update(9'000 + 3'000'000, 2'000, 0, 1'000);
    // 3,000,000 over 1,000 polls is 3,000 each, but the history holds only its last RecentPolls
    // entries; ActiveTicks is 3 + 1 + 1,000 = 1,004.
    ASSERT_EQ(t.RecentIn().size(), TTraffic::RecentPolls);
    EXPECT_EQ(t.RecentIn(), std::vector<std::uint64_t>(TTraffic::RecentPolls, 3'000));
    EXPECT_EQ(t.ActiveTicks, 1'004u);
}

// ---- Texts of the record ----

TEST_F(TrafficTest, StatusTextNamesBothStates)
{
    struct Case {
        bool connected;
        bool running;
        const char* text;
    };
    TTraffic t = Make();
    for (const Case& c :
         {Case{true, true, "Connected, Running"}, Case{true, false, "Connected, Not running"},
          Case{false, true, "Not connected, Running"}, Case{false, false, "Not connected, Not running"}}) {
        // Set directly, so only the text's mapping of the two flags is tested.
        t.Connected = c.connected;
        t.Running = c.running;
        EXPECT_EQ(t.GetStatusText(), c.text);
    }
}

struct ActiveForCase {
    std::uint32_t ticks;
    const char* text;
};

// Test names come from this, so they stay the same from build to build.
void PrintTo(const ActiveForCase& c, std::ostream* os)
{
    *os << c.ticks << " ticks";
}

class ActiveForTextTest : public TrafficTest, public ::testing::WithParamInterface<ActiveForCase> {};

TEST_P(ActiveForTextTest, ShowsHoursMinutesSeconds)
{
    TTraffic t = Make();
    t.ActiveTicks = GetParam().ticks;
    EXPECT_EQ(t.GetActiveForText(), GetParam().text);
}

// A tick counts as one second; hours take at least two digits and grow without limit, so
// 4,294,967,295 ticks are 1,193,046 hours, 28 minutes and 15 seconds.
INSTANTIATE_TEST_SUITE_P(Ticks, ActiveForTextTest,
                         ::testing::Values(ActiveForCase{0, "00:00:00"}, ActiveForCase{59, "00:00:59"},
                                           ActiveForCase{60, "00:01:00"}, ActiveForCase{3599, "00:59:59"},
                                           ActiveForCase{3600, "01:00:00"}, ActiveForCase{3661, "01:01:01"},
                                           ActiveForCase{7199, "01:59:59"}, ActiveForCase{86400, "24:00:00"},
                                           ActiveForCase{360000, "100:00:00"},
                                           ActiveForCase{4294967295u, "1193046:28:15"}),
                         [](const auto& info) { return "Ticks" + std::to_string(info.param.ticks); });

} // namespace

// ---- The records' owner ----

namespace {

// A record made outside the owner, and where it lives.
struct Watched {
    // Owns the record until it is handed to Adopt.
    std::unique_ptr<TTraffic> record;
    // Kept because the unique_ptr is empty once Adopt has taken it, and the tests still compare
    // against this address.
    TTraffic* raw;
};

Watched Made(std::uint32_t index, TTrafficRecords& records, bool announce = true)
{
    // The callback runs during the constructor only, so the references it captures are still alive
    // then; announce chooses whether the owner hears of the record at all.
    auto record = std::make_unique<TTraffic>(*IfRow(index), TMibIPAddrArray{}, [&](TTraffic* self) {
        if (announce)
            records.Announce(*self);
    });
    TTraffic* raw = record.get();
    return {std::move(record), raw};
}

} // namespace

// Announce lists a record, in order, without owning it; Adopt takes ownership only of a listed
// record and returns its address, or nullptr for any other.
TEST(TrafficRecords, ListsAnnouncedRecordsInOrderAndOwnsThemOnceAdopted)
{
    TTrafficRecords records;
    auto a = Made(7, records);
    auto b = Made(3, records);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(&records[0], a.raw);
    EXPECT_EQ(&records[1], b.raw);
    EXPECT_EQ(records.Find(3), b.raw);
    EXPECT_EQ(records.Find(9), nullptr);
    // Adopting keeps the listed position and returns the same address the record was listed with.
    EXPECT_EQ(records.Adopt(std::move(a.record)), a.raw);
    EXPECT_EQ(records.Adopt(std::move(b.record)), b.raw);

    // Withdrawn: a record whose making failed is no longer found; it goes with its maker.
    auto c = Made(5, records);
    // Withdraw takes the listing back, so the later Adopt finds it unlisted.
    records.Withdraw(*c.raw);
    EXPECT_EQ(records.Find(5), nullptr);
    EXPECT_EQ(records.size(), 2u);
    EXPECT_EQ(records.Adopt(std::move(c.record)), nullptr); // not listed: not taken, and gone

    // A record never announced is not taken either.
    auto d = Made(6, records, false);
    // Never announced, never listed: Adopt refuses it, and the count stays at two.
    EXPECT_EQ(records.Adopt(std::move(d.record)), nullptr);
    EXPECT_EQ(records.size(), 2u);

    // Remove drops the record's entry, and the others keep their order.
    records.Remove(*a.raw);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(&records[0], b.raw);
    EXPECT_EQ(records.Find(7), nullptr);
    // Clear empties the list, and no index is found afterwards.
    records.Clear();
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(records.Find(3), nullptr);
}

// ---- Recent amounts ----

TEST_F(TrafficTest, RecentPollsKeepEachPollsAmountsAndState)
{
    using S = TPollState;
    auto row = IfRow(2);
    // In starts 296 below 2^32 at 32 bits, so it wraps; out starts above 32 bits, so any drop in
    // it is a restart.
    row->dwInOctets = 4'294'967'000;
    row->dwOutOctets = 10'000'000'000;
    row->dwCounterBits = 32;
    TTraffic t(*row, {});
    t.Update(200, 10'000'000'000, 0); // a 32-bit wrap: 496 in
    // Out fell from 10,000,000,000, so 5,000 is the whole reading.
    t.Update(1'200, 5'000, 0);        // 1,000 in; the out counter restarted: 5,000
    t.Freeze();
    t.Update(9'999, 9'999, 0); // frozen: a gap, no amount
    t.Unfreeze();
    // In runs from the last counted 1,200 to 10,199, 8,999; out from 5,000 to 10,000, 5,000.
    t.Update(10'199, 10'000, 0); // every byte since the last counted poll
    t.MarkDisconnected();
    t.Update(20'000, 20'000, 0); // back in the table, still disconnected
    // Frozen and disconnected polls keep a zero amount, so each history has one entry per poll.
    EXPECT_EQ(t.RecentIn(), (std::vector<std::uint64_t>{496, 1'000, 0, 8'999, 0, 0}));
    EXPECT_EQ(t.RecentOut(), (std::vector<std::uint64_t>{0, 5'000, 0, 5'000, 0, 0}));
    EXPECT_EQ(t.RecentCounted(),
              (std::vector<S>{S::Counted, S::Counted, S::Frozen, S::Counted, S::Disconnected, S::Disconnected}));

    // ClearCounters empties all three histories as well.
    t.ClearCounters();
    EXPECT_TRUE(t.RecentIn().empty() && t.RecentOut().empty() && t.RecentCounted().empty());
}

TEST_F(TrafficTest, RecentPollsHoldTheLastThreeHundredOldestFirst)
{
    TTraffic t = Make();
    std::uint64_t in = 1'000;
    // Poll k moves k bytes, so each entry names its poll.
    for (std::uint64_t poll = 1; poll <= 350; ++poll) {
        in += poll;
        t.Update(in, 2'000, 0);
    }
    const auto recent = t.RecentIn();
    ASSERT_EQ(recent.size(), TTraffic::RecentPolls);
    // Of 350 polls only the last 300 stay, oldest first, so the front is poll 51 and the back poll
    // 350.
    EXPECT_EQ(recent.front(), 51u);
    EXPECT_EQ(recent.back(), 350u);
    EXPECT_EQ(t.RecentCounted().size(), TTraffic::RecentPolls);
}
