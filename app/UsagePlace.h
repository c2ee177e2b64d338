#pragma once
// Where the shell keeps daily usage, and how often it writes there.

#include <QString>

#include <chrono>

// The store's file: usage.sqlite in the folder named after the executable, "webmonitor",
// in the user's data folder (~/.local/share, $XDG_DATA_HOME; %LOCALAPPDATA% on Windows).
// The application's own name holds a '|', which no Windows file name may. Empty when the
// user has no data folder.
QString UsageStoreFile();

// 60 s, or WEBMONITOR_USAGE_FLUSH_MS for tests: a positive whole number up to 60000.
std::chrono::milliseconds UsageWriteInterval();
