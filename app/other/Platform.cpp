// Systems whose windowing system needs no choosing: Qt's own defaults hold.

#include "app/Platform.h"

namespace platform {

std::optional<int> ChooseDisplay()
{
    return std::nullopt;
}

void SettleIdentity() {}

} // namespace platform
