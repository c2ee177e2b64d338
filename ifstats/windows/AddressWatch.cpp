// Windows: IP Helper calls back on a thread of its own for every IPv4 unicast address
// added, changed or removed; the callback only sets a flag that Changed() takes.

#include "ifstats/AddressWatch.h"

// In this order: netioapi.h declares the notification calls only after ws2ipdef.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <atomic>

struct TAddressWatch::TState {
    std::atomic<bool> changed{true};
    HANDLE handle = nullptr;
    // Registered, with a handle to cancel: only then can a quiet flag be trusted. Wine
    // (8) answers success with no handle and never calls back.
    bool watching = false;

    TState()
    {
        watching = NotifyUnicastIpAddressChange(AF_INET, &TState::OnChange, this, FALSE, &handle) == NO_ERROR &&
                   handle != nullptr;
    }
    ~TState()
    {
        // Waits for a callback under way, so none runs on a freed state.
        if (handle != nullptr)
            CancelMibChangeNotify2(handle);
    }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    static VOID NETIOAPI_API_ OnChange(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE)
    {
        static_cast<TState*>(context)->changed.store(true, std::memory_order_release);
    }
};

TAddressWatch::TAddressWatch() : m_state(std::make_unique<TState>()) {}
TAddressWatch::~TAddressWatch() = default;
TAddressWatch::TAddressWatch(TAddressWatch&&) noexcept = default;
TAddressWatch& TAddressWatch::operator=(TAddressWatch&&) noexcept = default;

bool TAddressWatch::Changed()
{
    if (!m_state || !m_state->watching)
        return true;
    return m_state->changed.exchange(false, std::memory_order_acq_rel);
}
