/*
 * Runs iproute2 commands through the shell to make, fill and remove network namespaces named after
 * the test process, and moves a thread into one with setns. MissingRights checks root, the ip
 * tool, a throwaway namespace and an ifb link in it before a suite builds its own. Namespace
 * records whether creation worked, so every later command on a failed one returns false without
 * running.
 */
#include "NetNs.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace testns {

bool Run(const std::string& command)
{
    // Output goes to /dev/null; on POSIX std::system returns the wait status, which is 0 only for
    // an exit code of 0.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string MissingRights()
{
    if (geteuid() != 0)
        return "needs root to make network namespaces";
    if (!Run("command -v ip"))
        return "needs iproute2 (ip)";
    Namespace probe("webmonitor-probe");
    if (!probe.Ok())
        return "cannot make a network namespace here (ip netns add failed)";
    if (!probe.Ip("link add probe0 type ifb"))
        return "cannot make an ifb link in a namespace";
    return {};
}

// The process id keeps concurrent runs apart: stem wm-usage-a in process 4242 gives
// wm-usage-a-4242.
Namespace::Namespace(const std::string& stem) : m_name(stem + "-" + std::to_string(getpid()))
{
    Run("ip netns del " + m_name); // left over from a run that was killed
    m_ok = Run("ip netns add " + m_name);
}

Namespace::~Namespace()
{
    if (m_ok)
        Run("ip netns del " + m_name);
}

bool Namespace::Ip(const std::string& arguments) const
{
    return m_ok && Run("ip -n " + m_name + " " + arguments);
}

bool Namespace::AddIfbLinks(long long count) const
{
    std::vector<std::string> batch;
    for (long long i = 0; i < count; ++i) {
        const std::string link = "ifb" + std::to_string(i);
        batch.push_back("link add " + link + " type ifb");
        batch.push_back("addr add 10.99." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + "/32 dev " +
                        link);
    }
    return IpBatch(batch);
}

bool Namespace::IpBatch(const std::vector<std::string>& lines) const
{
    if (!m_ok)
        return false;
    FILE* pipe = popen(("ip -n " + m_name + " -batch - >/dev/null 2>&1").c_str(), "w");
    if (pipe == nullptr)
        return false;
    for (const auto& line : lines)
        std::fprintf(pipe, "%s\n", line.c_str());
    return pclose(pipe) == 0;
}

bool Namespace::Exec(const std::string& command) const
{
    return m_ok && Run("ip netns exec " + m_name + " " + command);
}

Enter::Enter(const Namespace& ns) : m_home(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    const rtnl::FileDescriptor target(open(("/run/netns/" + ns.Name()).c_str(), O_RDONLY | O_CLOEXEC));
    // The home namespace is opened before the move so the destructor can return to it; Ok stays
    // false if either open or setns fails.
    m_ok = m_home && target && setns(target.get(), CLONE_NEWNET) == 0;
}

Enter::~Enter()
{
    if (m_ok && setns(m_home.get(), CLONE_NEWNET) != 0)
        std::abort(); // a thread left in a test namespace would read the wrong tables from here on
}

} // namespace testns
