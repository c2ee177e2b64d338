// The monitor window driven by a fake interface table, one tick at a time.

#include "ifstats/IPHLPAPI.h"
#include "ifstats/IPHelper.h"
#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/Widgets.h"
#include "traffic/TrafficUnit.h"
#include "ui/InterfacesModel.h"
#include "ui/LabeledEdit.h"
#include "ui/LocaleTexts.h"
#include "ui/MainFormUnit.h"
#include "ui/TabSet.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fakerows::Addr;
using fakerows::Row;

// Accepts every error box that opens while it lives, and keeps their texts.
class BoxWatch : public QObject {
public:
    // A QMessageBox runs its own event loop while it is open, so this 5 ms timer still fires
    // during a blocked poll. Each tick looks at the active modal widget; if it is a message box,
    // its text is recorded and the box accepted, which lets the poll return. Ticks with no box
    // open do nothing, so texts holds one entry per box accepted.
    BoxWatch()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        m_timer.start(5);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// Caption text that the form's address formatter gives for the fake address of this interface
// index; tests compare tab captions with it instead of spelling the address out.
QString IpText(std::uint32_t index)
{
    return QString::fromStdString(IpAddrToStr(Addr(index).dwAddr));
}

} // namespace

// Each private slot is one test function. QtTest calls init before every one and cleanup after it,
// so each test starts with a new form and empty fake tables. A slot ending in _data feeds rows to
// the slot of the same name.
class MainFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void beforeTheFirstTick();
    void firstPollMakesATabPerInterfaceAndShowsTheLast();
    void newInterfaceTakesTheView();
    void vanishedInterfaceIsDisconnectedAndItsReturnAddsNoTab();
    void emptyTableDisconnectsEveryRecord();
    void valueFieldsAfterKnownSteps();
    void timerIsStoppedDuringAPollOnly();
    void freezeAndUnfreeze();
    void clearCountersRefreshesAtOnce();
    void remove_data();
    void remove();
    void removeOnlyTabLeavesEmptyViewWithLastTexts();
    void removedInterfaceReturnsAsAFreshTab();
    void removeOfConnectedRecordReleasesNothing();
    void failingPollIsReportedAndPollingGoesOn();
    void failureWhileCreatingARecordLeavesNoTab();
    void failedReadChangesNoRecord_data();
    void failedReadChangesNoRecord();
    void changingTableCountsButDisconnectsNobody();
    void repeatedPollErrorOpensOneBox();
    void tabCaptionFollowsTheAddress();
    void idlePollRepaintsTheDurationFieldAlone();
    void clickOnTabShowsItsRecordAtOnce();
    void fieldsAndTabsAreNamedForScreenReaders();
    void descriptionHint();
    void bottomPanelFollowsThePage();
    void stayOnTopSwitchesTheWindowFlag();
    void enterGoesToFocusedButtonElseExit();
    void layoutAsDesigned();
    void dateTimeText_data();
    void dateTimeText();
    void separatorsFromTheLocale();

private:
    // Looks up a child of the form by object name through the support helper. Every check below
    // reaches its widgets this way, so renaming a widget in the form breaks these lookups.
    template <class T>
    T* Find(const char* name)
    {
        return widgets::Find<T>(form.get(), name);
    }
    QString TextOf(const char* name) { return Find<QLineEdit>(name)->text(); }
    TTabSet* Tabs() { return Find<TTabSet>("TrafficTabs"); }
    // Runs one poll synchronously by calling the timer handler, without waiting for the 1000 ms
    // interval. This lets each test decide how many polls happen and what the fake tables hold at
    // each one.
    void Tick() { form->TimerTimer(); }
    // Polls with interfaces 1..n, then marks `gone` as vanished; selects `selected` in between.
    void Disconnect(std::uint32_t gone);
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    // 0 stands for no record shown. Every fake interface in these tests has an index of 1 or more,
    // so the two never collide.
    std::uint32_t ShownIndex() { return form->Current() ? form->Current()->InterfaceIndex : 0; }

    // Created fresh in init and destroyed in cleanup, so fake rows, forced answers and call logs
    // never carry over from one test function to the next.
    std::unique_ptr<fake::Platform> platform;
    std::unique_ptr<TMainForm> form;
};

void MainFormTest::initTestCase()
{
    // The locale is fixed once for all tests, so formatted numbers and dates compare against fixed
    // English texts, such as the comma in "1,000.00 B". For the same reason FormatSettings is
    // reset to a default-constructed value.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FormatSettings = TFormatSettings{};
}

void MainFormTest::init()
{
    // The fake platform is built before the form, so the form's very first poll already reads its
    // tables.
    platform = std::make_unique<fake::Platform>();
    // No news of the host's addresses: only the fake tables decide what a poll reads.
    form = std::make_unique<TMainForm>([] { return false; });
    // The window must be exposed before tests click it, measure it or watch its painting, because
    // all of these need real geometry.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void MainFormTest::cleanup()
{
    // Teardown runs in reverse of init: the form goes first, while the fake platform it polled is
    // still in place.
    form.reset();
    platform.reset();
}

void MainFormTest::Disconnect(std::uint32_t gone)
{
    // Removes every row of interface gone from the fake interface table, then polls once so the
    // form finds that interface missing. Rows of other interfaces stay as they are.
    std::erase_if(platform->links.rows, [gone](const MIB_IFROW& r) { return r.dwIndex == gone; });
    Tick();
}

void MainFormTest::beforeTheFirstTick()
{
    // Until the first poll there is no record: no tab is selected (-1), Current is null and every
    // text is empty.
    QCOMPARE(Tabs()->count(), 0);
    QCOMPARE(Tabs()->TabIndex(), -1);
    QCOMPARE(form->Current(), nullptr);
    QCOMPARE(Find<QLabel>("StatusText")->text(), QString());
    for (const char* field : {"ledAdapterDescription", "ledMACAddress", "ledSpeed"})
        QCOMPARE(TextOf(field), QString());
    // With no record, every button is visible and enabled. Clicking each one must neither create a
    // tab nor stop the poll timer, which the checks after the loop confirm.
    for (const char* button : {"FreezeButton", "UnFreezeButton", "ClearCountersButton", "RemoveInactiveButton"}) {
        QVERIFY2(!Find<QPushButton>(button)->isHidden(), button);
        QVERIFY2(Find<QPushButton>(button)->isEnabled(), button);
        Click(button);
    }
    QCOMPARE(Tabs()->count(), 0);
    QVERIFY(Find<QTimer>("Timer")->isActive());
    // The poll interval is one second, which is why each Tick below counts as one second in the
    // durations and per-second rates.
    QCOMPARE(Find<QTimer>("Timer")->interval(), 1000);
    QVERIFY(form->isVisible());
}

void MainFormTest::firstPollMakesATabPerInterfaceAndShowsTheLast()
{
    // Interface 1 gets a speed of 10,000,000 and interface 2 gets 1,000,000,000. Interface 2 is
    // the one shown, and its speed is printed in steps of 1000 as 1.00 Gbps.
    platform->links.rows = {Row(1, 0, 0, 10'000'000, "lo (loopback)"), Row(2, 0, 0, 1'000'000'000, "enp3s0 (e1000e)")};
    platform->addresses.rows = {Addr(1), Addr(2)};
    Tick();
    // Captions come from the address table, with each octet padded to three characters.
    QCOMPARE(Tabs()->tabs(), (QStringList{QStringLiteral(" 10.  0.  0.  1"), QStringLiteral(" 10.  0.  0.  2")}));
    // The last tab created is selected, so interface 2 is shown even though interface 1 came
    // first.
    QCOMPARE(Tabs()->TabIndex(), 1);
    QCOMPARE(ShownIndex(), 2u);
    QCOMPARE(TextOf("ledAdapterDescription"), QStringLiteral("enp3s0 (e1000e)"));
    QCOMPARE(TextOf("ledMACAddress"), QStringLiteral("02-00-00-00-00-02"));
    QCOMPARE(TextOf("ledSpeed"), QStringLiteral("1.00 Gbps"));
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
    QCOMPARE(TextOf("ledActiveFor"), QStringLiteral("00:00:00"));
    // While the shown record is connected, Remove is hidden; UnFreeze is disabled because the
    // record is not frozen.
    QVERIFY(Find<QPushButton>("RemoveInactiveButton")->isHidden());
    QVERIFY(!Find<QPushButton>("UnFreezeButton")->isEnabled());
    // One read of the address table (size call and fill call) serves both new records.
    QCOMPARE(platform->addresses.orders.size(), std::size_t{2});
    // An interface without an address is still shown.
    platform->links.rows.push_back(Row(3));
    // Interface 3 has no entry in the address table, so its caption is the not-found text. As the
    // newest record, it takes the view.
    Tick();
    QCOMPARE(Tabs()->tabText(2), QStringLiteral("Not found!"));
    QCOMPARE(ShownIndex(), 3u);
}

void MainFormTest::newInterfaceTakesTheView()
{
    platform->links.rows = {Row(1), Row(2)};
    // Three addresses are loaded though only interfaces 1 and 2 exist, so interface 3's address is
    // already at hand when it appears.
    platform->addresses.rows = {Addr(1), Addr(2), Addr(3)};
    Tick();
    Tabs()->setTabIndex(0);
    QCOMPARE(ShownIndex(), 1u);
    // A poll that finds no new interface must not read the address table at all, so the order log
    // stays empty.
    platform->addresses.orders.clear();
    Tick();
    QCOMPARE(platform->addresses.orders.size(), std::size_t{0});
    // Interface 3 is put at the front of the interface table, yet its tab is appended after the
    // existing ones and selected. This moves the view off tab 0, which had been chosen by hand.
    platform->links.rows.insert(platform->links.rows.begin(), Row(3));
    Tick();
    QCOMPARE(Tabs()->count(), 3);
    QCOMPARE(Tabs()->tabText(2), IpText(3));
    QCOMPARE(Tabs()->TabIndex(), 2);
    QCOMPARE(ShownIndex(), 3u);
    QCOMPARE(TextOf("ledAdapterDescription"), QStringLiteral("eth3"));
}

void MainFormTest::vanishedInterfaceIsDisconnectedAndItsReturnAddsNoTab()
{
    platform->links.rows = {Row(1), Row(2, 100, 100)};
    Tick();
    // Keeps the shown record, the last one created, so the checks can confirm the same object
    // stays in view.
    TTraffic* second = form->Current();
    // Once its interface is gone, the record is kept and still shown but marked not connected.
    // Freeze, UnFreeze and Clear are hidden, and only Remove is offered.
    Disconnect(2);
    QCOMPARE(form->Current(), second);
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Not connected, Not running"));
    for (const char* hidden : {"FreezeButton", "UnFreezeButton", "ClearCountersButton"})
        QVERIFY2(Find<QPushButton>(hidden)->isHidden(), hidden);
    QVERIFY(!Find<QPushButton>("RemoveInactiveButton")->isHidden());
    // The duration is still 00:00:00 because the poll that finds the interface missing adds no
    // second.
    QCOMPARE(TextOf("ledActiveFor"), QStringLiteral("00:00:00"));

    // Back in the table: the old record stays disconnected; only its duration counts on.
    platform->links.rows.push_back(Row(2, 5'000, 5'000));
    // The interface is back for two polls. No second tab is made for it, and its 5,000 octets are
    // not counted into the old record, whose total stays 0.00 B. The duration still goes on to
    // 00:00:02.
    Tick();
    Tick();
    QCOMPARE(Tabs()->count(), 2);
    QCOMPARE(form->Current(), second);
    QVERIFY(!second->Connected);
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("0.00 B"));
    QCOMPARE(TextOf("ledActiveFor"), QStringLiteral("00:00:02"));
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Not connected, Not running"));
}

void MainFormTest::emptyTableDisconnectsEveryRecord()
{
    platform->links.rows = {Row(1), Row(2), Row(3)};
    Tick();
    // An empty table here is a read that succeeded with no rows, unlike the failed reads further
    // down. It disconnects all three records but removes none of them.
    platform->links.rows.clear();
    Tick();
    QCOMPARE(Tabs()->count(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!Tabs()->Object<TTraffic>(i)->Connected);
}

void MainFormTest::valueFieldsAfterKnownSteps()
{
    // One poll's cumulative octet counters and the texts expected after it. The counters are
    // running totals, so each text follows from the difference between consecutive steps.
    struct Step {
        std::uint64_t in, out;
        QStringList inTexts, outTexts; // per second, peak, average, total
        const char* duration;
    };
    // From a baseline of 1,000 in, step 1 adds 1,536 (1.50 KB) and step 2 adds 512. The in average
    // is then (1,536 + 512) / 2 = 1,024 = 1.00 KB. Out moves only once, by 3,145,728 = 3.00 MB,
    // and its average stays 3.00 MB, so only seconds that carried traffic count toward an average.
    // Byte units step by 1,024.
    const std::vector<Step> steps = {
        {1'000 + 1'536,
         2'000,
         {"1.50 KB", "1.50 KB", "1.50 KB", "1.50 KB"},
         {"0.00 B", "0.00 B", "0.00 B", "0.00 B"},
         "00:00:01"},
        {1'000 + 2'048,
         2'000 + 3'145'728,
         {"512.00 B", "1.50 KB", "1.00 KB", "2.00 KB"},
         {"3.00 MB", "3.00 MB", "3.00 MB", "3.00 MB"},
         "00:00:02"},
        // An idle second leaves the averages alone.
        {1'000 + 2'048,
         2'000 + 3'145'728,
         {"0.00 B", "1.50 KB", "1.00 KB", "2.00 KB"},
         {"0.00 B", "3.00 MB", "3.00 MB", "3.00 MB"},
         "00:00:03"},
    };
    // This first poll only sets the baseline of 1,000 in and 2,000 out; those octets never show up
    // in any step's totals.
    platform->links.rows = {Row(7, 1'000, 2'000, 100'000'000)};
    Tick();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        // The whole table is replaced at each step but keeps index 7, so the record is found again
        // rather than created anew.
        platform->links.rows = {Row(7, s.in, s.out, 100'000'000)};
        Tick();
        const QStringList in{TextOf("ledOctInSec"), TextOf("ledPeakINSec"), TextOf("ledAvgINSec"),
                             TextOf("ledTotalIN")};
        const QStringList out{TextOf("ledOctOUTSec"), TextOf("ledPeakOUTSec"), TextOf("ledAvgOUTSec"),
                              TextOf("ledTotalOUT")};
        QCOMPARE(in, s.inTexts);
        QCOMPARE(out, s.outTexts);
        QCOMPARE(TextOf("ledActiveFor"), QString::fromLatin1(s.duration));
    }
    QCOMPARE(TextOf("ledSpeed"), QStringLiteral("100.00 Mbps"));
    // A speed change is taken at the next poll.
    platform->links.rows = {Row(7, 1'000 + 2'048, 2'000 + 3'145'728, 10'000'000'000)};
    Tick();
    QCOMPARE(TextOf("ledSpeed"), QStringLiteral("10.00 Gbps"));
}

void MainFormTest::timerIsStoppedDuringAPollOnly()
{
    bool timerActiveInPoll = true;
    // onCall runs while the form reads the interface table, so it samples the timer in the middle
    // of a poll. After the poll, the timer must run again with its one-second interval.
    platform->links.onCall = [&] { timerActiveInPoll = Find<QTimer>("Timer")->isActive(); };
    Tick();
    QVERIFY(!timerActiveInPoll);
    QVERIFY(Find<QTimer>("Timer")->isActive());
    QCOMPARE(Find<QTimer>("Timer")->interval(), 1000);
}

void MainFormTest::freezeAndUnfreeze()
{
    platform->links.rows = {Row(1, 0, 0)};
    Tick();
    // Freezing switches the buttons at once but leaves the status line alone until the next poll
    // refreshes it.
    Click("FreezeButton");
    QVERIFY(!Find<QPushButton>("FreezeButton")->isEnabled());
    QVERIFY(Find<QPushButton>("UnFreezeButton")->isEnabled());
    // The status line follows at the next refresh.
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
    // 4,096 octets arrive while the record is frozen. The total stays at 0.00 B, yet the duration
    // still advances to 00:00:01.
    platform->links.rows = {Row(1, 4'096, 0)};
    Tick();
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Not running"));
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("0.00 B"));
    QCOMPARE(TextOf("ledActiveFor"), QStringLiteral("00:00:01"));

    // Unfreezing swaps the buttons back immediately, while the status text waits for the next
    // poll.
    Click("UnFreezeButton");
    QVERIFY(Find<QPushButton>("FreezeButton")->isEnabled());
    QVERIFY(!Find<QPushButton>("UnFreezeButton")->isEnabled());
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Not running"));
    Tick();
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
}

void MainFormTest::clearCountersRefreshesAtOnce()
{
    platform->links.rows = {Row(1, 0, 0)};
    Tick();
    // 2,048 in after a zero baseline gives 2.00 KB. Clearing must rewrite every field without
    // waiting for a poll, including setting the duration back to 00:00:00.
    platform->links.rows = {Row(1, 2'048, 1'024)};
    Tick();
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("2.00 KB"));
    Click("ClearCountersButton");
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("0.00 B"));
    QCOMPARE(TextOf("ledTotalOUT"), QStringLiteral("0.00 B"));
    QCOMPARE(TextOf("ledPeakINSec"), QStringLiteral("0.00 B"));
    QCOMPARE(TextOf("ledActiveFor"), QStringLiteral("00:00:00"));
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
}

void MainFormTest::remove_data()
{
    // tabs is the number of interfaces created and removed is the tab made inactive and then
    // removed. selected and shown are the tab index and the interface index expected in view
    // afterwards.
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<int>>("left"); // interface indexes, in tab order
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("shown");

    // Interface i + 1 sits in tab i.
    QTest::newRow("middle of three") << 3 << 1 << QList<int>{1, 3} << 0 << 1;
    // Removing the first of three tabs selects tab 1, which after the shift holds interface 3.
    QTest::newRow("first of three") << 3 << 0 << QList<int>{2, 3} << 1 << 3;
    QTest::newRow("last of three") << 3 << 2 << QList<int>{1, 2} << 0 << 1;
    QTest::newRow("second of four") << 4 << 1 << QList<int>{1, 3, 4} << 0 << 1;
    // Two tabs: the remaining one is selected and shown, never dropped.
    QTest::newRow("first of two") << 2 << 0 << QList<int>{2} << 0 << 2;
    QTest::newRow("second of two") << 2 << 1 << QList<int>{1} << 0 << 1;
}

void MainFormTest::remove()
{
    QFETCH(int, tabs);
    QFETCH(int, removed);
    QFETCH(QList<int>, left);
    QFETCH(int, selected);
    QFETCH(int, shown);

    // Interfaces 1 to tabs get tabs 0 to tabs - 1, in order, at the first poll.
    for (int i = 1; i <= tabs; ++i)
        platform->links.rows.push_back(Row(static_cast<std::uint32_t>(i), 0, 0));
    Tick();
    // Some traffic, so a re-created record would show in its totals.
    for (MIB_IFROW& row : platform->links.rows)
        row.dwInOctets = 1'024 * row.dwIndex;
    // Each row now carries 1,024 times its index in octets, so the poll that drops the removed
    // interface adds that much to every other record. The gone tab is then selected, because
    // Remove is offered only while a disconnected record is shown.
    Disconnect(static_cast<std::uint32_t>(removed + 1));
    Tabs()->setTabIndex(removed);
    // Pointers to the records that must survive, in tab order, so later checks can prove that
    // polls reuse them.
    std::vector<TTraffic*> kept;
    for (int i = 0; i < tabs; ++i)
        if (i != removed)
            kept.push_back(Tabs()->Object<TTraffic>(i));

    Click("RemoveInactiveButton");

    QList<int> indexes;
    for (int i = 0; i < Tabs()->count(); ++i)
        indexes << static_cast<int>(Tabs()->Object<TTraffic>(i)->InterfaceIndex);
    QCOMPARE(indexes, left);
    QCOMPARE(Tabs()->TabIndex(), selected);
    QCOMPARE(ShownIndex(), static_cast<std::uint32_t>(shown));
    QCOMPARE(TextOf("ledAdapterDescription"), QStringLiteral("eth%1").arg(shown));

    // The next polls find the same records: no counter is lost.
    Tick();
    QCOMPARE(Tabs()->count(), static_cast<int>(left.size()));
    for (int i = 0; i < Tabs()->count(); ++i)
        QCOMPARE(Tabs()->Object<TTraffic>(i), kept[static_cast<std::size_t>(i)]);
    // The shown record's total is still 1,024 times its index from the earlier poll. The row
    // values have not changed since, so the last poll added nothing, whereas a re-created record
    // would stand at 0.
    QCOMPARE(form->Current()->TotalIn, std::uint64_t{1'024} * static_cast<std::uint64_t>(shown));
}

void MainFormTest::removeOnlyTabLeavesEmptyViewWithLastTexts()
{
    // A 300-character description fills the hint, so the later check shows the hint is really
    // cleared and not just left empty.
    platform->links.rows = {Row(1, 0, 0, 100'000'000, std::string(300, 'd'))};
    Tick();
    // 3,072 in after a zero baseline gives 3,072 / 1,024 = 3.00 KB, the total read just before
    // removal.
    platform->links.rows = {Row(1, 3'072, 0)};
    Tick();
    Disconnect(1);
    const QString lastTotal = TextOf("ledTotalIN");
    QCOMPARE(lastTotal, QStringLiteral("3.00 KB"));
    // Removing the only tab empties the view: there is no record, the description, hint and status
    // are cleared, and only the Remove button stays visible.
    Click("RemoveInactiveButton");
    QCOMPARE(Tabs()->count(), 0);
    QCOMPARE(Tabs()->TabIndex(), -1);
    QCOMPARE(form->Current(), nullptr);
    QVERIFY(!Find<QPushButton>("RemoveInactiveButton")->isHidden());
    for (const char* hidden : {"FreezeButton", "UnFreezeButton", "ClearCountersButton"})
        QVERIFY2(Find<QPushButton>(hidden)->isHidden(), hidden);
    QCOMPARE(TextOf("ledAdapterDescription"), QString());
    QCOMPARE(Find<TLabeledEdit>("ledAdapterDescription")->Hint(), QString());
    QVERIFY(!Find<TLabeledEdit>("ledAdapterDescription")->ShowHint());
    QCOMPARE(Find<QLabel>("StatusText")->text(), QString());
    // The inner boxes keep the removed record's last texts.
    QCOMPARE(TextOf("ledTotalIN"), lastTotal);
    QCOMPARE(TextOf("ledActiveFor"), QStringLiteral("00:00:01"));
    // A second click with no tab left at all must change nothing.
    Click("RemoveInactiveButton");
    QCOMPARE(Tabs()->count(), 0);
}

void MainFormTest::removedInterfaceReturnsAsAFreshTab()
{
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
    Tick();
    // Interface 2 gathers 9,999 octets, vanishes, and comes back at 20,000. The poll at its return
    // keeps the old disconnected record in its tab.
    platform->links.rows = {Row(1, 0, 0), Row(2, 9'999, 0)};
    Tick();
    Disconnect(2);
    platform->links.rows.push_back(Row(2, 20'000, 0));
    Tick();
    // Removing the shown disconnected record leaves interface 1 in view. The next poll finds
    // interface 2 without a record and makes a new tab, selected as the newest. Its baseline is
    // the current 20,000, so its total starts at 0.00 B instead of carrying 9,999 or 20,000.
    Click("RemoveInactiveButton");
    QCOMPARE(ShownIndex(), 1u);
    Tick();
    QCOMPARE(Tabs()->count(), 2);
    QCOMPARE(Tabs()->TabIndex(), 1);
    QCOMPARE(ShownIndex(), 2u);
    QVERIFY(form->Current()->Connected);
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("0.00 B"));
}

void MainFormTest::removeOfConnectedRecordReleasesNothing()
{
    platform->links.rows = {Row(1), Row(2)};
    Tick();
    TTraffic* shown = form->Current();
    // The button is hidden for a connected record; its handler must refuse all the same.
    form->RemoveInactiveButtonClick();
    QCOMPARE(Tabs()->count(), 2);
    QCOMPARE(form->Current(), shown);
    QCOMPARE(Tabs()->TabIndex(), 1);
}

void MainFormTest::failingPollIsReportedAndPollingGoesOn()
{
    platform->links.rows = {Row(1, 0, 0)};
    Tick();
    // A non-empty throws text makes the fake read fail with that message; clearing the text ends
    // the failures.
    platform->links.throws = "interface table exploded";
    QString caption, message;
    bool timerActiveWhileReporting = true;
    // The report box runs a modal loop inside the poll, so this zero-delay single shot fires while
    // the box is open. It records the caption, the text and the timer state, then accepts the box
    // so that Tick can return.
    QTimer::singleShot(0, form.get(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        caption = box->windowTitle();
        message = box->text();
        timerActiveWhileReporting = Find<QTimer>("Timer")->isActive();
        box->accept();
    });
    Tick();
    QCOMPARE(caption, QStringLiteral("VELKOR | Web Monitor"));
    QCOMPARE(message, QStringLiteral("interface table exploded"));
    // The timer is stopped while the report is up, so no further poll can start under the open
    // box, and it is restarted once the box closes.
    QVERIFY(!timerActiveWhileReporting);
    QVERIFY(Find<QTimer>("Timer")->isActive());
    // The view keeps its last texts; the next poll counts on.
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
    platform->links.throws.clear();
    // 1,024 after the failed poll gives 1.00 KB, because the record kept its baseline of 0 through
    // the failure.
    platform->links.rows = {Row(1, 1'024, 0)};
    Tick();
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("1.00 KB"));
}

void MainFormTest::failureWhileCreatingARecordLeavesNoTab()
{
    // Queues a close of whatever modal box opens during the next poll, so a failure report does
    // not block the test.
    const auto closeTheReport = [this] {
        QTimer::singleShot(0, form.get(), [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
    };
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
    Tick();
    platform->links.rows = {Row(1, 1'024, 0), Row(2, 2'048, 0)};
    Tick();
    Tabs()->setTabIndex(0);
    TTraffic* first = Tabs()->Object<TTraffic>(0);
    TTraffic* second = Tabs()->Object<TTraffic>(1);

    // Before the record exists: the address table cannot be read.
    platform->links.rows.push_back(Row(3));
    platform->addresses.throws = "address table exploded";
    closeTheReport();
    Tick();
    platform->addresses.throws.clear();
    QCOMPARE(Tabs()->count(), 2);
    QCOMPARE(form->Current(), first);

    // Inside its announcement: the change event fails after the view took the new record.
    bool armed = true;
    // Wraps the tab set's change handler. The form's own handler runs first and switches the view
    // to the new record, then the wrapper throws. The form must therefore undo both the new tab
    // and the switch of view.
    Tabs()->OnChange = [&armed, window = Tabs()->OnChange](int NewTab, bool& AllowChange) {
        window(NewTab, AllowChange);
        if (armed)
            throw std::runtime_error("change refused");
    };
    closeTheReport();
    Tick();
    armed = false;
    QCOMPARE(Tabs()->count(), 2);
    QCOMPARE(Tabs()->TabIndex(), 0);
    QCOMPARE(form->Current(), first);

    // Later polls keep both records with their counts and add the new interface once.
    Tick();
    Tick();
    QCOMPARE(Tabs()->count(), 3);
    QCOMPARE(Tabs()->Object<TTraffic>(0), first);
    QCOMPARE(Tabs()->Object<TTraffic>(1), second);
    QCOMPARE(first->TotalIn, std::uint64_t{1'024});
    QCOMPARE(second->TotalIn, std::uint64_t{2'048});
    QCOMPARE(ShownIndex(), 3u);
}

void MainFormTest::failedReadChangesNoRecord_data()
{
    // Each optional forces the result of one of the two calls in a table read, the size call or
    // the fill call; an empty optional lets that call answer as normal. The expected status names
    // the error and its number.
    QTest::addColumn<std::optional<std::uint32_t>>("sizeAnswer");
    QTest::addColumn<std::optional<std::uint32_t>>("fillAnswer");
    QTest::addColumn<QString>("status");
    using A = std::optional<std::uint32_t>;
    QTest::newRow("size call fails") << A(ERROR_GEN_FAILURE) << A()
                                     << QStringLiteral("the system could not read it (error 31)");
    QTest::newRow("table grew") << A() << A(ERROR_INSUFFICIENT_BUFFER)
                                << QStringLiteral("the table grew while it was read (error 122)");
    QTest::newRow("no such table") << A(ERROR_NOT_SUPPORTED) << A()
                                   << QStringLiteral("this system has no such table (error 50)");
}

// A read that failed is no table without interfaces: no record moves, and the next good
// read counts every byte since the last good one.
void MainFormTest::failedReadChangesNoRecord()
{
    QFETCH(std::optional<std::uint32_t>, sizeAnswer);
    QFETCH(std::optional<std::uint32_t>, fillAnswer);
    QFETCH(QString, status);
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
    Tick();
    platform->links.rows = {Row(1, 100, 0), Row(2, 1'000, 0)};
    Tick();
    TTraffic* shown = form->Current();
    // Any error box that opened during the failed reads would be caught here. The final check
    // expects none, because these failures go only to the status line.
    const BoxWatch boxes;

    platform->links.sizeAnswer = sizeAnswer;
    platform->links.fillAnswer = fillAnswer;
    // Interface 2 reaches 3,000 during the two failed polls, but no record sees that value yet.
    platform->links.rows = {Row(1, 100, 0), Row(2, 3'000, 0)};
    Tick();
    Tick();
    QCOMPARE(Tabs()->count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TTraffic* record = Tabs()->Object<TTraffic>(i);
        QVERIFY(record->Connected && record->Running);
        // ActiveTicks is still 1, from the single good poll after creation. The failed polls add
        // no second, and they neither disconnect nor stop any record.
        QCOMPARE(record->ActiveTicks, 1u);
    }
    QCOMPARE(form->Current(), shown);
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Interface table unavailable: ") + status);
    // This is the total from before the failure. 1,000 is below 1,024, so it is still printed in
    // bytes, with the US thousands separator.
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("1,000.00 B"));
    QVERIFY(Find<QTimer>("Timer")->isActive());

    platform->links.sizeAnswer.reset();
    platform->links.fillAnswer.reset();
    platform->links.rows = {Row(1, 100, 0), Row(2, 5'000, 0)};
    Tick();
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
    // 4,000 bytes over the three polls since the last good read: 1,333 a second.
    QCOMPARE(TextOf("ledOctInSec"), QStringLiteral("1.30 KB"));
    // 5,000 / 1,024 = 4.88 KB, so the total now includes the 2,000 octets that arrived during the
    // failed polls.
    QCOMPARE(TextOf("ledTotalIN"), QStringLiteral("4.88 KB"));
    QCOMPARE(shown->TotalIn, std::uint64_t{5'000});
    QCOMPARE(boxes.texts, QStringList());
}

// Rows of a table that changed while it was read are counted, but an interface missing
// from it has not left.
void MainFormTest::changingTableCountsButDisconnectsNobody()
{
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0), Row(3, 0, 0)};
    Tick();
    platform->links.changedWhileRead = true;
    // Interface 2 is missing from this read and interface 4 is new. The new interface still gets a
    // tab and the view, while interface 2 stays connected.
    platform->links.rows = {Row(1, 500, 0), Row(3, 700, 0), Row(4, 0, 0)};
    Tick();
    QCOMPARE(Tabs()->count(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(Tabs()->Object<TTraffic>(i)->Connected, qPrintable(QString::number(i)));
    QCOMPARE(Tabs()->Object<TTraffic>(0)->TotalIn, std::uint64_t{500});
    QCOMPARE(Tabs()->Object<TTraffic>(2)->TotalIn, std::uint64_t{700});
    QCOMPARE(ShownIndex(), 4u);
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));

    // Only a consistent read that lacks it disconnects it.
    platform->links.changedWhileRead = false;
    // The same rows, now read consistently, disconnect interface 2 in tab 1, while interface 1 is
    // unaffected.
    Tick();
    QVERIFY(!Tabs()->Object<TTraffic>(1)->Connected);
    QVERIFY(Tabs()->Object<TTraffic>(0)->Connected);
}

void MainFormTest::repeatedPollErrorOpensOneBox()
{
    platform->links.rows = {Row(1)};
    Tick();
    const BoxWatch boxes;
    platform->links.throws = "interface table exploded";
    // Three failing polls with the same text open only one box, and the status line still carries
    // that text.
    Tick();
    Tick();
    Tick();
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("interface table exploded")});
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("interface table exploded"));
    QVERIFY(Find<QTimer>("Timer")->isActive());

    // Another error opens a box; so does the same one after a poll that succeeded.
    platform->links.throws.clear();
    platform->links.rows.push_back(Row(2));
    // The interface table works again and interface 2 appears, but the address read fails twice.
    // Its text is different, so it opens one more box.
    platform->addresses.throws = "address table exploded";
    Tick();
    Tick();
    platform->addresses.throws.clear();
    Tick();
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
    // After a poll that succeeded, the same interface error counts as new and opens a third box.
    platform->links.throws = "interface table exploded";
    Tick();
    QCOMPARE(boxes.texts,
             (QStringList{QStringLiteral("interface table exploded"), QStringLiteral("address table exploded"),
                          QStringLiteral("interface table exploded")}));
}

// When the system says addresses changed, each tab's caption, the Interfaces row and the
// History line take the interface's address; a failed address read says so in the status line.
void MainFormTest::tabCaptionFollowsTheAddress()
{
    bool changed = false;
    // A second form replaces the one from init. Its address-change query answers true once for
    // each time changed is set and false after that, because std::exchange clears the flag as it
    // reads it.
    form = std::make_unique<TMainForm>([&changed] { return std::exchange(changed, false); });
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    platform->links.rows = {Row(1, 0, 0, 0, "eth1 (e1000e)"), Row(2, 0, 0, 0, "wlan0 (iwlwifi)"), Row(3)};
    platform->addresses.rows = {Addr(1)};
    Tick();
    TTabSet* tabs = Tabs();
    QCOMPARE(tabs->tabs(), (QStringList{IpText(1), QStringLiteral("Not found!"), QStringLiteral("Not found!")}));
    // The Interfaces page is brought up so its table view is live, and the model's dataChanged
    // signal is recorded from here on.
    Find<QTabWidget>("pc")->setCurrentWidget(Find<QWidget>("tsInterfaces"));
    const QAbstractItemModel& rows = *Find<QTableView>("tvInterfaces")->model();
    QSignalSpy cells(&rows, &QAbstractItemModel::dataChanged);

    // Interface 2 gets an address, but no change is reported, so the captions stay as they were
    // and the model signals nothing.
    platform->addresses.rows = {Addr(1), Addr(2, 192, 168, 100, 200)};
    Tick();
    QCOMPARE(tabs->tabText(1), QStringLiteral("Not found!"));
    QCOMPARE(cells.count(), 0);
    changed = true;
    Tick();
    QCOMPARE(tabs->tabs(), (QStringList{IpText(1), QStringLiteral("192.168.100.200"), QStringLiteral("Not found!")}));
    QCOMPARE(tabs->tabToolTip(1), QStringLiteral("wlan0 (iwlwifi)"));
    QCOMPARE(rows.index(1, TInterfacesModel::Caption).data().toString(), QStringLiteral("192.168.100.200"));
    // The view hears of it, though no figure moved.
    QVERIFY(!cells.isEmpty());
    // Each tab measured for its caption: laid out as a bar made with these captions.
    TTabSet fresh;
    fresh.setFont(tabs->font());
    fresh.resize(tabs->size());
    fresh.setTabs(tabs->tabs());
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->tabRect(i), fresh.tabRect(i));

    // The size call of the address read now fails with ERROR_NOT_SUPPORTED. The rows also lose
    // interface 1's address, which would clear caption 0 if the read succeeded.
    platform->addresses.sizeAnswer = ERROR_NOT_SUPPORTED;
    platform->addresses.rows = {Addr(2, 192, 168, 100, 200)};
    changed = true;
    Tick();
    // Back to the traffic page before reading the status line.
    Find<QTabWidget>("pc")->setCurrentWidget(Find<QWidget>("tsTraffic"));
    QCOMPARE(Find<QLabel>("StatusText")->text(),
             QStringLiteral("Address table unavailable: this system has no such table (error 50)"));
    // The failed read left caption 0 at its old address.
    QCOMPARE(tabs->tabText(0), IpText(1));
    Tick();
    QCOMPARE(Find<QLabel>("StatusText")->text(),
             QStringLiteral("Address table unavailable: this system has no such table (error 50)"));
    // With the size call answering normally again, the next poll rereads the addresses without a
    // new change notice. Interface 1's caption and table row then fall back to the not-found text.
    platform->addresses.sizeAnswer.reset();
    Tick();
    QCOMPARE(Find<QLabel>("StatusText")->text(), QStringLiteral("Connected, Running"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Not found!"));
    QCOMPARE(rows.index(0, TInterfacesModel::Caption).data().toString(), QStringLiteral("Not found!"));
}

void MainFormTest::fieldsAndTabsAreNamedForScreenReaders()
{
    // Each field's accessible name joins its group caption and its label, so fields with the same
    // label, such as TOTAL under IN and OUT, stay distinct. The first three fields carry their
    // label alone.
    const std::vector<std::pair<const char*, const char*>> names = {{"ledAdapterDescription", "Adapter description"},
                                                                    {"ledMACAddress", "MAC Address"},
                                                                    {"ledSpeed", "Speed"},
                                                                    {"ledStartedAt", "From last reset, Started at"},
                                                                    {"ledActiveFor", "From last reset, Duration"},
                                                                    {"ledOctInSec", "IN, Traffic / second"},
                                                                    {"ledPeakINSec", "IN, Peak / second"},
                                                                    {"ledAvgINSec", "IN, Average / second"},
                                                                    {"ledTotalIN", "IN, TOTAL"},
                                                                    {"ledOctOUTSec", "OUT, Traffic / second"},
                                                                    {"ledPeakOUTSec", "OUT, Peak / second"},
                                                                    {"ledAvgOUTSec", "OUT, Average / second"},
                                                                    {"ledTotalOUT", "OUT, TOTAL"}};
    for (const auto& [field, name] : names) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Find<QLineEdit>(field));
        QVERIFY2(accessible, field);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromUtf8(name));
    }

    // Two interfaces without an address share the caption; their descriptions tell them apart.
    platform->links.rows = {Row(1, 0, 0, 0, "eth1 (e1000e)"), Row(2, 0, 0, 0, "wlan0 (iwlwifi)")};
    Tick();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Tabs());
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::PageTabList);
    QCOMPARE(bar->childCount(), 2);
    const QStringList descriptions{QStringLiteral("eth1 (e1000e)"), QStringLiteral("wlan0 (iwlwifi)")};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* tab = bar->child(i);
        QVERIFY(tab);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QCOMPARE(tab->text(QAccessible::Name), QStringLiteral("Not found!"));
        QCOMPARE(tab->text(QAccessible::Description), descriptions[i]);
        QCOMPARE(Tabs()->tabToolTip(i), descriptions[i]);
        // Only tab 1, the newest record, is reported as selected.
        QCOMPARE(tab->state().selected, i == 1);
        QCOMPARE(bar->indexOfChild(tab), i);
    }
}

// An idle second changes nothing but the time the record has been active: no other
// text is written, and nothing else of the window is painted.
void MainFormTest::idlePollRepaintsTheDurationFieldAlone()
{
    platform->links.rows = {Row(1, 5'000, 7'000), Row(2, 0, 0)};
    // The second poll repeats the same counters, so it is already idle. Processing events
    // afterwards flushes the paints of the first polls before watching starts.
    Tick();
    Tick();
    QApplication::processEvents();

    class PaintWatch : public QObject {
    public:
        explicit PaintWatch(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
        ~PaintWatch() override { qApp->removeEventFilter(this); }
        QRegion painted;

    protected:
        // Catches paint events for the form and its descendants, moves each region into form
        // coordinates and adds it to painted. It never consumes the event.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Paint && widget && (widget == m_window || m_window->isAncestorOf(widget)))
                painted += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(m_window, QPoint()));
            return false;
        }

    private:
        QWidget* m_window;
    };
    // Counts writes to the total field during the idle poll.
    QSignalSpy written(Find<QLineEdit>("ledTotalIN"), &QLineEdit::textChanged);
    PaintWatch watch(form.get());
    Tick();
    QApplication::processEvents();

    QCOMPARE(TextOf("ledActiveFor"), QStringLiteral("00:00:02"));
    QCOMPARE(written.count(), 0);
    QLineEdit* const duration = Find<QLineEdit>("ledActiveFor");
    const QRect field(duration->mapTo(form.get(), QPoint()), duration->size());
    QVERIFY(!watch.painted.isEmpty());
    // Everything painted must lie inside the duration field, so subtracting its rectangle leaves
    // nothing. The earlier non-empty check rules out a poll that painted nothing at all.
    QCOMPARE(watch.painted.subtracted(field), QRegion());
}

void MainFormTest::clickOnTabShowsItsRecordAtOnce()
{
    platform->links.rows = {Row(1), Row(2)};
    Tick();
    TTabSet* tabs = Tabs();
    // A real click in the centre of tab 1 switches the record at once, with no poll in between.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(ShownIndex(), 2u);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(tabs->TabIndex(), 0);
    QCOMPARE(ShownIndex(), 1u);
    QCOMPARE(TextOf("ledAdapterDescription"), QStringLiteral("eth1"));
}

void MainFormTest::descriptionHint()
{
    auto* field = Find<TLabeledEdit>("ledAdapterDescription");
    // 120 wide letters overflow the field, while the short description fits.
    const std::string wide(120, 'W');
    platform->links.rows = {Row(1, 0, 0, 0, "short"), Row(2, 0, 0, 0, wide)};
    Tick();
    QCOMPARE(field->Hint(), QString::fromStdString(wide));
    QVERIFY(field->ShowHint());
    QCOMPARE(field->toolTip(), QString::fromStdString(wide));
    // Cut at the right edge: the field shows the start of the text.
    QCOMPARE(field->cursorPosition(), 0);
    // Switching to the record with the short text clears both the hint and the tooltip.
    Tabs()->setTabIndex(0);
    QCOMPARE(field->Hint(), QStringLiteral("short"));
    QVERIFY(!field->ShowHint());
    QCOMPARE(field->toolTip(), QString());
}

void MainFormTest::bottomPanelFollowsThePage()
{
    auto* pc = Find<QTabWidget>("pc");
    auto* bottom = Find<QWidget>("pnlBottom");
    QVERIFY(bottom->isVisible());
    // The height of the traffic page while the bottom panel is shown; the About page grows by the
    // panel's 46 pixels.
    const int pageHeight = Find<QWidget>("tsTraffic")->height();
    pc->setCurrentWidget(Find<QWidget>("tsAbout"));
    QVERIFY(bottom->isHidden());
    // QTRY waits until the layout has applied the changed heights through pending events. The
    // window itself keeps its fixed 491 × 381 size.
    QTRY_COMPARE(Find<QWidget>("pnlMain")->height(), 381);
    QTRY_COMPARE(Find<QWidget>("tsAbout")->height(), pageHeight + 46);
    QCOMPARE(form->size(), QSize(491, 381));
    pc->setCurrentWidget(Find<QWidget>("tsTraffic"));
    QVERIFY(bottom->isVisible());
    QTRY_COMPARE(Find<QWidget>("pnlMain")->height(), 335);
}

void MainFormTest::stayOnTopSwitchesTheWindowFlag()
{
    auto* box = Find<QCheckBox>("cbOnTop");
    QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));
    // The click lands near the left edge, where the check indicator sits, at half height.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(box->isChecked());
    QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a widget whose window flags change, so the form must show itself again after each
    // switch.
    QVERIFY(form->isVisible());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QVERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(form->isVisible());
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));

    // Where "mini" overlaps the check box, a click lands on "mini"; below it, on the box.
    QWidget* bottom = Find<QWidget>("pnlBottom");
    // At x 330 the b_mon button overlaps the check box. At y 14 the button is on top, and at y 30
    // only the check box is there.
    QCOMPARE(bottom->childAt(330, 14), Find<QWidget>("b_mon"));
    QCOMPARE(bottom->childAt(330, 30), box);
}

void MainFormTest::enterGoesToFocusedButtonElseExit()
{
    // ExitButton is the default button, so Return closes the form unless a focused button takes
    // the key.
    QVERIFY(Find<QPushButton>("ExitButton")->isDefault());
    platform->links.rows = {Row(1)};
    Tick();
    form->activateWindow();
    // Return on the focused Freeze button clicks it, which stops the record from running, and the
    // window stays open.
    Find<QPushButton>("FreezeButton")->setFocus();
    QTest::keyClick(form->focusWidget(), Qt::Key_Return);
    QVERIFY(!form->Current()->Running);
    QVERIFY(form->isVisible());
    // The page control is not a button, so with focus there Return goes to the default Exit button
    // and the form is hidden.
    Find<QTabWidget>("pc")->setFocus();
    QTest::keyClick(form->focusWidget(), Qt::Key_Return);
    QVERIFY(!form->isVisible());
}

void MainFormTest::layoutAsDesigned()
{
    QCOMPARE(form->size(), QSize(491, 381));
    // Minimum size equal to maximum size keeps the window from being resized.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(Find<QWidget>("pnlBottom")->geometry(), QRect(0, 335, 491, 46));
    QCOMPARE(Find<QWidget>("TrafficTabs")->height(), 21);
    QCOMPARE(Find<QWidget>("ledTotalIN")->geometry(), QRect(272, 32, 65, 19));
    // The label sits 3 pixels above its edit: its bottom row is 28, so bottom + 1 = 29 = 32 - 3.
    QCOMPARE(Find<TLabeledEdit>("ledTotalIN")->EditLabel()->geometry().bottom() + 1, 32 - 3);
    QCOMPARE(Find<TLabeledEdit>("ledTotalIN")->EditLabel()->text(), QStringLiteral("TOTAL"));
    // GroupBox is disabled, so its fields are drawn with disabled colours. The palette checks
    // below show those colours match the normal text colours.
    QVERIFY(!Find<QWidget>("GroupBox")->isEnabled());
    QCOMPARE(Find<TLabeledEdit>("ledOctInSec")->textColor(), QColor(255, 0, 0));
    QCOMPARE(Find<TLabeledEdit>("ledOctOUTSec")->textColor(), QColor(0, 0, 255));
    QCOMPARE(Find<TLabeledEdit>("ledStartedAt")->textColor(), QColor(0, 128, 0));
    // Greyed-out text would make a disabled view unreadable.
    const QPalette colours = Find<QWidget>("ledOctInSec")->palette();
    QCOMPARE(colours.color(QPalette::Disabled, QPalette::Text), QColor(255, 0, 0));
    QCOMPARE(colours.color(QPalette::Disabled, QPalette::Base), QColor(255, 251, 240));
    QCOMPARE(Find<QWidget>("ledTotalIN")->font().pixelSize(), 12);
    QCOMPARE(form->font().pixelSize(), 11);
    QCOMPARE(form->windowTitle(), QStringLiteral("ВЕЛКОР | VELKOR  |  Web Monitor (network)"));

    // The Tab key walks the bottom bar and comes back to the page control.
    QApplication::setActiveWindow(form.get());
    Find<QTabWidget>("pc")->setFocus();
    QStringList order;
    // Nine steps cover the page control, the seven bottom-bar widgets and the page control again,
    // proving the Tab order closes its loop.
    for (int i = 0; i < 9; ++i) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        // The page control's own tab strip stands for it.
        order << (focused->parentWidget() == Find<QWidget>("pc") && focused->objectName().startsWith("qt_")
                      ? QStringLiteral("pc")
                      : focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(order, (QStringList{"pc", "ExitButton", "UnFreezeButton", "FreezeButton", "ClearCountersButton",
                                 "RemoveInactiveButton", "cbOnTop", "b_mon", "pc"}));
}

void MainFormTest::dateTimeText_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QDate day(2026, 12, 11);
    QTest::newRow("afternoon, US") << us << QDateTime(day, QTime(13, 2, 3)) << QStringLiteral("12/11/26 1:02:03 PM");
    QTest::newRow("afternoon, German") << de << QDateTime(day, QTime(13, 2, 3)) << QStringLiteral("11.12.26 13:02:03");
    // A time of 00:00:00.999 still counts as midnight, so milliseconds are dropped before deciding
    // whether to print the time.
    QTest::newRow("midnight shows the date alone")
        << us << QDateTime(day, QTime(0, 0, 0, 999)) << QStringLiteral("12/11/26");
    QTest::newRow("one second past midnight")
        << de << QDateTime(day, QTime(0, 0, 1)) << QStringLiteral("11.12.26 00:00:01");
    // The zone is dropped wherever the locale puts it: in parentheses, in brackets, in front.
    QTest::newRow("zone in parentheses") << QLocale(QLocale::Catalan, QLocale::Spain) << QDateTime(day, QTime(13, 2, 3))
                                         << QStringLiteral("11/12/26 13:02:03");
    QTest::newRow("zone in brackets") << QLocale(QLocale::Cantonese, QLocale::HongKong)
                                      << QDateTime(day, QTime(13, 2, 3)) << QStringLiteral("2026/12/11 下午1:02:03");
    QTest::newRow("zone in front") << QLocale(QLocale::Chinese, QLocale::HongKong) << QDateTime(day, QTime(13, 2, 3))
                                   << QStringLiteral("11/12/2026 下午1:02:03");
}

void MainFormTest::dateTimeText()
{
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    // The local QDateTime is passed as milliseconds since the epoch on the system clock, the type
    // DateTimeText takes.
    const std::chrono::system_clock::time_point point{std::chrono::milliseconds(when.toMSecsSinceEpoch())};
    QCOMPARE(DateTimeText(point, locale), expected);
}

void MainFormTest::separatorsFromTheLocale()
{
    const TFormatSettings de = FormatSettingsFrom(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(de.ThousandSeparator, std::string("."));
    QCOMPARE(de.DecimalSeparator, std::string(","));
    // 1,234,567,890,123 / 1024⁴ ≈ 1.1228 prints as 1,12 TB, and 2,000,000 / 1,048,576 ≈ 1.907
    // prints as 1,91 MB. 1,024,000 / 1,024 = 1,000 stays in KB, with a dot grouping the thousands.
    QCOMPARE(BytesToStr(1'234'567'890'123, de), std::string("1,12 TB"));
    QCOMPARE(BytesToStr(2'000'000, de), std::string("1,91 MB"));
    QCOMPARE(BytesToStr(1'024'000, de), std::string("1.000,00 KB"));
}

int main(int argc, char* argv[])
{
    // This is set before QApplication is built, because the platform plugin is chosen at that
    // point. The offscreen plugin lets the window tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MainFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "mainform_test.moc"
