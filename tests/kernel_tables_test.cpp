// The tables read from the real kernel, inside namespaces this test makes:
// a veth pair between two namespaces and an ifb link, with known addresses,
// then UDP datagrams across the pair counted to the byte.

#include "ifstats/IPHelper.h"
#include "ifstats/linux/FileDescriptor.h"
#include "ifstats/linux/LinkReads.h"
#include "support/NamespaceSuite.h"
#include "support/NetNs.h"
#include "support/SteadyRow.h"
#include "traffic/TrafficUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using testns::Enter;
using testns::Namespace;

constexpr const char* MacA = "02:00:00:00:0a:01";
constexpr const char* MacB = "02:00:00:00:0b:01";
constexpr const char* MacIfb = "02:00:00:00:0c:01";
constexpr std::uint16_t Port = 47001;
constexpr std::uint16_t PortA = 47002;
constexpr std::uint32_t OperDown = 2; // IF_OPER_DOWN; <linux/if.h> clashes with <net/if.h>

using rtnl::FileDescriptor;

const MIB_IFROW* FindRow(const TMIBIfArray& rows, const char* name)
{
    for (const auto& row : rows)
        if (std::string(row.szName) == name)
            return &row;
    return nullptr;
}

std::string Description(const MIB_IFROW& row)
{
    return {reinterpret_cast<const char*>(row.bDescr), row.dwDescrLen > 0 ? row.dwDescrLen - 1 : 0};
}

auto AllButCounters(const MIB_IFROW& row)
{
    return std::tuple(std::string(row.szName), row.dwIndex, row.dwType, row.dwMtu, row.dwSpeed,
                      MacAddrToStr(row.bPhysAddr, static_cast<std::int32_t>(row.dwPhysAddrLen)), row.dwAdminStatus,
                      row.dwOperStatus, Description(row));
}

// Sockets keep the namespace they were made in.
FileDescriptor UdpSocketIn(const Namespace& ns)
{
    Enter inside(ns);
    return FileDescriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

sockaddr_in Address(const char* dotted, std::uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &addr.sin_addr);
    return addr;
}

// Adds and deletes a link in a namespace, over and over, from its own process group
// until destroyed: the kernel's link table changes under every dump.
class LinkChurn {
public:
    explicit LinkChurn(const Namespace& ns)
    {
        const std::string batch = "/tmp/wm-churn-" + std::to_string(getpid());
        if (FILE* file = std::fopen(batch.c_str(), "w")) {
            for (int i = 0; i < 500; ++i)
                std::fprintf(file, "link add wmChurn type ifb\nlink del wmChurn\n");
            std::fclose(file);
        }
        // Two at once, so that a change lands between almost any two parts of a dump.
        const std::string ip = "ip -n " + ns.Name() + " -force -batch " + batch + " >/dev/null 2>&1";
        const std::string loop = "while :; do " + ip + " & " + ip + "; wait; done";
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", loop.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid > 0)
            setpgid(m_pid, m_pid); // also here, so the group exists before anyone kills it
        m_batch = batch;
    }
    ~LinkChurn()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::remove(m_batch.c_str());
    }
    LinkChurn(const LinkChurn&) = delete;
    LinkChurn& operator=(const LinkChurn&) = delete;
    bool Ok() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    std::string m_batch;
};

class KernelTables : public testns::NamespaceSuite<KernelTables> {
public:
    static constexpr const char* Stems[2] = {"wm-test-a", "wm-test-b"};
    static constexpr const char* Tested = "Kernel tables";

    static bool Build()
    {
        const std::string peer = m_b->Name();
        // No IPv6 (router solicitations, DAD) and a static neighbour (no ARP):
        // nothing but the test's datagrams crosses the pair.
        return m_a->Exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1") &&
               m_b->Exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1") &&
               m_a->Ip(std::string("link add vA address ") + MacA + " type veth peer name vB address " + MacB +
                       " netns " + peer) &&
               m_a->Ip(std::string("link add ifbA address ") + MacIfb + " type ifb") &&
               m_a->Ip("link set dev vA alias uplink") && m_a->Ip("addr add 10.77.0.9/24 dev vA") &&
               m_a->Ip("addr add 10.77.0.1/24 dev vA") && m_b->Ip("addr add 10.77.0.2/24 dev vB") &&
               m_a->Ip("link set vA up") && m_a->Ip("link set ifbA up") && m_b->Ip("link set vB up") &&
               m_a->Ip(std::string("neigh replace 10.77.0.2 lladdr ") + MacB + " dev vA nud permanent") &&
               m_b->Ip(std::string("neigh replace 10.77.0.1 lladdr ") + MacA + " dev vB nud permanent");
    }

protected:
    static TMIBIfArray ReadIn(const Namespace& ns)
    {
        Enter inside(ns);
        EXPECT_TRUE(inside.Ok());
        TMIBIfArray rows;
        GetIfTableRows(rows);
        return rows;
    }

    static MIB_IFROW SteadyRow(const Namespace& ns, const char* name)
    {
        return steady::SteadyRow([&] { return ReadIn(ns); },
                                 [&](const TMIBIfArray& rows) { return FindRow(rows, name); }, name);
    }

    struct CountedRead {
        TMIBIfArray rows;
        std::uint64_t full = 0;     // reads that dumped every link
        std::uint64_t counters = 0; // reads that took the byte counters alone
    };

    static CountedRead ReadCounted(const Namespace& ns)
    {
        const auto before = rtnl::CountLinkReads();
        CountedRead read;
        read.rows = ReadIn(ns);
        const auto after = rtnl::CountLinkReads();
        read.full = after.full - before.full;
        read.counters = after.counters - before.counters;
        return read;
    }

    // Reads until one takes the counters alone: the links have settled (a
    // link just brought up still hears from the kernel's link watch for a while).
    static bool Settle(const Namespace& ns)
    {
        for (int i = 0; i < 50; ++i) {
            if (ReadCounted(ns).counters == 1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(KernelTables, InterfaceRowsCarryIndexMacDescriptionAndSpeed)
{
    Enter inside(*m_a);
    ASSERT_TRUE(inside.Ok());
    TMIBIfArray rows;
    GetIfTableRows(rows);

    const MIB_IFROW* veth = FindRow(rows, "vA");
    const MIB_IFROW* ifb = FindRow(rows, "ifbA");
    const MIB_IFROW* lo = FindRow(rows, "lo");
    ASSERT_TRUE(veth && ifb && lo);

    EXPECT_EQ(veth->dwIndex, if_nametoindex("vA"));
    EXPECT_EQ(ifb->dwIndex, if_nametoindex("ifbA"));
    EXPECT_EQ(lo->dwIndex, 1u);

    EXPECT_EQ(MacAddrToStr(veth->bPhysAddr, static_cast<std::int32_t>(veth->dwPhysAddrLen)), "02-00-00-00-0A-01");
    EXPECT_EQ(MacAddrToStr(ifb->bPhysAddr, static_cast<std::int32_t>(ifb->dwPhysAddrLen)), "02-00-00-00-0C-01");
    EXPECT_EQ(MacAddrToStr(lo->bPhysAddr, static_cast<std::int32_t>(lo->dwPhysAddrLen)), "00-00-00-00-00-00");

    EXPECT_EQ(Description(*veth), "vA (veth) - uplink");
    EXPECT_EQ(Description(*ifb), "ifbA (ifb)");
    EXPECT_EQ(Description(*lo), "lo (loopback)");

    // Made by software, none has a permanent address: each is known by its name.
    EXPECT_EQ(IfIdentity(*veth), "vA");
    EXPECT_EQ(IfIdentity(*ifb), "ifbA");
    EXPECT_EQ(IfIdentity(*lo), "lo");

    // veth reports 10 Gb/s, past what 32 bits hold; ifb knows no speed.
    EXPECT_EQ(veth->dwSpeed, 10'000'000'000ull);
    EXPECT_EQ(ifb->dwSpeed, 0u);
}

TEST_F(KernelTables, AddressRowsAscendAndRecordsFindTheirAddress)
{
    Enter inside(*m_a);
    ASSERT_TRUE(inside.Ok());
    TMibIPAddrArray addresses;
    GetIpAddrTableRows(addresses);
    ASSERT_FALSE(addresses.empty());
    for (std::size_t i = 1; i < addresses.size(); ++i)
        EXPECT_LE(ntohl(addresses[i - 1].dwAddr), ntohl(addresses[i].dwAddr));

    TMIBIfArray rows;
    GetIfTableRows(rows);
    const MIB_IFROW* veth = FindRow(rows, "vA");
    const MIB_IFROW* ifb = FindRow(rows, "ifbA");
    ASSERT_TRUE(veth && ifb);

    std::vector<std::string> vethAddresses;
    for (const auto& row : addresses)
        if (row.dwIndex == veth->dwIndex)
            vethAddresses.push_back(IpAddrToStr(row.dwAddr));
    EXPECT_EQ(vethAddresses, (std::vector<std::string>{" 10. 77.  0.  1", " 10. 77.  0.  9"}));

    // Two addresses: the record takes the lower one, though it was added second.
    EXPECT_EQ(TTraffic(*veth, {}).IpAddress, " 10. 77.  0.  1");
    EXPECT_EQ(TTraffic(*ifb, {}).IpAddress, "Not found!");
}

TEST_F(KernelTables, CountersMoveByExactlyTheBytesOnTheWire)
{
    constexpr int Datagrams = 25;
    constexpr std::size_t Payload = 300;
    constexpr std::uint64_t OnTheWire = Datagrams * (14 + 20 + 8 + Payload);

    FileDescriptor receiver = UdpSocketIn(*m_b);
    FileDescriptor sender = UdpSocketIn(*m_a);
    ASSERT_GE(receiver.get(), 0);
    ASSERT_GE(sender.get(), 0);
    const sockaddr_in to = Address("10.77.0.2", Port);
    ASSERT_EQ(bind(receiver.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const timeval timeout{2, 0};
    setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const MIB_IFROW beforeA = SteadyRow(*m_a, "vA");
    const MIB_IFROW beforeB = SteadyRow(*m_b, "vB");
    TTraffic record(beforeA, {});

    const std::vector<char> payload(Payload, 'x');
    for (int i = 0; i < Datagrams; ++i)
        ASSERT_EQ(
            sendto(sender.get(), payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(Payload));
    std::vector<char> buffer(Payload + 1);
    for (int i = 0; i < Datagrams; ++i)
        ASSERT_EQ(recv(receiver.get(), buffer.data(), buffer.size(), 0), static_cast<ssize_t>(Payload))
            << "datagram " << i << " did not arrive";

    const MIB_IFROW afterA = SteadyRow(*m_a, "vA");
    const MIB_IFROW afterB = SteadyRow(*m_b, "vB");
    EXPECT_EQ(afterA.dwOutOctets - beforeA.dwOutOctets, OnTheWire);
    EXPECT_EQ(afterA.dwInOctets - beforeA.dwInOctets, 0u);
    EXPECT_EQ(afterB.dwInOctets - beforeB.dwInOctets, OnTheWire);
    EXPECT_EQ(afterB.dwOutOctets - beforeB.dwOutOctets, 0u);

    record.Update(afterA.dwInOctets, afterA.dwOutOctets, afterA.dwSpeed);
    EXPECT_EQ(record.OutPerSec, OnTheWire);
    EXPECT_EQ(record.TotalOut, OnTheWire);
    EXPECT_EQ(record.TotalIn, 0u);
}

TEST_F(KernelTables, FillWithoutSizeCallReadsAfreshAndReportsGrowth)
{
    Enter inside(*m_a);
    ASSERT_TRUE(inside.Ok());
    std::uint32_t size = 0;
    ASSERT_EQ(PlatformGetIfTable(nullptr, &size, false), ERROR_INSUFFICIENT_BUFFER);
    std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1);
    auto* table = reinterpret_cast<MIB_IFTABLE*>(storage.data());
    ASSERT_EQ(PlatformGetIfTable(table, &size, false), NO_ERROR);
    const std::uint32_t before = table->dwNumEntries;

    // No size call in front of this fill: it must see the kernel as it is now.
    ASSERT_TRUE(m_a->Ip("link add ifbGrow type ifb"));
    std::uint32_t sameSize = size;
    EXPECT_EQ(PlatformGetIfTable(table, &sameSize, false), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(sameSize, size);

    TMIBIfArray rows;
    GetIfTableRows(rows);
    EXPECT_EQ(rows.size(), before + 1u);
    EXPECT_NE(FindRow(rows, "ifbGrow"), nullptr);
    EXPECT_TRUE(m_a->Ip("link del ifbGrow"));
}

// A size call in one namespace and its fill in another: the fill answers for its own.
TEST_F(KernelTables, AFillAnswersForTheNamespaceItRunsIn)
{
    const auto sizeThenFill = [](auto call, auto* type, const Namespace& sizeIn, const Namespace& fillIn,
                                 std::uint32_t& answer) {
        using Table = std::remove_pointer_t<decltype(type)>;
        std::uint32_t size = 0;
        {
            Enter inside(sizeIn);
            EXPECT_EQ(call(nullptr, &size, false), ERROR_INSUFFICIENT_BUFFER);
        }
        size += 8 * sizeof(TableRow<Table>); // room for either namespace's table
        std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1);
        auto* table = reinterpret_cast<Table*>(storage.data());
        {
            Enter inside(fillIn);
            answer = call(table, &size, false);
        }
        return answer == NO_ERROR ? std::vector(table->table, table->table + table->dwNumEntries)
                                  : std::vector<TableRow<Table>>{};
    };
    const auto hasAddress = [](const TMibIPAddrArray& rows, const char* dotted) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const MIB_IPADDRROW& row) { return row.dwAddr == inet_addr(dotted); });
    };
    for (const auto& [sizeIn, fillIn] : {std::pair{m_a.get(), m_b.get()}, std::pair{m_b.get(), m_a.get()},
                                         std::pair{m_a.get(), m_a.get()}, std::pair{m_b.get(), m_b.get()}}) {
        const bool fillInA = fillIn == m_a.get();
        SCOPED_TRACE(std::string("size call in ") + (sizeIn == m_a.get() ? "a" : "b") + ", fill in " +
                     (fillInA ? "a" : "b"));
        const auto before = rtnl::CountLinkReads();
        std::uint32_t answer = 0;
        const TMIBIfArray links =
            sizeThenFill(&PlatformGetIfTable, static_cast<MIB_IFTABLE*>(nullptr), *sizeIn, *fillIn, answer);
        EXPECT_EQ(answer, NO_ERROR);
        EXPECT_EQ(FindRow(links, "vA") != nullptr, fillInA);
        EXPECT_EQ(FindRow(links, "vB") != nullptr, !fillInA);
        // In one namespace the two calls cost one read of the kernel's table.
        const auto after = rtnl::CountLinkReads();
        const auto reads = (after.full + after.counters) - (before.full + before.counters);
        EXPECT_EQ(reads, sizeIn == fillIn ? 1u : 2u);

        const TMibIPAddrArray addresses =
            sizeThenFill(&PlatformGetIpAddrTable, static_cast<MIB_IPADDRTABLE*>(nullptr), *sizeIn, *fillIn, answer);
        EXPECT_EQ(answer, NO_ERROR);
        EXPECT_EQ(hasAddress(addresses, "10.77.0.1"), fillInA);
        EXPECT_EQ(hasAddress(addresses, "10.77.0.2"), !fillInA);
    }
}

// This machine's own links, read only: each row's permanent address is the one ethtool
// reports (ETHTOOL_GPERMADDR), by the full read and by the steady reads after it.
TEST(KernelIdentity, PermanentAddressesAgreeWithEthtool)
{
    const FileDescriptor probe(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(probe);
    // Empty when the link has none (ethtool gives zeros), nullopt when it has gone.
    const auto ethtoolPerm = [&](const std::string& name) -> std::optional<std::vector<std::uint8_t>> {
        constexpr std::uint32_t Room = 32; // MAX_ADDR_LEN
        alignas(ethtool_perm_addr) std::uint8_t request[sizeof(ethtool_perm_addr) + Room] = {};
        ethtool_perm_addr header{};
        header.cmd = ETHTOOL_GPERMADDR;
        header.size = Room;
        std::memcpy(request, &header, sizeof header);
        ifreq ifr{};
        std::memcpy(ifr.ifr_name, name.data(), std::min(name.size(), sizeof ifr.ifr_name - 1));
        ifr.ifr_data = reinterpret_cast<char*>(request);
        if (ioctl(probe.get(), SIOCETHTOOL, &ifr) != 0)
            return std::nullopt;
        std::memcpy(&header, request, sizeof header);
        const std::uint8_t* data = request + sizeof header;
        const std::uint8_t* end = data + std::min<std::size_t>(header.size, MAXLEN_PHYSADDR);
        if (std::all_of(data, end, [](std::uint8_t byte) { return byte == 0; }))
            return std::vector<std::uint8_t>{};
        return std::vector<std::uint8_t>(data, end);
    };
    rtnl::ForgetLinkRows();
    int withPerm = 0, steadyReads = 0;
    for (int read = 0; read < 5; ++read) {
        const auto before = rtnl::CountLinkReads();
        TMIBIfArray rows;
        ASSERT_NE(GetIfTableRows(rows).State, TReadState::Failed);
        steadyReads += static_cast<int>(rtnl::CountLinkReads().counters - before.counters);
        for (const auto& row : rows) {
            const std::string name = row.szName;
            const auto perm = ethtoolPerm(name);
            if (!perm)
                continue;
            TPhysAddr expected{};
            std::copy(perm->begin(), perm->end(), expected.begin());
            const std::string identity =
                perm->empty() ? name : name + "/" + MacAddrToStr(expected, static_cast<std::int32_t>(perm->size()));
            EXPECT_EQ(IfIdentity(row), identity) << "read " << read;
            withPerm += read == 0 && !perm->empty();
        }
    }
    EXPECT_GT(steadyReads, 0) << "no steady read among them: the links of this machine kept changing";
    std::cout << "[ identity ] " << withPerm << " link(s) of this machine have a permanent address\n";
}

TEST_F(KernelTables, EveryLinkChangeShowsInTheVeryNextRead)
{
    // A failed step's leftovers would go with the namespaces, but other tests come first.
    struct Cleanup {
        const Namespace& ns;
        ~Cleanup()
        {
            ns.Ip("link del wmW");
            ns.Ip("link del wmV");
        }
    } cleanup{*m_a};

    const std::string peerSpace = m_b->Name();
    const auto in = [](const TMIBIfArray& rows, const char* name) { return FindRow(rows, name); };
    std::uint32_t index = 0;
    // One link through its life, wmW in m_a with its peer in m_b; each step is
    // one change and the test its row (or its absence) must pass after it.
    const struct {
        const char* what;
        std::function<bool()> change;
        std::function<bool(const TMIBIfArray&)> seen;
    } steps[] = {
        {"added",
         [&] { return m_a->Ip("link add wmW address 02:00:00:00:0d:01 type veth peer name wmP netns " + peerSpace); },
         [&](const TMIBIfArray& rows) {
             index = in(rows, "wmW") ? in(rows, "wmW")->dwIndex : 0;
             return index != 0;
         }},
        {"renamed", [&] { return m_a->Ip("link set wmW name wmV"); },
         [&](const TMIBIfArray& rows) {
             return !in(rows, "wmW") && in(rows, "wmV") && in(rows, "wmV")->dwIndex == index;
         }},
        // The kernel sends no notification for this one: the link is down.
        {"alias set while down", [&] { return m_a->Ip("link set wmV alias watched"); },
         [&](const TMIBIfArray& rows) {
             return in(rows, "wmV") && Description(*in(rows, "wmV")) == "wmV (veth) - watched";
         }},
        {"MAC changed while down", [&] { return m_a->Ip("link set wmV address 02:00:00:00:0d:02"); },
         [&](const TMIBIfArray& rows) {
             const MIB_IFROW* v = in(rows, "wmV");
             return v && MacAddrToStr(v->bPhysAddr, static_cast<std::int32_t>(v->dwPhysAddrLen)) == "02-00-00-00-0D-02";
         }},
        {"up", [&] { return m_b->Ip("link set wmP up") && m_a->Ip("link set wmV up"); },
         [&](const TMIBIfArray& rows) { return in(rows, "wmV") && in(rows, "wmV")->dwAdminStatus == 1; }},
        {"alias changed while up", [&] { return m_a->Ip("link set wmV alias renamed"); },
         [&](const TMIBIfArray& rows) {
             return in(rows, "wmV") && Description(*in(rows, "wmV")) == "wmV (veth) - renamed";
         }},
        {"MAC changed while up", [&] { return m_a->Ip("link set wmV address 02:00:00:00:0d:03"); },
         [&](const TMIBIfArray& rows) {
             const MIB_IFROW* v = in(rows, "wmV");
             return v && MacAddrToStr(v->bPhysAddr, static_cast<std::int32_t>(v->dwPhysAddrLen)) == "02-00-00-00-0D-03";
         }},
        {"down", [&] { return m_a->Ip("link set wmV down"); },
         [&](const TMIBIfArray& rows) {
             const MIB_IFROW* v = in(rows, "wmV");
             return v && v->dwAdminStatus == 2 && v->dwOperStatus == OperDown;
         }},
        {"deleted", [&] { return m_a->Ip("link del wmV"); },
         [&](const TMIBIfArray& rows) { return !in(rows, "wmV") && in(rows, "vA"); }},
    };

    for (const auto& step : steps) {
        // Settled: a read takes the counters alone, and so does the next.
        ASSERT_TRUE(Settle(*m_a)) << "no read took the counters alone before: " << step.what;
        const CountedRead steady = ReadCounted(*m_a);
        EXPECT_EQ(steady.full, 0u) << "a steady read dumped every link, before: " << step.what;
        EXPECT_FALSE(step.seen(steady.rows)) << "seen before the change: " << step.what;

        ASSERT_TRUE(step.change()) << step.what;
        const CountedRead next = ReadCounted(*m_a);
        EXPECT_EQ(next.full, 1u) << step.what;
        EXPECT_TRUE(step.seen(next.rows)) << step.what;
    }
}

TEST_F(KernelTables, CountersStayExactAcrossReadsOfTheCountersAlone)
{
    // One socket at each end of the pair, each sending to the other.
    FileDescriptor atA = UdpSocketIn(*m_a);
    FileDescriptor atB = UdpSocketIn(*m_b);
    ASSERT_GE(atA.get(), 0);
    ASSERT_GE(atB.get(), 0);
    const sockaddr_in toA = Address("10.77.0.1", PortA);
    const sockaddr_in toB = Address("10.77.0.2", PortA);
    ASSERT_EQ(bind(atA.get(), reinterpret_cast<const sockaddr*>(&toA), sizeof toA), 0);
    ASSERT_EQ(bind(atB.get(), reinterpret_cast<const sockaddr*>(&toB), sizeof toB), 0);
    const timeval timeout{2, 0};
    setsockopt(atA.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(atB.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // `count` datagrams of `size` bytes, each received before the next; false if any went astray.
    const auto send = [](int from, int to, const sockaddr_in& address, int count, std::size_t size) {
        const std::vector<char> payload(size, 'y');
        std::vector<char> buffer(size + 1);
        for (int i = 0; i < count; ++i)
            if (sendto(from, payload.data(), size, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                    static_cast<ssize_t>(size) ||
                recv(to, buffer.data(), buffer.size(), 0) != static_cast<ssize_t>(size))
                return false;
        return true;
    };
    const auto onTheWire = [](int count, std::size_t size) { return std::uint64_t(count) * (14 + 20 + 8 + size); };

    ASSERT_TRUE(Settle(*m_a));
    rtnl::ForgetLinkRows();
    const CountedRead first = ReadCounted(*m_a);
    ASSERT_EQ(first.full, 1u);
    ASSERT_NE(FindRow(first.rows, "vA"), nullptr);
    MIB_IFROW last = *FindRow(first.rows, "vA");

    // Rounds of known traffic both ways, each read from the counters alone but
    // the last: no total may jump where reads switch from one way to the other.
    const struct {
        int out;
        std::size_t outSize;
        int in;
        std::size_t inSize;
        bool full;
    } rounds[] = {
        {3, 100, 0, 0, false}, {0, 0, 5, 1000, false}, {7, 1, 2, 1400, false},
        {0, 0, 0, 0, false},   {4, 333, 6, 77, true},
    };
    for (std::size_t r = 0; r < std::size(rounds); ++r) {
        const auto& round = rounds[r];
        ASSERT_TRUE(send(atA.get(), atB.get(), toB, round.out, round.outSize)) << "round " << r;
        ASSERT_TRUE(send(atB.get(), atA.get(), toA, round.in, round.inSize)) << "round " << r;
        if (round.full)
            rtnl::ForgetLinkRows();
        const CountedRead read = ReadCounted(*m_a);
        EXPECT_EQ(read.full, round.full ? 1u : 0u) << "round " << r;
        const MIB_IFROW* vA = FindRow(read.rows, "vA");
        ASSERT_NE(vA, nullptr) << "round " << r;
        EXPECT_EQ(vA->dwOutOctets - last.dwOutOctets, onTheWire(round.out, round.outSize)) << "round " << r;
        EXPECT_EQ(vA->dwInOctets - last.dwInOctets, onTheWire(round.in, round.inSize)) << "round " << r;
        // Only the counters move: the rest of the row stays as the full read made it.
        EXPECT_EQ(AllButCounters(*vA), AllButCounters(last)) << "round " << r;
        last = *vA;
    }
}

// One process reads both namespaces in turn, with one table buffer kept as the poll
// keeps it: each read answers for the namespace the reading thread is in, also right
// after a read of the other one's counters alone, and also on a thread of its own.
TEST_F(KernelTables, ReadsFollowTheReadingThreadIntoItsNamespace)
{
    ASSERT_TRUE(Settle(*m_a));
    ASSERT_TRUE(Settle(*m_b));
    TMIBIfArray rows;
    TTableBuffer buffer;
    const auto readIn = [&](const Namespace& ns) {
        Enter inside(ns);
        EXPECT_TRUE(inside.Ok());
        return GetIfTableRows(rows, buffer).State == TReadState::Complete;
    };
    const auto holds = [&](const char* name) { return FindRow(rows, name) != nullptr; };
    for (const Namespace* ns : {m_a.get(), m_a.get(), m_b.get(), m_b.get(), m_a.get(), m_b.get()}) {
        const bool inA = ns == m_a.get();
        SCOPED_TRACE(inA ? "in a" : "in b");
        ASSERT_TRUE(readIn(*ns));
        EXPECT_EQ(holds("vA"), inA);
        EXPECT_EQ(holds("ifbA"), inA);
        EXPECT_EQ(holds("vB"), !inA);
    }
    // The thread's namespace, not the process's: this thread stays in a while another reads in b.
    Enter inA(*m_a);
    ASSERT_TRUE(inA.Ok());
    TMIBIfArray other;
    std::thread([&] {
        Enter inB(*m_b);
        EXPECT_TRUE(inB.Ok());
        GetIfTableRows(other);
    }).join();
    EXPECT_NE(FindRow(other, "vB"), nullptr);
    EXPECT_EQ(FindRow(other, "vA"), nullptr);
    TMIBIfArray here;
    GetIfTableRows(here);
    EXPECT_NE(FindRow(here, "vA"), nullptr);
    EXPECT_EQ(FindRow(here, "vB"), nullptr);
}

// The plain reads keep a buffer for each thread: two threads reading at once, each in a
// namespace of its own, each only ever see their own links and addresses.
TEST_F(KernelTables, ThreadsReadingAtOnceShareNoBuffer)
{
    const auto readMany = [](const Namespace& ns, const char* link, const char* stranger, std::string& fault) {
        Enter inside(ns);
        if (!inside.Ok()) {
            fault = "cannot enter the namespace";
            return;
        }
        for (int i = 0; i < 10000 && fault.empty(); ++i) {
            TMIBIfArray links;
            TMibIPAddrArray addresses;
            if (GetIfTableRows(links).State == TReadState::Failed ||
                GetIpAddrTableRows(addresses).State != TReadState::Complete)
                fault = "a read failed";
            else if (FindRow(links, link) == nullptr || FindRow(links, stranger) != nullptr)
                fault = std::string("the links of another namespace in read ") + std::to_string(i);
            else if (addresses.empty() ||
                     std::any_of(addresses.begin(), addresses.end(), [&](const MIB_IPADDRROW& row) {
                         return std::none_of(links.begin(), links.end(),
                                             [&](const MIB_IFROW& l) { return l.dwIndex == row.dwIndex; });
                     }))
                fault = std::string("an address of another namespace in read ") + std::to_string(i);
        }
    };
    std::string faultA, faultB;
    std::thread a([&] { readMany(*m_a, "vA", "vB", faultA); });
    std::thread b([&] { readMany(*m_b, "vB", "vA", faultB); });
    a.join();
    b.join();
    EXPECT_EQ(faultA, "");
    EXPECT_EQ(faultB, "");
}

// A link deleted and made again under the same index starts its counters at 0; its
// record must take that for a restart, not for a wrap of nearly 4 GiB.
TEST_F(KernelTables, ALinkMadeAgainUnderItsIndexCountsFromZero)
{
    constexpr int Datagrams = 1000;
    constexpr std::size_t Payload = 1000;
    constexpr std::uint64_t OnTheWire = Datagrams * (14 + 20 + 8 + Payload);
    struct Cleanup {
        const Namespace& ns;
        ~Cleanup() { ns.Ip("link del wmR"); }
    } cleanup{*m_a};
    const std::string peerSpace = m_b->Name();
    const auto makePair = [&](const std::string& index) {
        return m_a->Ip("link add wmR " + index +
                       "address 02:00:00:00:0e:01 type veth peer name wmS address "
                       "02:00:00:00:0e:02 netns " +
                       peerSpace) &&
               m_a->Ip("addr add 10.78.0.1/24 dev wmR") && m_b->Ip("addr add 10.78.0.2/24 dev wmS") &&
               m_a->Ip("link set wmR up") && m_b->Ip("link set wmS up") &&
               m_a->Ip("neigh replace 10.78.0.2 lladdr 02:00:00:00:0e:02 dev wmR nud permanent");
    };
    ASSERT_TRUE(makePair(""));

    FileDescriptor receiver = UdpSocketIn(*m_b);
    FileDescriptor sender = UdpSocketIn(*m_a);
    const sockaddr_in to = Address("10.78.0.2", Port);
    ASSERT_EQ(bind(receiver.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const timeval timeout{2, 0};
    setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    const MIB_IFROW first = SteadyRow(*m_a, "wmR");
    EXPECT_EQ(first.dwCounterBits, 64u);
    TTraffic record(first, {});
    const std::vector<char> payload(Payload, 'r');
    std::vector<char> buffer(Payload + 1);
    for (int i = 0; i < Datagrams; ++i) {
        ASSERT_EQ(sendto(sender.get(), payload.data(), Payload, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(Payload));
        ASSERT_EQ(recv(receiver.get(), buffer.data(), buffer.size(), 0), static_cast<ssize_t>(Payload));
    }
    const MIB_IFROW busy = SteadyRow(*m_a, "wmR");
    record.Update(busy.dwInOctets, busy.dwOutOctets, busy.dwSpeed);
    ASSERT_EQ(record.TotalOut, OnTheWire);

    ASSERT_TRUE(m_a->Ip("link del wmR"));
    ASSERT_TRUE(makePair("index " + std::to_string(first.dwIndex) + " "));
    const MIB_IFROW again = SteadyRow(*m_a, "wmR");
    ASSERT_EQ(again.dwIndex, first.dwIndex);
    ASSERT_LT(again.dwOutOctets, busy.dwOutOctets);
    record.Update(again.dwInOctets, again.dwOutOctets, again.dwSpeed);
    EXPECT_EQ(record.OutPerSec, again.dwOutOctets);
    EXPECT_EQ(record.TotalOut, OnTheWire + again.dwOutOctets);
    EXPECT_EQ(record.PeakOutPerSec, OnTheWire);
}

// A thousand links beside a veth pair while a link comes and goes without pause: dumps
// come back interrupted, yet no read that says it is whole lacks a link that stayed,
// and a record of the pair counts exactly the bytes on the wire.
TEST(KernelChurn, StableLinksStayAndCountExactlyWhileLinksChurn)
{
    if (const std::string missing = testns::MissingRights(); !missing.empty())
        GTEST_SKIP() << "Kernel tables not tested: " << missing;
    constexpr int Rounds = 60;
    constexpr int PerRound = 10;
    constexpr std::size_t Payload = 500;
    constexpr std::uint64_t OnTheWire = std::uint64_t{Rounds} * PerRound * (14 + 20 + 8 + Payload);

    Namespace a("wm-churn-a"), b("wm-churn-b");
    const bool ok =
        a.Ok() && b.Ok() &&
        a.Exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1") &&
        b.Exec("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1") &&
        a.Ip("link add vA address 02:00:00:00:0f:01 type veth peer name vB address 02:00:00:00:0f:02 netns " +
             b.Name()) &&
        a.Ip("addr add 10.79.0.1/24 dev vA") && b.Ip("addr add 10.79.0.2/24 dev vB") && a.Ip("link set vA up") &&
        b.Ip("link set vB up") && a.Ip("neigh replace 10.79.0.2 lladdr 02:00:00:00:0f:02 dev vA nud permanent") &&
        a.AddIfbLinks(1000);
    ASSERT_TRUE(ok) << "could not set up the churn namespaces";

    FileDescriptor receiver = UdpSocketIn(b);
    FileDescriptor sender = UdpSocketIn(a);
    const sockaddr_in to = Address("10.79.0.2", Port);
    ASSERT_EQ(bind(receiver.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const timeval timeout{2, 0};
    setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    Enter inside(a);
    ASSERT_TRUE(inside.Ok());
    const auto rowOf = [](const TMIBIfArray& rows, const char* name) { return FindRow(rows, name); };
    TMIBIfArray rows;
    ASSERT_EQ(GetIfTableRows(rows).State, TReadState::Complete);
    ASSERT_TRUE(rowOf(rows, "vA") && rowOf(rows, "lo"));
    TTraffic record(*rowOf(rows, "vA"), {});

    const auto before = rtnl::CountLinkReads();
    int partial = 0, failed = 0, missed = 0;
    {
        LinkChurn churn(a);
        ASSERT_TRUE(churn.Ok());
        const std::vector<char> payload(Payload, 'c');
        std::vector<char> buffer(Payload + 1);
        for (int round = 0; round < Rounds; ++round) {
            for (int i = 0; i < PerRound; ++i) {
                ASSERT_EQ(
                    sendto(sender.get(), payload.data(), Payload, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                    static_cast<ssize_t>(Payload));
                ASSERT_EQ(recv(receiver.get(), buffer.data(), buffer.size(), 0), static_cast<ssize_t>(Payload));
            }
            rows.clear();
            const TTableRead read = GetIfTableRows(rows);
            failed += read.State == TReadState::Failed;
            partial += read.State == TReadState::Partial;
            // Only a whole read may disconnect a record: it must hold every link that stayed.
            if (read.State == TReadState::Complete) {
                EXPECT_TRUE(rowOf(rows, "vA") && rowOf(rows, "lo") && rowOf(rows, "ifb999")) << "round " << round;
            }
            if (const MIB_IFROW* vA = rowOf(rows, "vA"))
                record.Update(vA->dwInOctets, vA->dwOutOctets, vA->dwSpeed);
            else
                ++missed;
        }
    }
    const auto after = rtnl::CountLinkReads();
    rows.clear();
    ASSERT_EQ(GetIfTableRows(rows).State, TReadState::Complete);
    ASSERT_NE(rowOf(rows, "vA"), nullptr);
    record.Update(rowOf(rows, "vA")->dwInOctets, rowOf(rows, "vA")->dwOutOctets, 0);

    EXPECT_EQ(record.TotalOut, OnTheWire);
    EXPECT_EQ(record.TotalIn, 0u);
    EXPECT_EQ(failed, 0);
    std::cout << "[ churn    ] " << Rounds << " reads: " << (after.interrupted - before.interrupted)
              << " interrupted dumps, " << partial << " reads still interrupted after retries, " << missed
              << " without the veth, " << failed << " failed\n";
    // Without interrupted dumps this test would prove nothing about them.
    EXPECT_GT(after.interrupted - before.interrupted, 0u);
}

} // namespace
