// The Windows backend against the real kernel, under Wine: run by windows/kernel_test.sh
// inside namespaces of its own, where a veth pair carries nothing but this test's
// datagrams (IPv6 off, a static neighbour, no address at the far end, so no answer).

#include "ifstats/AddressWatch.h"
#include "ifstats/IPHelper.h"
#include "support/SteadyRow.h"
#include "traffic/TrafficUnit.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// An unset variable comes back as an empty string, which is what SetUp tests to decide whether to
// skip.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Returns the first row whose MAC text matches, or nullptr. The pointer is into `rows` and lives
// only as long as it does.
const MIB_IFROW* ByMac(const TMIBIfArray& rows, const std::string& mac)
{
    for (const auto& row : rows)
        if (MacAddrToStr(row.bPhysAddr, static_cast<std::int32_t>(row.dwPhysAddrLen)) == mac)
            return &row;
    return nullptr;
}

MIB_IFROW SteadyRow(const std::string& mac)
{
    // The first lambda re-reads the whole interface table on every call. The second picks the
    // veth's row out of a read by its MAC.
    return steady::SteadyRow(
        [] {
            TMIBIfArray rows;
            GetIfTableRows(rows);
            return rows;
        },
        [&](const TMIBIfArray& rows) { return ByMac(rows, mac); }, mac);
}

// Socket calls need WSAStartup. TearDown calls WSACleanup only when SetUp got past the skip, that
// is, when the MAC was set.
class WindowsKernelTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        mac = Env("WM_VETH_MAC");
        if (mac.empty())
            GTEST_SKIP() << "run by windows/kernel_test.sh, inside the namespaces it makes";
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override
    {
        if (!mac.empty())
            WSACleanup();
    }
    std::string mac;
};

TEST_F(WindowsKernelTables, RowsListTheVethWithItsMacIndexAndAddress)
{
    TMIBIfArray rows;
    ASSERT_EQ(GetIfTableRows(rows).State, TReadState::Complete);
    const MIB_IFROW* veth = ByMac(rows, mac);
    ASSERT_NE(veth, nullptr);
    // std::stoul throws when WM_VETH_INDEX is empty or not a number, and the throw fails the test.
    EXPECT_EQ(veth->dwIndex, static_cast<std::uint32_t>(std::stoul(Env("WM_VETH_INDEX"))));
    EXPECT_EQ(veth->dwCounterBits, 64u);
    // The length includes a terminator, so anything above 1 means at least one character of
    // description.
    EXPECT_GT(veth->dwDescrLen, 1u);

    TMibIPAddrArray addresses;
    ASSERT_EQ(GetIpAddrTableRows(addresses).State, TReadState::Complete);
    // The address table is passed in and the event is empty, so the constructor neither reads the
    // table again nor calls out.
    EXPECT_EQ(TTraffic(*veth, addresses, {}).IpAddress, " 10. 77.  0.  1");
}

TEST_F(WindowsKernelTables, EachInterfaceIsKnownByItsGuid)
{
    TMIBIfArray first, second;
    ASSERT_EQ(GetIfTableRows(first).State, TReadState::Complete);
    ASSERT_EQ(GetIfTableRows(second).State, TReadState::Complete);
    ASSERT_NE(ByMac(first, mac), nullptr);
    std::set<std::string> identities;
    for (const auto& row : first) {
        const std::string identity = IfIdentity(row);
        SCOPED_TRACE(identity);
        EXPECT_NE(row.InterfaceGuid, TGuid{});
        // 38 is the length of a GUID's standard text: 32 hex digits, 4 hyphens and 2 braces.
        ASSERT_EQ(identity.size(), 38u);
        EXPECT_EQ(identity.front(), '{');
        EXPECT_EQ(identity.back(), '}');
        // insert() reports false for an identity that is already in the set.
        EXPECT_TRUE(identities.insert(identity).second) << "two interfaces share an identity";
        const auto again =
            std::find_if(second.begin(), second.end(), [&](const MIB_IFROW& r) { return r.dwIndex == row.dwIndex; });
        ASSERT_NE(again, second.end());
        EXPECT_EQ(IfIdentity(*again), identity);
    }
    // Printed to the test output, where it can be read.
    std::cout << "[ identity ] the veth: " << IfIdentity(*ByMac(first, mac)) << "\n";
}

// Starts a command of the machine's own: Wine starts Unix programs too, but gives no
// handle to wait on, so the caller watches for the command's effect.
bool StartCommand(std::string command)
{
    // `command` is taken by value because CreateProcessA may write into its command-line buffer.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Both handles are closed at once: true means only that the process started.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool TableHolds(const char* dotted)
{
    TMibIPAddrArray rows;
    // The state of the read is not checked. A read that fails looks like a missing address, and
    // the caller's loop reads again.
    GetIpAddrTableRows(rows);
    return std::any_of(rows.begin(), rows.end(),
                       [&](const MIB_IPADDRROW& row) { return IpAddrToStr(row.dwAddr) == dotted; });
}

// Every address added or removed on the veth (by iproute2, which kernel_test.sh names)
// is told once the table shows it. Wine's NotifyUnicastIpAddressChange answers success
// with no handle and never calls back: the watch must not trust its silence.
TEST_F(WindowsKernelTables, AddressWatchTellsEveryChangeTheTableShows)
{
    const std::string ip = Env("WM_IP");
    ASSERT_FALSE(ip.empty()) << "kernel_test.sh names iproute2 in WM_IP";
    TAddressWatch watch;
    // A second call with nothing changed is recorded and printed, not asserted, since the watch
    // may answer either way.
    EXPECT_TRUE(watch.Changed()) << "the first call";
    const bool quiet = !watch.Changed();

    const struct {
        const char* what;
        const char* arguments;
        const char* address;
        bool held;
    } steps[] = {
        {"added", " addr add 10.77.0.50/24 dev vA", " 10. 77.  0. 50", true},
        {"a second one", " addr add 10.77.0.51/24 dev vA", " 10. 77.  0. 51", true},
        {"removed", " addr del 10.77.0.50/24 dev vA", " 10. 77.  0. 50", false},
        {"the second removed", " addr del 10.77.0.51/24 dev vA", " 10. 77.  0. 51", false},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(StartCommand(ip + step.arguments)) << step.what;
        // Polls every 20 ms for up to 5 s, because StartCommand leaves no handle to wait on.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (TableHolds(step.address) != step.held && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(TableHolds(step.address), step.held) << "the table never showed it: " << step.what;
        // The watch is asked only once the table shows the change.
        EXPECT_TRUE(watch.Changed()) << step.what;
    }
    std::cout << "[ watch    ] with nothing changed the watch said " << (quiet ? "unchanged" : "changed") << "\n";
}

TEST_F(WindowsKernelTables, CountersAndRecordMoveByExactlyTheBytesOnTheWire)
{
    constexpr int Datagrams = 10;
    constexpr std::size_t Payload = 300;
    // 10 × (14 Ethernet + 20 IPv4 + 8 UDP + 300 payload) = 3420 bytes.
    constexpr std::uint64_t OnTheWire = Datagrams * (14 + 20 + 8 + Payload);

    const MIB_IFROW before = SteadyRow(mac);
    // The empty address table keeps the constructor from reading one. before's counters become the
    // record's baselines.
    TTraffic record(before, TMibIPAddrArray{}, {});

    const SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(sender, INVALID_SOCKET);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(47001);
    // inet_pton returns 1 only when the text parsed as an IPv4 address.
    ASSERT_EQ(inet_pton(AF_INET, Env("WM_PEER").c_str(), &to.sin_addr), 1);
    const std::vector<char> payload(Payload, 'w');
    for (int i = 0; i < Datagrams; ++i)
        EXPECT_EQ(sendto(sender, payload.data(), static_cast<int>(payload.size()), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<int>(Payload));
    closesocket(sender);

    const MIB_IFROW after = SteadyRow(mac);
    EXPECT_EQ(after.dwOutOctets - before.dwOutOctets, OnTheWire);
    EXPECT_EQ(after.dwInOctets - before.dwInOctets, 0u);
    // The interval count is left at its default, so the whole delta of 3420 lands in one interval:
    // OutPerSec and TotalOut both come to 3420.
    record.Update(after.dwInOctets, after.dwOutOctets, after.dwSpeed);
    EXPECT_EQ(record.OutPerSec, OnTheWire);
    EXPECT_EQ(record.TotalOut, OnTheWire);
    EXPECT_EQ(record.TotalIn, 0u);
}

} // namespace
