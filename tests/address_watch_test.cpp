// The address watch against the real kernel, in namespaces this test makes: each
// change of an IPv4 address is told once, and nothing else is.

#include "ifstats/AddressWatch.h"
#include "ifstats/linux/FileDescriptor.h"
#include "support/NamespaceSuite.h"
#include "support/NetNs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

using testns::Enter;
using testns::Namespace;

// A watch made inside `ns`: it keeps watching there after the thread has left.
std::unique_ptr<TAddressWatch> WatchIn(const Namespace& ns)
{
    Enter inside(ns);
    EXPECT_TRUE(inside.Ok());
    return std::make_unique<TAddressWatch>();
}

class AddressWatch : public testns::NamespaceSuite<AddressWatch> {
public:
    static constexpr const char* Stems[2] = {"wm-watch-a", "wm-watch-b"};
    static constexpr const char* Tested = "Address watch";

    static bool Build()
    {
        return m_a->Ip("link add wA type ifb") && m_a->Ip("link set wA up") && m_b->Ip("link add wB type ifb") &&
               m_b->Ip("link set wB up");
    }
};

TEST_F(AddressWatch, TellsEachAddressChangeOnceAndNothingElse)
{
    const auto watch = WatchIn(*m_a);
    EXPECT_TRUE(watch->Changed()) << "the first call";
    EXPECT_FALSE(watch->Changed()) << "nothing changed";

    const struct {
        const char* what;
        std::function<bool()> change;
        bool told;
    } steps[] = {
        {"nothing", [] { return true; }, false},
        {"link MTU and state",
         [&] { return m_a->Ip("link set wA mtu 1400") && m_a->Ip("link set wA down") && m_a->Ip("link set wA up"); },
         false},
        {"an address in another namespace", [&] { return m_b->Ip("addr add 10.81.0.1/24 dev wB"); }, false},
        {"an IPv6 address", [&] { return m_a->Ip("-6 addr add fd00:81::1/64 dev wA nodad"); }, false},
        {"address added", [&] { return m_a->Ip("addr add 10.80.0.1/24 dev wA"); }, true},
        {"a second address", [&] { return m_a->Ip("addr add 10.80.0.7/24 dev wA"); }, true},
        {"address changed", [&] { return m_a->Ip("addr change 10.80.0.1/24 dev wA valid_lft 600 preferred_lft 300"); },
         true},
        {"address removed", [&] { return m_a->Ip("addr del 10.80.0.7/24 dev wA"); }, true},
        {"link with its address deleted", [&] { return m_a->Ip("link del wA"); }, true},
        {"link made again, no address", [&] { return m_a->Ip("link add wA type ifb"); }, false},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(step.change()) << step.what;
        // The kernel queues its notification before `ip` has its answer: no wait needed.
        EXPECT_EQ(watch->Changed(), step.told) << step.what;
        EXPECT_FALSE(watch->Changed()) << "told twice: " << step.what;
    }
}

// More changes than the socket's queue holds: the kernel drops messages (a twin socket
// with the same queue sees ENOBUFS), the watch says changed, then is quiet again and
// hears the next change.
TEST_F(AddressWatch, AQueueThatOverflowedSaysChangedThenWatchesOn)
{
    const auto watch = WatchIn(*m_a);
    rtnl::FileDescriptor twin;
    {
        Enter inside(*m_a);
        ASSERT_TRUE(inside.Ok());
        twin.reset(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
        const int group = RTNLGRP_IPV4_IFADDR;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        ASSERT_EQ(bind(twin.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ASSERT_EQ(setsockopt(twin.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group), 0);
    }
    EXPECT_TRUE(watch->Changed());
    ASSERT_TRUE(m_a->Ip("link add wFlood type ifb"));
    std::vector<std::string> batch;
    for (int i = 0; i < 3000; ++i)
        batch.push_back("addr add 10.82." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
                        "/32 dev wFlood");
    ASSERT_TRUE(m_a->IpBatch(batch));

    bool overflowed = false;
    for (;;) {
        char byte = 0;
        const ssize_t received = recv(twin.get(), &byte, 1, MSG_DONTWAIT | MSG_TRUNC);
        if (received < 0 && errno == ENOBUFS)
            overflowed = true;
        else if (received <= 0)
            break;
    }
    ASSERT_TRUE(overflowed) << "the kernel kept every message: this test shows nothing";

    EXPECT_TRUE(watch->Changed());
    EXPECT_FALSE(watch->Changed());
    ASSERT_TRUE(m_a->Ip("addr del 10.82.0.1/32 dev wFlood"));
    EXPECT_TRUE(watch->Changed());
    EXPECT_FALSE(watch->Changed());
    EXPECT_TRUE(m_a->Ip("link del wFlood"));
}

// No socket to be had: the watch cannot know, so it says changed every time.
TEST(AddressWatchWithoutSocket, SaysChangedOnEveryCall)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // The lowest free descriptor becomes the limit: the watch's socket gets none.
    const rtnl::FileDescriptor lowest(dup(0));
    ASSERT_TRUE(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest.get());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    TAddressWatch watch;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    for (int call = 0; call < 3; ++call)
        EXPECT_TRUE(watch.Changed()) << "call " << call;
}

} // namespace
