#pragma once
// What the program asks of the desktop session it runs in: notices, the entry that starts it
// at log-in, and the system's word that the session ends. One source per system.

#include "ui/StartEntry.h"

#include <QString>

#include <functional>

namespace desktop {

// A notice on the desktop where it has them (org.freedesktop.Notifications on Linux, a
// tray balloon on Windows); nothing elsewhere. Never waits for the desktop.
void Notify(const QString& title, const QString& text);

// The entry that starts the program when the user logs in (an XDG autostart entry on
// Linux, the per-user Run value on Windows): the entry itself is the setting. What it
// starts, seen from `program`, whose copy it may or may not start.
TStartState AutostartState(const QString& program);
// Makes the entry start `program`, or removes it; false and why when that failed. On
// Linux a path the desktop's launchers would misread is started through a link of the
// program's own, and where even that cannot be written so, nothing is written.
bool SetAutostart(bool on, const QString& program, QString& error);

// That entry, for this program, as the Usage page sets it.
class TAutostart final : public TStartEntry {
public:
    TStartState State() const override;
    bool Set(bool on, QString& error) override;
};

// Once the application object exists: `end` runs in the event loop when the system asks
// the program to end (SIGTERM, SIGHUP, SIGINT on Linux, as a session's end may), so that it
// ends as if its main window were closed. Windows tells a session's end through Qt itself.
void OnTermination(std::function<void()> end);

} // namespace desktop
