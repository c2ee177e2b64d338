// Linux: a non-blocking rtnetlink socket on the IPv4 address group (RTMGRP_IPV4_IFADDR),
// which hears RTM_NEWADDR and RTM_DELADDR of the namespace it was made in.

#include "ifstats/AddressWatch.h"

#include "Netlink.h"

#include <linux/rtnetlink.h>
#include <utility>

struct TAddressWatch::TState {
    rtnl::GroupWatch watch{RTNLGRP_IPV4_IFADDR};
    bool first = true;
};

TAddressWatch::TAddressWatch() : m_state(std::make_unique<TState>()) {}
TAddressWatch::~TAddressWatch() = default;
TAddressWatch::TAddressWatch(TAddressWatch&&) noexcept = default;
TAddressWatch& TAddressWatch::operator=(TAddressWatch&&) noexcept = default;

bool TAddressWatch::Changed()
{
    if (!m_state)
        return true; // moved from: it watches nothing
    // Drained on the first call too, so what queued before it is not told twice.
    const bool drained = m_state->watch.Drain();
    return std::exchange(m_state->first, false) || drained;
}
