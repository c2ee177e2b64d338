#include "usage/UsagePlace.h"

#include "usage/UsageKeeper.h"
#include "usage/UsagePlatform.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

std::filesystem::path UsageStoreFile(std::string* missing)
{
    const TDataFolder folder = UserDataFolder();
    if (missing != nullptr)
        *missing = folder.Missing;
    // No data folder: nowhere to keep, rather than a folder at the root or where the
    // program happened to start.
    return folder.Path.empty() ? std::filesystem::path() : folder.Path / "webmonitor" / "usage.sqlite";
}

std::chrono::milliseconds UsageWriteInterval()
{
    const char* text = std::getenv("WEBMONITOR_USAGE_FLUSH_MS");
    const std::string_view value = text != nullptr ? text : "";
    long long ms = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms <= 0 ||
        ms > TUsageKeeper::MaxWriteInterval.count())
        return TUsageKeeper::MaxWriteInterval;
    return std::chrono::milliseconds{ms};
}
