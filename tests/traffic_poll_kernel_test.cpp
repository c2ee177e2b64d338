// The poll with the system's own address watch, against the real kernel inside a namespace
// this test makes: a link's record follows the addresses iproute2 gives and takes.

#include "traffic/TrafficPoll.h"

#include "support/NetNs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const TTraffic* Named(const TTrafficPoll& poll, const TPollReport& report, const char* name)
{
    for (const MIB_IFROW& row : report.Rows)
        if (std::strcmp(row.szName, name) == 0)
            return poll.FindTraffic(row.dwIndex);
    return nullptr;
}

TEST(TrafficPollKernel, RecordsFollowTheAddressesTheSystemTellsOf)
{
    if (const std::string missing = testns::MissingRights(); !missing.empty())
        GTEST_SKIP() << "Kernel not tested: " << missing;
    testns::Namespace ns("wm-pollwatch");
    ASSERT_TRUE(ns.Ok() && ns.Ip("link add wA type veth peer name wB") && ns.Ip("link set wA up") &&
                ns.Ip("link set wB up"))
        << "could not set up the namespace";
    testns::Enter inside(ns);
    ASSERT_TRUE(inside.Ok());
    // Made inside, so its watch hears this namespace.
    TTrafficPoll poll;
    const auto addressOf = [&poll](const char* name) {
        const TTraffic* record = Named(poll, poll.Poll(), name);
        return record ? record->IpAddress : std::string("no record");
    };
    EXPECT_EQ(addressOf("wA"), TTraffic::NoAddress);

    struct Step {
        const char* command;
        const char* address;
    };
    for (const Step& step : {Step{"addr add 10.81.0.1/24 dev wA", " 10. 81.  0.  1"},
                             Step{"addr replace 10.81.0.1/24 dev wA", " 10. 81.  0.  1"},
                             Step{"addr del 10.81.0.1/24 dev wA", "Not found!"},
                             Step{"addr add 192.168.81.7/24 dev wA", "192.168. 81.  7"}}) {
        SCOPED_TRACE(step.command);
        ASSERT_TRUE(ns.Ip(step.command));
        EXPECT_EQ(addressOf("wA"), step.address);
        EXPECT_EQ(addressOf("wB"), TTraffic::NoAddress);
    }
    EXPECT_EQ(poll.Failure(), "");
}

} // namespace
