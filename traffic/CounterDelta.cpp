#include "traffic/CounterDelta.h"

std::uint64_t CounterDelta(std::uint64_t previous, std::uint64_t current, std::uint32_t bits)
{
    constexpr std::uint64_t TwoTo32 = std::uint64_t{1} << 32;
    if (current >= previous)
        return current - previous;
    // A link re-created under the same index starts its counters at 0: taking that for
    // a wrap would show nearly 4 GiB in one second.
    if (bits == 32 && previous < TwoTo32)
        return current + (TwoTo32 - previous);
    return current;
}
