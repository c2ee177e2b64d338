// The application as it starts: both windows, switching between them, shutdown, and the
// report of errors that escape a handler. Driven by a fake interface table.

#include "app/Application.h"
#include "app/Platform.h"
#include "app/StartUp.h"
#include "ifstats/IPHLPAPI.h"
#include "ifstats/IPHelper.h"
#include "traffic/TrafficUnit.h"
#include "ui/ErrorReport.h"
#include "ui/LabeledEdit.h"
#include "ui/Look.h"
#include "ui/MainFormUnit.h"
#include "ui/ScreenPlacement.h"
#include "ui/TabSet.h"
#include "ui/unit_screen.h"

#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/NativeFrame.h"
#include "support/ThreadCount.h"
#include "support/Widgets.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using fakerows::Row;

namespace {

using widgets::Click;
using widgets::CloseBox;
using widgets::Find;
using widgets::RectText;

QString TextOf(QWidget* window, const char* name)
{
    return Find<QLineEdit>(window, name)->text();
}

QWidget* NextTabStop(const QWidget* widget)
{
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Runs `check` on the next modal box once it is open, then closes it.
void OnNextBox(QObject* context, std::function<void(QMessageBox*)> check)
{
    widgets::OnNextModal<QMessageBox>(context, [check = std::move(check)](QMessageBox* box) {
        check(box);
        box->accept();
    });
}

} // namespace

class ShellTest : public QObject {
    Q_OBJECT

public:
    explicit ShellTest(TApplication& application) : app(application) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startUpCreatesMainThenHiddenCompactWindow();
    void windowFontByDefaultQtsOwnWindowsInTheDesktops();
    void compactWindowCopiesTheTotalsAsTheyStand();
    void oneWakeUpASecond();
    void firstPaintStartsNoThread();
    void switching_data();
    void switching();
    void compactWindowStaysOnTop();
    void closingTheMainWindowEndsTheLoop_data();
    void closingTheMainWindowEndsTheLoop();
    void compactWindowGoesFirstAtShutdown();
    void escapedErrorIsReportedAndTheProgramGoesOn_data();
    void escapedErrorIsReportedAndTheProgramGoesOn();
    void placement_data();
    void placement();
    void firstShowPlacesAndSizesLaterShowsKeepThePlace();
    void compactWindowInsideTheAvailableArea();
    void compactLayoutAsDesigned();

private:
    TApplication& app;
    std::unique_ptr<fake::Platform> platform;
};

void ShellTest::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void ShellTest::init()
{
    FormatSettings = TFormatSettings{};
    platform = std::make_unique<fake::Platform>();
    StartUp(app);
}

void ShellTest::cleanup()
{
    app.DestroyForms();
    platform.reset();
}

void ShellTest::startUpCreatesMainThenHiddenCompactWindow()
{
    QVERIFY(MainForm);
    QVERIFY(form_monitoring);
    QCOMPARE(ApplicationTitleText(), QStringLiteral("VELKOR | Web Monitor"));
    // The form is drawn for one style, whatever the desktop would choose: Fusion, under the
    // program's own proxy.
    const auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    QVERIFY(style);
    QCOMPARE(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("VELKOR | ВЕЛКОР"));
    QVERIFY(!QApplication::windowIcon().isNull());
    QVERIFY(!form_monitoring->isVisible());
    QVERIFY(Find<QTimer>(form_monitoring, "Timer1")->isActive());
    QCOMPARE(Find<QTimer>(form_monitoring, "Timer1")->interval(), 1000);
    QVERIFY(Find<QTimer>(MainForm, "Timer")->isActive());

    // Run shows the main window only; the compact one copies while hidden.
    QTimer::singleShot(0, MainForm, [] { MainForm->close(); });
    QCOMPARE(app.Run(), 0);
    QVERIFY(!form_monitoring->isVisible());
}

// A widget made without a font of its own is laid out in the windows' font, not first in
// the desktop's; what Qt shows for the program keeps the desktop's fonts (the general one, or
// the one its theme gives the class: Windows' message box, menu and tool tip fonts), in faces
// that are installed.
void ShellTest::windowFontByDefaultQtsOwnWindowsInTheDesktops()
{
    const QFont program = look::WindowFont();
    QCOMPARE(QApplication::font(), program);
    QLineEdit field;
    QCOMPARE(field.font(), program);
    QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QVERIFY(desktop != program);
    // Where Windows names a face that would not be drawn as named (under Wine without Windows'
    // fonts), the carried one at the desktop's size, not whatever face the font matcher falls to.
    const bool windows = QSysInfo::kernelType() == u"winnt";
    if (windows && QFontInfo(desktop).family() != desktop.family())
        desktop.setFamilies(program.families());
    QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("text"));
    QDialog dialog;
    QMenu menu;
    // As shown: a window takes its class's font when it is polished.
    for (QWidget* window : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&dialog), static_cast<QWidget*>(&menu)})
        window->ensurePolished();
    QCOMPARE(dialog.font(), desktop);
    QVERIFY(box.font() != program);
    QVERIFY(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->font() != program);
    QVERIFY(menu.font() != program);
    QVERIFY(QApplication::font("QTipLabel") != program);
    // Each is drawn in the face it names; fontconfig's names may be aliases ("Sans Serif").
    if (windows)
        for (const QFont& font : {dialog.font(), box.font(), menu.font(), QApplication::font("QTipLabel")})
            QVERIFY2(QFontInfo(font).family() == font.family(), qPrintable(font.toString()));
}

void ShellTest::compactWindowCopiesTheTotalsAsTheyStand()
{
    form_monitoring->Timer1Timer();
    QCOMPARE(TextOf(form_monitoring, "ledTotalIN"), QString());
    QCOMPARE(TextOf(form_monitoring, "ledTotalOUT"), QString());

    platform->links.rows = {Row(1, 0, 0)};
    MainForm->TimerTimer();
    platform->links.rows = {Row(1, 2'048, 1'536)};
    MainForm->TimerTimer();
    QCOMPARE(MainForm->TotalINText(), QStringLiteral("2.00 KB"));
    // Each poll's tick brings the texts over at once.
    QCOMPARE(TextOf(form_monitoring, "ledTotalIN"), QStringLiteral("2.00 KB"));
    QCOMPARE(TextOf(form_monitoring, "ledTotalOUT"), QStringLiteral("1.50 KB"));

    // A failed poll leaves the main window's texts, and they go on being copied.
    platform->links.throws = "interface table exploded";
    OnNextBox(MainForm, [](QMessageBox*) {});
    MainForm->TimerTimer();
    form_monitoring->Timer1Timer();
    QCOMPARE(TextOf(form_monitoring, "ledTotalIN"), QStringLiteral("2.00 KB"));

    // Whatever the main window's fields hold is copied, nothing is formatted anew.
    Find<QLineEdit>(MainForm, "ledTotalOUT")->setText(QStringLiteral("not a number"));
    Find<QLineEdit>(MainForm, "ledTotalIN")->clear();
    form_monitoring->Timer1Timer();
    QCOMPARE(TextOf(form_monitoring, "ledTotalOUT"), QStringLiteral("not a number"));
    QCOMPARE(TextOf(form_monitoring, "ledTotalIN"), QString());

    // With polls stopped (as while an error box is open), the copy timer copies on its own.
    Find<QTimer>(MainForm, "Timer")->stop();
    Find<QLineEdit>(MainForm, "ledTotalIN")->setText(QStringLiteral("3.00 KB"));
    QTRY_COMPARE_WITH_TIMEOUT(TextOf(form_monitoring, "ledTotalIN"), QStringLiteral("3.00 KB"), 1500);
}

// Steps: m = "mini", b = "BIG", c = the compact window's close box; from the main window shown.
// While polls come, the program wakes once a second: the copy rides on the poll's tick
// and the copy timer, started over by each, never comes due.
void ShellTest::oneWakeUpASecond()
{
    platform->links.rows = {Row(1, 0, 0)};
    QSignalSpy polls(MainForm, &TMainForm::Polled);
    QSignalSpy copies(Find<QTimer>(form_monitoring, "Timer1"), &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 4000);
    QCOMPARE(copies.count(), 0);
    QVERIFY(Find<QTimer>(form_monitoring, "Timer1")->isActive());
    QCOMPARE(TextOf(form_monitoring, "ledTotalIN"), MainForm->TotalINText());
}

void ShellTest::firstPaintStartsNoThread()
{
    // Threads the pool keeps idle from earlier tests would take the work unseen.
    QThreadPool::globalInstance()->waitForDone();
    const int before = native::ThreadCount();
    if (before < 0)
        QSKIP("this system's threads cannot be counted here");
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    // Scaled, Fusion's own rounded buttons and tabs are tall enough in pixels to go to the
    // pool too, some through its picture cache, which no clip of the program's reaches.
    if (MainForm->devicePixelRatio() != 1)
        QSKIP("only the desktop's default scale draws without Qt's pool");
    MainForm->repaint(); // the whole window at once, as at its first showing
    QCOMPARE(native::ThreadCount(), before);
}

void ShellTest::switching_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("mainShown");
    QTest::addColumn<bool>("compactShown");
    QTest::newRow("mini: compact only") << "m" << false << true;
    QTest::newRow("mini, BIG: both") << "mb" << true << true;
    QTest::newRow("BIG again: both") << "mbb" << true << true;
    QTest::newRow("mini from both: compact only") << "mbm" << false << true;
    QTest::newRow("close compact in both: main") << "mbc" << true << false;
    QTest::newRow("close compact alone brings main back") << "mc" << true << false;
    QTest::newRow("mini after that: compact only") << "mcm" << false << true;
}

void ShellTest::switching()
{
    QFETCH(QString, steps);
    QFETCH(bool, mainShown);
    QFETCH(bool, compactShown);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    bool quit = false;
    QObject guard;
    connect(&app, &QCoreApplication::aboutToQuit, &guard, [&quit] { quit = true; });
    for (const QChar step : steps) {
        if (step == u'm')
            Click(MainForm, "b_mon");
        else if (step == u'b')
            Click(form_monitoring, "b_pan");
        else
            CloseBox(form_monitoring);
    }
    QCOMPARE(MainForm->isVisible(), mainShown);
    QCOMPARE(form_monitoring->isVisible(), compactShown);
    // One task-bar entry: the compact window has its own only while the main window is hidden,
    // titled then as the program. X11 marks it by a state (shell_x11_test), elsewhere the
    // window is a tool window while it has none.
    QCOMPARE(form_monitoring->TaskBarEntry(), mainShown ? TTaskBarEntry::None : TTaskBarEntry::Own);
    QCOMPARE(form_monitoring->windowTitle(),
             mainShown ? QStringLiteral("form_monitoring") : QStringLiteral("VELKOR | Web Monitor"));
    QCOMPARE(form_monitoring->windowFlags().testFlag(Qt::Tool), mainShown && QGuiApplication::platformName() != u"xcb");
    QVERIFY(form_monitoring->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(Find<QTimer>(form_monitoring, "Timer1")->isActive());
    QVERIFY(Find<QTimer>(MainForm, "Timer")->isActive());
    QCoreApplication::processEvents();
    QVERIFY(!quit);
}

void ShellTest::compactWindowStaysOnTop()
{
    QVERIFY(form_monitoring->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!MainForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form_monitoring->windowTitle(), QStringLiteral("form_monitoring"));
    // Sizeable, with the usual buttons.
    const Qt::WindowFlags flags = form_monitoring->windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(form_monitoring->minimumSize() != form_monitoring->maximumSize());
    // A screen reader names each total by the word above it and its caption.
    for (const auto& [field, name] : {std::pair{"ledTotalIN", "in, TOTAL"}, std::pair{"ledTotalOUT", "out, TOTAL"}}) {
        auto* edit = form_monitoring->findChild<QLineEdit*>(QLatin1String(field));
        QVERIFY(edit);
        QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name), QString::fromLatin1(name));
    }
}

void ShellTest::closingTheMainWindowEndsTheLoop_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit") << "exit";
    QTest::newRow("close box") << "box";
    QTest::newRow("close box with the compact window shown") << "both";
    QTest::newRow("close while hidden") << "hidden";
}

void ShellTest::closingTheMainWindowEndsTheLoop()
{
    QFETCH(QString, how);
    platform->links.rows = {Row(1, 10, 20), Row(2, 30, 40)};
    QTimer::singleShot(0, MainForm, [how] {
        MainForm->TimerTimer();
        if (how == u"exit") {
            Click(MainForm, "ExitButton");
        } else if (how == u"box") {
            CloseBox(MainForm);
        } else if (how == u"both") {
            Click(MainForm, "b_mon");
            Click(form_monitoring, "b_pan");
            CloseBox(MainForm);
        } else {
            Click(MainForm, "b_mon");
            MainForm->close();
        }
    });
    QCOMPARE(app.Run(), 0);
    QVERIFY(!MainForm->isVisible());
}

void ShellTest::compactWindowGoesFirstAtShutdown()
{
    platform->links.rows = {Row(1, 10, 20)};
    MainForm->TimerTimer();
    QStringList gone;
    for (QObject* window : {static_cast<QObject*>(MainForm), static_cast<QObject*>(form_monitoring)})
        connect(window, &QObject::destroyed, &app, [&gone, name = window->objectName()] {
            gone << name;
            // No window's global outlives it, so no tick could reach a destroyed main window.
            if (name == u"form_monitoring")
                QVERIFY(!form_monitoring && MainForm);
        });
    app.DestroyForms();
    QCOMPARE(gone, (QStringList{QStringLiteral("form_monitoring"), QStringLiteral("MainForm")}));
    QVERIFY(!MainForm && !form_monitoring);
}

namespace {

// A handler that fails, wired up as the windows wire theirs.
class Failing : public QObject {
public:
    explicit Failing(QString how) : m_how(std::move(how)) {}
    void Fail()
    {
        if (m_how == u"other")
            throw 42;
        throw std::runtime_error("handler exploded");
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            Fail();
        return QObject::event(event);
    }

private:
    QString m_how;
};

} // namespace

void ShellTest::escapedErrorIsReportedAndTheProgramGoesOn_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("button click") << "click";
    QTest::newRow("timer tick") << "timer";
    QTest::newRow("not a std::exception") << "other";
    QTest::newRow("tab click") << "tab";
    QTest::newRow("event no handler caught") << "event";
}

void ShellTest::escapedErrorIsReportedAndTheProgramGoesOn()
{
    QFETCH(QString, source);
    Failing failing(source);
    QPushButton button;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&button, &QPushButton::clicked, &failing, Guarded(&failing, &Failing::Fail));
    connect(&timer, &QTimer::timeout, &failing, Guarded(&failing, &Failing::Fail));

    QString caption, message;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    OnNextBox(&app, [&](QMessageBox* box) {
        caption = box->windowTitle();
        message = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
    });
    if (source == u"click" || source == u"other") {
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
    } else if (source == u"timer") {
        timer.start(0);
        QTRY_VERIFY(!caption.isEmpty());
    } else if (source == u"tab") {
        platform->links.rows = {Row(1), Row(2)};
        MainForm->TimerTimer();
        auto* tabs = Find<TTabSet>(MainForm, "TrafficTabs");
        tabs->OnChange = [&failing, window = tabs->OnChange](int NewTab, bool& AllowChange) {
            window(NewTab, AllowChange);
            failing.Fail();
        };
        MainForm->show();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    } else {
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&failing, &event);
    }
    QCOMPARE(caption, QStringLiteral("VELKOR | Web Monitor"));
    QCOMPARE(message, source == u"other" ? QStringLiteral("Unknown error") : QStringLiteral("handler exploded"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The program goes on: polling and the windows still work.
    platform->links.rows = {Row(1, 0, 0)};
    MainForm->TimerTimer();
    platform->links.rows = {Row(1, 1'024, 0)};
    MainForm->TimerTimer();
    QCOMPARE(MainForm->Current()->InterfaceIndex, 1u);
    QCOMPARE(TextOf(MainForm, "ledTotalIN"), QStringLiteral("1.00 KB"));
    QVERIFY(Find<QTimer>(MainForm, "Timer")->isActive());
}

void ShellTest::placement_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("place");
    const QPoint first = Tform_monitoring::FirstPlace;
    QTest::newRow("large screen: as designed") << QRect(0, 0, 1920, 1040) << first;
    QTest::newRow("just fits") << QRect(0, 0, 1010, 737) << first;
    QTest::newRow("one pixel narrower") << QRect(0, 0, 1009, 737) << QPoint(820, 666);
    QTest::newRow("800 x 600") << QRect(0, 0, 800, 600) << QPoint(611, 529);
    QTest::newRow("task bar below") << QRect(0, 0, 1024, 728) << QPoint(821, 657);
    QTest::newRow("task bar on the left of a small screen") << QRect(48, 0, 592, 480) << QPoint(451, 409);
    QTest::newRow("area starts past the place") << QRect(900, 700, 1000, 800) << QPoint(900, 700);
    QTest::newRow("area smaller than the window") << QRect(10, 20, 150, 50) << QPoint(10, 20);
}

void ShellTest::placement()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, place);
    QCOMPARE(PlaceOnScreen(QRect(Tform_monitoring::FirstPlace, Tform_monitoring::OuterSize), available), place);
    // Whole ratios give the area as it is; fractional ones keep a pixel off each edge.
    QCOMPARE(SafeArea(available, 2.0), available);
    QCOMPARE(SafeArea(available, 1.5), available.adjusted(1, 1, -1, -1));
}

void ShellTest::firstShowPlacesAndSizesLaterShowsKeepThePlace()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    MainForm->show();
    Click(MainForm, "b_mon");
    QVERIFY(QTest::qWaitForWindowExposed(form_monitoring));
    // The part of the window Windows counts beyond Qt's frame lies inside the area too.
    const QMargins hidden = platform::HiddenFrame(*form_monitoring->windowHandle());
    const QPoint expected =
        PlaceOnScreen(QRect(Tform_monitoring::FirstPlace, Tform_monitoring::OuterSize),
                      SafeArea(screen->availableGeometry(), screen->devicePixelRatio()).marginsRemoved(hidden));
    QTRY_COMPARE(form_monitoring->frameGeometry(), QRect(expected, Tform_monitoring::OuterSize));

    form_monitoring->move(40, 30);
    CloseBox(form_monitoring);
    QVERIFY(MainForm->isVisible());
    Click(MainForm, "b_mon");
    QCOMPARE(form_monitoring->frameGeometry().topLeft(), QPoint(40, 30));
}

// Whatever the scale and the screen (run again at 144 and 192 dpi under Wine and at other
// scales on X11): the frame the window system put round the window lies in the available
// area of the screen it is on, with the designed outer size.
void ShellTest::compactWindowInsideTheAvailableArea()
{
    MainForm->show();
    Click(MainForm, "b_mon");
    QVERIFY(QTest::qWaitForWindowExposed(form_monitoring));
    QScreen* screen = form_monitoring->screen();
    QVERIFY(screen);
    const auto settled = [&] {
        const QRect frame = form_monitoring->frameGeometry();
        return screen->availableGeometry().contains(frame) &&
               qAbs(frame.width() - Tform_monitoring::OuterSize.width()) <= 2 &&
               qAbs(frame.height() - Tform_monitoring::OuterSize.height()) <= 2;
    };
    const auto describe = [&] {
        const QRect frame = form_monitoring->frameGeometry();
        const QRect area = screen->availableGeometry();
        return QStringLiteral("frame %1 in the available area %2 at a device pixel ratio of %3")
            .arg(RectText(frame), RectText(area))
            .arg(screen->devicePixelRatio());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(describe()), 4000);
    qInfo("%s", qPrintable(describe()));
    // As the system counts the window, invisible borders and all, where it can be asked.
    const auto whole = [] { return native::WindowRect(form_monitoring); };
    const QRect work = native::WorkArea(form_monitoring);
    if (!work.isEmpty()) {
        const auto text = [&] {
            const QRect r = whole();
            return QStringLiteral("window %1,%2-%3,%4 in the work area %5,%6-%7,%8")
                .arg(r.left())
                .arg(r.top())
                .arg(r.right() + 1)
                .arg(r.bottom() + 1)
                .arg(work.left())
                .arg(work.top())
                .arg(work.right() + 1)
                .arg(work.bottom() + 1);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(work.contains(whole()), qPrintable(text()), 4000);
        qInfo("%s", qPrintable(text()));
    }
}

void ShellTest::compactLayoutAsDesigned()
{
    const auto* in = Find<TLabeledEdit>(form_monitoring, "ledTotalIN");
    const auto* out = Find<TLabeledEdit>(form_monitoring, "ledTotalOUT");
    const auto* big = Find<QPushButton>(form_monitoring, "b_pan");
    QCOMPARE(in->geometry(), QRect(0, 16, 65, 19));
    QCOMPARE(out->geometry(), QRect(73, 16, 65, 19));
    QCOMPARE(big->geometry(), QRect(144, 8, 33, 25));
    QCOMPARE(big->text(), QStringLiteral("BIG"));
    QCOMPARE(Find<QLabel>(form_monitoring, "Label1")->text(), QStringLiteral("in"));
    QCOMPARE(Find<QLabel>(form_monitoring, "Label2")->text(), QStringLiteral("out"));
    QCOMPARE(in->EditLabel()->text(), QStringLiteral("TOTAL"));
    QCOMPARE(in->EditLabel()->geometry().bottom() + 1, in->y() - 3);
    QCOMPARE(in->EditLabel()->y(), 0);

    const QColor green(0, 128, 0);
    QCOMPARE(Find<QLabel>(form_monitoring, "Label1")->palette().color(QPalette::WindowText), green);
    QCOMPARE(in->EditLabel()->palette().color(QPalette::WindowText), green);
    QCOMPARE(big->palette().color(QPalette::ButtonText), green);
    QCOMPARE(in->palette().color(QPalette::Text), QColor(255, 0, 0));
    QCOMPARE(out->palette().color(QPalette::Text), QColor(0, 0, 255));
    QCOMPARE(form_monitoring->font().pixelSize(), 11);
    QCOMPARE(in->font().pixelSize(), 12);

    // The fields take focus and selection but no typing; the focus goes IN, OUT, BIG.
    QVERIFY(in->isReadOnly() && out->isReadOnly());
    QVERIFY(in->focusPolicy() != Qt::NoFocus);
    QCOMPARE(NextTabStop(in), out);
    QCOMPARE(NextTabStop(out), big);
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    ShellTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "shell_test.moc"
