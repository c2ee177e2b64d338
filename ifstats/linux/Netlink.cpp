#include "Netlink.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>

namespace rtnl {
namespace {

// The kernel fills at most 32 KiB per datagram of a dump; twice that leaves room.
constexpr std::size_t ReceiveBufferSize = 64 * 1024;
// A kernel that stops answering must not hang the caller's event loop.
constexpr timeval ReceiveTimeout{2, 0};
// A dump the kernel marks as interrupted is read again until this long after the
// first try began: long enough for two or three dumps of thousands of links, short
// enough not to stall the poll while links churn.
constexpr auto RetryBudget = std::chrono::milliseconds(50);
constexpr std::size_t MaxRequestBody = 64;

template <class F>
auto RetryInterrupted(F&& call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

NetlinkSocket::NetlinkSocket()
{
    FileDescriptor fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    socklen_t length = sizeof local;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &ReceiveTimeout, sizeof ReceiveTimeout) != 0 ||
        bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local)
        return;
    m_fd = std::move(fd);
    m_portId = local.nl_pid;
    m_sequence = static_cast<std::uint32_t>(time(nullptr));
    m_buffer.resize(ReceiveBufferSize);
}

Result NetlinkSocket::Dump(std::uint16_t type, Bytes body, const MessageHandler& onMessage)
{
    const std::uint32_t sequence = Send(type, NLM_F_DUMP, body);
    return sequence == 0 ? Result::Failed : Receive(sequence, Replies::UntilDone, onMessage);
}

Result NetlinkSocket::Talk(std::uint16_t type, Bytes body, const MessageHandler& onAnswer)
{
    const std::uint32_t sequence = Send(type, 0, body);
    return sequence == 0 ? Result::Failed : Receive(sequence, Replies::One, onAnswer);
}

// The request's sequence number, or 0 when it could not be sent.
std::uint32_t NetlinkSocket::Send(std::uint16_t type, std::uint16_t flags, Bytes body)
{
    if (!m_fd || body.size() > MaxRequestBody)
        return 0;
    std::array<std::uint8_t, NLMSG_SPACE(MaxRequestBody)> request{};
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(body.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
    if (++m_sequence == 0)
        ++m_sequence;
    header.nlmsg_seq = m_sequence;
    std::memcpy(request.data(), &header, sizeof header);
    if (!body.empty())
        std::memcpy(request.data() + NLMSG_HDRLEN, body.data(), body.size());

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    const ssize_t sent = RetryInterrupted([&] {
        return sendto(m_fd.get(), request.data(), header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                      sizeof kernel);
    });
    return sent == static_cast<ssize_t>(header.nlmsg_len) ? m_sequence : 0;
}

// The one receive loop: datagrams from the kernel only, none truncated, each walked
// for the replies to `sequence`, until the dump's NLMSG_DONE or the one answer.
Result NetlinkSocket::Receive(std::uint32_t sequence, Replies replies, const MessageHandler& onMessage)
{
    bool answered = false;
    const MessageHandler onAnswer = [&](std::uint16_t type, Bytes reply) {
        answered = true;
        return onMessage(type, reply);
    };
    bool interrupted = false;
    m_refusal = 0;
    for (;;) {
        iovec io{m_buffer.data(), m_buffer.size()};
        sockaddr_nl from{};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t received = RetryInterrupted([&] { return recvmsg(m_fd.get(), &message, 0); });
        if (received <= 0 || (message.msg_flags & MSG_TRUNC) || from.nl_pid != 0)
            return Result::Failed;
        const auto step =
            ScanDumpDatagram(Bytes(m_buffer.data(), static_cast<std::size_t>(received)), m_portId, sequence,
                             replies == Replies::One ? onAnswer : onMessage, interrupted, &m_refusal);
        if (step == DumpStep::Failed)
            return m_refusal != 0 ? Result::Refused : Result::Failed;
        if (step == DumpStep::Done || (replies == Replies::One && answered))
            return interrupted ? Result::Interrupted : Result::Ok;
    }
}

Result DumpConsistently(NetlinkSocket& socket, std::uint16_t type, Bytes body, const MessageHandler& onMessage,
                        const std::function<void()>& onRestart)
{
    // The budget runs from the end of the first try: a steady dump reads no clock.
    std::optional<std::chrono::steady_clock::time_point> firstEnded;
    for (;;) {
        const Result result = socket.Dump(type, body, onMessage);
        if (result != Result::Interrupted)
            return result;
        // The table changed under the dump: read it again while time allows.
        const auto now = std::chrono::steady_clock::now();
        if (!firstEnded)
            firstEnded = now;
        else if (now - *firstEnded >= RetryBudget)
            return result;
        onRestart();
    }
}

GroupWatch::GroupWatch(std::uint32_t group)
{
    FileDescriptor fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0)
        return;
    m_fd = std::move(fd);
}

bool GroupWatch::Drain()
{
    if (!m_fd)
        return true;
    bool changed = false;
    for (;;) {
        // That a message came is all that counts: MSG_TRUNC drops its bytes unread.
        std::uint8_t byte = 0;
        const ssize_t received = recv(m_fd.get(), &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC);
        if (received > 0) {
            changed = true;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return changed;
        if (received < 0 && errno == ENOBUFS) {
            changed = true; // the queue overran and messages were lost; reading goes on
            continue;
        }
        m_fd.reset();
        return true;
    }
}

} // namespace rtnl
