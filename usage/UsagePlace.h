#pragma once
// Where daily usage is kept, and how often the keeping writes there.

#include <chrono>
#include <filesystem>
#include <string>

// The store's file: usage.sqlite in the folder named after the executable, "webmonitor",
// in the user's data folder (~/.local/share, $XDG_DATA_HOME; %LOCALAPPDATA% on Windows).
// The application's own name holds a '|', which no Windows file name may. Empty where the
// user has no data folder, and `missing` (where given) says why.
std::filesystem::path UsageStoreFile(std::string* missing = nullptr);

// 60 s, or WEBMONITOR_USAGE_FLUSH_MS for tests: a positive whole number up to 60000.
std::chrono::milliseconds UsageWriteInterval();
