#pragma once
// The scale of a chart of byte amounts: 3 to 5 grid lines up to a top at or above the
// largest amount, each line a round number in the unit the top is shown in (0.50, 1.00,
// 1.50 MB; never 1.46 MB). The History page's rate graph and the Usage page's bars share it.

#include <cstdint>
#include <vector>

// The grid's values, lowest first; the last is the top of the scale.
std::vector<std::uint64_t> RoundScale(std::uint64_t largest);
