// Windows: a tray balloon for notices, and the per-user Run value for starting at log-in.

#include "app/Desktop.h"

#include <windows.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <string>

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

TStartState AutostartState(const QString& program)
{
    const QSettings run(RunKey, QSettings::NativeFormat);
    if (!run.contains(RunValue))
        return {};
    // A value may name %VARIABLES% where it was written as an expandable string.
    const std::wstring raw = run.value(RunValue).toString().trimmed().toStdWString();
    std::wstring expanded(32'768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(raw.c_str(), expanded.data(), DWORD(expanded.size()));
    const QString command = length > 0 && length <= expanded.size() ? QString::fromWCharArray(expanded.c_str())
                                                                    : QString::fromStdWString(raw);
    // The program is the quoted first word, or else the whole value where that is a file,
    // else its first word, as Windows reads a command line.
    QString path;
    if (command.startsWith(u'"')) {
        const qsizetype end = command.indexOf(u'"', 1);
        if (end < 0)
            return {TStartState::Unusable, command, QStringLiteral("its quotes are not closed")};
        path = command.mid(1, end - 1);
    } else {
        path = QFileInfo(command).isFile() ? command : command.section(u' ', 0, 0);
    }
    const QFileInfo started(path);
    if (!started.isFile())
        return {TStartState::Unusable, QDir::toNativeSeparators(path), QStringLiteral("no such program is there")};
    const QString self = QFileInfo(program).exists() ? QFileInfo(program).canonicalFilePath() : program;
    const bool same = QString::compare(started.canonicalFilePath(), self, Qt::CaseInsensitive) == 0;
    return {same ? TStartState::ThisProgram : TStartState::OtherProgram,
            QDir::toNativeSeparators(started.canonicalFilePath()), QString()};
}

bool SetAutostart(bool on, const QString& program, QString& error)
{
    QSettings run(RunKey, QSettings::NativeFormat);
    if (on)
        run.setValue(RunValue, QLatin1Char('"') + QDir::toNativeSeparators(program) + QStringLiteral("\" --compact"));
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
