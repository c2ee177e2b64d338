#pragma once
// What the program needs settled with the desktop it runs on; one source per system.

#include <functional>
#include <optional>

class QString;

namespace platform {

// Before the application object exists: picks the windowing system. An exit code when
// there is none the program can run on, after saying why on standard error.
std::optional<int> ChooseDisplay();

// Right after the application object exists, before any window: the program's name
// on the desktop, and a word on what the windowing system will not do for it.
void SettleIdentity();

// A notice on the desktop where it has them (org.freedesktop.Notifications on Linux, a
// tray balloon on Windows); nothing elsewhere. Never waits for the desktop.
void Notify(const QString& title, const QString& text);

// The entry that starts the program when the user logs in (an XDG autostart entry on
// Linux, the per-user Run value on Windows): the entry itself is the setting.
bool AutostartExists();
// Makes the entry start `program`, or removes it; false and why when that failed.
bool SetAutostart(bool on, const QString& program, QString& error);

// Once the application object exists: `end` runs in the event loop when the system asks
// the program to end (SIGTERM, SIGHUP, SIGINT on Linux, as a session's end may), so that it
// ends as if its main window were closed. Windows tells a session's end through Qt itself.
void OnTermination(std::function<void()> end);

} // namespace platform
