// Windows: the windowing system needs no choosing; the program's identity on the task
// bar is settled here, its DPI awareness (per monitor) in the manifest.

#include "app/Platform.h"

#include <windows.h>

#include <shobjidl.h>

namespace platform {

std::optional<int> ChooseDisplay()
{
    return std::nullopt;
}

void SettleIdentity()
{
    // One id for the process, as a shortcut to it would carry: both windows group under
    // one task-bar button, pinned or not.
    SetCurrentProcessExplicitAppUserModelID(L"Velkor.WebMonitor");
}

} // namespace platform
