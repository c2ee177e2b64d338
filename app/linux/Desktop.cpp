// Linux desktops: notices over D-Bus (org.freedesktop.Notifications), and the XDG
// autostart entry in $XDG_CONFIG_HOME/autostart.

#include "app/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#if WEBMONITOR_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#endif

namespace desktop {
namespace {

QString AutostartFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/example.velkor.webmonitor.desktop");
}

// An Exec= argument: quoted, with the characters desktop entries reserve inside
// quotes escaped, then escaped again as a string value; '%' doubled for field codes.
QString ExecArgument(const QString& program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The write end of the pair a signal handler may touch: write() is async-signal-safe.
int TerminationSocket = -1;

void Terminated(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = write(TerminationSocket, &byte, 1);
}

} // namespace

void OnTermination(std::function<void()> end)
{
    int pair[2];
    if (TerminationSocket >= 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return;
    TerminationSocket = pair[0];
    // Lives as long as the application; the descriptors go with the process.
    auto* notifier = new QSocketNotifier(pair[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [end = std::move(end), fd = pair[1]] {
        char bytes[16];
        while (read(fd, bytes, sizeof bytes) > 0) {
        }
        end();
    });
    struct sigaction action {};
    action.sa_handler = Terminated;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

void Notify(const QString& title, const QString& text)
{
#if WEBMONITOR_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << title << 0u << QStringLiteral("webmonitor") << title << text << QStringList() << QVariantMap() << -1;
    // Sent without waiting: a desktop without a notification service answers nothing we need.
    bus.send(call);
#else
    Q_UNUSED(title);
    Q_UNUSED(text);
#endif
}

bool AutostartExists()
{
    return QFileInfo::exists(AutostartFile());
}

bool SetAutostart(bool on, const QString& program, QString& error)
{
    const QString file = AutostartFile();
    if (!on) {
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            error = QStringLiteral("Cannot remove %1.").arg(QDir::toNativeSeparators(file));
            return false;
        }
        return true;
    }
    if (program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r'))) {
        error = QStringLiteral("The program's path cannot go into a desktop entry.");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        error = QStringLiteral("Cannot make the folder of %1.").arg(file);
        return false;
    }
    QSaveFile entry(file);
    if (entry.open(QIODevice::WriteOnly)) {
        const QString text = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=VELKOR | Web Monitor\n"
                                            "Comment=Watch the traffic of every network interface\n"
                                            "Exec=%1\n"
                                            "Icon=webmonitor\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(ExecArgument(program));
        entry.write(text.toUtf8());
        if (entry.commit())
            return true;
    }
    error = QStringLiteral("Cannot write %1: %2.").arg(file, entry.errorString());
    return false;
}

} // namespace desktop
