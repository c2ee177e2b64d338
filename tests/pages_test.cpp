// The History and Interfaces pages, driven by a scripted interface table one poll at a time.

#include "traffic/TrafficUnit.h"
#include "ui/InterfacesModel.h"
#include "ui/InterfacesPage.h"
#include "ui/MainFormUnit.h"
#include "ui/RateGraph.h"
#include "ui/TabSet.h"

#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/FindWidget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <memory>

using fakerows::Addr;
using fakerows::Row;
using widgets::Find;

Q_DECLARE_METATYPE(std::vector<std::uint64_t>)

class PagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void gridAtRoundValues_data();
    void gridAtRoundValues();
    void graphFollowsTheShownRecord();
    void interfacesRowsSumAndSort();
    void interfacesHearOfChangedRowsOnly();
    void aRowOpensItsTabAndDisconnectedOnesGo();
    void enterOnTheTableOpensTheRow();
    void removeDisconnectedAsRemoveOneByOne();

private:
    void Tick() { form->TimerTimer(); }
    void Show(const char* page) { Find<QTabWidget>(form.get(), "pc")->setCurrentWidget(Find<QWidget>(form.get(), page)); }

    std::unique_ptr<fake::Platform> platform;
    std::unique_ptr<TMainForm> form;
};

void PagesTest::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    FormatSettings = TFormatSettings{};
}

void PagesTest::init()
{
    platform = std::make_unique<fake::Platform>();
    form = std::make_unique<TMainForm>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void PagesTest::cleanup()
{
    form.reset();
    platform.reset();
}

void PagesTest::gridAtRoundValues_data()
{
    QTest::addColumn<std::uint64_t>("largest");
    QTest::addColumn<std::vector<std::uint64_t>>("grid");
    using G = std::vector<std::uint64_t>;
    QTest::newRow("idle") << std::uint64_t{0} << G{1, 2, 3};
    QTest::newRow("bytes") << std::uint64_t{430} << G{100, 200, 300, 400, 500};
    QTest::newRow("kilobytes") << std::uint64_t{3'000} << G{1'024, 2'048, 3'072};
    QTest::newRow("megabytes") << std::uint64_t{9'850'000} << G{2 << 20, 4 << 20, 6 << 20, 8 << 20, 10 << 20};
    QTest::newRow("exact top") << std::uint64_t{5 << 20} << G{1 << 20, 2 << 20, 3 << 20, 4 << 20, 5 << 20};
}

void PagesTest::gridAtRoundValues()
{
    QFETCH(std::uint64_t, largest);
    QFETCH(std::vector<std::uint64_t>, grid);
    QCOMPARE(RateGraph::GridFor(largest), grid);
}

// The graph draws the shown record's polls, IN in red at its height, and a frozen poll as a gap.
void PagesTest::graphFollowsTheShownRecord()
{
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0)};
    platform->addresses.rows = {Addr(1), Addr(2)};
    Tick();
    Show("tsHistory");
    auto* graph = Find<RateGraph>(form.get(), "graphHistory");
    const std::vector<std::uint64_t> in = {1'000, 3'000, 0, 2'500};
    std::uint64_t counter = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i == 2)
            form->Current()->Freeze();
        if (i == 3)
            form->Current()->Unfreeze();
        counter += in[i];
        platform->links.rows = {Row(1, 0, 0), Row(2, counter, 500)};
        Tick();
    }
    QCOMPARE(graph->In(), form->Current()->RecentIn());
    QCOMPARE(graph->In(), (std::vector<std::uint64_t>{1'000, 3'000, 0, 2'500}));
    QCOMPARE(graph->Out(), (std::vector<std::uint64_t>{500, 0, 0, 0}));
    // The frozen third poll splits the line.
    QCOMPARE(graph->Runs(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {3, 3}}));
    QCOMPARE(graph->Grid().back(), std::uint64_t{3'072});
    QVERIFY(Find<QLabel>(form.get(), "lblHistory")->text().contains(QStringLiteral("eth2")));

    // The newest IN point, at the right, 2,500 of 3,072 up the scale, is red.
    const QImage image = graph->grab().toImage();
    const QPoint newest = graph->PointOf(3, 2'500).toPoint();
    QVERIFY(newest.x() > graph->width() * 9 / 10);
    bool red = false;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor pixel = image.pixelColor(newest + QPoint(dx, dy));
            red = red || (pixel.red() > 200 && pixel.green() < 90 && pixel.blue() < 90);
        }
    QVERIFY(red);
    QCOMPARE(graph->accessibleName(), QStringLiteral("Traffic history of eth2"));

    // Where OUT equals IN, as in a ping, both colours still show.
    graph->SetPolls({2'000, 2'000, 2'000}, {2'000, 2'000, 2'000}, std::vector(3, TPollState::Counted));
    const QImage equal = graph->grab().toImage();
    int reds = 0, blues = 0;
    for (int y = 0; y < equal.height(); ++y)
        for (int x = 0; x < equal.width(); ++x) {
            const QColor pixel = equal.pixelColor(x, y);
            reds += pixel.red() > 200 && pixel.green() < 90 && pixel.blue() < 90;
            blues += pixel.blue() > 200 && pixel.red() < 90 && pixel.green() < 90;
        }
    QVERIFY(reds > 0);
    QVERIFY(blues > reds / 2);

    // Another tab chooses the graph's interface.
    Find<TTabSet>(form.get(), "TrafficTabs")->setTabIndex(0);
    QCOMPARE(graph->In(), form->Current()->RecentIn());
    QCOMPARE(graph->In(), (std::vector<std::uint64_t>{0, 0, 0, 0}));
    QCOMPARE(graph->accessibleName(), QStringLiteral("Traffic history of eth1"));
}

void PagesTest::interfacesRowsSumAndSort()
{
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0), Row(3, 0, 0)};
    Tick();
    platform->links.rows = {Row(1, 100, 10), Row(2, 5'000, 20), Row(3, 700, 30)};
    Tick();
    platform->links.rows = {Row(1, 100, 10), Row(2, 5'000, 20)}; // 3 leaves: greyed, not summed
    Tick();
    Show("tsInterfaces");
    auto* table = Find<QTableView>(form.get(), "tvInterfaces");
    QCOMPARE(table->accessibleName(), QStringLiteral("Interfaces"));
    const QAbstractItemModel& rows = *table->model();
    QCOMPARE(rows.rowCount(), 4);
    const auto cell = [&rows](int row, int column) { return rows.index(row, column).data().toString(); };
    QCOMPARE(cell(1, TInterfacesModel::Description), QStringLiteral("eth2"));
    // The state in short, and whole with the description in the row's tool tip.
    QCOMPARE(cell(1, TInterfacesModel::State), QStringLiteral("Running"));
    QCOMPARE(cell(2, TInterfacesModel::State), QStringLiteral("Not connected"));
    QCOMPARE(rows.index(2, TInterfacesModel::TotalIn).data(Qt::ToolTipRole).toString(),
             QStringLiteral("eth3\nNot connected, Not running"));
    QVERIFY(rows.index(2, 0).data(Qt::ForegroundRole).isValid());
    QCOMPARE(cell(3, TInterfacesModel::Caption), QStringLiteral("All connected"));
    QCOMPARE(cell(3, TInterfacesModel::Description), QStringLiteral("2 interface(s)"));
    QCOMPARE(cell(3, TInterfacesModel::TotalIn), QStringLiteral("4.98 KB")); // 100 + 5,000
    QCOMPARE(cell(3, TInterfacesModel::TotalOut), QStringLiteral("30.00 B"));

    // The busiest first, the sum still last.
    table->sortByColumn(TInterfacesModel::TotalIn, Qt::DescendingOrder);
    QCOMPARE(cell(0, TInterfacesModel::Description), QStringLiteral("eth2"));
    QCOMPARE(cell(1, TInterfacesModel::Description), QStringLiteral("eth3"));
    QCOMPARE(cell(3, TInterfacesModel::Caption), QStringLiteral("All connected"));
    table->sortByColumn(TInterfacesModel::TotalIn, Qt::AscendingOrder);
    QCOMPARE(cell(0, TInterfacesModel::Description), QStringLiteral("eth1"));
    QCOMPARE(cell(3, TInterfacesModel::Caption), QStringLiteral("All connected"));

    // Polls keep the rows current while the page is shown.
    platform->links.rows = {Row(1, 100, 10), Row(2, 9'000, 20), Row(4, 0, 0)};
    Tick();
    QCOMPARE(rows.rowCount(), 5);

    // A sum past 64 bits stays at the largest amount instead of starting again from zero.
    const std::uint64_t half = std::uint64_t{1} << 63;
    platform->links.rows = {Row(1, 100 + half, 10), Row(2, 9'000 + half, 20), Row(4, 0, 0)};
    Tick();
    const auto sum = [&rows](int column) {
        return rows.index(rows.rowCount() - 1, column).data().toString();
    };
    QCOMPARE(sum(TInterfacesModel::InPerSec), QString::fromStdString(BytesToStr(~std::uint64_t{0})));
    QCOMPARE(sum(TInterfacesModel::TotalIn), QString::fromStdString(BytesToStr(~std::uint64_t{0})));
    QCOMPARE(sum(TInterfacesModel::OutPerSec), QStringLiteral("0.00 B"));
}

// A poll tells the view of the rows whose figures or state moved, the sum among them,
// and of no row in an idle second; other records in the same places change every row.
void PagesTest::interfacesHearOfChangedRowsOnly()
{
    platform->links.rows = {Row(1, 0, 0), Row(2, 0, 0), Row(3, 0, 0)};
    Tick();
    Show("tsInterfaces");
    auto* table = Find<QTableView>(form.get(), "tvInterfaces");
    const auto& sorted = *qobject_cast<const QSortFilterProxyModel*>(table->model());
    const QAbstractItemModel& source = *sorted.sourceModel();
    QSignalSpy changes(&source, &QAbstractItemModel::dataChanged);
    const auto changedRows = [&changes] {
        QList<std::pair<int, int>> rows;
        for (const QList<QVariant>& change : changes)
            rows.append({change[0].toModelIndex().row(), change[1].toModelIndex().row()});
        changes.clear();
        return rows;
    };
    Tick();
    QCOMPARE(changedRows(), (QList<std::pair<int, int>>{}));

    platform->links.rows = {Row(1, 0, 0), Row(2, 700, 0), Row(3, 0, 0)};
    Tick();
    QCOMPARE(changedRows(), (QList<std::pair<int, int>>{{1, 1}, {3, 3}}));

    // Sorted, a row that becomes the busiest goes first.
    table->sortByColumn(TInterfacesModel::InPerSec, Qt::DescendingOrder);
    platform->links.rows = {Row(1, 5'000, 0), Row(2, 700, 0), Row(3, 0, 0)};
    Tick();
    QCOMPARE(sorted.index(0, TInterfacesModel::Description).data().toString(), QStringLiteral("eth1"));
    QCOMPARE(changedRows(), (QList<std::pair<int, int>>{{0, 1}, {3, 3}}));

    // Interface 3 leaves and its record goes, 4 comes: as many rows as before, other records.
    platform->links.rows = {Row(1, 5'000, 0), Row(2, 700, 0)};
    Tick();
    Find<TTabSet>(form.get(), "TrafficTabs")->setTabIndex(2);
    form->RemoveInactiveButtonClick();
    changes.clear();
    platform->links.rows = {Row(1, 5'000, 0), Row(2, 700, 0), Row(4, 0, 0)};
    Tick();
    QCOMPARE(changedRows(), (QList<std::pair<int, int>>{{0, 3}}));
    QCOMPARE(source.index(2, TInterfacesModel::Description).data().toString(), QStringLiteral("eth4"));
}

void PagesTest::aRowOpensItsTabAndDisconnectedOnesGo()
{
    platform->links.rows = {Row(1), Row(2), Row(3), Row(4)};
    Tick();
    platform->links.rows = {Row(2), Row(4)};
    Tick();
    Show("tsInterfaces");
    auto* table = Find<QTableView>(form.get(), "tvInterfaces");
    Find<TInterfacesPage>(form.get(), "interfacesPage")->tvInterfacesActivated(table->model()->index(1, 0));
    QCOMPARE(Find<QTabWidget>(form.get(), "pc")->currentWidget(), Find<QWidget>(form.get(), "tsTraffic"));
    QCOMPARE(Find<TTabSet>(form.get(), "TrafficTabs")->TabIndex(), 1);
    QCOMPARE(form->Current()->InterfaceIndex, 2u);

    Show("tsInterfaces");
    Find<QPushButton>(form.get(), "btnRemoveDisconnected")->click();
    auto* tabs = Find<TTabSet>(form.get(), "TrafficTabs");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->Object<TTraffic>(0)->InterfaceIndex, 2u);
    QCOMPARE(tabs->Object<TTraffic>(1)->InterfaceIndex, 4u);
    QVERIFY(form->Current() && form->Current()->Connected);
    QCOMPARE(table->model()->rowCount(), 3);
}

// Every pattern of six tabs connected or not, from the first and the last tab selected:
// one click leaves the same tabs, selection and shown record as Remove on each
// disconnected tab in turn.
void PagesTest::removeDisconnectedAsRemoveOneByOne()
{
    form.reset();
    constexpr std::uint32_t Tabs = 6;
    const auto state = [](TMainForm& window) {
        const auto& tabs = *Find<TTabSet>(&window, "TrafficTabs");
        QStringList shown;
        for (int i = 0; i < tabs.count(); ++i)
            shown << QString::number(tabs.Object<TTraffic>(i)->InterfaceIndex);
        shown << QStringLiteral("selected %1").arg(tabs.TabIndex());
        shown << QStringLiteral("current %1").arg(window.Current() ? window.Current()->InterfaceIndex : 0);
        return shown;
    };
    for (unsigned connected = 0; connected < (1u << Tabs); ++connected)
        for (const int selected : {0, static_cast<int>(Tabs) - 1}) {
            TMainForm batch, oneByOne;
            platform->links.rows.clear();
            for (std::uint32_t index = 1; index <= Tabs; ++index)
                platform->links.rows.push_back(Row(index));
            batch.TimerTimer();
            oneByOne.TimerTimer();
            std::erase_if(platform->links.rows,
                          [connected](const MIB_IFROW& row) { return !(connected & (1u << (row.dwIndex - 1))); });
            batch.TimerTimer();
            oneByOne.TimerTimer();
            for (TMainForm* window : {&batch, &oneByOne})
                Find<TTabSet>(window, "TrafficTabs")->setTabIndex(selected);

            batch.btnRemoveDisconnectedClick();
            auto& tabs = *Find<TTabSet>(&oneByOne, "TrafficTabs");
            for (int i = 0; i < tabs.count();) {
                if (tabs.Object<TTraffic>(i)->Connected) {
                    ++i;
                    continue;
                }
                tabs.setTabIndex(i);
                oneByOne.RemoveInactiveButtonClick();
            }
            QCOMPARE(state(batch), state(oneByOne));
        }
}

// Real key presses through the window: Down moves to a row, Enter opens it and never
// reaches the window's default button, Exit.
void PagesTest::enterOnTheTableOpensTheRow()
{
    platform->links.rows = {Row(1), Row(2), Row(3)};
    Tick();
    Show("tsInterfaces");
    form->activateWindow();
    QTRY_VERIFY(form->isActiveWindow());
    auto* table = Find<QTableView>(form.get(), "tvInterfaces");
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    QWindow* window = form->windowHandle();
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(table->currentIndex().row(), 1);
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        Show("tsInterfaces");
        table->setFocus();
        QTest::keyClick(window, enter);
        QVERIFY(form->isVisible());
        QCOMPARE(Find<QTabWidget>(form.get(), "pc")->currentWidget(), Find<QWidget>(form.get(), "tsTraffic"));
        QCOMPARE(form->Current()->InterfaceIndex, 2u);
    }

    // Elsewhere Enter keeps the form's rule and goes to Exit.
    Find<QTabWidget>(form.get(), "pc")->setFocus();
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(!form->isVisible());
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PagesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "pages_test.moc"
