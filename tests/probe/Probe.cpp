// Preloaded (LD_PRELOAD) into the real, unchanged webmonitor by the end-to-end test and
// the footprint benchmark; on Windows, where nothing can be preloaded, linked into a second
// build of the program instead. Driven by the environment:
//   WEBMONITOR_PROBE_OUT=<file>    rewritten every 150 ms with key=value lines of what the windows show,
//                                  the status line included
//   WEBMONITOR_PROBE_TAB=<caption> the main window's tab of that caption is selected once it is there,
//                                  and OUT lists every tab's caption
//   WEBMONITOR_PROBE_QUIT=<file>   the main window is closed once this file exists
//   WEBMONITOR_PROBE_SHOWN=<file>  CLOCK_REALTIME in ns when the main window is first exposed
//   WEBMONITOR_PROBE_PAGE=<name>   with SHOWN, the page of that object name is made current then
//   WEBMONITOR_PROBE_SHOWN_CPU=<file> with SHOWN, the process's CPU time in ns at that moment:
//                                  steadier than the wall clock on a shared machine
//   WEBMONITOR_PROBE_POLLS=1       OUT also counts polls, polls whose status line says the table
//                                  was unavailable, the largest gap between polls and the tabs; at
//                                  QUIT it selects every tab in turn and lists those shown as not
//                                  connected, before it closes the window
//   WEBMONITOR_PROBE_POLL_LOG=<file> one line per poll, appended right after it: the steady clock
//                                  (CLOCK_MONOTONIC on Linux) in ns, so a test can tell which
//                                  of its own instants came before or after each poll
//   WEBMONITOR_PROBE_PAINTS=<file> at exit, one line per widget painted from the third second
//                                  on: its paint events, class and object name (with its parent's)
// With only SHOWN set it does no periodic work, so a footprint measurement sees the program alone.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QSaveFile>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <ctime>

namespace {

QWidget* TopLevel(const char* name)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window->objectName() == QLatin1String(name))
            return window;
    return nullptr;
}

QWidget* TrafficTabs()
{
    QWidget* main = TopLevel("MainForm");
    return main ? main->findChild<QWidget*>(QStringLiteral("TrafficTabs")) : nullptr;
}

void Report(QTextStream& out, const char* form, std::initializer_list<const char*> fields)
{
    const QWidget* window = TopLevel(form);
    if (!window)
        return;
    out << form << ".visible=" << int(window->isVisible()) << '\n';
    for (const char* field : fields)
        if (const auto* edit = window->findChild<QLineEdit*>(QLatin1String(field)))
            out << form << '.' << field << '=' << edit->text() << '\n';
}

// Labels' texts on one line each, where the window has them.
void ReportLabels(QTextStream& out, const char* form, std::initializer_list<const char*> labels)
{
    const QWidget* window = TopLevel(form);
    if (!window)
        return;
    for (const char* name : labels)
        if (const auto* label = window->findChild<QLabel*>(QLatin1String(name)))
            out << form << '.' << name << '=' << QString(label->text()).replace(QLatin1Char('\n'), QLatin1Char(' '))
                << '\n';
}

// Follows the main window's poll timer: each timeout runs one poll, and this slot,
// connected after the window's own, runs right after it.
class PollWatch : public QObject {
public:
    PollWatch(QObject* parent, const QString& log) : QObject(parent)
    {
        if (!log.isEmpty()) {
            m_log.setFileName(log);
            // Unbuffered: a line is in the file once the poll is over, even if the program is killed then.
            if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                qWarning("probe: cannot open the poll log %s", qPrintable(log));
        }
    }

    void Attach()
    {
        if (m_attached)
            return;
        QWidget* main = TopLevel("MainForm");
        auto* timer = main ? main->findChild<QTimer*>(QStringLiteral("Timer")) : nullptr;
        if (!timer)
            return;
        m_attached = true;
        m_status = main->findChild<QLabel*>(QStringLiteral("StatusText"));
        connect(timer, &QTimer::timeout, this, [this] { Polled(); });
    }

    void Write(QTextStream& out) const
    {
        const QWidget* tabs = TrafficTabs();
        out << "polls=" << m_polls << "\nunavailable=" << m_unavailable << "\nmax_gap_ms=" << m_maxGapMs
            << "\ntabs=" << (tabs ? tabs->property("tabs").toStringList().size() : -1) << '\n';
    }

    // Every tab shown in turn: the descriptions of those not connected.
    static QStringList Disconnected()
    {
        QStringList found;
        QWidget* main = TopLevel("MainForm");
        QWidget* tabs = TrafficTabs();
        const auto* status = main ? main->findChild<QLabel*>(QStringLiteral("StatusText")) : nullptr;
        const auto* description = main ? main->findChild<QLineEdit*>(QStringLiteral("ledAdapterDescription")) : nullptr;
        if (!tabs || !status || !description)
            return found;
        const int count = static_cast<int>(tabs->property("tabs").toStringList().size());
        for (int i = 0; i < count; ++i) {
            tabs->setProperty("tabIndex", i);
            if (status->text().startsWith(QLatin1String("Not connected")))
                found << description->text();
        }
        return found;
    }

private:
    void Polled()
    {
        if (m_log.isOpen()) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            m_log.write(QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())) +
                        '\n');
        }
        ++m_polls;
        if (m_status && m_status->text().startsWith(QLatin1String("Interface table unavailable")))
            ++m_unavailable;
        if (m_clock.isValid())
            m_maxGapMs = std::max(m_maxGapMs, m_clock.elapsed());
        m_clock.start();
    }

    bool m_attached = false;
    const QLabel* m_status = nullptr;
    QElapsedTimer m_clock;
    long long m_polls = 0, m_unavailable = 0;
    qint64 m_maxGapMs = 0;
    QFile m_log;
};

class Reporter : public QObject {
public:
    Reporter(QString out, QString quit, QString tab, QString page, bool polls, const QString& pollLog)
        : QObject(qApp), m_out(std::move(out)), m_quit(std::move(quit)), m_tab(std::move(tab)), m_page(std::move(page)),
          m_reportPolls(polls)
    {
        if (polls || !pollLog.isEmpty())
            m_polls = new PollWatch(this, pollLog);
        auto* timer = new QTimer(this);
        timer->setInterval(150);
        connect(timer, &QTimer::timeout, this, [this] { Tick(); });
        timer->start();
    }

private:
    void Tick()
    {
        ++m_ticks;
        if (m_polls)
            m_polls->Attach();
        // The page asked for, once, as a user would open it.
        if (const QWidget* main = TopLevel("MainForm"); main && !m_page.isEmpty())
            if (auto* pages = main->findChild<QTabWidget*>(QStringLiteral("pc")))
                if (auto* page = pages->findChild<QWidget*>(m_page)) {
                    pages->setCurrentWidget(page);
                    m_page.clear();
                }
        if (QWidget* tabs = TrafficTabs(); tabs && !m_tab.isEmpty()) {
            const qsizetype wanted = tabs->property("tabs").toStringList().indexOf(m_tab);
            if (wanted >= 0 && tabs->property("tabIndex").toInt() != wanted)
                tabs->setProperty("tabIndex", static_cast<int>(wanted));
        }
        if (!m_out.isEmpty()) {
            // Written aside and renamed over: a reader never sees half a report.
            QSaveFile file(m_out);
            if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
                QTextStream out(&file);
                out << "ticks=" << m_ticks << '\n';
                // The platform as the program chose it, with its options (the font engine).
                out << "qpa=" << qEnvironmentVariable("QT_QPA_PLATFORM") << '\n';
                if (const QWidget* tabs = TrafficTabs(); tabs && !m_tab.isEmpty())
                    out << "MainForm.tabs=" << tabs->property("tabs").toStringList().join(QLatin1Char('|')) << '\n';
                Report(out, "MainForm", {"ledAdapterDescription", "ledTotalIN", "ledTotalOUT"});
                Report(out, "form_monitoring", {"ledTotalIN", "ledTotalOUT"});
                // The status line, and the Usage page's word on the store.
                ReportLabels(out, "MainForm", {"StatusText", "lblUsageStatus"});
                if (m_reportPolls)
                    m_polls->Write(out);
                out.flush();
                file.commit();
            }
        }
        if (!m_quit.isEmpty() && !m_closed && QFile::exists(m_quit))
            if (QWidget* main = TopLevel("MainForm")) {
                m_closed = true;
                if (m_reportPolls)
                    WriteDisconnected();
                main->close();
            }
    }

    void WriteDisconnected() const
    {
        QSaveFile file(m_out + QStringLiteral(".disconnected"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        QTextStream out(&file);
        for (const QString& description : PollWatch::Disconnected())
            out << description << '\n';
        out.flush();
        file.commit();
    }

    QString m_out, m_quit, m_tab, m_page;
    PollWatch* m_polls = nullptr;
    bool m_reportPolls = false;
    long long m_ticks = 0;
    bool m_closed = false;
};

// Watches every event only until the main window is first exposed, then leaves.
class ShownStamp : public QObject {
public:
    ShownStamp(QString path, QString cpuPath, QString page)
        : QObject(qApp), m_path(std::move(path)), m_cpuPath(std::move(cpuPath)), m_page(std::move(page))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose || !watched->isWindowType())
            return false;
        const QWidget* main = TopLevel("MainForm");
        auto* window = static_cast<QWindow*>(watched);
        if (!main || main->windowHandle() != window || !window->isExposed())
            return false;
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        Write(m_path, qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        if (!m_cpuPath.isEmpty())
            Write(m_cpuPath, qint64(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec);
        if (!m_page.isEmpty())
            if (auto* pages = main->findChild<QTabWidget*>(QStringLiteral("pc")))
                if (auto* page = pages->findChild<QWidget*>(m_page))
                    pages->setCurrentWidget(page);
        qApp->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    static void Write(const QString& path, qint64 value)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            file.write(QByteArray::number(value) + '\n');
    }

    QString m_path;
    QString m_cpuPath;
    QString m_page;
};

// Counts paint events by widget once start-up is over, to show what an idle second redraws.
class PaintCount : public QObject {
public:
    explicit PaintCount(QString path) : QObject(qApp), m_path(std::move(path))
    {
        m_clock.start();
        qApp->installEventFilter(this);
        connect(qApp, &QCoreApplication::aboutToQuit, this, &PaintCount::Write);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && m_clock.elapsed() > 3000) {
            const QObject* parent = watched->parent();
            ++m_counts[QStringLiteral("%1 %2 in %3")
                           .arg(QLatin1String(watched->metaObject()->className()), watched->objectName(),
                                parent ? parent->objectName() : QString())];
        }
        return false;
    }

private:
    void Write() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return;
        QTextStream out(&file);
        out << "seconds=" << (m_clock.elapsed() - 3000) / 1000 << '\n';
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            out << it.value() << ' ' << it.key() << '\n';
    }

    QString m_path;
    QElapsedTimer m_clock;
    QMap<QString, int> m_counts;
};

void Start()
{
    if (const QString paints = qEnvironmentVariable("WEBMONITOR_PROBE_PAINTS"); !paints.isEmpty())
        new PaintCount(paints);
    const QString out = qEnvironmentVariable("WEBMONITOR_PROBE_OUT");
    const QString quit = qEnvironmentVariable("WEBMONITOR_PROBE_QUIT");
    const QString shown = qEnvironmentVariable("WEBMONITOR_PROBE_SHOWN");
    const QString pollLog = qEnvironmentVariable("WEBMONITOR_PROBE_POLL_LOG");
    if (!out.isEmpty() || !quit.isEmpty() || !pollLog.isEmpty())
        new Reporter(out, quit, qEnvironmentVariable("WEBMONITOR_PROBE_TAB"),
                     shown.isEmpty() ? qEnvironmentVariable("WEBMONITOR_PROBE_PAGE") : QString(),
                     !qEnvironmentVariable("WEBMONITOR_PROBE_POLLS").isEmpty(), pollLog);
    if (!shown.isEmpty())
        new ShownStamp(shown, qEnvironmentVariable("WEBMONITOR_PROBE_SHOWN_CPU"),
                       qEnvironmentVariable("WEBMONITOR_PROBE_PAGE"));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
