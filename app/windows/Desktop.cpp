// Windows: a tray balloon for notices, and the per-user Run value for starting at log-in.

#include "app/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

namespace desktop {
namespace {

const QString RunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString RunValue = QStringLiteral("VELKOR Web Monitor");

} // namespace

void Notify(const QString& title, const QString& text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // The icon lives only as long as its balloon.
    auto* tray = new QSystemTrayIcon(QApplication::windowIcon(), QApplication::instance());
    tray->show();
    tray->showMessage(title, text, QSystemTrayIcon::Warning, 10'000);
    QTimer::singleShot(15'000, tray, &QObject::deleteLater);
}

bool AutostartExists()
{
    return QSettings(RunKey, QSettings::NativeFormat).contains(RunValue);
}

bool SetAutostart(bool on, const QString& program, QString& error)
{
    QSettings run(RunKey, QSettings::NativeFormat);
    if (on)
        run.setValue(RunValue, QLatin1Char('"') + QDir::toNativeSeparators(program) + QLatin1Char('"'));
    else
        run.remove(RunValue);
    run.sync();
    if (run.status() != QSettings::NoError || run.contains(RunValue) != on) {
        error = QStringLiteral("Cannot change the Run entry of the registry.");
        return false;
    }
    return true;
}

void OnTermination(std::function<void()>) {}

} // namespace desktop
