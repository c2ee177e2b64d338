// Systems without a backend: nothing tells of a change, so every call says there may be one.

#include "ifstats/AddressWatch.h"

struct TAddressWatch::TState {};

TAddressWatch::TAddressWatch() : m_state(std::make_unique<TState>()) {}
TAddressWatch::~TAddressWatch() = default;
TAddressWatch::TAddressWatch(TAddressWatch&&) noexcept = default;
TAddressWatch& TAddressWatch::operator=(TAddressWatch&&) noexcept = default;

bool TAddressWatch::Changed()
{
    return true;
}
