#include "traffic/RoundScale.h"

#include <algorithm>

std::vector<std::uint64_t> RoundScale(std::uint64_t largest)
{
    // The roundest top 64 bits hold (5,000,000 TB three times); more is off the scale.
    constexpr std::uint64_t TB = std::uint64_t{1} << 40;
    largest = std::min(largest, 15'000'000 * TB);
    // Steps in quarters of a unit: a quarter, a half, and 1, 2, 2.5 and 5 times a power of
    // ten. A tenth of a kilobyte is no whole number of bytes, so 0.1 and 0.2 are not steps.
    std::vector<std::uint64_t> quarters{1, 2};
    for (std::uint64_t power = 4; power <= 4 * std::uint64_t{10'000'000}; power *= 10)
        for (const std::uint64_t m : {2, 4, 5, 10})
            quarters.push_back(power * m / 2);
    // Of every step whose 3 to 5 lines reach the largest amount with the top line in the
    // step's own unit, as BytesToStr would show the top, the lowest top; of equal tops,
    // the finer step.
    std::uint64_t bestStep = 1, bestLines = 3, bestTop = ~std::uint64_t{0};
    for (std::uint64_t unit = 1; unit <= TB; unit <<= 10)
        for (const std::uint64_t q : quarters) {
            if (unit == 1 ? q % 4 != 0 : q > ~std::uint64_t{0} / (unit / 4))
                continue; // no whole number of bytes, or past 64 bits
            const std::uint64_t step = unit == 1 ? q / 4 : q * (unit / 4);
            const std::uint64_t lines = std::max<std::uint64_t>(3, largest / step + (largest % step != 0));
            if (lines > 5 || step > ~std::uint64_t{0} / lines)
                continue;
            const std::uint64_t top = lines * step;
            const bool inUnit = top >= unit && (unit == TB || top < unit << 10);
            if (inUnit && top < bestTop) {
                bestStep = step;
                bestLines = lines;
                bestTop = top;
            }
        }
    std::vector<std::uint64_t> grid;
    for (std::uint64_t i = 1; i <= bestLines; ++i)
        grid.push_back(i * bestStep);
    return grid;
}
