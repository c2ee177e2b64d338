// The table readers against scripted platform calls, and the two address texts.

#include "ifstats/IPHelper.h"
#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>

namespace {

// Rows filled with noise to the last byte, so a copy that is not whole shows.
template <class Row>
std::vector<Row> NoisyRows(std::size_t count, unsigned seed)
{
    // A fixed seed makes the noise repeat from run to run, and each table gets its own seed so
    // that two tables do not start alike.
    std::mt19937 random(seed);
    std::vector<Row> rows(count);
    for (auto& row : rows) {
        // Every byte of the row is overwritten, padding included, so a reader that copies field by
        // field or stops short leaves bytes that SameBytes sees.
        auto* bytes = reinterpret_cast<std::uint8_t*>(&row);
        for (std::size_t i = 0; i < sizeof row; ++i)
            bytes[i] = static_cast<std::uint8_t>(random());
    }
    return rows;
}

template <class Row>
bool SameBytes(const std::vector<Row>& a, const std::vector<Row>& b)
{
    // The raw bytes are compared, padding too; empty vectors skip memcmp because data() may be
    // null for them, and memcmp with a null pointer is undefined even at size zero.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Row)) == 0);
}

// Each test gets a fresh fake platform; links and addresses are references to its two table
// scripts, so a test sets rows, answers and growth through short names, and reads back the order
// flag of each call in orders.
class ReaderTest : public ::testing::Test {
protected:
    fake::Platform platform;
    fake::TableScript<MIB_IFTABLE>& links = platform.links;
    fake::TableScript<MIB_IPADDRTABLE>& addresses = platform.addresses;
};

TEST_F(ReaderTest, CopiesInterfaceRowsWholeInTheTablesOrder)
{
    links.rows = NoisyRows<MIB_IFROW>(3, 1);
    // The indices 7, 2, 5 are out of order on purpose: the copy must keep the table's order, not
    // sort by index.
    links.rows[0].dwIndex = 7;
    links.rows[1].dwIndex = 2;
    links.rows[2].dwIndex = 5;
    TMIBIfArray rows;
    GetIfTableRows(rows);
    EXPECT_TRUE(SameBytes(rows, links.rows));
    // Two entries mean two calls, the size query and the fill, and the interface table is asked
    // unsorted both times.
    EXPECT_EQ(links.orders, (std::vector<bool>{false, false}));
}

TEST_F(ReaderTest, CopiesAddressRowsWholeAndAsksForAscendingOrder)
{
    addresses.rows = NoisyRows<MIB_IPADDRROW>(4, 2);
    TMibIPAddrArray rows;
    GetIpAddrTableRows(rows);
    EXPECT_TRUE(SameBytes(rows, addresses.rows));
    // The address table is asked for ascending order on both the size call and the fill.
    EXPECT_EQ(addresses.orders, (std::vector<bool>{true, true}));
}

TEST_F(ReaderTest, ReadsALargeTable)
{
    // A thousand rows make a buffer far past the first few rows, so a copy that stops early shows.
    links.rows = NoisyRows<MIB_IFROW>(1000, 3);
    TMIBIfArray rows;
    GetIfTableRows(rows);
    EXPECT_TRUE(SameBytes(rows, links.rows));
}

// An empty optional leaves the fake's own answer: firstAnswer is the size call's result,
// secondAnswer the fill's, countWritten replaces the row count the fill writes, and sizeReported
// the size the size call reports; grows swaps in a larger table after sizing; expectedCalls counts
// platform calls.
struct FailureCase {
    const char* name;
    std::optional<std::uint32_t> firstAnswer, secondAnswer, countWritten, sizeReported;
    bool grows;
    std::size_t expectedCalls;
    TReadState state;
    std::uint32_t error; // as the read reports it
};

class ReaderFailureTest : public ReaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReaderFailureTest, LeavesBothArraysEmptyAndSaysWhy)
{
    const FailureCase& c = GetParam();
    // Both readers take the same script.
    links.rows = NoisyRows<MIB_IFROW>(2, 4);
    addresses.rows = NoisyRows<MIB_IPADDRROW>(2, 5);
    // Chained assignments give both scripts the same answers, so one case checks both readers.
    links.sizeAnswer = addresses.sizeAnswer = c.firstAnswer;
    links.fillAnswer = addresses.fillAnswer = c.secondAnswer;
    links.countWritten = addresses.countWritten = c.countWritten;
    links.sizeReported = addresses.sizeReported = c.sizeReported;
    // Three rows appear after the buffer was sized for two, so the fill answers
    // ERROR_INSUFFICIENT_BUFFER, and the read fails rather than retrying.
    if (c.grows) {
        links.rowsAfterSizeCall = NoisyRows<MIB_IFROW>(3, 6);
        addresses.rowsAfterSizeCall = NoisyRows<MIB_IPADDRROW>(3, 7);
    }

    TMIBIfArray ifRows;
    const TTableRead ifRead = GetIfTableRows(ifRows);
    TMibIPAddrArray addrRows;
    const TTableRead addrRead = GetIpAddrTableRows(addrRows);

    // Only an empty table is a good read; every other case must not pass for one.
    EXPECT_EQ(ifRead.State, c.state);
    EXPECT_EQ(addrRead.State, c.state);
    EXPECT_EQ(ifRead.Error, c.error);
    EXPECT_EQ(addrRead.Error, c.error);
    EXPECT_TRUE(ifRows.empty());
    EXPECT_TRUE(addrRows.empty());
    EXPECT_EQ(links.orders.size(), c.expectedCalls) << "no retry, and no fill after a bad size call";
    EXPECT_EQ(addresses.orders.size(), c.expectedCalls);
}

// FirstCallSucceeds and SizeTooSmallForACount end after one call with ERROR_INVALID_DATA, because
// a size query that answers NO_ERROR, or a size of 2 bytes that cannot hold the count, gives
// nothing to fill. CountPastTheBuffer (3 rows in room for 2) and CountHuge (0xFFFFFFFF) must be
// refused without overflow. CountZero is the one Complete case. The lambda makes each case's name
// its test name.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReaderFailureTest,
    ::testing::Values(
        FailureCase{"FirstCallSucceeds", NO_ERROR, {}, {}, {}, false, 1, TReadState::Failed, ERROR_INVALID_DATA},
        FailureCase{"FirstCallFails", ERROR_GEN_FAILURE, {}, {}, {}, false, 1, TReadState::Failed, ERROR_GEN_FAILURE},
        FailureCase{"FirstCallNotSupported",
                    ERROR_NOT_SUPPORTED,
                    {},
                    {},
                    {},
                    false,
                    1,
                    TReadState::Failed,
                    ERROR_NOT_SUPPORTED},
        FailureCase{"SecondCallFails", {}, ERROR_GEN_FAILURE, {}, {}, false, 2, TReadState::Failed, ERROR_GEN_FAILURE},
        FailureCase{"SecondCallAsksForMore",
                    {},
                    ERROR_INSUFFICIENT_BUFFER,
                    {},
                    {},
                    false,
                    2,
                    TReadState::Failed,
                    ERROR_INSUFFICIENT_BUFFER},
        FailureCase{"TableGrowsBetweenCalls", {}, {}, {}, {}, true, 2, TReadState::Failed, ERROR_INSUFFICIENT_BUFFER},
        FailureCase{"CountZero", {}, {}, 0u, {}, false, 2, TReadState::Complete, NO_ERROR},
        FailureCase{"CountPastTheBuffer", {}, {}, 3u, {}, false, 2, TReadState::Failed, ERROR_INVALID_DATA},
        FailureCase{"CountHuge", {}, {}, 0xFFFFFFFFu, {}, false, 2, TReadState::Failed, ERROR_INVALID_DATA},
        FailureCase{"SizeTooSmallForACount", {}, {}, {}, 2u, false, 1, TReadState::Failed, ERROR_INVALID_DATA}),
    [](const auto& info) { return std::string(info.param.name); });

// The platform filled the table but says it changed meanwhile: the rows are kept.
TEST_F(ReaderTest, ATableThatChangedWhileReadIsPartialWithItsRows)
{
    links.rows = NoisyRows<MIB_IFROW>(2, 10);
    addresses.rows = NoisyRows<MIB_IPADDRROW>(2, 11);
    // The fill succeeds but flags a change during the read; the rows are kept and the state is
    // Partial, not Failed.
    links.changedWhileRead = addresses.changedWhileRead = true;
    TMIBIfArray ifRows;
    TMibIPAddrArray addrRows;
    EXPECT_EQ(GetIfTableRows(ifRows).State, TReadState::Partial);
    EXPECT_EQ(GetIpAddrTableRows(addrRows).State, TReadState::Partial);
    EXPECT_TRUE(SameBytes(ifRows, links.rows));
    EXPECT_TRUE(SameBytes(addrRows, addresses.rows));
}

// The poll's way: rows and buffer kept from read to read. Each read replaces the rows
// whole, a failed one empties them, and a table that did not grow takes no new memory.
TEST_F(ReaderTest, KeptRowsAndBufferAreReplacedByEachRead)
{
    // rows and buffer live across reads, as the poll keeps them.
    TMIBIfArray rows;
    TTableBuffer buffer;
    links.rows = NoisyRows<MIB_IFROW>(5, 3);
    ASSERT_EQ(GetIfTableRows(rows, buffer).State, TReadState::Complete);
    EXPECT_TRUE(SameBytes(rows, links.rows));
    // The memory after a read of five rows; the later reads of 2, 5, 0 and 4 rows all fit in it,
    // so equal pointers afterwards prove neither vector reallocated, not even after emptying at
    // zero.
    const auto* rowsMemory = rows.data();
    const auto* bufferMemory = buffer.bytes.data();

    for (const std::size_t count : {2u, 5u, 0u, 4u}) {
        SCOPED_TRACE(count);
        links.rows = NoisyRows<MIB_IFROW>(count, static_cast<unsigned>(10 + count));
        ASSERT_EQ(GetIfTableRows(rows, buffer).State, TReadState::Complete);
        EXPECT_TRUE(SameBytes(rows, links.rows));
    }
    EXPECT_EQ(rows.data(), rowsMemory);
    EXPECT_EQ(buffer.bytes.data(), bufferMemory);

    // The rows still hold four entries here; a failed size call must clear them.
    links.sizeAnswer = ERROR_NOT_SUPPORTED;
    EXPECT_EQ(GetIfTableRows(rows, buffer).State, TReadState::Failed);
    EXPECT_TRUE(rows.empty());
}

TEST(TableErrorText, NamesTheCauseAndTheCode)
{
    // Only ERROR_INSUFFICIENT_BUFFER reads as growth; any other code takes the general text, and
    // 4000000000, past the signed 32-bit range, must print unsigned.
    EXPECT_EQ(TableErrorText(ERROR_INSUFFICIENT_BUFFER), "the table grew while it was read (error 122)");
    EXPECT_EQ(TableErrorText(ERROR_GEN_FAILURE), "the system could not read it (error 31)");
    EXPECT_EQ(TableErrorText(4'000'000'000u), "the system could not read it (error 4000000000)");
}

TEST_F(ReaderTest, ReadAfterGrowthStartsAfresh)
{
    // One row at sizing and two at the fill make this first read fail as growth.
    links.rows = NoisyRows<MIB_IFROW>(1, 8);
    links.rowsAfterSizeCall = NoisyRows<MIB_IFROW>(2, 9);
    TMIBIfArray rows;
    GetIfTableRows(rows);
    ASSERT_TRUE(rows.empty());

    // With growth off and the call log cleared, a second read must succeed in exactly two calls,
    // so the failed read left nothing behind.
    links.rowsAfterSizeCall.reset();
    links.orders.clear();
    GetIfTableRows(rows);
    EXPECT_TRUE(SameBytes(rows, links.rows));
    EXPECT_EQ(links.orders.size(), 2u);
}

TEST(MacAddrToStr, RendersUpperCasePairs)
{
    const struct {
        TPhysAddr addr;
        std::int32_t length;
        const char* text;
    } cases[] = {
        {{}, 0, "00-00-00-00-00-00"},
        {{0x12, 0x34}, 0, "00-00-00-00-00-00"},
        {{0x0A}, 1, "0A"},
        {{0xAB}, 1, "AB"},
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6, "00-1A-2B-3C-4D-5E"},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 8, "01-23-45-67-89-AB-CD-EF"},
        // Out of range: never read past the eight bytes, never index with a negative count.
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 20, "01-23-45-67-89-AB-CD-EF"},
        {{0x12}, -1, "00-00-00-00-00-00"},
    };
    // Length 0 or -1 gives six zero pairs whatever the bytes; length 1 gives one pair; length 20
    // stops at the eight bytes the field holds.
    for (const auto& c : cases)
        EXPECT_EQ(MacAddrToStr(c.addr, c.length), c.text) << "length " << c.length;
}

// The GUID wins when it is not all zeros; otherwise the name takes "/address" when the permanent
// address has a length and a non-zero byte, else the name stands alone.
TEST(IfIdentity, GuidElseNameWithPermanentAddressElseName)
{
    const TGuid guid{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
    const struct {
        const char* what;
        const char* name;
        TPhysAddr perm;
        std::uint32_t permLength;
        TGuid guid;
        const char* identity;
    } cases[] = {
        {"permanent address", "eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6, {}, "eth0/00-1A-2B-3C-4D-5E"},
        {"none (a veth)", "veth0", {}, 0, {}, "veth0"},
        {"one of zeros", "eth1", {}, 6, {}, "eth1"},
        {"zeros but the last byte", "eth2", {0, 0, 0, 0, 0, 0x01}, 6, {}, "eth2/00-00-00-00-00-01"},
        {"longer than the field (InfiniBand)",
         "ib0",
         {0x80, 0, 0x02, 0x08, 0xFE, 0x80, 0, 0},
         20,
         {},
         "ib0/80-00-02-08-FE-80-00-00"},
        {"GUID, whatever else", "Ethernet 2", {0x00, 0x1A}, 2, guid, "{6B29FC40-CA47-1067-B31D-00DD010662DA}"},
        {"GUID with leading zeros",
         "",
         {},
         0,
         TGuid{0xA, 0xB, 0xC, {0, 0, 0, 0, 0, 0, 0, 1}},
         "{0000000A-000B-000C-0000-000000000001}"},
    };
    for (const auto& c : cases) {
        // A zeroed row means an all-zero GUID and an empty address unless the case sets them.
        MIB_IFROW row{};
        SetRowName(row, c.name);
        row.bPermAddr = c.perm;
        row.dwPermAddrLen = c.permLength;
        row.InterfaceGuid = c.guid;
        EXPECT_EQ(IfIdentity(row), c.identity) << c.what;
    }
    // A name that fills its field without a NUL is read to the field's end, no further.
    MIB_IFROW full{};
    // szName is filled with 'n' and has no NUL, so the expected text is exactly sizeof szName
    // characters.
    std::memset(full.szName, 'n', sizeof full.szName);
    full.dwPermAddrLen = 0;
    EXPECT_EQ(IfIdentity(full), std::string(sizeof full.szName, 'n'));
}

TEST(IpAddrToStr, RendersFifteenCharactersFirstOctetFirst)
{
    // As the platform stores an address: the first octet in the lowest-addressed byte.
    const struct {
        // memcpy puts the first octet in the lowest-addressed byte of the stored value, whatever
        // the host's byte order.
        std::uint8_t octets[4];
        const char* text;
    } cases[] = {
        {{192, 168, 1, 20}, "192.168.  1. 20"}, {{10, 0, 0, 1}, " 10.  0.  0.  1"},
        {{0, 0, 0, 0}, "  0.  0.  0.  0"},      {{255, 255, 255, 255}, "255.255.255.255"},
        {{1, 22, 133, 4}, "  1. 22.133.  4"},
    };
    for (const auto& c : cases) {
        std::uint32_t stored = 0;
        std::memcpy(&stored, c.octets, sizeof stored);
        const std::string text = IpAddrToStr(stored);
        EXPECT_EQ(text, c.text) << c.text;
        // Each octet is right-aligned in three places, so four fields and three dots always make
        // 15 characters, e.g. 10 gives " 10".
        EXPECT_EQ(text.size(), 15u);
    }
}

} // namespace
