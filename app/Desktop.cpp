// What every system's desktop code shares: the start entry as the Usage page sets it.

#include "app/Desktop.h"

#include <QCoreApplication>

namespace desktop {

TStartState TAutostart::State() const
{
    return AutostartState(QCoreApplication::applicationFilePath());
}

bool TAutostart::Set(bool on, QString& error)
{
    return SetAutostart(on, QCoreApplication::applicationFilePath(), error);
}

} // namespace desktop
