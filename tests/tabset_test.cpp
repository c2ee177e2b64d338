// The tab bar's selection rules, one operation per row.

#include "ui/TabSet.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Counts its own destruction, so a test sees whether the bar released an object.
struct Probe {
    // Keeps a reference to the caller's counter, which must outlive every Probe; each destruction
    // adds one to it.
    explicit Probe(int& released) : released(released) {}
    ~Probe() { ++released; }
    int& released;
};

// Select and Delete read the row's arg as a tab index, DeleteMany as a bit mask (bit i set: tab i
// goes); Append, Clear and StepBack ignore it.
enum class Op { Select, Append, Clear, Delete, StepBack, DeleteMany };

// One OnChange call: the tab asked for and the index the bar still reported while the handler ran,
// which shows whether the event fires before the move; the defaulted == lets QCOMPARE compare
// whole lists.
struct Event {
    int newTab;
    int indexDuringEvent;
    bool operator==(const Event&) const = default;
};

// Found by argument-dependent lookup for QCOMPARE's failure message.
char* toString(const std::vector<Event>& events)
{
    // Renders {{2, 0}} as "[(2 while 0)]"; qstrdup gives QTest a new[] copy, which it deletes
    // after printing.
    QByteArray text = "[";
    for (const Event& e : events)
        text += "(" + QByteArray::number(e.newTab) + " while " + QByteArray::number(e.indexDuringEvent) + ")";
    return qstrdup(text + "]");
}

} // namespace

// QTest::addColumn and QFETCH can only carry types registered as metatypes.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(std::vector<Event>)

class TabSetTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rules_data();
    void rules();
    void vetoedChangeKeepsTheIndex();
    void indexOutOfRangeIsRefused();
    void objectsAreReferredToNeverOwned();
    void clickSelectsThroughTheChangeEvent();
    void formPlaceholders();
    void tabWidthsFollowTheFont();
    void newCaptionIsMeasuredAgain();
    void tooManyTabsBringScrollArrows();
    void tabsHangFromTheTopInsideTheMargins();
    void selectionScrollsIntoViewAndArrowsScroll();
};

// Each row: tabs created, starting index, the operation and its argument, the OnChange calls
// expected, then the final index and tab count.
void TabSetTest::rules_data()
{
    QTest::addColumn<int>("tabs");
    QTest::addColumn<int>("index");
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("arg");
    QTest::addColumn<std::vector<Event>>("events");
    QTest::addColumn<int>("finalIndex");
    QTest::addColumn<int>("finalCount");

    using E = std::vector<Event>;
    // From 0 to 2: one event (2, 0), so the handler still sees 0, and only afterwards is the index
    // 2.
    QTest::newRow("select other tab fires before the move") << 3 << 0 << Op::Select << 2 << E{{2, 0}} << 2 << 3;
    QTest::newRow("select the selected tab does nothing") << 3 << 1 << Op::Select << 1 << E{} << 1 << 3;
    // -1 is a valid selection meaning none, and moving to it fires an event like any other.
    QTest::newRow("select none from a tab") << 2 << 1 << Op::Select << -1 << E{{-1, 1}} << -1 << 2;
    QTest::newRow("select a tab from none") << 2 << -1 << Op::Select << 0 << E{{0, -1}} << 0 << 2;
    // Appending fires no event and never changes the index, even on an empty bar, where it stays
    // -1.
    QTest::newRow("append keeps a selection") << 2 << 1 << Op::Append << 0 << E{} << 1 << 3;
    QTest::newRow("append to an empty bar selects nothing") << 0 << -1 << Op::Append << 0 << E{} << -1 << 1;
    QTest::newRow("clear") << 3 << 2 << Op::Clear << 0 << E{} << -1 << 0;
    // No deletion row fires an event: deleting tab 0 of three with 1 selected keeps index 1 and
    // leaves two tabs.
    QTest::newRow("delete before the selection keeps the number") << 3 << 1 << Op::Delete << 0 << E{} << 1 << 2;
    QTest::newRow("delete the selected middle tab") << 3 << 1 << Op::Delete << 1 << E{} << 1 << 2;
    // Tab 2 of three goes, so index 2 no longer exists and clamps to 1, the new last tab.
    QTest::newRow("delete the selected last tab clamps") << 3 << 2 << Op::Delete << 2 << E{} << 1 << 2;
    QTest::newRow("delete the only tab") << 1 << 0 << Op::Delete << 0 << E{} << -1 << 0;
    QTest::newRow("delete while none is selected") << 2 << -1 << Op::Delete << 0 << E{} << -1 << 1;
    QTest::newRow("step back from the middle") << 3 << 1 << Op::StepBack << 0 << E{{0, 1}} << 0 << 3;
    // From tab 0 of three the step wraps to 2, and the event reads (2, 0).
    QTest::newRow("step back from the first wraps") << 3 << 0 << Op::StepBack << 0 << E{{2, 0}} << 2 << 3;
    QTest::newRow("step back from none goes to the last") << 3 << -1 << Op::StepBack << 0 << E{{2, -1}} << 2 << 3;
    // With one tab, or none as in the next row, there is nowhere else to go, so no event fires.
    QTest::newRow("step back with one tab does nothing") << 1 << 0 << Op::StepBack << 0 << E{} << 0 << 1;
    QTest::newRow("step back with none does nothing") << 0 << -1 << Op::StepBack << 0 << E{} << -1 << 0;
    // Several at once, the argument a mask of the tabs that go.
    QTest::newRow("delete several around the selection") << 5 << 2 << Op::DeleteMany << 0b10011 << E{} << 0 << 2;
    // In the row above, mask 0b10011 of five removes tabs 0, 1 and 4 and the selected tab 2 moves
    // to index 0; here 0b0110 removes tabs 1 and 2, the selected one among them, so the index
    // becomes -1.
    QTest::newRow("delete several with the selection") << 4 << 1 << Op::DeleteMany << 0b0110 << E{} << -1 << 2;
    QTest::newRow("delete several, none selected") << 3 << -1 << Op::DeleteMany << 0b001 << E{} << -1 << 2;
    QTest::newRow("delete every tab") << 2 << 1 << Op::DeleteMany << 0b11 << E{} << -1 << 0;
    QTest::newRow("delete none of several") << 3 << 1 << Op::DeleteMany << 0 << E{} << 1 << 3;
}

// Builds the bar, selects the start index before OnChange is bound so setup records nothing, then
// runs one operation and checks events, index, count and that no Probe was destroyed.
void TabSetTest::rules()
{
    QFETCH(int, tabs);
    QFETCH(int, index);
    QFETCH(Op, op);
    QFETCH(int, arg);
    QFETCH(std::vector<Event>, events);
    QFETCH(int, finalIndex);
    QFETCH(int, finalCount);

    int released = 0;
    std::vector<std::unique_ptr<Probe>> objects;
    TTabSet bar;
    bar.show();
    // Every starting tab carries a Probe, so a deleted or cleared tab would show in released if
    // the bar destroyed its object.
    for (int i = 0; i < tabs; ++i) {
        objects.push_back(std::make_unique<Probe>(released));
        bar.AddObject(QString::number(i), objects.back().get());
    }
    bar.setTabIndex(index);
    // The start index must hold before the operation, or the expected events would be judged from
    // a wrong state.
    QCOMPARE(bar.TabIndex(), index);

    std::vector<Event> seen;
    // Records the tab asked for and the index at call time; QVERIFY(allow) checks each change is
    // offered as allowed.
    bar.OnChange = [&](int newTab, bool& allow) {
        QVERIFY(allow);
        seen.push_back({newTab, bar.TabIndex()});
    };

    switch (op) {
    case Op::Select:
        bar.setTabIndex(arg);
        break;
    case Op::Append:
        bar.AddTab(QStringLiteral("new"));
        break;
    case Op::Clear:
        bar.Clear();
        break;
    case Op::Delete:
        bar.DeleteTab(arg);
        break;
    case Op::StepBack:
        bar.SelectPrevious();
        break;
    case Op::DeleteMany: {
        std::vector<bool> going;
        // Bit i of arg decides tab i: 0b10011 with five tabs gives {true, true, false, false,
        // true}.
        for (int i = 0; i < tabs; ++i)
            going.push_back((arg >> i) & 1);
        bar.DeleteTabs(going);
        break;
    }
    }

    QCOMPARE(seen, events);
    QCOMPARE(bar.TabIndex(), finalIndex);
    QCOMPARE(bar.count(), finalCount);
    // The bar refers to the objects; deleting or clearing tabs never releases them.
    QCOMPARE(released, 0);
}

// A handler that clears allow blocks both a direct select and a step back, yet is called for each:
// two calls, index still 0.
void TabSetTest::vetoedChangeKeepsTheIndex()
{
    TTabSet bar;
    for (const char* text : {"a", "b", "c"})
        bar.AddTab(QString::fromLatin1(text));
    bar.setTabIndex(0);
    int calls = 0;
    bar.OnChange = [&](int, bool& allow) {
        ++calls;
        allow = false;
    };
    bar.setTabIndex(2);
    bar.SelectPrevious();
    QCOMPARE(calls, 2);
    QCOMPARE(bar.TabIndex(), 0);
}

void TabSetTest::indexOutOfRangeIsRefused()
{
    TTabSet bar;
    bar.AddTab(QStringLiteral("a"));
    // Indexes past the end, or below -1, throw std::out_of_range and leave the selection alone;
    // after AddTab alone it is still -1.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, bar.setTabIndex(1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, bar.setTabIndex(-2));
    QCOMPARE(bar.TabIndex(), -1);
    // An out-of-range DeleteTab is ignored rather than thrown.
    bar.DeleteTab(5);
    QCOMPARE(bar.count(), 1);
}

void TabSetTest::objectsAreReferredToNeverOwned()
{
    int released = 0;
    Probe first(released), second(released);
    TTabSet bar;
    bar.AddObject(QStringLiteral("a"), &first);
    bar.AddObject(QStringLiteral("b"), &second);
    bar.AddTab(QStringLiteral("c"));
    // Object<T>(i) returns the pointer given to AddObject; a plain tab, an index past the end, or
    // asking for another type all give nullptr.
    QCOMPARE(bar.Object<Probe>(0), &first);
    QCOMPARE(bar.Object<Probe>(1), &second);
    QCOMPARE(bar.Object<Probe>(2), nullptr);
    QCOMPARE(bar.Object<Probe>(3), nullptr);
    QCOMPARE(bar.Object<int>(0), nullptr);

    // Objects move with their tabs: after tab 0 goes, index 0 gives the second Probe.
    bar.DeleteTab(0);
    QCOMPARE(bar.Object<Probe>(0), &second);
    bar.Clear();
    QCOMPARE(released, 0);
}

void TabSetTest::clickSelectsThroughTheChangeEvent()
{
    TTabSet bar;
    bar.resize(400, 21);
    for (const char* text : {"first", "second", "third"})
        bar.AddTab(QString::fromLatin1(text));
    bar.setTabIndex(0);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));

    std::vector<Event> seen;
    bar.OnChange = [&](int newTab, bool&) { seen.push_back({newTab, bar.TabIndex()}); };

    // Clicking the tab already selected fires nothing; clicking tab 2 fires (2, 0), the index
    // still 0 during the call.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(0).center());
    QVERIFY(seen.empty());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(2).center());
    QCOMPARE(seen, (std::vector<Event>{{2, 0}}));
    QCOMPARE(bar.TabIndex(), 2);
    // A right click selects nothing.
    QTest::mouseClick(&bar, Qt::RightButton, {}, bar.tabRect(1).center());
    QCOMPARE(bar.TabIndex(), 2);
}

void TabSetTest::formPlaceholders()
{
    TTabSet bar;
    // setTabs and tabs() are the caption list as one property, as a form sets it; the tabs it
    // makes carry no object.
    bar.setTabs({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    bar.setTabIndex(0);
    QCOMPARE(bar.tabs(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    QCOMPARE(bar.TabIndex(), 0);
    QCOMPARE(bar.Object<Probe>(0), nullptr);
}

// Tab sizes are measured once; a new font must measure them again.
void TabSetTest::tabWidthsFollowTheFont()
{
    TTabSet bar;
    bar.resize(600, 21);
    bar.AddTab(QStringLiteral("192.168.  1. 20"));
    bar.AddTab(QStringLiteral("short"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Width of the first tab at the default font, for comparison after the font grows to 30 px.
    const int before = bar.tabRect(0).width();

    QFont bigger = bar.font();
    bigger.setPixelSize(30);
    bar.setFont(bigger);
    // QTRY_VERIFY retries until its timeout, so a re-measure that waits for the event loop still
    // passes.
    QTRY_VERIFY(bar.tabRect(0).width() > before);

    // Each tab still begins where the one before it ends.
    QCOMPARE(bar.tabRect(1).left(), bar.tabRect(0).right() + 1);

    // Tabs deleted together leave the others laid out as a bar made of them alone.
    for (const char* text : {"10.  0.  0.  3", "x", "255.255.255.255"})
        bar.AddTab(QString::fromLatin1(text));
    // Of five tabs, 0, 2 and 4 go, leaving "short" and "x"; a fresh bar with the same font, width
    // and captions gives the rectangles they must match.
    bar.DeleteTabs({true, false, true, false, true});
    TTabSet fresh;
    fresh.setFont(bigger);
    fresh.resize(600, 21);
    fresh.setTabs({QStringLiteral("short"), QStringLiteral("x")});
    QCOMPARE(bar.tabs(), fresh.tabs());
    for (int i = 0; i < fresh.count(); ++i)
        QCOMPARE(bar.tabRect(i), fresh.tabRect(i));
}

// A changed caption re-measures its tab and moves the ones after it; a caption that makes
// the tabs overflow brings the arrows and keeps the selected tab whole in view.
void TabSetTest::newCaptionIsMeasuredAgain()
{
    TTabSet bar;
    bar.resize(300, 21);
    for (const char* text : {"Not found!", "x", "Not found!", "y"})
        bar.AddTab(QString::fromLatin1(text));
    bar.setTabIndex(3);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    int events = 0;
    bar.OnChange = [&events](int, bool&) { ++events; };
    // Given out of order, with index 7 past the end and tab 3 set to its own caption; the result
    // must equal a bar built from the final captions, so the stray entry is dropped.
    bar.setTabTexts({{2, QStringLiteral("1")},
                     {0, QStringLiteral("192.168.100.200")},
                     {3, QStringLiteral("y")},
                     {7, QStringLiteral("none such")}});
    TTabSet fresh;
    fresh.resize(300, 21);
    fresh.setTabs({QStringLiteral("192.168.100.200"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("y")});
    QCOMPARE(bar.tabs(), fresh.tabs());
    for (int i = 0; i < fresh.count(); ++i)
        QCOMPARE(bar.tabRect(i), fresh.tabRect(i));
    QCOMPARE(bar.sizeHint(), fresh.sizeHint());
    QCOMPARE(bar.TabIndex(), 3);
    // Changing captions never fires OnChange and keeps the selection at 3.
    QCOMPARE(events, 0);

    // The first QToolButton child is taken as a scroll arrow; four short tabs fit in 300 px, so it
    // starts hidden.
    const QToolButton* arrow = bar.findChildren<QToolButton*>().first();
    QVERIFY(!arrow->isVisible());
    // Forty 'w's widen tab 1 past the bar's width.
    bar.setTabText(1, QString(40, QLatin1Char('w')));
    QTRY_VERIFY(arrow->isVisible());
    const QRect selected = bar.tabRect(3);
    QVERIFY(selected.left() >= TTabSet::EndMargin);
    // The selected tab must lie between the left margin and 32 pixels short of the right margin.
    QVERIFY(selected.right() < bar.width() - TTabSet::EndMargin - 32);
}

void TabSetTest::tooManyTabsBringScrollArrows()
{
    TTabSet bar;
    bar.resize(473, 21);
    bar.AddTab(QStringLiteral("192.168.  1. 20"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Counts visible children, giving -1 if any sits in the left half of the bar.
    const auto arrows = [&bar] {
        int shown = 0;
        for (const QWidget* child : bar.findChildren<QWidget*>())
            if (child->isVisible()) {
                ++shown;
                // Both arrows sit at the right end of the bar.
                if (child->geometry().left() < bar.width() / 2)
                    return -1;
            }
        return shown;
    };
    QCOMPARE(arrows(), 0);
    for (int i = 0; i < 12; ++i)
        bar.AddTab(QStringLiteral("10.  0.  0.%1").arg(i, 3));
    QTRY_COMPARE(arrows(), 2);
}

void TabSetTest::tabsHangFromTheTopInsideTheMargins()
{
    TTabSet bar;
    bar.resize(473, 21);
    for (const char* text : {"192.168.  1. 20", "Not found!", "x"})
        bar.AddTab(QString::fromLatin1(text));
    const QFontMetrics metrics(bar.font());
    // Measured without show: tab 0 sits at (EndMargin, 0), and each tab is TabHeight tall, wider
    // than its text, starting where the previous ends, and found again by tabAt at its center.
    QCOMPARE(bar.tabRect(0).topLeft(), QPoint(TTabSet::EndMargin, 0));
    for (int i = 0; i < bar.count(); ++i) {
        QCOMPARE(bar.tabRect(i).height(), TTabSet::TabHeight);
        QVERIFY(bar.tabRect(i).width() > metrics.horizontalAdvance(bar.tabText(i)));
        if (i > 0)
            QCOMPARE(bar.tabRect(i).left(), bar.tabRect(i - 1).right() + 1);
        QCOMPARE(bar.tabAt(bar.tabRect(i).center()), i);
    }
    // A point at x = 2, before the first tab, and one 3 px past the last tab's right edge hit no
    // tab.
    QCOMPARE(bar.tabAt(QPoint(2, 10)), -1);
    QCOMPARE(bar.tabAt(QPoint(bar.tabRect(2).right() + 3, 10)), -1);
    // The hint is the last tab's right edge plus one, plus EndMargin: a right edge at 299 with
    // margin m asks for 300 + m.
    QCOMPARE(bar.sizeHint().width(), bar.tabRect(2).right() + 1 + TTabSet::EndMargin);
}

// Of many tabs, the selected one is always whole in view, and the arrows step the view by a tab.
void TabSetTest::selectionScrollsIntoViewAndArrowsScroll()
{
    TTabSet bar;
    bar.resize(473, 21);
    for (int i = 0; i < 200; ++i)
        bar.AddTab(QStringLiteral("10.  0.  0.%1").arg(i, 3));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const auto wholeInView = [&bar](int index) {
        const QRect tab = bar.tabRect(index);
        return tab.left() >= TTabSet::EndMargin && tab.right() < bar.width() - TTabSet::EndMargin - 32;
    };
    // Jumps to both ends, then across the middle and back by one, from 120 to 119, and forward
    // again to 150.
    for (int index : {199, 0, 120, 119, 150}) {
        bar.setTabIndex(index);
        QVERIFY2(wholeInView(index), qPrintable(QString::number(index)));
        QCOMPARE(bar.tabAt(bar.tabRect(index).center()), index);
    }
    QList<QToolButton*> arrows = bar.findChildren<QToolButton*>();
    QCOMPARE(arrows.size(), 2);
    // Sorted by x, so arrows[0] is the left arrow and arrows[1] the right.
    std::sort(arrows.begin(), arrows.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    const int first = bar.FirstIndex();
    // One left click lowers FirstIndex by one, and two right clicks raise it to first + 1.
    QTest::mouseClick(arrows[0], Qt::LeftButton);
    QCOMPARE(bar.FirstIndex(), first - 1);
    QTest::mouseClick(arrows[1], Qt::LeftButton);
    QTest::mouseClick(arrows[1], Qt::LeftButton);
    QCOMPARE(bar.FirstIndex(), first + 1);
    // A click lands on the tab drawn under it, scrolled or not.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(first + 2).center());
    QCOMPARE(bar.TabIndex(), first + 2);

    // The last tab can scroll no further than to the area's right edge.
    for (int i = 0; i < 300; ++i)
        QTest::mouseClick(arrows[1], Qt::LeftButton);
    QVERIFY(wholeInView(199));
    QVERIFY(!arrows[1]->isEnabled());
    // ... and no further left: one tab more in front would not have fitted.
    const int gap = bar.width() - TTabSet::EndMargin - 32 - (bar.tabRect(199).right() + 1);
    QVERIFY(gap < bar.tabRect(bar.FirstIndex() - 1).width());

    // Fewer tabs: the arrows go and every tab is in view from the first.
    bar.Clear();
    bar.AddTab(QStringLiteral("one"));
    // After Clear and a single tab, the arrows are hidden and the view starts again at tab 0.
    QVERIFY(!arrows[0]->isVisible());
    QCOMPARE(bar.FirstIndex(), 0);
}

int main(int argc, char* argv[])
{
    // Set before QApplication exists, so the platform plugin is chosen without needing a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TabSetTest test;
    // qExec runs each private slot in turn, rules() once per row that rules_data() adds.
    return QTest::qExec(&test, argc, argv);
}

#include "tabset_test.moc"
