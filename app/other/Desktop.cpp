// Systems without a known notice service or log-in start entry.

#include "app/Desktop.h"

#include <QString>

namespace desktop {

void Notify(const QString&, const QString&) {}

TStartState AutostartState(const QString&)
{
    return {};
}

bool SetAutostart(bool on, const QString&, QString& error)
{
    if (!on)
        return true;
    error = QStringLiteral("Starting with the desktop is not known on this system.");
    return false;
}

void OnTermination(std::function<void()>) {}

} // namespace desktop
