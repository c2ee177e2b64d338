// The poll without a window: a scripted interface and address table, one poll at a time.

#include "traffic/CounterDelta.h"
#include "traffic/TrafficPoll.h"

#include "ifstats/IPHLPAPI.h"
#include "ifstats/IPHelper.h"
#include "support/FakePlatform.h"
#include "support/FakeRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using fakerows::Addr;
using fakerows::Row;

std::string Ip(std::uint32_t index)
{
    return IpAddrToStr(Addr(index).dwAddr);
}

class TrafficPollTest : public ::testing::Test {
protected:
    fake::Platform platform;
    // What the address watch says at the next poll; it says it once.
    bool addressesChanged = true;
    int watchAsked = 0;
    TTrafficPoll poll{[this] {
        ++watchAsked;
        return std::exchange(addressesChanged, false);
    }};

    TTraffic& Record(std::size_t position) { return poll.Records()[position]; }
    std::vector<std::uint32_t> Indexes()
    {
        std::vector<std::uint32_t> indexes;
        for (std::size_t i = 0; i < poll.Records().size(); ++i)
            indexes.push_back(Record(i).InterfaceIndex);
        return indexes;
    }
    // Address-table reads so far: a size call and a fill call each.
    std::size_t AddressReads() const { return platform.addresses.orders.size() / 2; }
};

// A new record is listed while its constructor still runs, reported once made, and handed
// the view's freeze events; the rows come back as the table gave them.
TEST_F(TrafficPollTest, NewInterfacesAreAnnouncedFromTheirConstructorAndReported)
{
    MIB_IFROW lo = Row(1, 10, 20, 0, "lo (loopback)");
    SetRowName(lo, "lo");
    MIB_IFROW eth = Row(2, 3'000'000'000, 4'000, 1'000'000'000, "enp3s0 (e1000e)");
    SetRowName(eth, "enp3s0");
    eth.dwCounterBits = 32;
    platform.links.rows = {lo, eth};
    platform.addresses.rows = {Addr(1), Addr(2)};

    std::vector<std::pair<std::uint32_t, bool>> announced; // index, found while announced
    poll.OnCreated = [&](TTraffic* record) {
        announced.emplace_back(record->InterfaceIndex, poll.FindTraffic(record->InterfaceIndex) == record);
        EXPECT_FALSE(record->SeenInPoll);
        EXPECT_FALSE(record->OnFreeze);
    };
    int frozen = 0;
    poll.OnFreeze = [&frozen](TTraffic*) { ++frozen; };
    const TPollReport& report = poll.Poll();

    EXPECT_EQ(announced, (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {2, true}}));
    EXPECT_EQ(report.Read.State, TReadState::Complete);
    EXPECT_EQ(report.ReadError, "");
    ASSERT_EQ(report.Created.size(), 2u);
    EXPECT_EQ(report.Created[0], &Record(0));
    EXPECT_EQ(report.Created[1], &Record(1));
    EXPECT_EQ(Record(1).IpAddress, Ip(2));
    EXPECT_TRUE(Record(1).SeenInPoll);
    Record(1).Freeze();
    EXPECT_EQ(frozen, 1);
    // One read of the address table serves both.
    EXPECT_EQ(AddressReads(), 1u);

    ASSERT_EQ(report.Rows.size(), 2u);
    const MIB_IFROW& row = report.Rows[1];
    EXPECT_EQ(row.dwIndex, 2u);
    EXPECT_STREQ(row.szName, "enp3s0");
    EXPECT_EQ(MacAddrToStr(row.bPhysAddr, static_cast<std::int32_t>(row.dwPhysAddrLen)), "02-00-00-00-00-02");
    EXPECT_EQ(row.dwInOctets, 3'000'000'000u);
    EXPECT_EQ(row.dwOutOctets, 4'000u);
    EXPECT_EQ(row.dwCounterBits, 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(row.bDescr), row.dwDescrLen - 1), "enp3s0 (e1000e)");

    // A steady poll makes nothing and reads no address table.
    EXPECT_TRUE(poll.Poll().Created.empty());
    EXPECT_EQ(AddressReads(), 1u);
    EXPECT_EQ(poll.Records().size(), 2u);
    EXPECT_EQ(poll.Polls(), 2u);
}

// A table that lists an index twice: one record, and only the first row of that index
// counts, whether the record is new, known, or back after it went.
TEST_F(TrafficPollTest, RepeatedIndexCountsOnce)
{
    platform.links.rows = {Row(7, 1'000, 0), Row(8), Row(7, 900'000, 0)};
    poll.Poll();
    ASSERT_EQ(Indexes(), (std::vector<std::uint32_t>{7, 8}));
    TTraffic& seven = Record(0);
    EXPECT_EQ(seven.PrevInOctets, 1'000u);

    platform.links.rows = {Row(7, 3'000, 0), Row(8), Row(7, 9'000, 0), Row(7, 5'000, 0)};
    poll.Poll();
    EXPECT_EQ(poll.Records().size(), 2u);
    EXPECT_EQ(seven.InPerSec, 2'000u);
    EXPECT_EQ(seven.TotalIn, 2'000u);
    EXPECT_EQ(seven.ActiveTicks, 1u);

    // Gone, back twice in one read, then gone again: one tick while back, and marked
    // disconnected again when it goes.
    platform.links.rows = {Row(8)};
    poll.Poll();
    platform.links.rows = {Row(7, 3'000, 0), Row(8), Row(7, 3'000, 0)};
    poll.Poll();
    EXPECT_EQ(seven.ActiveTicks, 2u);
    EXPECT_EQ(seven.RecentCounted().size(), 3u);
    platform.links.rows = {Row(8)};
    poll.Poll();
    EXPECT_EQ(seven.RecentCounted().size(), 4u);
    EXPECT_EQ(seven.RecentCounted().back(), TPollState::Disconnected);
}

// Only a complete read that lacks an interface disconnects its record; an empty table is
// a complete read. A record once disconnected stays so, and its return only ticks.
TEST_F(TrafficPollTest, OnlyACompleteReadDisconnects)
{
    platform.links.rows = {Row(1, 0, 0), Row(2, 0, 0), Row(3, 0, 0)};
    poll.Poll();
    platform.links.changedWhileRead = true;
    platform.links.rows = {Row(1, 500, 0), Row(3, 700, 0), Row(4, 0, 0)};
    EXPECT_EQ(poll.Poll().Read.State, TReadState::Partial);
    ASSERT_EQ(Indexes(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(Record(i).Connected) << i;
    EXPECT_EQ(Record(0).TotalIn, 500u);
    EXPECT_EQ(Record(2).TotalIn, 700u);

    platform.links.changedWhileRead = false;
    poll.Poll();
    EXPECT_FALSE(Record(1).Connected);
    EXPECT_TRUE(Record(0).Connected);

    platform.links.rows.clear();
    poll.Poll();
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(Record(i).Connected) << i;

    platform.links.rows = {Row(2, 5'000, 0)};
    poll.Poll();
    poll.Poll();
    EXPECT_EQ(poll.Records().size(), 4u);
    EXPECT_FALSE(Record(1).Connected);
    EXPECT_EQ(Record(1).TotalIn, 0u);
    EXPECT_EQ(Record(1).ActiveTicks, 2u); // the polls since its return
}

// A failed read is no table without interfaces: it counts nothing, disconnects nothing,
// says why, and the next good read counts every byte since the last good one.
TEST_F(TrafficPollTest, FailedReadCountsNothingAndDisconnectsNothing)
{
    struct Case {
        const char* name;
        std::optional<std::uint32_t> sizeAnswer, fillAnswer;
        std::uint32_t error;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"size call fails",
         ERROR_GEN_FAILURE,
         {},
         ERROR_GEN_FAILURE,
         "Interface table unavailable: the system could not read it (error 31)"},
        {"table grew",
         {},
         ERROR_INSUFFICIENT_BUFFER,
         ERROR_INSUFFICIENT_BUFFER,
         "Interface table unavailable: the table grew while it was read (error 122)"},
        {"no such table",
         ERROR_NOT_SUPPORTED,
         {},
         ERROR_NOT_SUPPORTED,
         "Interface table unavailable: this system has no such table (error 50)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.links = {};
        TTrafficPoll poll([] { return false; });
        std::vector<TReadState> heard;
        const TPollSubscription listening =
            poll.Subscribe([&heard](const TPollReport& report) { heard.push_back(report.Read.State); });
        platform.links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
        poll.Poll();
        platform.links.sizeAnswer = c.sizeAnswer;
        platform.links.fillAnswer = c.fillAnswer;
        platform.links.rows = {Row(2, 3'000, 0), Row(3)};
        const TPollReport& report = poll.Poll();
        EXPECT_EQ(report.Read.State, TReadState::Failed);
        EXPECT_EQ(report.Read.Error, c.error);
        EXPECT_EQ(report.ReadError, c.text);
        EXPECT_TRUE(report.Rows.empty());
        EXPECT_TRUE(report.Created.empty());
        EXPECT_EQ(poll.Failure(), c.text);
        poll.Poll();
        ASSERT_EQ(poll.Records().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const TTraffic& record = poll.Records()[i];
            EXPECT_TRUE(record.Connected && record.Running);
            EXPECT_EQ(record.ActiveTicks, 0u);
        }

        platform.links.sizeAnswer.reset();
        platform.links.fillAnswer.reset();
        poll.Poll();
        EXPECT_EQ(poll.Failure(), "");
        EXPECT_EQ(poll.Records()[1].TotalIn, 3'000u);
        EXPECT_FALSE(poll.Records()[0].Connected);
        EXPECT_EQ(poll.Records().size(), 3u);
        EXPECT_EQ(heard, (std::vector<TReadState>{TReadState::Complete, TReadState::Failed, TReadState::Failed,
                                                  TReadState::Complete}));
    }
}

// With 500 KB a second flowing and five reads failing, the first good read shows 500 KB a
// second, as the peak and the average do; the total has every byte.
TEST_F(TrafficPollTest, FirstGoodReadAfterFailedOnesSpreadsItsBytes)
{
    constexpr std::uint64_t Rate = 512'000;
    platform.links.rows = {Row(1, 0, 0)};
    poll.Poll();
    std::uint64_t counter = 0;
    const auto second = [&] {
        counter += Rate;
        platform.links.rows = {Row(1, counter, counter / 2)};
        poll.Poll();
    };
    second();
    second();
    platform.links.sizeAnswer = ERROR_GEN_FAILURE;
    for (int i = 0; i < 5; ++i)
        second();
    platform.links.sizeAnswer.reset();
    second();
    const TTraffic& record = Record(0);
    EXPECT_EQ(record.InPerSec, Rate);
    EXPECT_EQ(record.PeakInPerSec, Rate);
    EXPECT_EQ(record.AvgInPerSec, Rate);
    EXPECT_EQ(record.OutPerSec, Rate / 2);
    EXPECT_EQ(record.TotalIn, 8 * Rate);
    EXPECT_EQ(record.InTrafficTicks, 8u);
    EXPECT_EQ(record.ActiveTicks, 8u);
    EXPECT_EQ(record.RecentIn(), std::vector<std::uint64_t>(8, Rate));

    // A remainder goes to the earliest polls, a byte each: 1,000,003 over three.
    platform.links.sizeAnswer = ERROR_GEN_FAILURE;
    poll.Poll();
    poll.Poll();
    platform.links.sizeAnswer.reset();
    counter += 1'000'003;
    platform.links.rows = {Row(1, counter, counter / 2)};
    poll.Poll();
    const std::vector<std::uint64_t> recent = record.RecentIn();
    EXPECT_EQ(std::vector<std::uint64_t>(recent.end() - 3, recent.end()),
              (std::vector<std::uint64_t>{333'335, 333'334, 333'334}));
    EXPECT_EQ(record.InPerSec, 333'334u);
    EXPECT_EQ(record.PeakInPerSec, Rate);
    EXPECT_EQ(record.TotalIn, 8 * Rate + 1'000'003);
}

// A read that changed while it was taken and missed an interface leaves its record
// uncounted; its next reading covers both polls. A disconnected record only ticks.
TEST_F(TrafficPollTest, ARecordMissedByAChangingReadCountsBothPollsNext)
{
    platform.links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
    poll.Poll();
    platform.links.changedWhileRead = true;
    platform.links.rows = {Row(1, 1'000, 0)};
    poll.Poll();
    platform.links.changedWhileRead = false;
    platform.links.rows = {Row(1, 2'000, 0), Row(2, 6'000, 0)};
    poll.Poll();
    EXPECT_EQ(Record(1).InPerSec, 3'000u);
    EXPECT_EQ(Record(1).TotalIn, 6'000u);
    EXPECT_EQ(Record(1).ActiveTicks, 2u);
    EXPECT_EQ(Record(0).InPerSec, 1'000u);

    platform.links.rows = {Row(1, 2'000, 0)};
    poll.Poll();
    platform.links.sizeAnswer = ERROR_GEN_FAILURE;
    poll.Poll();
    platform.links.sizeAnswer.reset();
    platform.links.rows = {Row(1, 2'000, 0), Row(2, 9'000, 0)};
    poll.Poll();
    EXPECT_FALSE(Record(1).Connected);
    EXPECT_EQ(Record(1).ActiveTicks, 3u);
    EXPECT_EQ(Record(0).ActiveTicks, 5u);
}

// Records whose view let them go (a cleared tab bar) go at the next good read, never at a
// failed one, and their interfaces come back as fresh records.
TEST_F(TrafficPollTest, RecordsTheViewDroppedComeBackFresh)
{
    bool dropped = false;
    poll.RecordsDropped = [&dropped] { return dropped; };
    platform.links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
    poll.Poll();
    platform.links.rows = {Row(1, 700, 0), Row(2, 900, 0)};
    poll.Poll();
    const TTraffic* first = &Record(0);

    dropped = true;
    platform.links.sizeAnswer = ERROR_GEN_FAILURE;
    poll.Poll();
    EXPECT_EQ(&Record(0), first);
    platform.links.sizeAnswer.reset();
    const TPollReport& report = poll.Poll();
    EXPECT_EQ(report.Created.size(), 2u);
    EXPECT_EQ(Indexes(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(Record(0).TotalIn, 0u);
    EXPECT_EQ(Record(0).ActiveTicks, 0u);
}

// An error in a new record's announcement unmakes it and reaches the caller; nobody hears
// of that poll, and the next one makes the record again.
TEST_F(TrafficPollTest, FailedAnnouncementUnmakesTheRecord)
{
    int heard = 0;
    const TPollSubscription listening = poll.Subscribe([&heard](const TPollReport&) { ++heard; });
    platform.links.rows = {Row(1, 0, 0)};
    poll.Poll();
    platform.links.rows = {Row(1, 100, 0), Row(2)};
    poll.OnCreated = [](TTraffic*) { throw std::runtime_error("refused"); };
    EXPECT_THROW(poll.Poll(), std::runtime_error);
    EXPECT_EQ(Indexes(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(poll.FindTraffic(2), nullptr);
    EXPECT_EQ(heard, 1);

    poll.OnCreated = nullptr;
    platform.links.rows = {Row(1, 300, 0), Row(2)};
    EXPECT_EQ(poll.Poll().Created.size(), 1u);
    EXPECT_EQ(Indexes(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(Record(0).TotalIn, 300u);
    EXPECT_EQ(heard, 2);
}

// Another consumer takes per-row deltas itself from the rows each poll reports, by name.
TEST_F(TrafficPollTest, AnotherSubscriberTakesItsOwnDeltas)
{
    std::map<std::string, std::uint64_t> last, moved;
    std::vector<std::string> order;
    const TPollSubscription window = poll.Subscribe([&order](const TPollReport&) { order.push_back("window"); });
    TPollSubscription meter = poll.Subscribe([&](const TPollReport& report) {
        order.push_back("meter");
        for (const MIB_IFROW& row : report.Rows) {
            const std::string name = row.szName;
            if (const auto seen = last.find(name); seen != last.end())
                moved[name] += CounterDelta(seen->second, row.dwInOctets, row.dwCounterBits);
            last[name] = row.dwInOctets;
        }
    });
    const auto named = [](std::uint32_t index, std::uint64_t in, const char* name) {
        MIB_IFROW row = Row(index, in, 0);
        SetRowName(row, name);
        return row;
    };
    platform.links.rows = {named(1, 100, "eth0")};
    poll.Poll();
    platform.links.rows = {named(1, 400, "eth0"), named(5, 10, "wlan0")};
    poll.Poll();
    platform.links.sizeAnswer = ERROR_GEN_FAILURE;
    poll.Poll();
    platform.links.sizeAnswer.reset();
    platform.links.rows = {named(1, 1'000, "eth0"), named(5, 60, "wlan0")};
    poll.Poll();
    EXPECT_EQ(moved, (std::map<std::string, std::uint64_t>{{"eth0", 900}, {"wlan0", 50}}));
    EXPECT_EQ(order.size(), 8u);
    EXPECT_EQ(order[0], "window");
    EXPECT_EQ(order[1], "meter");

    // A listener that goes hears no more, and the others go on hearing.
    meter.Cancel();
    poll.Poll();
    EXPECT_EQ(order.size(), 9u);
    EXPECT_EQ(order.back(), "window");
}

// Whichever goes first, the poll or its listener, the other is left sound: a listener that
// cancels itself while it is told, or outlives the poll, breaks nothing.
TEST_F(TrafficPollTest, SubscriptionsOutliveThePollOrCancelWhileTold)
{
    TPollSubscription outliving;
    int heard = 0;
    {
        TTrafficPoll shortLived([] { return false; });
        outliving = shortLived.Subscribe([&heard](const TPollReport&) { ++heard; });
        TPollSubscription once;
        once = shortLived.Subscribe([&](const TPollReport&) {
            ++heard;
            once.Cancel();
        });
        platform.links.rows = {Row(1)};
        shortLived.Poll();
        shortLived.Poll();
        EXPECT_EQ(heard, 3);
    }
    outliving.Cancel();
    TPollSubscription moved = std::move(outliving);
}

// ---- Addresses ----

// The address table is read again when the system says addresses changed, and every
// connected record takes its interface's address then; a disconnected one keeps its own.
TEST_F(TrafficPollTest, RecordsFollowTheirAddressesWhenTheSystemSaysTheyChanged)
{
    platform.links.rows = {Row(1), Row(2), Row(3)};
    platform.addresses.rows = {Addr(1), Addr(3)};
    poll.Poll();
    EXPECT_EQ(Record(1).IpAddress, TTraffic::NoAddress);
    EXPECT_EQ(AddressReads(), 1u);

    // Added late: nothing is read until the system tells.
    platform.addresses.rows = {Addr(1), Addr(2), Addr(3)};
    poll.Poll();
    EXPECT_EQ(AddressReads(), 1u);
    EXPECT_EQ(Record(1).IpAddress, TTraffic::NoAddress);
    addressesChanged = true;
    const TPollReport& added = poll.Poll();
    EXPECT_EQ(AddressReads(), 2u);
    EXPECT_EQ(Record(1).IpAddress, Ip(2));
    EXPECT_EQ(added.Readdressed, (std::vector<TTraffic*>{&Record(1)}));

    struct Step {
        const char* name;
        TMibIPAddrArray table;
        std::vector<std::string> addresses;
        std::vector<std::uint32_t> readdressed;
    };
    const std::vector<Step> steps = {
        {"changed", {Addr(1), Addr(2, 192, 168, 1, 20), Addr(3)}, {Ip(1), "192.168.  1. 20", Ip(3)}, {2}},
        // The first address of the table, as a new record takes it.
        {"a second one",
         {Addr(1), Addr(2, 10, 0, 0, 9), Addr(2, 192, 168, 1, 20), Addr(3)},
         {Ip(1), " 10.  0.  0.  9", Ip(3)},
         {2}},
        {"removed", {Addr(3)}, {TTraffic::NoAddress, TTraffic::NoAddress, Ip(3)}, {1, 2}},
        {"unchanged", {Addr(3)}, {TTraffic::NoAddress, TTraffic::NoAddress, Ip(3)}, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        platform.addresses.rows = step.table;
        addressesChanged = true;
        const TPollReport& report = poll.Poll();
        EXPECT_EQ((std::vector<std::string>{Record(0).IpAddress, Record(1).IpAddress, Record(2).IpAddress}),
                  step.addresses);
        std::vector<std::uint32_t> readdressed;
        for (const TTraffic* record : report.Readdressed)
            readdressed.push_back(record->InterfaceIndex);
        EXPECT_EQ(readdressed, step.readdressed);
    }

    // Interface 3 leaves: its record keeps the address it had.
    platform.links.rows = {Row(1), Row(2)};
    poll.Poll();
    platform.addresses.rows = {Addr(1)};
    addressesChanged = true;
    poll.Poll();
    EXPECT_EQ(Record(0).IpAddress, Ip(1));
    EXPECT_EQ(Record(2).IpAddress, Ip(3));
    EXPECT_EQ(poll.Failure(), "");
    // Asked once a poll, failed reads' included.
    platform.links.sizeAnswer = ERROR_GEN_FAILURE;
    poll.Poll();
    EXPECT_EQ(watchAsked, static_cast<int>(poll.Polls()));
}

// A failed address read says so and is tried again at every poll until one succeeds,
// whatever the watch says; meanwhile new records take the last good table's addresses.
TEST_F(TrafficPollTest, FailedAddressReadSaysSoAndIsTriedAgain)
{
    platform.links.rows = {Row(1)};
    platform.addresses.rows = {Addr(1), Addr(2)};
    poll.Poll();
    platform.addresses.rows = {Addr(1, 10, 1, 1, 1), Addr(2)};
    platform.addresses.fillAnswer = ERROR_NOT_ENOUGH_MEMORY;
    addressesChanged = true;
    platform.links.rows = {Row(1, 100, 0)};
    poll.Poll();
    EXPECT_EQ(poll.Failure(), "Address table unavailable: not enough memory (error 8)");
    EXPECT_EQ(Record(0).IpAddress, Ip(1));
    EXPECT_EQ(Record(0).TotalIn, 100u); // counting went on

    platform.links.rows = {Row(1, 100, 0), Row(2)};
    poll.Poll();
    EXPECT_EQ(AddressReads(), 3u);
    EXPECT_EQ(Record(1).IpAddress, Ip(2));
    // An interface failure is told first; the address one again after it.
    platform.links.sizeAnswer = ERROR_GEN_FAILURE;
    poll.Poll();
    EXPECT_EQ(poll.Failure(), "Interface table unavailable: the system could not read it (error 31)");
    platform.links.sizeAnswer.reset();
    poll.Poll();
    EXPECT_EQ(poll.Failure(), "Address table unavailable: not enough memory (error 8)");
    EXPECT_EQ(AddressReads(), 4u);

    platform.addresses.fillAnswer.reset();
    const TPollReport& report = poll.Poll();
    EXPECT_EQ(poll.Failure(), "");
    EXPECT_EQ(Record(0).IpAddress, " 10.  1.  1.  1");
    EXPECT_EQ(report.Readdressed, (std::vector<TTraffic*>{&Record(0)}));
    poll.Poll();
    EXPECT_EQ(AddressReads(), 5u);
}

// A table that changed while it was read is taken for what it has; an address it lacks
// is kept, and the table is read again at the next poll.
TEST_F(TrafficPollTest, ChangingAddressReadKeepsWhatItLacks)
{
    platform.links.rows = {Row(1), Row(2)};
    platform.addresses.rows = {Addr(1), Addr(2)};
    poll.Poll();
    platform.addresses.changedWhileRead = true;
    platform.addresses.rows = {Addr(2, 10, 7, 7, 7)};
    addressesChanged = true;
    poll.Poll();
    EXPECT_EQ(Record(0).IpAddress, Ip(1));
    EXPECT_EQ(Record(1).IpAddress, " 10.  7.  7.  7");
    EXPECT_EQ(AddressReads(), 2u);
    platform.addresses.changedWhileRead = false;
    poll.Poll();
    EXPECT_EQ(AddressReads(), 3u);
    EXPECT_EQ(Record(0).IpAddress, TTraffic::NoAddress);
    poll.Poll();
    EXPECT_EQ(AddressReads(), 3u);
}

// An address table that cannot be read at all (it throws) costs no bytes: the rows were
// counted first, and the next poll tries again.
TEST_F(TrafficPollTest, ThrowingAddressReadAfterTheCounting)
{
    platform.links.rows = {Row(1, 0, 0)};
    poll.Poll();
    platform.links.rows = {Row(1, 2'048, 0)};
    platform.addresses.throws = "address table exploded";
    addressesChanged = true;
    EXPECT_THROW(poll.Poll(), std::runtime_error);
    EXPECT_EQ(Record(0).TotalIn, 2'048u);
    platform.addresses.throws.clear();
    platform.addresses.rows = {Addr(1)};
    poll.Poll();
    EXPECT_EQ(Record(0).IpAddress, Ip(1));
    EXPECT_EQ(Record(0).InPerSec, 0u);
}

} // namespace
