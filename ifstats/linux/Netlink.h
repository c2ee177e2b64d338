#pragma once
// An rtnetlink socket and a watch on the kernel's notifications, as iproute2's libnetlink has
// them: dumps (rtnl_dump_filter) apart from single requests (rtnl_talk), both over
// one receive loop. Both answer for the network namespace they were made in.

#include "FileDescriptor.h"
#include "RtnlParse.h"

#include <cstdint>
#include <vector>

namespace rtnl {

// A request body as the bytes it is sent as.
template <class T>
Bytes AsBytes(const T& body)
{
    return {reinterpret_cast<const std::uint8_t*>(&body), sizeof body};
}

// How a request went, for dumps and single requests alike. Interrupted: the
// kernel's table changed during a dump, so what was handed over may be
// inconsistent. Refused: the kernel answered with an error (LastRefusal()).
// Failed: anything else, the socket's own failure included.
enum class Result { Ok, Interrupted, Refused, Failed };

class NetlinkSocket {
public:
    NetlinkSocket();

    // Requests a dump of `type` whose request carries `body` (the family's header:
    // rtgenmsg, if_stats_msg ...) and hands each reply message to onMessage.
    Result Dump(std::uint16_t type, Bytes body, const MessageHandler& onMessage);

    // Sends a request that is not a dump (RTM_GETLINK of one link) and hands its
    // one answer to onAnswer.
    Result Talk(std::uint16_t type, Bytes body, const MessageHandler& onAnswer);

    // The kernel's error (negative errno) of the last Refused request.
    std::int32_t LastRefusal() const { return m_refusal; }

private:
    enum class Replies { One, UntilDone };
    std::uint32_t Send(std::uint16_t type, std::uint16_t flags, Bytes body);
    Result Receive(std::uint32_t sequence, Replies replies, const MessageHandler& onMessage);

    FileDescriptor m_fd;
    std::uint32_t m_portId = 0;
    std::uint32_t m_sequence = 0;
    std::int32_t m_refusal = 0;
    std::vector<std::uint8_t> m_buffer;
};

// Dumps until a consistent answer arrives or about 50 ms have passed (onRestart
// before each further try) and gives the last try's result: after Interrupted,
// what that try handed over is each message right, but the set may be incomplete
// or hold a message twice. After Failed the kernel may still be mid-dump on this
// socket and refuse the next request: make a new socket.
Result DumpConsistently(NetlinkSocket& socket, std::uint16_t type, Bytes body, const MessageHandler& onMessage,
                        const std::function<void()>& onRestart);

// A non-blocking socket subscribed to one rtnetlink multicast group (RTNLGRP_*), in
// the network namespace it was made in. Subscribed to RTNLGRP_LINK, every link added,
// removed, renamed, or changed in address, MTU or flags queues a message on it; a
// change of alias, carrier or operational state does so only while the link is up.
class GroupWatch {
public:
    explicit GroupWatch(std::uint32_t group);

    // Empties the queue without blocking; true when anything was in it, when it
    // overran, or when the socket is closed or failed (then it stays closed): the
    // group's objects may have changed since the last drain. A quiet queue costs
    // one recv answering EAGAIN.
    bool Drain();

private:
    FileDescriptor m_fd;
};

} // namespace rtnl
