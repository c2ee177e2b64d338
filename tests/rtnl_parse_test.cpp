// rtnetlink replies built byte by byte, fed to the parsers: shapes the kernel
// sends, and the broken ones a read must refuse rather than half-read.

#include "LinkProbe.h"
#include "RtnlParse.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

namespace {

using rtnl::Bytes;
using rtnl::DumpStep;

// Every built message carries this port id and sequence number by default, and ScanDumpDatagram is
// given the same pair. A message with any other value therefore counts as belonging to another
// socket or request.
constexpr std::uint32_t Port = 4242;
constexpr std::uint32_t Seq = 77;

// Builds one netlink message: header, a fixed body, then attributes, each padded to 4 bytes.
class Message {
public:
    // Writes the header with nlmsg_len left at zero. Bytes fills the length in only when the
    // message is read out, so a body and attributes appended after construction are still counted.
    explicit Message(std::uint16_t type, std::uint16_t flags = NLM_F_MULTI, std::uint32_t seq = Seq,
                     std::uint32_t port = Port)
    {
        nlmsghdr header{};
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
        header.nlmsg_seq = seq;
        header.nlmsg_pid = port;
        Append(&header, sizeof header);
    }

    template <class T>
    Message& Body(const T& body)
    {
        Append(&body, sizeof body);
        return *this;
    }

    // RTA_LENGTH adds the 4-byte rtattr header to the payload length. A 6-byte MAC gives an
    // rta_len of 10, and Append then pads the payload to 8 bytes, so the next attribute starts 12
    // bytes on.
    Message& Attr(std::uint16_t type, const void* data, std::size_t length)
    {
        rtattr header{static_cast<unsigned short>(RTA_LENGTH(length)), type};
        Append(&header, sizeof header);
        Append(data, length);
        return *this;
    }
    // Sends the text with its terminating NUL, as names arrive from the kernel. "veth" takes a
    // 5-byte payload, padded to 8.
    Message& Attr(std::uint16_t type, const std::string& text) { return Attr(type, text.c_str(), text.size() + 1); }
    template <class T>
    Message& Scalar(std::uint16_t type, T value)
    {
        // The payload is exactly sizeof(T) bytes. Scalar<std::uint8_t> therefore sends a 1-byte
        // payload that Append pads to 4.
        return Attr(type, &value, sizeof value);
    }

    // A raw attribute header with a length of the test's choosing.
    Message& BadAttr(std::uint16_t type, std::uint16_t length)
    {
        // Appends only the header, with no payload. rta_len can then claim fewer bytes than the
        // header itself or more than the message holds.
        rtattr header{length, type};
        Append(&header, sizeof header);
        return *this;
    }

    // Works on a copy, so a builder can be read out any number of times. The first four bytes of
    // nlmsghdr are nlmsg_len, which is overwritten here with the final, padded size.
    std::vector<std::uint8_t> Bytes() const
    {
        auto bytes = m_bytes;
        const auto length = static_cast<std::uint32_t>(bytes.size());
        std::memcpy(bytes.data(), &length, sizeof length);
        return bytes;
    }

    // The attributes only, for nesting inside another attribute.
    std::vector<std::uint8_t> Attributes(std::size_t bodySize) const
    {
        // Skips the netlink header and bodySize bytes of body. Used on a Message(0) with bodySize
        // 0, this leaves a bare attribute stream to carry as a nested attribute's payload.
        return {m_bytes.begin() + static_cast<long>(NLMSG_HDRLEN + bodySize), m_bytes.end()};
    }

private:
    void Append(const void* data, std::size_t length)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + length);
        // NLMSG_ALIGN rounds up to a multiple of 4 and resize fills the gap with zeros. After a
        // 4-byte header and a 5-byte payload, the size 9 grows to 12.
        m_bytes.resize(NLMSG_ALIGN(m_bytes.size()));
    }
    std::vector<std::uint8_t> m_bytes;
};

// Sets only family, index, type and flags; the rest of ifinfomsg stays zero.
ifinfomsg LinkBody(int index, unsigned type = ARPHRD_ETHER, unsigned flags = 0)
{
    ifinfomsg body{};
    body.ifi_family = AF_UNSPEC;
    body.ifi_index = index;
    body.ifi_type = static_cast<unsigned short>(type);
    body.ifi_flags = flags;
    return body;
}

// Builds one RTM_NEWLINK carrying every attribute the link parser is expected to fill a field
// from, with IFLA_LINKINFO nested around IFLA_INFO_KIND.
Message FullLink()
{
    // Serves only to build the inner attribute stream. Its netlink header is dropped by
    // Attributes(0).
    Message kindOnly(0);
    kindOnly.Attr(IFLA_INFO_KIND, "veth");
    const auto linkInfo = kindOnly.Attributes(0);

    rtnl_link_stats64 stats{};
    // 0x1'0000'0005 needs 33 bits, so a parser that kept only the low 32 would report 5.
    stats.rx_bytes = 0x1'0000'0005ull; // past 32 bits
    stats.tx_bytes = 12'345'678'901ull;
    const std::uint8_t mac[] = {0x02, 0x00, 0x5E, 0x10, 0xAB, 0xCD};
    const std::uint8_t perm[] = {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C};

    Message m(RTM_NEWLINK);
    // The NLA_F_NESTED bit is OR-ed into the LINKINFO type. Since kind must still read "veth", the
    // parser has to recognise the type with that bit set.
    m.Body(LinkBody(12, ARPHRD_ETHER, 0x1003))
        .Attr(IFLA_IFNAME, "veth0")
        .Attr(IFLA_ADDRESS, mac, sizeof mac)
        .Attr(IFLA_PERM_ADDRESS, perm, sizeof perm)
        .Scalar<std::uint32_t>(IFLA_MTU, 1500)
        .Scalar<std::uint8_t>(IFLA_OPERSTATE, 6)
        .Scalar<std::uint8_t>(IFLA_CARRIER, 1)
        .Scalar<std::uint32_t>(IFLA_CARRIER_CHANGES, 3)
        .Attr(IFLA_IFALIAS, "uplink")
        .Attr(IFLA_STATS64, &stats, sizeof stats)
        .Attr(IFLA_LINKINFO | NLA_F_NESTED, linkInfo.data(), linkInfo.size());
    return m;
}

TEST(ParseLinkMessage, ReadsEveryFieldTheTableNeeds)
{
    const auto bytes = FullLink().Bytes();
    const auto link = rtnl::ParseLinkMessage(bytes);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->index, 12u);
    EXPECT_EQ(link->type, ARPHRD_ETHER);
    EXPECT_EQ(link->flags, 0x1003u);
    EXPECT_EQ(link->name, "veth0");
    EXPECT_EQ(link->kind, "veth");
    EXPECT_EQ(link->alias, "uplink");
    EXPECT_EQ(link->address, (std::vector<std::uint8_t>{0x02, 0x00, 0x5E, 0x10, 0xAB, 0xCD}));
    EXPECT_EQ(link->permAddress, (std::vector<std::uint8_t>{0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}));
    EXPECT_EQ(link->mtu, 1500u);
    EXPECT_EQ(link->operstate, 6u);
    EXPECT_EQ(link->carrier, 1u);
    EXPECT_EQ(link->carrierChanges, 3u);
    EXPECT_EQ(link->rxBytes, 0x1'0000'0005ull);
    EXPECT_EQ(link->txBytes, 12'345'678'901ull);
}

// The 64-bit block must win whether it stands before or after IFLA_STATS, and stats64 reports
// which block was used. With IFLA_STATS alone, the 32-bit counters 111 and 222 come through.
TEST(ParseLinkMessage, Prefers64BitCountersWhereverTheyStand)
{
    rtnl_link_stats stats32{};
    stats32.rx_bytes = 111;
    stats32.tx_bytes = 222;
    rtnl_link_stats64 stats64{};
    stats64.rx_bytes = 5'000'000'000ull;
    stats64.tx_bytes = 6'000'000'000ull;

    Message only32(RTM_NEWLINK);
    only32.Body(LinkBody(1)).Attr(IFLA_STATS, &stats32, sizeof stats32);
    Message before(RTM_NEWLINK);
    before.Body(LinkBody(1)).Attr(IFLA_STATS, &stats32, sizeof stats32).Attr(IFLA_STATS64, &stats64, sizeof stats64);
    Message after(RTM_NEWLINK);
    after.Body(LinkBody(1)).Attr(IFLA_STATS64, &stats64, sizeof stats64).Attr(IFLA_STATS, &stats32, sizeof stats32);

    const auto a = rtnl::ParseLinkMessage(only32.Bytes());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rxBytes, 111u);
    EXPECT_EQ(a->txBytes, 222u);
    EXPECT_FALSE(a->stats64);
    for (const auto& m : {before, after}) {
        const auto link = rtnl::ParseLinkMessage(m.Bytes());
        ASSERT_TRUE(link);
        EXPECT_EQ(link->rxBytes, 5'000'000'000ull);
        EXPECT_EQ(link->txBytes, 6'000'000'000ull);
        EXPECT_TRUE(link->stats64);
    }
}

TEST(ParseLinkMessage, ReadsUnalignedPayloadsAndLongNames)
{
    // The stats block lands on a 4-byte boundary only; a name without its NUL is cut at IFNAMSIZ.
    rtnl_link_stats64 stats{};
    stats.rx_bytes = 0x0102030405060708ull;
    const std::string longName(40, 'n');
    Message m(RTM_NEWLINK);
    // The name goes in as 40 bytes with no NUL. The expected result is the first IFNAMSIZ of them,
    // 16 on Linux.
    m.Body(LinkBody(3))
        .Scalar<std::uint8_t>(IFLA_OPERSTATE, 2)
        .Attr(IFLA_IFNAME, longName.data(), longName.size())
        .Attr(IFLA_STATS64, &stats, sizeof stats);
    const auto link = rtnl::ParseLinkMessage(m.Bytes());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->rxBytes, 0x0102030405060708ull);
    EXPECT_EQ(link->name, std::string(IFNAMSIZ, 'n'));
    EXPECT_TRUE(link->permAddress.empty()); // none sent, none made up
}

// Each case must make ParseLinkMessage return nothing, never a partly filled link.
TEST(ParseLinkMessage, RefusesMalformedMessages)
{
    const std::uint16_t twoBytes = 9;
    // 16 bytes, far short of a full rtnl_link_stats64.
    std::uint8_t shortStats[16] = {};
    rtnl_link_stats64 stats{};
    Message nested(0);
    // Inside the nest, a header claims 60 bytes where only its own 4 bytes exist.
    nested.BadAttr(IFLA_INFO_KIND, 60);
    const auto badNest = nested.Attributes(0);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // An rta_len of 2 is below the 4-byte rtattr header, so no attribute can be that short.
    cases.push_back(
        {"attribute shorter than its header", Message(RTM_NEWLINK).Body(LinkBody(1)).BadAttr(IFLA_MTU, 2).Bytes()});
    cases.push_back(
        {"attribute past the end", Message(RTM_NEWLINK).Body(LinkBody(1)).BadAttr(IFLA_IFNAME, 200).Bytes()});
    // The MTU is read as 4 bytes, so a 2-byte payload must be refused rather than read short.
    cases.push_back({"MTU of two bytes", Message(RTM_NEWLINK).Body(LinkBody(1)).Attr(IFLA_MTU, &twoBytes, 2).Bytes()});
    cases.push_back(
        {"truncated 64-bit stats", Message(RTM_NEWLINK).Body(LinkBody(1)).Attr(IFLA_STATS64, shortStats, 16).Bytes()});
    // The nest is sent without NLA_F_NESTED, and its broken inner attribute must still fail the
    // whole message.
    cases.push_back(
        {"broken nested link info",
         Message(RTM_NEWLINK).Body(LinkBody(1)).Attr(IFLA_LINKINFO, badNest.data(), badNest.size()).Bytes()});
    // A link-shaped body under the RTM_NEWADDR type must be refused, so the type is checked and
    // not only the layout.
    cases.push_back({"not a link message", Message(RTM_NEWADDR).Body(LinkBody(1)).Bytes()});
    auto cut = Message(RTM_NEWLINK).Body(LinkBody(1)).Attr(IFLA_STATS64, &stats, sizeof stats).Bytes();
    // Keeps the 16-byte header and 8 of ifinfomsg's 16 bytes, while nlmsg_len still counts the
    // attribute and stats too.
    cut.resize(NLMSG_HDRLEN + 8); // header claims more than there is
    cases.push_back({"shorter than ifinfomsg", cut});

    for (const auto& c : cases)
        EXPECT_FALSE(rtnl::ParseLinkMessage(c.bytes)) << c.name;
}

// filter_mask names only the 64-bit link block. Which attributes follow is left to each caller.
Message StatsMessage(std::uint32_t index)
{
    if_stats_msg body{};
    body.family = AF_UNSPEC;
    body.ifindex = index;
    body.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    Message m(RTM_NEWSTATS);
    m.Body(body);
    return m;
}

// In rtnl_link_stats64 the byte counters sit between the packet counters and rx_errors. A read one
// field off would therefore return 1, 2 or 3 instead of the expected values.
rtnl_link_stats64 Counters(std::uint64_t rx, std::uint64_t tx)
{
    rtnl_link_stats64 stats{};
    stats.rx_packets = 1; // the fields around the two read must not leak into them
    stats.tx_packets = 2;
    stats.rx_bytes = rx;
    stats.tx_bytes = tx;
    stats.rx_errors = 3;
    return stats;
}

TEST(ParseStatsMessage, ReadsTheByteCountersWhereverTheBlockStands)
{
    // The values use bits above 32 and differ in every byte, so a truncated, swapped or misordered
    // read shows up.
    const auto stats = Counters(0x1'0000'0007ull, 0xFEDC'BA98'7654'3210ull);
    const std::uint32_t xstats = 0;
    Message plain = StatsMessage(7);
    plain.Attr(IFLA_STATS_LINK_64, &stats, sizeof stats);
    // An empty pad puts the block 4 bytes off an 8-byte boundary; other blocks around it are skipped.
    Message padded = StatsMessage(7);
    // An empty attribute is 4 bytes of header alone. The XSTATS and AF_SPEC attributes carry a
    // 4-byte dummy payload flagged NLA_F_NESTED, only to be stepped over.
    padded.Attr(IFLA_STATS_UNSPEC, nullptr, 0)
        .Attr(IFLA_STATS_LINK_XSTATS | NLA_F_NESTED, &xstats, sizeof xstats)
        .Attr(IFLA_STATS_LINK_64, &stats, sizeof stats)
        .Attr(IFLA_STATS_AF_SPEC | NLA_F_NESTED, &xstats, sizeof xstats);
    // Exactly as long as the fields read: no more is needed.
    Message shortest = StatsMessage(7);
    // rx_packets, tx_packets, rx_bytes and tx_bytes are 8 bytes each, so this payload is 32 bytes
    // and ends exactly after tx_bytes.
    shortest.Attr(IFLA_STATS_LINK_64, &stats, offsetof(rtnl_link_stats64, tx_bytes) + sizeof stats.tx_bytes);

    for (const auto& [name, m] :
         {std::pair{"plain", plain}, std::pair{"padded", padded}, std::pair{"shortest block", shortest}}) {
        // One byte in, so that no field stands where its type would be aligned.
        auto bytes = m.Bytes();
        // shifted starts zeroed, and the message is copied in from index 1, so the view below
        // begins one byte past the vector's start.
        std::vector<std::uint8_t> shifted(bytes.size() + 1);
        std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
        const auto parsed = rtnl::ParseStatsMessage(Bytes(shifted).subspan(1));
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(parsed->index, 7u) << name;
        EXPECT_EQ(parsed->rxBytes, 0x1'0000'0007ull) << name;
        EXPECT_EQ(parsed->txBytes, 0xFEDC'BA98'7654'3210ull) << name;
    }
}

// Each case must make ParseStatsMessage return nothing.
TEST(ParseStatsMessage, RefusesMalformedMessages)
{
    const auto stats = Counters(1, 2);
    auto cut = StatsMessage(1).Attr(IFLA_STATS_LINK_64, &stats, sizeof stats).Bytes();
    // Cuts 4 bytes from the fixed if_stats_msg body, so not even the body is whole.
    cut.resize(NLMSG_HDRLEN + sizeof(if_stats_msg) - 4);
    auto longerThanSent = StatsMessage(1).Attr(IFLA_STATS_LINK_64, &stats, sizeof stats).Bytes();
    // Both nlmsg_len and the block's rta_len still count the 8 bytes removed here.
    longerThanSent.resize(longerThanSent.size() - 8); // the block's header claims what is not there

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"shorter than if_stats_msg", cut},
        {"block past the end", longerThanSent},
        {"attribute past the end", StatsMessage(1).BadAttr(IFLA_STATS_LINK_64, 300).Bytes()},
        {"attribute shorter than its header", StatsMessage(1).BadAttr(IFLA_STATS_LINK_64, 3).Bytes()},
        {"block without tx_bytes",
         StatsMessage(1).Attr(IFLA_STATS_LINK_64, &stats, offsetof(rtnl_link_stats64, tx_bytes)).Bytes()},
        {"block of 4 bytes", StatsMessage(1).Attr(IFLA_STATS_LINK_64, &stats, 4).Bytes()},
        {"no 64-bit block", StatsMessage(1).Attr(IFLA_STATS_LINK_XSTATS, &stats, 8).Bytes()},
        {"not a stats message",
         Message(RTM_NEWLINK).Body(LinkBody(1)).Attr(IFLA_STATS_LINK_64, &stats, sizeof stats).Bytes()},
    };
    // Covers the cases above: a 24-byte block, which ends just before tx_bytes; a 4-byte block;
    // only an XSTATS attribute; and the right attribute under RTM_NEWLINK. All must fail alike.
    for (const auto& c : cases)
        EXPECT_FALSE(rtnl::ParseStatsMessage(c.bytes)) << c.name;
}

// The prefix length is fixed at 24 and checked again when each address is read back.
Message AddrMessage(std::uint8_t family, int index)
{
    ifaddrmsg body{};
    body.ifa_family = family;
    body.ifa_prefixlen = 24;
    body.ifa_index = static_cast<std::uint32_t>(index);
    Message m(RTM_NEWADDR);
    m.Body(body);
    return m;
}

// s_addr keeps the network byte order inet_pton wrote, the same bytes the attribute carries, so
// the two compare without conversion.
std::uint32_t Ip(const char* dotted)
{
    in_addr addr{};
    inet_pton(AF_INET, dotted, &addr);
    return addr.s_addr;
}

TEST(ParseAddrMessage, TakesTheLocalAddressOverThePeer)
{
    const struct {
        const char* name;
        Message message;
        const char* expected; // nullptr: no IPv4 address in the message
    } cases[] = {
        {"local and peer",
         AddrMessage(AF_INET, 4).Scalar(IFA_ADDRESS, Ip("10.9.9.9")).Scalar(IFA_LOCAL, Ip("10.0.0.1")), "10.0.0.1"},
        {"address only", AddrMessage(AF_INET, 4).Scalar(IFA_ADDRESS, Ip("192.168.7.3")), "192.168.7.3"},
        {"no address", AddrMessage(AF_INET, 4).Scalar<std::uint32_t>(IFA_FLAGS, 0), nullptr},
        {"IPv6", AddrMessage(AF_INET6, 4).Attr(IFA_ADDRESS, "0123456789abcde"), nullptr},
    };
    // The parse itself must succeed in every case. IFA_LOCAL wins over IFA_ADDRESS, IFA_ADDRESS
    // alone is taken, and a message with no IPv4 address, or an AF_INET6 one with a 16-byte
    // address, leaves the optional empty.
    for (const auto& c : cases) {
        std::optional<rtnl::AddrMessage> address;
        ASSERT_TRUE(rtnl::ParseAddrMessage(c.message.Bytes(), address)) << c.name;
        ASSERT_EQ(address.has_value(), c.expected != nullptr) << c.name;
        if (address) {
            EXPECT_EQ(address->address, Ip(c.expected)) << c.name;
            EXPECT_EQ(address->index, 4u);
            EXPECT_EQ(address->prefixLength, 24u);
        }
    }
}

TEST(ParseAddrMessage, RefusesMalformedMessages)
{
    const std::uint16_t two = 1;
    std::optional<rtnl::AddrMessage> address;
    // IFA_LOCAL needs 4 bytes for an IPv4 address, and this payload has 2.
    EXPECT_FALSE(rtnl::ParseAddrMessage(AddrMessage(AF_INET, 1).Attr(IFA_LOCAL, &two, 2).Bytes(), address));
    // An rta_len of 99 runs past the end of the message.
    EXPECT_FALSE(rtnl::ParseAddrMessage(AddrMessage(AF_INET, 1).BadAttr(IFA_LOCAL, 99).Bytes(), address));
    EXPECT_FALSE(rtnl::ParseAddrMessage(Message(RTM_NEWLINK).Body(LinkBody(1)).Bytes(), address));
    // None of the three refused parses may have filled the out value.
    EXPECT_FALSE(address);
}

// Joins already padded messages back to back, as several can arrive in a single datagram.
std::vector<std::uint8_t> Datagram(std::initializer_list<Message> messages)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& m : messages) {
        const auto b = m.Bytes();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

// NLMSG_DONE's body is a single int32 error code, so Done(-4) marks a dump that ended in failure.
Message Done(std::int32_t error = 0, std::uint16_t flags = NLM_F_MULTI)
{
    Message m(NLMSG_DONE, flags);
    m.Body(error);
    return m;
}

// Flags are 0 because an error or acknowledgement is not part of a multipart dump.
Message Error(std::int32_t error)
{
    nlmsgerr body{};
    body.error = error;
    Message m(NLMSG_ERROR, 0);
    m.Body(body);
    return m;
}

Message Link(int index, std::uint16_t flags = NLM_F_MULTI, std::uint32_t seq = Seq, std::uint32_t port = Port)
{
    Message m(RTM_NEWLINK, flags, seq, port);
    m.Body(LinkBody(index));
    return m;
}

// Messages are handed to the handler in order until Done, an error or a broken frame. A datagram
// with no Done yields More, including an empty one. An NLMSG_ERROR with error 0 is skipped as an
// acknowledgement. Messages with a stale sequence or a foreign port are skipped unseen.
// NLM_F_DUMP_INTR on any message, Done included, sets interrupted while the dump still ends Done.
TEST(ScanDumpDatagram, HandsOverOwnMessagesAndStopsWhereTheDumpEnds)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> datagram;
        DumpStep step;
        std::vector<std::uint32_t> indexes;
        bool interrupted;
    };
    auto truncated = Datagram({Link(1), Link(2)});
    // The second link now claims 4 bytes the datagram lacks. The first link must still reach the
    // handler before the step fails.
    truncated.resize(truncated.size() - 4);
    auto trailing = Datagram({Link(1)});
    // 6 trailing zero bytes, fewer than a 16-byte nlmsghdr, must fail rather than be ignored.
    trailing.resize(trailing.size() + 6);

    const Case cases[] = {
        {"more to come", Datagram({Link(1), Link(2)}), DumpStep::More, {1, 2}, false},
        {"done", Datagram({Link(1), Done()}), DumpStep::Done, {1}, false},
        {"done with error", Datagram({Link(1), Done(-4)}), DumpStep::Failed, {1}, false},
        {"error", Datagram({Error(-95)}), DumpStep::Failed, {}, false},
        {"acknowledgement", Datagram({Error(0), Link(3)}), DumpStep::More, {3}, false},
        {"overrun", Datagram({Message(NLMSG_OVERRUN)}), DumpStep::Failed, {}, false},
        {"stale sequence and foreign port skipped",
         Datagram({Link(1, NLM_F_MULTI, Seq - 1), Link(2, NLM_F_MULTI, Seq, 9), Link(3)}),
         DumpStep::More,
         {3},
         false},
        {"interrupted", Datagram({Link(1, NLM_F_MULTI | NLM_F_DUMP_INTR), Done()}), DumpStep::Done, {1}, true},
        {"interrupted on done", Datagram({Link(1), Done(0, NLM_F_MULTI | NLM_F_DUMP_INTR)}), DumpStep::Done, {1}, true},
        {"message past the datagram", truncated, DumpStep::Failed, {1}, false},
        {"trailing partial header", trailing, DumpStep::Failed, {1}, false},
        {"empty", {}, DumpStep::More, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> indexes;
        bool interrupted = false;
        const auto step = rtnl::ScanDumpDatagram(
            c.datagram, Port, Seq,
            [&](std::uint16_t, Bytes message) {
                // value() throws if a handed-over message does not parse, so every message given
                // to the handler must also be a whole link message.
                indexes.push_back(rtnl::ParseLinkMessage(message).value().index);
                return true;
            },
            interrupted);
        EXPECT_EQ(step, c.step) << c.name;
        EXPECT_EQ(indexes, c.indexes) << c.name;
        EXPECT_EQ(interrupted, c.interrupted) << c.name;
    }
}

// The refusal code is written only for an NLMSG_ERROR that answers this request with a nonzero
// error. A Done carrying an error fails the dump but leaves refusal at 0, and an error with
// another sequence is skipped, so that dump ends Done.
TEST(ScanDumpDatagram, ReportsTheErrorOfARefusedRequestOnly)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> datagram;
        DumpStep step;
        std::int32_t refusal;
    } cases[] = {
        {"request refused", Datagram({Error(-EOPNOTSUPP)}), DumpStep::Failed, -EOPNOTSUPP},
        {"dump failed part-way", Datagram({Link(1), Done(-EINTR)}), DumpStep::Failed, 0},
        {"acknowledgement", Datagram({Error(0), Link(1), Done()}), DumpStep::Done, 0},
        {"another request's refusal", Datagram({Message(NLMSG_ERROR, 0, Seq + 1).Body(nlmsgerr{-EINVAL, {}}), Done()}),
         DumpStep::Done, 0},
    };
    for (const auto& c : cases) {
        bool interrupted = false;
        std::int32_t refusal = 0;
        const auto step = rtnl::ScanDumpDatagram(
            c.datagram, Port, Seq, [](std::uint16_t, Bytes) { return true; }, interrupted, &refusal);
        EXPECT_EQ(step, c.step) << c.name;
        EXPECT_EQ(refusal, c.refusal) << c.name;
    }
}

// On the first call ++calls gives 1, which is not below 1, so the handler returns false. The dump
// then fails at once and the second link is never handed over.
TEST(ScanDumpDatagram, AHandlerRefusalFailsTheDump)
{
    bool interrupted = false;
    int calls = 0;
    const auto step = rtnl::ScanDumpDatagram(
        Datagram({Link(1), Link(2), Done()}), Port, Seq, [&](std::uint16_t, Bytes) { return ++calls < 1; },
        interrupted);
    EXPECT_EQ(step, DumpStep::Failed);
    EXPECT_EQ(calls, 1);
}

// The kind is preferred to the driver, and the driver is used when no kind is given.
// ARPHRD_LOOPBACK alone yields "loopback". An alias is appended after " - ", and with nothing
// known the bare name stands.
TEST(DescribeLink, NamesTheKindOfDevice)
{
    const struct {
        const char *name, *kind, *driver;
        std::uint16_t type;
        const char *alias, *text;
    } cases[] = {
        {"veth0", "veth", "", ARPHRD_ETHER, "", "veth0 (veth)"},
        {"enp3s0", "", "e1000e", ARPHRD_ETHER, "", "enp3s0 (e1000e)"},
        {"br0", "bridge", "bridge", ARPHRD_ETHER, "LAN", "br0 (bridge) - LAN"},
        {"lo", "", "", ARPHRD_LOOPBACK, "", "lo (loopback)"},
        {"x0", "", "", ARPHRD_ETHER, "", "x0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rtnl::DescribeLink(c.name, c.kind, c.driver, c.type, c.alias), c.text);
}

// 0, 65535 and 0xFFFFFFFF each give 0. Other values are multiplied by 1'000'000, so 400000 Mb/s
// becomes 4e11 bits per second, beyond 32 bits, which is why the result is 64-bit.
TEST(SpeedFromMbps, TreatsTheUnknownMarkersAsUnknown)
{
    const struct {
        std::uint32_t mbps;
        std::uint64_t bps;
    } cases[] = {
        {0, 0},
        {65535, 0},
        {0xFFFFFFFFu, 0},
        {10, 10'000'000},
        {1000, 1'000'000'000},
        {10000, 10'000'000'000ull},
        {400000, 400'000'000'000ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rtnl::SpeedFromMbps(c.mbps), c.bps) << c.mbps;
}

} // namespace
