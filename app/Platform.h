#pragma once
// What the program needs settled with the desktop it runs on; one source per system.

#include <optional>

namespace platform {

// Before the application object exists: picks the windowing system. An exit code when
// there is none the program can run on, after saying why on standard error.
std::optional<int> ChooseDisplay();

// Right after the application object exists, before any window: the program's name
// on the desktop, and a word on what the windowing system will not do for it.
void SettleIdentity();

} // namespace platform
