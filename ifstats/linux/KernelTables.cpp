#include "KernelTables.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <set>
#include <sys/socket.h>
#include <unordered_set>

namespace rtnl {
namespace {

Bytes AllFamilies()
{
    static const rtgenmsg body{AF_UNSPEC};
    return AsBytes(body);
}

bool Renamed(const LinkState& known, const LinkState& link)
{
    return known.name != link.name || known.kind != link.kind;
}

// What the ioctl facts may hang on.
bool CarrierChanged(const LinkState& known, const LinkState& link)
{
    return known.operstate != link.operstate || known.carrier != link.carrier ||
           known.carrierChanges != link.carrierChanges;
}

MIB_IFROW MakeRow(const LinkMessage& link, std::uint64_t speed, const std::string& driver)
{
    MIB_IFROW row{};
    SetRowName(row, link.name);
    row.dwIndex = link.index;
    row.dwType = link.type;
    row.dwMtu = link.mtu;
    row.dwSpeed = speed;
    row.dwPhysAddrLen = static_cast<std::uint32_t>(std::min(link.address.size(), row.bPhysAddr.size()));
    std::copy_n(link.address.begin(), row.dwPhysAddrLen, row.bPhysAddr.begin());
    row.dwPermAddrLen = static_cast<std::uint32_t>(std::min(link.permAddress.size(), row.bPermAddr.size()));
    std::copy_n(link.permAddress.begin(), row.dwPermAddrLen, row.bPermAddr.begin());
    row.dwAdminStatus = (link.flags & IFF_UP) ? 1 : 2;
    row.dwOperStatus = link.operstate;
    row.dwInOctets = link.rxBytes;
    row.dwOutOctets = link.txBytes;
    row.dwCounterBits = link.stats64 ? 64 : 32;
    row.LinkClass = ClassOf(link);
    SetRowDescription(row, DescribeLink(link.name, link.kind, driver, link.type, link.alias));
    return row;
}

// An interrupted dump may hand a link over twice: the first is kept.
void DropRepeats(std::vector<MIB_IFROW>& rows)
{
    std::unordered_set<std::uint32_t> seen;
    std::erase_if(rows, [&](const MIB_IFROW& row) { return !seen.insert(row.dwIndex).second; });
}

void DropRepeats(std::vector<MIB_IPADDRROW>& rows)
{
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::erase_if(rows, [&](const MIB_IPADDRROW& row) { return !seen.emplace(row.dwIndex, row.dwAddr).second; });
}

std::uint32_t PrefixMask(std::uint8_t length)
{
    const std::uint32_t hostOrder = length == 0 ? 0 : ~std::uint32_t{0} << (32 - std::min<std::uint8_t>(length, 32));
    return htonl(hostOrder);
}

} // namespace

const KernelSession::KnownLink& KernelSession::Refresh(const LinkMessage& link, std::optional<LinkProbe>& probe)
{
    auto [it, added] = m_links.try_emplace(link.index);
    KnownLink& known = it->second;
    const bool renamed = added || Renamed(known.state, link);
    if (renamed || CarrierChanged(known.state, link)) {
        if (!probe)
            probe.emplace();
        known.speed = probe->Speed(link.name);
        if (renamed)
            known.driver = link.kind.empty() ? probe->Driver(link.name) : std::string();
    }
    known.state = link;
    known.seenInRead = m_reads;
    return known;
}

std::optional<TRowsRead<MIB_IFROW>> KernelSession::ReadAllLinks(LinkReadCounts& counts)
{
    ++m_reads;
    ++counts.full;
    m_linkRowsHold = false;
    std::optional<LinkProbe> probe; // opened only when some link needs it
    std::vector<MIB_IFROW>& rows = m_linkRows;
    rows.clear();
    bool all64 = true;
    const Result result = DumpConsistently(
        *m_socket, RTM_GETLINK, AllFamilies(),
        [&](std::uint16_t, Bytes message) {
            const auto link = ParseLinkMessage(message);
            if (!link)
                return false;
            all64 = all64 && link->stats64;
            const KnownLink& known = Refresh(*link, probe);
            rows.push_back(MakeRow(*link, known.speed, known.driver));
            return true;
        },
        [&] {
            ++counts.interrupted;
            rows.clear();
            all64 = true;
        });
    if (result == Result::Interrupted) {
        // Still changing after every retry: each row is right, but the set is not
        // the table, so nothing is cached from it.
        ++counts.interrupted;
        ++counts.inconsistent;
        DropRepeats(rows);
        return TRowsRead<MIB_IFROW>{rows, false};
    }
    if (result != Result::Ok)
        return std::nullopt;
    std::erase_if(m_links, [this](const auto& entry) { return entry.second.seenInRead != m_reads; });
    // A 32-bit counter the stats dump would give in 64 bits: no shortcut then.
    m_linkRowsHold = all64;
    return TRowsRead<MIB_IFROW>{rows, true};
}

// Overwrites the byte counters of the last full read's rows from a stats dump, which
// must list the same links in the same order. Both blocks are filled by
// dev_get_stats(), so these are the very counters IFLA_STATS64 gives.
KernelSession::Shortcut KernelSession::ReadCounters()
{
    std::vector<MIB_IFROW>& rows = m_linkRows;
    if_stats_msg request{};
    request.family = AF_UNSPEC;
    request.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    std::size_t next = 0;
    bool same = true;
    const Result result = DumpConsistently(
        *m_socket, RTM_GETSTATS, AsBytes(request),
        [&](std::uint16_t, Bytes message) {
            const auto stats = ParseStatsMessage(message);
            if (!stats)
                return false;
            if (next < rows.size() && rows[next].dwIndex == stats->index) {
                rows[next].dwInOctets = stats->rxBytes;
                rows[next].dwOutOctets = stats->txBytes;
            } else {
                same = false; // read on to the end, so that the socket is ready for the next dump
            }
            ++next;
            return true;
        },
        [&] {
            next = 0;
            same = true;
        });
    switch (result) {
    case Result::Ok:
        return same && next == rows.size() ? Shortcut::Ok : Shortcut::Missed;
    case Result::Refused:
        if (m_socket->LastRefusal() == -EOPNOTSUPP || m_socket->LastRefusal() == -EINVAL)
            m_statsRefused = true;
        return Shortcut::Missed;
    case Result::Interrupted:
        return Shortcut::Missed;
    case Result::Failed:
        break;
    }
    return Shortcut::Failed;
}

// The kernel notifies a state change (an alias, the carrier) only of a link that is
// up, so a link that is down is asked for on its own: Ok when its state is as the last
// full read saw it, so that read's row of it still holds.
KernelSession::Shortcut KernelSession::CheckDownLink(std::uint32_t index)
{
    struct {
        ifinfomsg info;
        rtattr maskHeader;
        std::uint32_t mask;
    } request{};
    static_assert(sizeof request == NLMSG_ALIGN(sizeof(ifinfomsg)) + RTA_LENGTH(sizeof(std::uint32_t)));
    request.info.ifi_family = AF_UNSPEC;
    request.info.ifi_index = static_cast<int>(index);
    request.maskHeader.rta_len = RTA_LENGTH(sizeof request.mask);
    request.maskHeader.rta_type = IFLA_EXT_MASK;
    request.mask = RTEXT_FILTER_SKIP_STATS;
    std::optional<LinkMessage> link;
    const Result result = m_socket->Talk(RTM_GETLINK, AsBytes(request), [&](std::uint16_t, Bytes message) {
        link = ParseLinkMessage(message);
        return link.has_value();
    });
    if (result == Result::Failed)
        return Shortcut::Failed;
    if (result != Result::Ok || !link || link->index != index)
        return Shortcut::Missed; // gone (ENODEV), or answered oddly
    const auto known = m_links.find(index);
    if (known == m_links.end())
        return Shortcut::Missed;
    // Asked without statistics, the kernel sends no counters, and so says nothing of their width.
    LinkState state = *link;
    state.stats64 = known->second.state.stats64;
    return state == known->second.state ? Shortcut::Ok : Shortcut::Missed;
}

// The rows of the last full read with fresh counters, when nothing else in them can
// have changed.
KernelSession::Shortcut KernelSession::ReadShortcut()
{
    const std::vector<MIB_IFROW>& cached = m_linkRows;
    const auto isDown = [](const MIB_IFROW& row) { return row.dwAdminStatus != 1; };
    // A link asked for on its own costs about twice its share of a full dump.
    if (2 * static_cast<std::size_t>(std::ranges::count_if(cached, isDown)) > cached.size())
        return Shortcut::Missed;
    for (const auto& row : cached)
        if (isDown(row))
            if (const Shortcut checked = CheckDownLink(row.dwIndex); checked != Shortcut::Ok)
                return checked;
    return ReadCounters();
}

// True when links may have changed since the last call. The watch is made before the
// full read that follows, so no change after that read goes unseen.
bool KernelSession::LinksMayHaveChanged()
{
    if (m_watch)
        return m_watch->Drain();
    m_watch = std::make_unique<GroupWatch>(RTNLGRP_LINK);
    return true;
}

std::optional<TRowsRead<MIB_IFROW>> KernelSession::ReadLinks(LinkReadCounts& counts)
{
    if (LinksMayHaveChanged())
        m_linkRowsHold = false;
    if (m_linkRowsHold && !m_statsRefused) {
        switch (ReadShortcut()) {
        case Shortcut::Ok:
            ++counts.counters;
            return TRowsRead<MIB_IFROW>{m_linkRows, true};
        case Shortcut::Missed:
            break;
        case Shortcut::Failed:
            m_socket = std::make_unique<NetlinkSocket>();
            break;
        }
    }
    auto read = ReadAllLinks(counts);
    if (!read)
        m_socket = std::make_unique<NetlinkSocket>();
    return read;
}

std::optional<TRowsRead<MIB_IPADDRROW>> KernelSession::ReadAddresses(bool order)
{
    std::vector<MIB_IPADDRROW>& rows = m_addressRows;
    rows.clear();
    static const rtgenmsg inet{AF_INET};
    const Result result = DumpConsistently(
        *m_socket, RTM_GETADDR, AsBytes(inet),
        [&](std::uint16_t, Bytes message) {
            std::optional<AddrMessage> address;
            if (!ParseAddrMessage(message, address))
                return false;
            if (address) {
                MIB_IPADDRROW row{};
                row.dwAddr = address->address;
                row.dwIndex = address->index;
                row.dwMask = PrefixMask(address->prefixLength);
                row.dwBCastAddr = address->broadcast;
                row.dwReasmSize = 65535;
                rows.push_back(row);
            }
            return true;
        },
        [&] { rows.clear(); });
    if (result != Result::Ok && result != Result::Interrupted) {
        m_socket = std::make_unique<NetlinkSocket>();
        return std::nullopt;
    }
    const bool consistent = result == Result::Ok;
    if (!consistent)
        DropRepeats(rows);
    if (order) // ascending in dotted order: compare as host-order numbers
        std::ranges::sort(rows, [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
            return std::pair(ntohl(a.dwAddr), a.dwIndex) < std::pair(ntohl(b.dwAddr), b.dwIndex);
        });
    return TRowsRead<MIB_IPADDRROW>{rows, consistent};
}

ino_t ThreadNetns::Current()
{
    // pthread_self() costs no system call; a thread made after another ended may reuse
    // its handle, but then the dead thread's directory fails the read and is opened anew.
    if (const pthread_t thread = pthread_self(); !m_directory || !pthread_equal(thread, m_thread)) {
        m_thread = thread;
        return Reopened();
    }
    const ino_t inode = Read();
    return inode != 0 ? inode : Reopened();
}

ino_t ThreadNetns::Reopened()
{
    m_directory.reset(open("/proc/thread-self/ns", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return Read();
}

// The link reads "net:[4026531840]", the namespace's inode: reading it costs a third
// of following it to stat the namespace.
ino_t ThreadNetns::Read() const
{
    char text[64];
    const ssize_t length = m_directory ? readlinkat(m_directory.get(), "net", text, sizeof text) : -1;
    if (length <= 0)
        return 0;
    const char* const begin = text;
    const char* const end = begin + length;
    const char* const open = std::find(begin, end, '[');
    ino_t inode = 0;
    if (open == end || std::from_chars(open + 1, end, inode).ec != std::errc())
        return 0;
    return inode;
}

KernelTables& KernelTables::Instance()
{
    thread_local KernelTables tables;
    return tables;
}

KernelSession& KernelTables::Session()
{
    if (const ino_t netns = m_thread.Current(); !m_session || netns != m_netns) {
        // Rows kept for a fill belong to the session that goes.
        m_links.Forget();
        m_addresses.Forget();
        m_session = std::make_unique<KernelSession>();
        m_netns = netns;
    }
    return *m_session;
}

// A fill serves the rows its size call read, so only in the namespace that call read
// them in: Session() forgets them if the thread has moved since. Only a fill with rows
// waiting pays for the check, one readlink.
void KernelTables::CheckFillNamespace(bool fill, bool pending)
{
    if (fill && pending)
        Session();
}

std::uint32_t KernelTables::GetIfTable(MIB_IFTABLE* table, std::uint32_t* size, bool order)
{
    CheckFillNamespace(table != nullptr, m_links.Pending());
    return m_links.Serve(table, size, order, [this](bool ascending) {
        auto read = Session().ReadLinks(m_counts);
        // The session's rows stay in the kernel's order, which its next stats dump follows.
        if (read && ascending) {
            m_sortedLinks.assign(read->rows.begin(), read->rows.end());
            std::ranges::sort(m_sortedLinks, {}, &MIB_IFROW::dwIndex);
            read->rows = m_sortedLinks;
        }
        return read;
    });
}

std::uint32_t KernelTables::GetIpAddrTable(MIB_IPADDRTABLE* table, std::uint32_t* size, bool order)
{
    CheckFillNamespace(table != nullptr, m_addresses.Pending());
    return m_addresses.Serve(table, size, order, [this](bool ascending) { return Session().ReadAddresses(ascending); });
}

void KernelTables::ForgetLinkRows()
{
    if (m_session)
        m_session->ForgetLinkRows();
}

LinkReadCounts CountLinkReads()
{
    return KernelTables::Instance().Counts();
}

void ForgetLinkRows()
{
    KernelTables::Instance().ForgetLinkRows();
}

} // namespace rtnl
