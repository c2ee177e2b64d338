// Both windows on a real X11 desktop (tests/x11_desktop.sh: Xvfb, openbox, a tint2 panel),
// read the way the window manager and the panels read them, over a connection of the
// test's own: one task-bar entry in every state, named with the application's title, and
// the compact window wholly inside the screen's available area at any scale.

#include "app/Application.h"
#include "app/StartUp.h"
#include "traffic/TrafficUnit.h"
#include "ui/MainFormUnit.h"
#include "ui/unit_screen.h"

#include "support/FakePlatform.h"
#include "support/Widgets.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QtMath>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

using widgets::Click;
using widgets::CloseBox;
using widgets::Find;
using widgets::RectText;

struct TFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using TReply = std::unique_ptr<T, TFree>;

// The properties a window manager and a panel go by.
class TX11 {
public:
    TX11() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) == 0)
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~TX11() { xcb_disconnect(m_connection); }
    TX11(const TX11&) = delete;
    TX11& operator=(const TX11&) = delete;

    bool Ok() const { return m_root != 0; }

    xcb_atom_t Atom(const char* name) const
    {
        const TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A property of 32-bit values (atoms, windows, cardinals).
    QList<std::uint32_t> Values(xcb_window_t window, const char* property) const
    {
        const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            nullptr));
        QList<std::uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            for (std::uint32_t i = 0; i < reply->value_len; ++i)
                values << data[i];
        }
        return values;
    }

    // A property of strings, each ended by a null (WM_CLASS: instance, then class).
    QList<QByteArray> Strings(xcb_window_t window, const char* property) const
    {
        const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, Atom(property), XCB_ATOM_STRING, 0, 4096),
            nullptr));
        if (!reply || reply->format != 8)
            return {};
        QByteArray value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         xcb_get_property_value_length(reply.get()));
        if (value.endsWith('\0'))
            value.chop(1);
        return value.split('\0');
    }

    QString Name(xcb_window_t window) const
    {
        const TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 4096),
            nullptr));
        if (!reply || reply->format != 8)
            return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 xcb_get_property_value_length(reply.get()));
    }

    // The task bar's entries among `windows`, by name: the windows the window manager lists
    // that do not ask to be left out of the task bar.
    QStringList Entries(const QList<xcb_window_t>& windows) const
    {
        const QList<std::uint32_t> listed = Values(m_root, "_NET_CLIENT_LIST");
        QStringList entries;
        for (const xcb_window_t window : windows)
            if (listed.contains(window) &&
                !Values(window, "_NET_WM_STATE").contains(Atom("_NET_WM_STATE_SKIP_TASKBAR")))
                entries << Name(window);
        entries.sort();
        return entries;
    }

    // In the screen's pixels: the window with the frame the window manager put round it.
    QRect Frame(xcb_window_t window) const
    {
        const TReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        const TReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
        const QList<std::uint32_t> extents = Values(window, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
        if (!geometry || !origin || extents.size() != 4)
            return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)
            .marginsAdded(QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])));
    }

    // In the screen's pixels: what the panels leave of the screen.
    QRect WorkArea() const
    {
        const QList<std::uint32_t> area = Values(m_root, "_NET_WORKAREA");
        return area.size() < 4 ? QRect() : QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

} // namespace

class ShellX11Test : public QObject {
    Q_OBJECT

public:
    explicit ShellX11Test(TApplication& application) : app(application) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void oneTaskBarEntryInEveryState_data();
    void oneTaskBarEntryInEveryState();
    void compactWindowInsideTheAvailableArea();
    void desktopEntrysClassOnBothWindows();

private:
    TApplication& app;
    std::unique_ptr<fake::Platform> platform;
    TX11 x11;
};

void ShellX11Test::initTestCase()
{
    if (QGuiApplication::platformName() != u"xcb" || !x11.Ok())
        QSKIP("needs an X11 display with a window manager (tests/x11_desktop.sh)");
}

void ShellX11Test::init()
{
    FormatSettings = TFormatSettings{};
    platform = std::make_unique<fake::Platform>();
    StartUp(app);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
}

void ShellX11Test::cleanup()
{
    app.DestroyForms();
    platform.reset();
}

// Steps: m = "mini", b = "BIG", c = the compact window's close box; from the main window shown.
void ShellX11Test::oneTaskBarEntryInEveryState_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("entry"); // "main", "compact" or "" for none
    QTest::newRow("main") << ""
                          << "main";
    QTest::newRow("mini: compact") << "m"
                                   << "compact";
    QTest::newRow("mini, BIG: both") << "mb"
                                     << "main";
    QTest::newRow("both, mini: compact") << "mbm"
                                         << "compact";
    QTest::newRow("both, BIG again") << "mbbb"
                                     << "main";
    QTest::newRow("both, close compact: main") << "mbc"
                                               << "main";
    QTest::newRow("compact, close: main back") << "mc"
                                               << "main";
    QTest::newRow("there and back twice") << "mbmbmb"
                                          << "main";
}

void ShellX11Test::oneTaskBarEntryInEveryState()
{
    QFETCH(QString, steps);
    QFETCH(QString, entry);
    for (const QChar step : steps) {
        if (step == u'm')
            Click(MainForm, "b_mon");
        else if (step == u'b')
            Click(form_monitoring, "b_pan");
        else
            CloseBox(form_monitoring);
        QTest::qWait(100); // each step as its own, as a user's clicks come
    }
    const QList<xcb_window_t> windows{xcb_window_t(MainForm->winId()), xcb_window_t(form_monitoring->winId())};
    const QStringList expected{entry == u"main" ? MainForm->windowTitle() : QStringLiteral("VELKOR | Web Monitor")};
    QTRY_COMPARE_WITH_TIMEOUT(x11.Entries(windows), expected, 3000);
    // Settled: it stays so.
    QTest::qWait(300);
    QCOMPARE(x11.Entries(windows), expected);
    if (form_monitoring->isVisible()) {
        const xcb_window_t compact = form_monitoring->winId();
        QVERIFY(x11.Values(compact, "_NET_WM_STATE").contains(x11.Atom("_NET_WM_STATE_ABOVE")));
        // Its caption is the form's while the main window's entry stands for the program.
        QCOMPARE(x11.Name(compact), entry == u"main" ? QStringLiteral("form_monitoring") : expected.first());
    }
}

// Checked in the screen's own pixels, as the window manager placed the frame, against what
// the panel leaves of the screen: at any scale, the frame lies wholly inside and is the
// designed outer size.
void ShellX11Test::compactWindowInsideTheAvailableArea()
{
    Click(MainForm, "b_mon");
    QVERIFY(QTest::qWaitForWindowExposed(form_monitoring));
    const xcb_window_t compact = form_monitoring->winId();
    const QRect area = x11.WorkArea();
    const qreal scale = form_monitoring->devicePixelRatioF();
    if (qEnvironmentVariableIsSet("X11_DESKTOP_PANEL"))
        QVERIFY2(area.height() < form_monitoring->screen()->geometry().height() * scale, "the panel took no room");
    // The frame's edges come to whole pixels of Qt's at any scale: up to one of those each.
    const QSize outer = Tform_monitoring::OuterSize * scale;
    const int slack = 2 * qCeil(scale);
    const auto settled = [&] {
        const QRect frame = x11.Frame(compact);
        return area.contains(frame) && qAbs(frame.width() - outer.width()) <= slack &&
               qAbs(frame.height() - outer.height()) <= slack;
    };
    const auto describe = [&] {
        const QRect frame = x11.Frame(compact);
        return QStringLiteral("frame %1, work area %2, outer size %3x%4")
            .arg(RectText(frame), RectText(area))
            .arg(outer.width())
            .arg(outer.height());
    };
    // However late the window manager tells its frame.
    QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(describe()), 4000);
    // As near the designed place as the area allows: against its bottom right corner here.
    const QRect frame = x11.Frame(compact);
    const QRect designed(Tform_monitoring::FirstPlace * scale, outer);
    if (!area.contains(designed))
        QVERIFY2(qAbs(frame.right() - area.right()) <= slack || qAbs(frame.bottom() - area.bottom()) <= slack,
                 qPrintable(describe()));
    // And it stays there.
    QTest::qWait(500);
    QVERIFY2(settled(), qPrintable(describe()));
}

// Docks match a window to the desktop entry by its class (StartupWMClass); the program
// keeps its product name for everything else.
void ShellX11Test::desktopEntrysClassOnBothWindows()
{
    Click(MainForm, "b_mon");
    QVERIFY(QTest::qWaitForWindowExposed(form_monitoring));
    for (QWidget* window : {static_cast<QWidget*>(MainForm), static_cast<QWidget*>(form_monitoring)}) {
        const QList<QByteArray> names = x11.Strings(xcb_window_t(window->winId()), "WM_CLASS");
        QCOMPARE(names.size(), 2);
        QCOMPARE(names.at(1), QByteArray("webmonitor"));
    }
    QVERIFY(QCoreApplication::applicationName().startsWith(u"VELKOR"));
}

int main(int argc, char* argv[])
{
    TApplication app(argc, argv);
    ShellX11Test test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "shell_x11_test.moc"
