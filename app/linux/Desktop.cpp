// Linux desktops: notices over D-Bus (org.freedesktop.Notifications), and the XDG
// autostart entry in $XDG_CONFIG_HOME/autostart.

#include "app/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>

#include <csignal>
#include <optional>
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

// Where a link to the program stands in for a path the launchers would misread: in the
// program's own data folder, named as the program, so that the process keeps its name.
QString LinkFile()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/webmonitor/autostart/webmonitor");
}

// Whether GLib, KDE and systemd's xdg-autostart-generator all start `path` when it stands
// quoted in Exec. GLib and the generator look for the file before field codes are expanded,
// so a '%' (written "%%") is never found; the generator passes the inside-quote escapes of
// '\', '`' and '$' on to systemd, which takes them for escapes of its own or refuses them,
// and systemd refuses a program path with a quote or a control character.
bool LaunchersReadAsIs(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"%\\`$\"'").contains(c))
            return false;
    return true;
}

// A string value of a desktop entry as it reads: \s, \n, \t, \r and \\ are escapes.
QString Unescaped(QStringView value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        text += next == u's'   ? QChar(u' ')
                : next == u'n' ? QChar(u'\n')
                : next == u't' ? QChar(u'\t')
                : next == u'r' ? QChar(u'\r')
                               : next;
    }
    return text;
}

// The keys of the [Desktop Entry] group, their values unescaped; localised keys are left out.
QHash<QString, QString> EntryKeys(const QString& text)
{
    QHash<QString, QString> keys;
    bool inEntry = false;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            inEntry = trimmed == u"[Desktop Entry]";
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        if (!inEntry || trimmed.startsWith(u'#') || equals < 0)
            continue;
        const QString key = trimmed.left(equals).trimmed().toString();
        if (!keys.contains(key))
            keys.insert(key, Unescaped(trimmed.mid(equals + 1).trimmed()));
    }
    return keys;
}

// The first word of an Exec value, unquoted as the desktop entry rules say; none where a
// quote is left open.
std::optional<QString> ExecProgram(const QString& exec)
{
    QString word;
    qsizetype i = 0;
    while (i < exec.size() && exec[i] == u' ')
        ++i;
    if (i < exec.size() && exec[i] == u'"') {
        for (++i; i < exec.size() && exec[i] != u'"'; ++i) {
            if (exec[i] == u'\\' && i + 1 < exec.size())
                ++i;
            word += exec[i];
        }
        if (i == exec.size())
            return std::nullopt;
        return word;
    }
    while (i < exec.size() && exec[i] != u' ')
        word += exec[i++];
    return word;
}

TStartState Unusable(const QString& program, const QString& why)
{
    return {TStartState::Unusable, program, why};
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

TStartState AutostartState(const QString& program)
{
    QFile file(AutostartFile());
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return Unusable(QString(), QStringLiteral("%1 cannot be read").arg(file.fileName()));
    const QHash<QString, QString> keys = EntryKeys(QString::fromUtf8(file.readAll()));
    if (keys.value(QStringLiteral("Hidden")) == u"true" ||
        keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == u"false")
        return Unusable(QString(), QStringLiteral("the desktop's settings turned it off"));
    const std::optional<QString> word = ExecProgram(keys.value(QStringLiteral("Exec")));
    if (!word || word->isEmpty())
        return Unusable(QString(), QStringLiteral("it names no program to start"));
    if (!LaunchersReadAsIs(*word) && word->startsWith(u'/'))
        return Unusable(*word, QStringLiteral("the desktop's launchers misread that path"));
    const QString found = word->startsWith(u'/') ? *word : QStandardPaths::findExecutable(*word);
    const QFileInfo started(found);
    // A link of ours is shown as the program it leads to.
    const QString shown = started.isSymLink() ? started.symLinkTarget() : found.isEmpty() ? *word : found;
    if (found.isEmpty() || !started.exists() || !started.isExecutable())
        return Unusable(shown, QStringLiteral("no such program is there"));
    const QFileInfo self(program);
    const QString selfPath = self.exists() ? self.canonicalFilePath() : program;
    return {started.canonicalFilePath() == selfPath ? TStartState::ThisProgram : TStartState::OtherProgram,
            started.canonicalFilePath(), QString()};
}

bool SetAutostart(bool on, const QString& program, QString& error)
{
    const QString file = AutostartFile();
    const QString link = LinkFile();
    // A link left from an earlier path is stale whatever follows.
    if (!link.isEmpty() && QFileInfo(link).isSymLink() && !QFile::remove(link)) {
        error = QStringLiteral("Cannot remove %1.").arg(link);
        return false;
    }
    if (!on) {
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            error = QStringLiteral("Cannot remove %1.").arg(file);
            return false;
        }
        return true;
    }
    QString started = program;
    if (!LaunchersReadAsIs(program)) {
        if (link.isEmpty() || !LaunchersReadAsIs(link)) {
            error = QStringLiteral("The desktop could not start this program at log-in: its path, %1, holds characters "
                                   "that the desktop's launchers misread, and so does %2, where a link to it would go.")
                        .arg(program, link.isEmpty() ? QStringLiteral("the data folder") : link);
            return false;
        }
        if (!QDir().mkpath(QFileInfo(link).absolutePath()) || !QFile::link(program, link)) {
            error = QStringLiteral("Cannot make the link %1 to %2.").arg(link, program);
            return false;
        }
        started = link;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        error = QStringLiteral("Cannot make the folder of %1.").arg(file);
        return false;
    }
    QSaveFile entry(file);
    if (entry.open(QIODevice::WriteOnly)) {
        // Nothing in the path needs escaping: LaunchersReadAsIs holds every reserved character out.
        const QString text = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=VELKOR | Web Monitor\n"
                                            "Comment=Watch the traffic of every network interface\n"
                                            "Exec=\"%1\" --compact\n"
                                            "Icon=webmonitor\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(started);
        entry.write(text.toUtf8());
        if (entry.commit())
            return true;
    }
    error = QStringLiteral("Cannot write %1: %2.").arg(file, entry.errorString());
    return false;
}

} // namespace desktop
