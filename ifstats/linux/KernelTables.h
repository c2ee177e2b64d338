#pragma once
// The interface and IPv4 address tables of Linux, read over rtnetlink.

#include "ifstats/IPHLPAPI.h"
#include "ifstats/TableServer.h"

#include "LinkProbe.h"
#include "LinkReads.h"
#include "Netlink.h"

#include <memory>
#include <optional>
#include <pthread.h>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace rtnl {

// What one network namespace's kernel tables look like to a reader that comes once
// a second; interface indexes mean something only within one namespace.
//
// The full link dump is costly (IPv6 settings and statistics of every link). While
// the watch on link notifications stays quiet, a read instead takes the rows of the
// last full dump, asks for each link that is down on its own (the kernel notifies no
// alias or carrier change of those), and takes only the byte counters of all, from a
// stats dump.
class KernelSession {
public:
    // The rows read stay here, valid until the next read of the same table.
    std::optional<TRowsRead<MIB_IFROW>> ReadLinks(LinkReadCounts& counts);
    std::optional<TRowsRead<MIB_IPADDRROW>> ReadAddresses(bool order);
    // The next read of the links is a full one, as after a change of the links.
    void ForgetLinkRows() { m_linkRowsHold = false; }

private:
    // A link as the last full read saw it, with the facts that take an ioctl each,
    // read again only when the link is new, renamed, or its carrier or state changed.
    struct KnownLink {
        LinkState state;
        std::uint64_t speed = 0;
        std::string driver;
        std::uint64_t seenInRead = 0;
    };
    // Ok: the last full read's rows, brought up to date, are this read's. Missed: a
    // full read must answer. Failed: likewise, on a new socket, as the old one may be
    // left mid-dump.
    enum class Shortcut { Ok, Missed, Failed };

    std::optional<TRowsRead<MIB_IFROW>> ReadAllLinks(LinkReadCounts& counts);
    const KnownLink& Refresh(const LinkMessage& link, std::optional<LinkProbe>& probe);
    Shortcut ReadShortcut();
    Shortcut CheckDownLink(std::uint32_t index);
    Shortcut ReadCounters();
    bool LinksMayHaveChanged();

    std::unique_ptr<NetlinkSocket> m_socket = std::make_unique<NetlinkSocket>();
    std::unique_ptr<GroupWatch> m_watch; // on RTNLGRP_LINK
    std::unordered_map<std::uint32_t, KnownLink> m_links;
    std::uint64_t m_reads = 0;
    // The rows of the last read of the links, in the kernel's order, written in place
    // read after read so that a steady read takes no fresh memory. While m_linkRowsHold,
    // they are the last full read's and no link notification has come since.
    std::vector<MIB_IFROW> m_linkRows;
    bool m_linkRowsHold = false;
    std::vector<MIB_IPADDRROW> m_addressRows;
    // The kernel has no RTM_GETSTATS (before Linux 4.7): every read is a full one.
    bool m_statsRefused = false;
};

// The network namespace of the calling thread, at the cost of one readlink: the
// thread's /proc ns directory stays open, and its "net" link follows the thread
// into any namespace it enters. 0 when it cannot be told.
class ThreadNetns {
public:
    ino_t Current();

private:
    ino_t Reopened();
    ino_t Read() const;

    FileDescriptor m_directory;
    pthread_t m_thread{};
};

// Everything kept between reads of the tables: the two calls' snapshots and the
// session of the namespace the calling thread is in, replaced whole when a read, or
// a fill after its size call, comes from another one. One for each thread that
// reads: threads share nothing.
class KernelTables {
public:
    static KernelTables& Instance();

    std::uint32_t GetIfTable(MIB_IFTABLE* table, std::uint32_t* size, bool order);
    std::uint32_t GetIpAddrTable(MIB_IPADDRTABLE* table, std::uint32_t* size, bool order);

    const LinkReadCounts& Counts() const { return m_counts; }
    void ForgetLinkRows();

private:
    KernelSession& Session();
    void CheckFillNamespace(bool fill, bool pending);

    ThreadNetns m_thread;
    ino_t m_netns = 0;
    std::unique_ptr<KernelSession> m_session;
    TTableServer<MIB_IFTABLE> m_links;
    TTableServer<MIB_IPADDRTABLE> m_addresses;
    // The links in index order, for a caller that asks for them so.
    std::vector<MIB_IFROW> m_sortedLinks;
    // Across namespaces, so a test can tell how its thread's reads were answered.
    LinkReadCounts m_counts;
};

} // namespace rtnl
