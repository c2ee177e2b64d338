// The Usage page and the keeping of daily totals, driven as a user would: the switch on the
// page, polls of a fake interface table, the window closed, a new window, the page read
// back. Each case runs in a private home made before the application object.

#include "app/Application.h"
#include "app/Desktop.h"
#include "app/StartUp.h"
#include "traffic/TrafficUnit.h"
#include "ui/LabeledEdit.h"
#include "ui/LimitBar.h"
#include "ui/LimitDialog.h"
#include "ui/MainFormUnit.h"
#include "ui/PathText.h"
#include "ui/UsageChart.h"
#include "usage/UsageDate.h"
#include "usage/UsageKeeper.h"
#include "usage/UsagePlace.h"
#include "usage/UsageStore.h"

#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/Widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

using widgets::Answer;
using widgets::Find;
using widgets::OnNextModal;

namespace {

// A row with a kernel name, so that it has an identity: "eth<n>".
MIB_IFROW Row(std::uint32_t index, std::uint64_t in, std::uint64_t out)
{
    MIB_IFROW row = fakerows::Row(index, in, out);
    SetRowName(row, "eth" + std::to_string(index));
    return row;
}

// Every file and folder below `root`, relative to it.
QStringList Entries(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    return found;
}

QByteArray ReadAll(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
}

QString Today()
{
    return QString::fromStdString(DateText(TSystemUsageClock{}.LocalDate(std::chrono::system_clock::now())));
}

} // namespace

class UsagePageTest : public QObject {
    Q_OBJECT

public:
    UsagePageTest(TApplication& application, QString home) : app(application), m_home(std::move(home)) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void keptOffWritesNothingAnywhere();
    void countsSurviveTheWindowAndShowAgain();
    void untickingAsksThenDeletes();
    void untrustedStoreIsSaidAndLeftAsIs_data();
    void untrustedStoreIsSaidAndLeftAsIs();
    void oneInterfaceOrAll();
    void limitCrossingsAreToldOnceEach();
    void exportWritesTheDailyTable();
    void startWithTheDesktop();
    void startEntryOfAnotherProgram_data();
    void startEntryOfAnotherProgram();
    void autostartEntryStartsTheProgram_data();
    void autostartEntryStartsTheProgram();
    void autostartStateReadsTheEntry_data();
    void autostartStateReadsTheEntry();
    void autostartRefusesWhatNoLauncherReads();
    void runValueStateReadsTheValue_data();
    void runValueStateReadsTheValue();

private:
    void Start(int flushMs = 60'000);
    void Restart(int flushMs = 60'000);
    void Tick() { MainForm->TimerTimer(); }
    // A poll, and once the write interval has passed another that finds the write due.
    void TickAndWrite()
    {
        Tick();
        QTest::qWait(m_writeMs + 2);
        Tick();
    }
    void ShowUsage() { Find<QTabWidget>(MainForm, "pc")->setCurrentWidget(Find<QWidget>(MainForm, "tsUsage")); }
    void ClickKeep() { QTest::mouseClick(Find<QCheckBox>(MainForm, "cbKeepUsage"), Qt::LeftButton, {}, QPoint(6, 8)); }
    // unit: 0 MB, 1 GB, 2 TB.
    void EnterLimit(bool on, int amount, int unit, bool ok);
    QString Field(const char* name) const { return Find<QLineEdit>(MainForm, name)->text(); }
    QString Status() const { return Find<QLabel>(MainForm, "StatusText")->text(); }
    // The Usage page's status line, whole: a long one is cut in the middle, whole in its tool tip.
    QString PageStatus() const
    {
        const auto* status = Find<QLabel>(MainForm, "lblUsageStatus");
        return status->toolTip().isEmpty() ? status->text() : status->toolTip();
    }
    TUsageKeeper& Keeper() const { return *app.UsageKeeper(); }
    std::optional<std::uint64_t> Limit() const { return Keeper().Figures(nullptr)->Limit; }

    TApplication& app;
    const QString m_home;
    QString m_store;
    int m_writeMs = 60'000;
    std::unique_ptr<fake::Platform> platform;
};

void UsagePageTest::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FormatSettings = TFormatSettings{};
    m_store = QDir::fromNativeSeparators(TextOf(UsageStoreFile()));
    qInfo("The usage store: %s", qPrintable(QDir::toNativeSeparators(m_store)));
    // The store's place: the executable's name in the user's data folder.
    QCOMPARE(QFileInfo(m_store).fileName(), QStringLiteral("usage.sqlite"));
    QCOMPARE(QFileInfo(QFileInfo(m_store).path()).fileName(), QStringLiteral("webmonitor"));
    QVERIFY(m_store.startsWith(m_home));
}

void UsagePageTest::init()
{
    platform = std::make_unique<fake::Platform>();
}

void UsagePageTest::cleanup()
{
    app.DestroyForms();
    platform.reset();
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
              QSettings::NativeFormat)
        .remove(QStringLiteral("VELKOR Web Monitor"));
    // Each case starts in an empty home.
    QDir(m_home).removeRecursively();
    QDir().mkpath(m_home);
    QDir(QFileInfo(m_store).path()).removeRecursively();
}

void UsagePageTest::Start(int flushMs)
{
    m_writeMs = flushMs;
    qputenv("WEBMONITOR_USAGE_FLUSH_MS", QByteArray::number(flushMs));
    StartUp(app);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
}

// The main window closed, and the program started again.
void UsagePageTest::Restart(int flushMs)
{
    MainForm->close();
    app.DestroyForms();
    Start(flushMs);
}

void UsagePageTest::keptOffWritesNothingAnywhere()
{
    Start(10);
    ShowUsage();
    QVERIFY(!Find<QCheckBox>(MainForm, "cbKeepUsage")->isChecked());
    QVERIFY(Find<QLabel>(MainForm, "lblUsageOff")->isVisible());
    QVERIFY(!Find<QWidget>(MainForm, "usageBody")->isVisible());
    QVERIFY(Find<QLabel>(MainForm, "lblUsageFile")->text().contains(QDir::toNativeSeparators(m_store)));
    for (std::uint64_t i = 0; i < 5; ++i) {
        platform->links.rows = {Row(1, i * 1'000, i * 100)};
        Tick();
        QTest::qWait(20);
    }
    QVERIFY(!Keeper().Kept());
    Restart(10);
    Tick();
    MainForm->close();
    app.DestroyForms();
    QCOMPARE(Entries(m_home), QStringList());
    QVERIFY(!QFileInfo::exists(QFileInfo(m_store).path()));
}

// Ticked, every byte the counters move is kept whatever the view does; the window's end
// flushes; the next window reads it back.
void UsagePageTest::countsSurviveTheWindowAndShowAgain()
{
    Start();
    platform->links.rows = {Row(1, 100, 10), Row(2, 0, 0)};
    Tick();
    ShowUsage();
    ClickKeep();
    QVERIFY(QFileInfo::exists(m_store));
    QVERIFY(Find<QCheckBox>(MainForm, "cbKeepUsage")->isChecked());
    QVERIFY(Find<QWidget>(MainForm, "usageBody")->isVisible());
    QVERIFY(Find<QLabel>(MainForm, "lblUsageFile")->text().startsWith(QStringLiteral("Kept in ")));

    // The first poll after the switch is the starting point; bytes before it are not kept.
    // Where the counters stood is written at once.
    platform->links.rows = {Row(1, 1'100, 10), Row(2, 0, 0)};
    Tick();
    // The write's checkpoint, beside the window's thread, has copied it into the file.
    QTRY_COMPARE(QFileInfo(m_store + QStringLiteral("-wal")).size(), 0);
    const QByteArray made = ReadAll(m_store);
    // Freeze, Clear counters and Remove are the view's: the bytes still count.
    MainForm->Current()->Freeze();
    platform->links.rows = {Row(1, 3'100, 510), Row(2, 40, 2)};
    Tick();
    MainForm->Current()->ClearCounters();
    platform->links.rows = {Row(1, 5'100, 710)};
    Tick();
    // Nothing written between writes, and the page shows what is counted all the same.
    QCOMPARE(ReadAll(m_store), made);
    QCOMPARE(UsageWriteInterval(), std::chrono::milliseconds{60'000});

    Restart();
    ShowUsage();
    Tick();
    QVERIFY(Find<QCheckBox>(MainForm, "cbKeepUsage")->isChecked());
    QCOMPARE(Field("ledTodayIN"), QString::fromStdString(BytesToStr(4'040)));
    QCOMPARE(Field("ledTodayOUT"), QString::fromStdString(BytesToStr(702)));
    QCOMPARE(Field("ledTodayBoth"), QString::fromStdString(BytesToStr(4'742)));
    QCOMPARE(Field("ledThisMonthIN"), QString::fromStdString(BytesToStr(4'040)));
    QCOMPARE(Field("ledYesterdayBoth"), QString::fromStdString(BytesToStr(0)));
    QVERIFY(Find<QLineEdit>(MainForm, "ledTodayIN")->toolTip().contains(QStringLiteral("IN 4,040 bytes")));
    const auto* chart = Find<TUsageChart>(MainForm, "chartDays");
    QCOMPARE(chart->Bars().size(), std::size_t{31});
    QCOMPARE(chart->Bars().back().In, std::uint64_t{4'040});
    QVERIFY(chart->Bars().back().ToolTip.contains(QStringLiteral("OUT 702 bytes")));
    // On a round scale: the top line at 4.00 KB, the bar near the top.
    QCOMPARE(chart->Grid().back(), std::uint64_t{3 * 1024 + 1024});
    QCOMPARE(chart->BarHeights(30).first,
             qRound(4'040.0 / static_cast<double>(chart->Grid().back()) * chart->PlotArea().height()));
    QCOMPARE(chart->BarHeights(29), std::make_pair(0, 0));
    QCOMPARE(chart->BarAt(QPoint(chart->width() - 4, chart->height() / 2)), 30);
    const auto* months = Find<QTableWidget>(MainForm, "twMonths");
    QCOMPARE(months->rowCount(), 12);
    QCOMPARE(months->item(0, 1)->text(), QString::fromStdString(BytesToStr(4'040)));
    QVERIFY(months->item(0, 0)->toolTip().contains(QStringLiteral("IN 4,040 bytes, OUT 702 bytes")));
    QCOMPARE(Status(), MainForm->Current()->GetStatusText().c_str());
}

void UsagePageTest::untickingAsksThenDeletes()
{
    Start();
    ShowUsage();
    ClickKeep();
    platform->links.rows = {Row(1, 0, 0)};
    Tick();
    platform->links.rows = {Row(1, 500, 0)};
    Tick();
    Keeper().Write();
    QVERIFY(QFileInfo::exists(m_store));

    QString asked;
    Answer(this, QMessageBox::No, &asked);
    ClickKeep();
    QVERIFY(asked.contains(QDir::toNativeSeparators(m_store)));
    QVERIFY(QFileInfo::exists(m_store));
    QVERIFY(Find<QCheckBox>(MainForm, "cbKeepUsage")->isChecked());

    Answer(this, QMessageBox::Yes);
    ClickKeep();
    QVERIFY(!Find<QCheckBox>(MainForm, "cbKeepUsage")->isChecked());
    QVERIFY(Find<QLabel>(MainForm, "lblUsageOff")->isVisible());
    QCOMPARE(Entries(QFileInfo(m_store).path()), QStringList());
    // Off again, nothing comes back: not at the next polls, not at the end.
    platform->links.rows = {Row(1, 900, 0)};
    Tick();
    MainForm->close();
    app.DestroyForms();
    QVERIFY(!QFileInfo::exists(m_store));
}

void UsagePageTest::untrustedStoreIsSaidAndLeftAsIs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("figuresShown");
    QTest::newRow("not a database") << "garbage"
                                    << "left as it is" << false;
    QTest::newRow("another program's") << "foreign"
                                       << "not a usage store" << false;
    QTest::newRow("damaged page") << "damaged"
                                  << "damaged" << true;
    QTest::newRow("another copy writes") << "locked"
                                         << "read-only" << true;
}

void UsagePageTest::untrustedStoreIsSaidAndLeftAsIs()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QFETCH(bool, figuresShown);
    QDir().mkpath(QFileInfo(m_store).path());
    std::unique_ptr<TUsageStore> other;
    if (kind == u"garbage") {
        QFile file(m_store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    } else {
        {
            TUsageStore made(PathOf(m_store), TUsageStore::TOpen::Create);
            QVERIFY(made.IsWritable());
        }
        if (kind == u"foreign" || kind == u"damaged") {
            QFile file(m_store);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            if (kind == u"foreign")
                bytes.replace(68, 4, QByteArray("\x01\x02\x03\x04", 4)); // the application id
            else
                bytes.replace(4096, 4096, QByteArray(4096, '\xA5')); // the second page
            file.seek(0);
            file.write(bytes);
        } else {
            other = std::make_unique<TUsageStore>(PathOf(m_store));
            QVERIFY(other->IsWritable());
        }
    }
    const QByteArray before = ReadAll(m_store);

    Start(20);
    ShowUsage();
    QVERIFY(Find<QCheckBox>(MainForm, "cbKeepUsage")->isChecked());
    QVERIFY2(PageStatus().contains(said), qPrintable(PageStatus()));
    for (std::uint64_t i = 0; i < 4; ++i) {
        platform->links.rows = {Row(1, i * 10'000, 0)};
        Tick();
        QTest::qWait(30);
    }
    // The Monitor page's status line tells of the interface it shows, not of the store.
    QCOMPARE(Status(), MainForm->Current()->GetStatusText().c_str());
    QCOMPARE(Find<QLineEdit>(MainForm, "ledTodayIN")->text().isEmpty(), !figuresShown);
    // Settings go to the writing copy only; this one's are shown and locked.
    QVERIFY(!Find<QSpinBox>(MainForm, "sbMonthStart")->isEnabled());
    // Nor does unticking delete what this copy does not write: it asks nothing, and says so.
    ClickKeep();
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY2(PageStatus().contains(QStringLiteral("left as it is")), qPrintable(PageStatus()));
    QVERIFY(Find<QCheckBox>(MainForm, "cbKeepUsage")->isChecked());
    MainForm->close();
    app.DestroyForms();
    QCOMPARE(ReadAll(m_store), before);
}

// The figures of all interfaces together, or of the one the Monitor page shows.
void UsagePageTest::oneInterfaceOrAll()
{
    Start();
    ShowUsage();
    ClickKeep();
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
    Tick();
    platform->links.rows = {Row(1, 1'000, 10), Row(2, 20'000, 200)};
    Tick();
    QCOMPARE(MainForm->Current()->InterfaceIndex, std::uint32_t{2});
    auto* scope = Find<QComboBox>(MainForm, "cbUsageScope");
    const struct {
        int scope;
        std::uint64_t in;
    } cases[] = {{0, 21'000}, {1, 20'000}};
    for (const auto& c : cases) {
        scope->setCurrentIndex(c.scope);
        Q_EMIT scope->activated(c.scope);
        Tick();
        QCOMPARE(Field("ledTodayIN"), QString::fromStdString(BytesToStr(c.in)));
    }
    // The limit is the machine's whatever the page shows.
    QVERIFY(Find<QLabel>(MainForm, "lblLimit")->text().contains(QStringLiteral("No monthly limit")));
}

// The limit's dialog as the user fills it: nothing applies until OK.
void UsagePageTest::EnterLimit(bool on, int amount, int unit, bool ok)
{
    OnNextModal<TLimitDialog>(this, [=](TLimitDialog* dialog) {
        auto* limit = Find<QCheckBox>(dialog, "cbLimit");
        if (limit->isChecked() != on)
            QTest::mouseClick(limit, Qt::LeftButton, {}, QPoint(6, 8));
        Find<QSpinBox>(dialog, "sbLimit")->setValue(amount);
        Find<QComboBox>(dialog, "cbLimitUnit")->setCurrentIndex(unit);
        if (ok)
            dialog->accept();
        else
            dialog->reject();
    });
    QTest::mouseClick(Find<QPushButton>(MainForm, "btnLimit"), Qt::LeftButton);
}

void UsagePageTest::limitCrossingsAreToldOnceEach()
{
    Start(1);
    ShowUsage();
    ClickKeep();
    QStringList told;
    Keeper().OnLimitTold = [&told](const std::string& text) { told << QString::fromStdString(text); };
    platform->links.rows = {Row(1, 0, 0)};
    Tick();
    // A unit picked and the dialog left: nothing applies.
    EnterLimit(true, 1, 0, false);
    QCOMPARE(Limit(), std::nullopt);
    QCOMPARE(Find<QLabel>(MainForm, "lblLimit")->text(), QStringLiteral("No monthly limit is set."));
    // One megabyte as providers count it: 10^6 bytes.
    EnterLimit(true, 1, 0, true);
    QCOMPARE(Limit(), std::optional<std::uint64_t>(1'000'000));
    QVERIFY(Find<TLimitBar>(MainForm, "limitBar")->isVisible());

    const struct {
        std::uint64_t total;
        int told;
        const char* says;
        const char* line;
    } steps[] = {
        {760'000, 0, nullptr, "0.76 MB of 1 MB (76 %)"},    {860'000, 1, "passed 80 %", "0.86 MB of 1 MB (86 %)"},
        {999'999, 1, nullptr, "1.00 MB of 1 MB (99 %)"},    {1'000'000, 2, "reached", "1.00 MB of 1 MB (100 %)"},
        {5'900'000, 2, nullptr, "5.90 MB of 1 MB (590 %)"},
    };
    for (const auto& step : steps) {
        platform->links.rows = {Row(1, step.total, 0)};
        TickAndWrite();
        QCOMPARE(told.count(), step.told);
        QCOMPARE(Find<QLabel>(MainForm, "lblLimit")->text(), QLatin1String(step.line));
        if (step.says) {
            QVERIFY2(told.last().contains(QLatin1String(step.says)), qPrintable(told.last()));
            // Told on the Usage page; the Monitor page's status line stays the interface's.
            QCOMPARE(PageStatus(), told.last());
            QCOMPARE(Status(), MainForm->Current()->GetStatusText().c_str());
        }
    }
    // Past the limit, the bar shows the overrun: the limit falls at a sixth of it.
    QVERIFY(std::abs(Find<TLimitBar>(MainForm, "limitBar")->LimitAt() - 1.0 / 5.9) < 0.01);
    // Another limit later in the month has warnings of its own: 5.9 of 7 MB is 84 %.
    EnterLimit(true, 7, 0, true);
    QCOMPARE(told.count(), 3);
    QVERIFY2(told.last().contains(QStringLiteral("passed 80 % of its limit: 5.90 MB of 7 MB")),
             qPrintable(told.last()));
    // A higher limit makes the notice untrue: it leaves the page, and nothing is told.
    EnterLimit(true, 100, 0, true);
    QCOMPARE(Limit(), std::optional<std::uint64_t>(100'000'000));
    QCOMPARE(PageStatus(), QString());
    QCOMPARE(told.count(), 3);
    // Back to the limit already told of: nothing is told again, in this run or the next.
    EnterLimit(true, 7, 0, true);
    QCOMPARE(told.count(), 3);
    Restart(1);
    QStringList toldAgain;
    Keeper().OnLimitTold = [&toldAgain](const std::string& text) { toldAgain << QString::fromStdString(text); };
    platform->links.rows = {Row(1, 5'900'000, 0)};
    Tick();
    platform->links.rows = {Row(1, 5'901'000, 0)};
    TickAndWrite();
    QCOMPARE(toldAgain.count(), 0);
}

void UsagePageTest::exportWritesTheDailyTable()
{
    Start();
    ShowUsage();
    ClickKeep();
    platform->links.rows = {Row(1, 0, 0)};
    Tick();
    platform->links.rows = {Row(1, 1'234, 56)};
    Tick();
    // A link renamed under the same index is another interface from then on: what it moved
    // since the last poll goes to its new name.
    MIB_IFROW renamed = Row(1, 2'000, 60);
    SetRowName(renamed, "wan1");
    platform->links.rows = {renamed};
    Tick();
    renamed.dwInOctets = 2'100;
    renamed.dwOutOctets = 70;
    platform->links.rows = {renamed};
    Tick();
    // As the user's spreadsheet opens it: UTF-8 said by its byte-order mark, and the list
    // separator of a locale whose decimal mark is a comma.
    const struct {
        QLocale Locale;
        const char* Separator;
    } locales[] = {{QLocale(QLocale::English, QLocale::UnitedStates), ","},
                   {QLocale(QLocale::German, QLocale::Germany), ";"}};
    for (const auto& [locale, separator] : locales) {
        QLocale::setDefault(locale);
        const QString csv = m_home + QStringLiteral("/export-%1.csv").arg(locale.name());
        OnNextModal<QFileDialog>(this, [csv](QFileDialog* dialog) {
            dialog->selectFile(csv);
            static_cast<QDialog*>(dialog)->accept();
        });
        QString said;
        OnNextModal<QMessageBox>(this, [&said](QMessageBox* box) {
            said = box->text();
            box->accept();
        });
        QTest::mouseClick(Find<QPushButton>(MainForm, "btnExport"), Qt::LeftButton);
        QTRY_VERIFY(!said.isEmpty());
        // It says where it wrote.
        QVERIFY2(said.contains(QDir::toNativeSeparators(csv)), qPrintable(said));
        // What was pending is in the file too.
        QCOMPARE(ReadAll(csv),
                 (QStringLiteral("\uFEFFdate,interface,in_bytes,out_bytes\r\n\"%1\",\"eth1 (eth1)\",1234,56\r\n"
                                 "\"%1\",\"eth1 (wan1)\",866,14\r\n")
                      .arg(Today())
                      .replace(QLatin1Char(','), QLatin1String(separator))
                      .toUtf8()));
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The entry itself is the setting, made and removed by the box.
void UsagePageTest::startWithTheDesktop()
{
    const bool windows = QSysInfo::kernelType() == u"winnt";
    const QString entry = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/autostart/example.velkor.webmonitor.desktop");
    QSettings run(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                  QSettings::NativeFormat);
    const auto exists = [&] {
        return windows ? run.contains(QStringLiteral("VELKOR Web Monitor")) : QFileInfo::exists(entry);
    };
    Start();
    ShowUsage();
    auto* box = Find<QCheckBox>(MainForm, "cbStartWithDesktop");
    QVERIFY(!box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(box->isChecked());
    run.sync();
    QVERIFY(exists());
    const QString program = QCoreApplication::applicationFilePath();
    if (windows) {
        qInfo("The Run entry: %s", qPrintable(run.value(QStringLiteral("VELKOR Web Monitor")).toString()));
        QCOMPARE(run.value(QStringLiteral("VELKOR Web Monitor")).toString(),
                 '"' + QDir::toNativeSeparators(program) + QStringLiteral("\" --compact"));
    } else {
        const QString text = QString::fromUtf8(ReadAll(entry));
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"%1\" --compact\n").arg(program)), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    }
    // A new window finds it; unticked, it goes.
    Restart();
    ShowUsage();
    box = Find<QCheckBox>(MainForm, "cbStartWithDesktop");
    QVERIFY(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    run.sync();
    QVERIFY(!exists());
    QVERIFY(!box->isChecked());
}

// An entry another copy of the program made, or one whose program is gone, leaves the box
// unticked and says what it starts; ticking points it here.
void UsagePageTest::startEntryOfAnotherProgram_data()
{
    QTest::addColumn<bool>("made");
    QTest::addColumn<QString>("said");
    QTest::newRow("another copy") << true << QStringLiteral("another program");
    QTest::newRow("program gone") << false << QStringLiteral("starts nothing");
}

void UsagePageTest::startEntryOfAnotherProgram()
{
    QFETCH(bool, made);
    QFETCH(QString, said);
    const bool windows = QSysInfo::kernelType() == u"winnt";
    const QString other =
        m_home + (windows ? QStringLiteral("/Other copy/webmonitor.exe") : QStringLiteral("/Other copy/webmonitor"));
    if (made) {
        QVERIFY(QDir().mkpath(QFileInfo(other).path()));
        QFile copy(other);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("#!/bin/sh\n");
        copy.close();
        QVERIFY(copy.setPermissions(copy.permissions() | QFileDevice::ExeOwner));
    }
    QString error;
    QVERIFY2(desktop::SetAutostart(true, other, error), qPrintable(error));

    Start();
    ShowUsage();
    auto* box = Find<QCheckBox>(MainForm, "cbStartWithDesktop");
    QVERIFY(!box->isChecked());
    QVERIFY2(box->toolTip().contains(said), qPrintable(box->toolTip()));
    const QString shown = QDir::toNativeSeparators(made ? QFileInfo(other).canonicalFilePath() : other);
    QVERIFY2(box->toolTip().contains(shown), qPrintable(box->toolTip() + QStringLiteral(" / ") + shown));

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 8));
    QVERIFY(box->isChecked());
    QCOMPARE(desktop::AutostartState(QCoreApplication::applicationFilePath()).kind, TStartState::ThisProgram);
    QVERIFY2(box->toolTip().contains(QStringLiteral("this program")), qPrintable(box->toolTip()));
    if (made)
        QCOMPARE(desktop::AutostartState(other).kind, TStartState::OtherProgram);

    // The other copy takes it back while this one runs: a new look at the page shows it.
    QVERIFY2(desktop::SetAutostart(true, other, error), qPrintable(error));
    Restart();
    ShowUsage();
    QVERIFY(!Find<QCheckBox>(MainForm, "cbStartWithDesktop")->isChecked());
}

namespace {

const QString Generator = QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");

QString AutostartEntry()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/example.velkor.webmonitor.desktop");
}

// A stand-in for the program at `path` that leaves `marker` behind when it runs.
bool MakeProgram(const QString& path, const QString& marker)
{
    QFile program(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !program.open(QIODevice::WriteOnly))
        return false;
    // It writes down the arguments it was started with, once it has them all.
    program.write(QStringLiteral("#!/bin/sh\necho \"$*\" > '%1.new' && mv '%1.new' '%1'\n").arg(marker).toUtf8());
    program.close();
    return program.setPermissions(program.permissions() | QFileDevice::ExeOwner);
}

// What `program` printed and its exit code, or an empty optional when it would not start.
std::optional<std::pair<int, QString>>
Run(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20'000))
        return std::nullopt;
    return std::pair{process.exitCode(), QString::fromUtf8(process.readAll())};
}

} // namespace

// The entry as the desktop's launchers read it, for program paths that each of them reads
// differently when written plainly: GLib's (gio launch) and systemd's generator must start
// the program, and the unit the generator makes must pass systemd's own check.
void UsagePageTest::autostartEntryStartsTheProgram_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("linked");
    QTest::newRow("plain") << QStringLiteral("plain") << false;
    QTest::newRow("blanks") << QStringLiteral("My Apps") << false;
    QTest::newRow("non-ASCII") << QStringLiteral("Jos\u00e9 \u0434\u0430\u043d\u043d\u044b\u0435") << false;
    QTest::newRow("punctuation") << QStringLiteral("a;b&c(d)#e~f") << false;
    QTest::newRow("percent") << QStringLiteral("100%") << true;
    QTest::newRow("backslash") << QStringLiteral("back\\slash") << true;
    QTest::newRow("back-quote") << QStringLiteral("back`quote") << true;
    QTest::newRow("backslash and back-quote") << QStringLiteral("a\\`b") << true;
    QTest::newRow("double quote") << QStringLiteral("a\"b") << true;
    QTest::newRow("single quote") << QStringLiteral("it's") << true;
    QTest::newRow("dollar") << QStringLiteral("$HOME") << true;
    QTest::newRow("newline") << QStringLiteral("line\nbreak") << true;
    QTest::newRow("tab") << QStringLiteral("tab\there") << true;
}

void UsagePageTest::autostartEntryStartsTheProgram()
{
    if (QSysInfo::kernelType() == u"winnt")
        QSKIP("the Run value holds the path as it is");
    QFETCH(QString, folder);
    QFETCH(bool, linked);
    const QString program = m_home + QStringLiteral("/programs/") + folder + QStringLiteral("/webmonitor");
    const QString marker = m_home + QStringLiteral("/started");
    QVERIFY(MakeProgram(program, marker));

    QString error;
    QVERIFY2(desktop::SetAutostart(true, program, error), qPrintable(error));
    QCOMPARE(desktop::AutostartState(program).kind, TStartState::ThisProgram);
    const QString link = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/webmonitor/autostart/webmonitor");
    const QStringList lines = QString::fromUtf8(ReadAll(AutostartEntry())).split(QLatin1Char('\n'));
    QVERIFY2(lines.contains(QStringLiteral("Exec=\"%1\" --compact").arg(linked ? link : program)),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(QFileInfo(link).isSymLink(), linked);
    if (linked)
        QCOMPARE(QFileInfo(link).symLinkTarget(), program);

    QStringList missing;
    if (const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio")); gio.isEmpty()) {
        missing << QStringLiteral("gio (libglib2.0-bin)");
    } else {
        const auto launched = Run(gio, {QStringLiteral("launch"), AutostartEntry()});
        QVERIFY(launched);
        QVERIFY2(launched->first == 0, qPrintable(launched->second));
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(marker), "gio launch did not start the program", 10'000);
        // Started with the small totals window alone.
        QCOMPARE(QString::fromUtf8(ReadAll(marker)).trimmed(), QStringLiteral("--compact"));
    }
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (!QFileInfo(Generator).isExecutable() || analyze.isEmpty()) {
        missing << QStringLiteral("systemd's xdg-autostart-generator and systemd-analyze (systemd)");
    } else {
        QTemporaryDir units;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the test's own entry, not the machine's.
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), units.path() + QStringLiteral("/none"));
        const auto generated = Run(Generator, {units.path(), units.path(), units.path()}, environment);
        QVERIFY(generated);
        const QString unit = units.filePath(QStringLiteral("app-example.velkor.webmonitor@autostart.service"));
        QVERIFY2(QFileInfo::exists(unit), qPrintable(generated->second));
        // systemd's own reading of the unit: the program must be there, its path as written.
        const auto verified = Run(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), unit});
        QVERIFY(verified);
        QVERIFY2(verified->first == 0, qPrintable(verified->second + QString::fromUtf8(ReadAll(unit))));
    }

    QVERIFY(desktop::SetAutostart(false, program, error));
    QVERIFY(!QFileInfo::exists(AutostartEntry()));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(desktop::AutostartState(program).kind, TStartState::None);
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not checked with the real launchers, missing: ") + missing.join(u", ")));
}

// Entries as other programs, older versions or the user left them: only one that a launcher
// would start from this program's path counts as starting it.
void UsagePageTest::autostartStateReadsTheEntry_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("lines"); // %1: the program's path
    QTest::addColumn<int>("kind");
    QTest::newRow("bare path") << QStringLiteral("plain") << QStringLiteral("Exec=%1") << int(TStartState::ThisProgram);
    QTest::newRow("quoted, with arguments")
        << QStringLiteral("My Apps") << QStringLiteral("Exec=\"%1\" --version %U") << int(TStartState::ThisProgram);
    QTest::newRow("after other groups and keys")
        << QStringLiteral("plain")
        << QStringLiteral("Exec[de]=/bin/true\n[Desktop Action x]\nExec=/bin/true\n[Desktop Entry]\nExec=%1")
        << int(TStartState::ThisProgram);
    // As the program wrote it before: GLib and systemd look for "100%%".
    QTest::newRow("doubled percent") << QStringLiteral("100%") << QStringLiteral("Exec=\"%1\"")
                                     << int(TStartState::Unusable);
    QTest::newRow("escaped backslash") << QStringLiteral("a\\b") << QStringLiteral("Exec=\"%1\"")
                                       << int(TStartState::Unusable);
    QTest::newRow("turned off") << QStringLiteral("plain") << QStringLiteral("Exec=%1\nHidden=true")
                                << int(TStartState::Unusable);
    QTest::newRow("turned off by GNOME") << QStringLiteral("plain")
                                         << QStringLiteral("Exec=%1\nX-GNOME-Autostart-enabled=false")
                                         << int(TStartState::Unusable);
    QTest::newRow("quote left open") << QStringLiteral("plain") << QStringLiteral("Exec=\"%1")
                                     << int(TStartState::Unusable);
    QTest::newRow("no Exec") << QStringLiteral("plain") << QStringLiteral("TryExec=%1") << int(TStartState::Unusable);
    QTest::newRow("program gone") << QStringLiteral("plain") << QStringLiteral("Exec=%1.gone")
                                  << int(TStartState::Unusable);
    QTest::newRow("another program") << QStringLiteral("plain") << QStringLiteral("Exec=/bin/sh %1")
                                     << int(TStartState::OtherProgram);
    QTest::newRow("another by name") << QStringLiteral("plain") << QStringLiteral("Exec=sh -c %1")
                                     << int(TStartState::OtherProgram);
}

void UsagePageTest::autostartStateReadsTheEntry()
{
    if (QSysInfo::kernelType() == u"winnt")
        QSKIP("an XDG autostart entry");
    QFETCH(QString, folder);
    QFETCH(QString, lines);
    QFETCH(int, kind);
    const QString program = m_home + QStringLiteral("/programs/") + folder + QStringLiteral("/webmonitor");
    QVERIFY(MakeProgram(program, m_home + QStringLiteral("/started")));
    // Escaped as a desktop entry's string value, quoted or not alike.
    QString escaped = program;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\\\\\")).replace(QLatin1String("%"), QLatin1String("%%"));
    QVERIFY(QDir().mkpath(QFileInfo(AutostartEntry()).path()));
    QFile entry(AutostartEntry());
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=X\n%1\n").arg(lines.arg(escaped)).toUtf8());
    entry.close();
    const TStartState state = desktop::AutostartState(program);
    QVERIFY2(state.kind == kind, qPrintable(QStringLiteral("%1: %2 %3").arg(state.kind).arg(state.program, state.why)));
}

// Where even the link would sit on a path the launchers misread, nothing is written, and the
// reason is given.
void UsagePageTest::autostartRefusesWhatNoLauncherReads()
{
    if (QSysInfo::kernelType() == u"winnt")
        QSKIP("an XDG autostart entry");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (m_home + QStringLiteral("/50% data")).toLocal8Bit());
    const QString program = m_home + QStringLiteral("/programs/100%/webmonitor");
    QVERIFY(MakeProgram(program, m_home + QStringLiteral("/started")));
    QString error;
    const bool set = desktop::SetAutostart(true, program, error);
    qputenv("XDG_DATA_HOME", data);
    QVERIFY(!set);
    QVERIFY2(error.contains(QStringLiteral("50% data")), qPrintable(error));
    QVERIFY(!QFileInfo::exists(AutostartEntry()));
    QCOMPARE(desktop::AutostartState(program).kind, TStartState::None);
}

// Run values as other programs, installers or the user left them: only one that Windows would
// start this program's file from counts as starting it.
void UsagePageTest::runValueStateReadsTheValue_data()
{
    QTest::addColumn<QString>("value"); // %1: the program's path, %U the same in capitals, %O another
                                        // program beside it; WM_TEST_DIR their folder
    QTest::addColumn<int>("kind");
    QTest::newRow("quoted") << QStringLiteral("\"%1\"") << int(TStartState::ThisProgram);
    QTest::newRow("quoted, with arguments") << QStringLiteral("\"%1\" --minimised") << int(TStartState::ThisProgram);
    QTest::newRow("blanks unquoted") << QStringLiteral("%1") << int(TStartState::ThisProgram);
    QTest::newRow("other letter case") << QStringLiteral("\"%U\"") << int(TStartState::ThisProgram);
    QTest::newRow("environment variable")
        << QStringLiteral("\"%WM_TEST_DIR%\\webmonitor.exe\"") << int(TStartState::ThisProgram);
    QTest::newRow("quote left open") << QStringLiteral("\"%1") << int(TStartState::Unusable);
    QTest::newRow("program gone") << QStringLiteral("\"%1.gone\"") << int(TStartState::Unusable);
    QTest::newRow("another program") << QStringLiteral("\"%O\"") << int(TStartState::OtherProgram);
}

void UsagePageTest::runValueStateReadsTheValue()
{
    if (QSysInfo::kernelType() != u"winnt")
        QSKIP("the Run value of Windows' registry");
    QFETCH(QString, value);
    QFETCH(int, kind);
    const QString folder = m_home + QStringLiteral("/Program Files/Web Monitor");
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : {QStringLiteral("webmonitor.exe"), QStringLiteral("other.exe")}) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString program = folder + QStringLiteral("/webmonitor.exe");
    qputenv("WM_TEST_DIR", QDir::toNativeSeparators(folder).toLocal8Bit());
    QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
              QSettings::NativeFormat)
        .setValue(QStringLiteral("VELKOR Web Monitor"),
                  QString(value)
                      .replace(QLatin1String("%1"), QDir::toNativeSeparators(program))
                      .replace(QLatin1String("%U"), QDir::toNativeSeparators(program).toUpper())
                      .replace(QLatin1String("%O"), QDir::toNativeSeparators(folder + QStringLiteral("/other.exe"))));
    const TStartState state = desktop::AutostartState(program);
    QVERIFY2(state.kind == kind, qPrintable(QStringLiteral("%1: %2 %3").arg(state.kind).arg(state.program, state.why)));
}

int main(int argc, char* argv[])
{
    // A private home before anything reads the environment.
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    if (!home.isValid() || !elsewhere.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    // The font cache and runtime files are the libraries', not the program's.
    qputenv("XDG_CACHE_HOME", elsewhere.path().toLocal8Bit());
    // Windows knows no XDG folders: its local application data folder is the session's, as
    // the environment names it.
    qputenv("LOCALAPPDATA", QDir::toNativeSeparators(home.path() + QStringLiteral("/AppData/Local")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    UsagePageTest test(app, home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "usage_page_test.moc"
