#pragma once
// Daily usage as `webmonitor --usage` prints it, for a terminal or (JSON) for scripts and
// status bars: today's, yesterday's and the billing month's totals of the metered links and
// of each kept interface, the month's use against the limit and where the month is heading.
// The store is only read, whichever copy writes it, and no display is needed.

#include "usage/UsageClock.h"

#include <filesystem>
#include <string>

struct TUsageReport {
    int ExitCode = 0;
    std::string Output;
    std::string Error;
};

// `file`: the store's place; empty where there is none, `nowhere` saying why.
TUsageReport UsageReport(const std::filesystem::path& file, const std::string& nowhere, const TUsageClock& clock,
                         bool json);
