/*
 * Reads a link's speed and driver name through ethtool ioctls on one IPv4 datagram socket that
 * each probe opens once and reuses. Ioctl is the shared path: it checks the name and sends
 * SIOCETHTOOL with a command struct. Speed and Driver each fill one command and read their field
 * back.
 */
#include "LinkProbe.h"

#include <cstring>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace rtnl {

std::uint64_t SpeedFromMbps(std::uint32_t mbps)
{
    // For example, 1000 Mb/s gives 1'000'000'000 bits per second, while 65535 gives 0, the same as
    // an unknown speed.
    if (mbps == 0 || mbps == 65535 || mbps == UINT32_MAX)
        return 0;
    return std::uint64_t{mbps} * 1'000'000;
}

LinkProbe::LinkProbe() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

bool LinkProbe::Ioctl(const std::string& name, void* data)
{
    // The name must leave room for the terminating NUL in ifr_name. A 16-character name is refused
    // when IFNAMSIZ is 16, and so is a probe whose socket failed to open.
    if (!m_fd || name.empty() || name.size() >= IFNAMSIZ)
        return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    request.ifr_data = static_cast<char*>(data);
    return ioctl(m_fd.get(), SIOCETHTOOL, &request) == 0;
}

std::uint64_t LinkProbe::Speed(const std::string& name)
{
    // ETHTOOL_GSET is answered through the driver's link settings on every
    // current kernel, in one call where ETHTOOL_GLINKSETTINGS needs two.
    ethtool_cmd command{};
    command.cmd = ETHTOOL_GSET;
    if (!Ioctl(name, &command))
        return 0;
    return SpeedFromMbps(ethtool_cmd_speed(&command));
}

std::string LinkProbe::Driver(const std::string& name)
{
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    if (!Ioctl(name, &info))
        return {};
    // The driver field may fill its array without a NUL, so strnlen bounds the copy to the array's
    // size.
    return {info.driver, strnlen(info.driver, sizeof info.driver)};
}

} // namespace rtnl
