#pragma once
// Whether the IPv4 address table may have changed, so a poll reads that table only
// when it may have: the system tells of every address added, changed or removed.

#include <memory>

class TAddressWatch {
public:
    // Watches the network namespace (Linux) the calling thread is in now.
    TAddressWatch();
    ~TAddressWatch();
    TAddressWatch(TAddressWatch&&) noexcept;
    TAddressWatch& operator=(TAddressWatch&&) noexcept;
    TAddressWatch(const TAddressWatch&) = delete;
    TAddressWatch& operator=(const TAddressWatch&) = delete;

    // True when the IPv4 addresses may have changed since the last call: on the first
    // call, after any change, and whenever the watch cannot know (it could not be set
    // up, it failed, or the system dropped some of its news); the caller then reads
    // the table again. Never blocks.
    bool Changed();

private:
    struct TState; // the system's own, one per system
    std::unique_ptr<TState> m_state;
};
