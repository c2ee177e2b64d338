// Windows: the windowing system needs no choosing, only its font engine; the program's
// identity on the task bar is settled here, its DPI awareness (per monitor) in the manifest.

#include "app/Platform.h"

#include <windows.h>

#include <shobjidl.h>

#include <cstdlib>

namespace platform {

std::optional<int> ChooseDisplay()
{
    // FreeType, as on Linux: the fields are sized for its exact advances, and GDI can set
    // the narrow value face only to whole pixels of average width (76 % where 82 % is asked
    // at 12 px). A platform the user names (-platform, QT_QPA_PLATFORM) still wins.
    if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen == nullptr || *chosen == '\0')
        _putenv_s("QT_QPA_PLATFORM", "windows:fontengine=freetype");
    return std::nullopt;
}

void SettleIdentity()
{
    // One id for the process, as a shortcut to it would carry: both windows group under
    // one task-bar button, pinned or not.
    SetCurrentProcessExplicitAppUserModelID(L"Velkor.WebMonitor");
}

} // namespace platform
