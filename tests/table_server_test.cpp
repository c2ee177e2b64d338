// The two-call contract any backend gets from TTableServer, against a scripted row
// source: no kernel, no root.

#include "ifstats/IPHelper.h"
#include "ifstats/TableServer.h"
#include "support/FakeRows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using fakerows::Row;
using Server = TTableServer<MIB_IFTABLE>;

// The table (none: a read fails), what each read was asked, and the rows of the last
// read, which a backend keeps until its next.
struct ScriptedSource {
    std::optional<std::vector<MIB_IFROW>> next = std::vector<MIB_IFROW>{Row(1), Row(2)};
    bool consistent = true;
    std::vector<bool> orders;
    std::vector<MIB_IFROW> lastRead;

    Server::Reader Reader()
    {
        return [this](bool order) -> std::optional<TRowsRead<MIB_IFROW>> {
            orders.push_back(order);
            if (!next)
                return std::nullopt;
            lastRead = *next;
            return TRowsRead<MIB_IFROW>{lastRead, consistent};
        };
    }
};

std::vector<std::uint64_t> Buffer(std::uint32_t bytes)
{
    return std::vector<std::uint64_t>(bytes / sizeof(std::uint64_t) + 1);
}

MIB_IFTABLE* AsTable(std::vector<std::uint64_t>& buffer)
{
    return reinterpret_cast<MIB_IFTABLE*>(buffer.data());
}

TEST(TableServer, SizeAndFillCostOneRead)
{
    Server server;
    ScriptedSource source;
    std::uint32_t size = 0;
    EXPECT_FALSE(server.Pending());
    ASSERT_EQ(server.Serve(nullptr, &size, true, source.Reader()), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, TableBytes<MIB_IFTABLE>(2));
    EXPECT_TRUE(server.Pending()); // what a fill checks its namespace for
    // The source moves on, but the fill serves what the size call saw.
    source.next->push_back(Row(3));
    auto buffer = Buffer(size);
    ASSERT_EQ(server.Serve(AsTable(buffer), &size, true, source.Reader()), NO_ERROR);
    EXPECT_EQ(AsTable(buffer)->dwNumEntries, 2u);
    EXPECT_EQ(source.orders, std::vector<bool>{true});
    EXPECT_FALSE(server.Pending());

    // Served once: the next fill reads afresh and reports the growth.
    std::uint32_t same = size;
    EXPECT_EQ(server.Serve(AsTable(buffer), &same, true, source.Reader()), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(same, TableBytes<MIB_IFTABLE>(3));
    EXPECT_EQ(source.orders.size(), 2u);
}

TEST(TableServer, AFillReadsAfreshWhenTheSnapshotIsStaleOrOfAnotherOrder)
{
    for (const bool stale : {true, false}) {
        SCOPED_TRACE(stale ? "stale" : "other order");
        Server server(stale ? std::chrono::milliseconds(0) : std::chrono::milliseconds(500));
        ScriptedSource source;
        std::uint32_t size = 0;
        server.Serve(nullptr, &size, false, source.Reader());
        auto buffer = Buffer(size);
        EXPECT_EQ(server.Serve(AsTable(buffer), &size, stale ? false : true, source.Reader()), NO_ERROR);
        EXPECT_EQ(source.orders, (std::vector<bool>{false, stale ? false : true}));
    }
}

TEST(TableServer, AnswersFailureAndChangeAsTheReadersExpect)
{
    Server server;
    ScriptedSource source;
    std::uint32_t size = 0;
    EXPECT_EQ(server.Serve(nullptr, nullptr, false, source.Reader()), ERROR_INVALID_PARAMETER);

    source.next.reset();
    EXPECT_EQ(server.Serve(nullptr, &size, false, source.Reader()), ERROR_GEN_FAILURE);

    // A table that changed while read: filled, with its rows, and said so, from the
    // snapshot as from a fresh read.
    source.next = std::vector<MIB_IFROW>{Row(4)};
    source.consistent = false;
    ASSERT_EQ(server.Serve(nullptr, &size, false, source.Reader()), ERROR_INSUFFICIENT_BUFFER);
    auto buffer = Buffer(size);
    EXPECT_EQ(server.Serve(AsTable(buffer), &size, false, source.Reader()), ERROR_TABLE_CHANGED);
    EXPECT_EQ(AsTable(buffer)->table[0].dwIndex, 4u);
    EXPECT_EQ(server.Serve(AsTable(buffer), &size, false, source.Reader()), ERROR_TABLE_CHANGED);
    EXPECT_EQ(source.orders.size(), 3u);
}

// Bound as the platform call, the server gives the readers the whole contract.
TEST(TableServer, ServesTheReaders)
{
    static Server server;
    static ScriptedSource source;
    GetIfTable = [](MIB_IFTABLE* table, std::uint32_t* size, bool order) {
        return server.Serve(table, size, order, source.Reader());
    };
    TMIBIfArray rows;
    const TTableRead read = GetIfTableRows(rows);
    GetIfTable = &PlatformGetIfTable;
    EXPECT_EQ(read.State, TReadState::Complete);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].dwIndex, 2u);
    EXPECT_EQ(source.orders, std::vector<bool>{false});
}

} // namespace
