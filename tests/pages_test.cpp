// The History and Interfaces pages, driven by a scripted interface table one poll at a time.

#include "traffic/RoundScale.h"
#include "traffic/TrafficUnit.h"
#include "ui/InterfacesModel.h"
#include "ui/InterfacesPage.h"
#include "ui/MainFormUnit.h"
#include "ui/RateGraph.h"
#include "ui/TabSet.h"

#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/Widgets.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <map>
#include <memory>
#include <set>

using fakerows::Addr;
using fakerows::Row;
using widgets::Find;

class PagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void gridAtRoundValues_data();
    void gridAtRoundValues();
    void gridRoundInItsUnitOverEveryPeak();
    void graphFollowsTheShownRecord();
    void interfacesRowsSumAndSort();
    void interfacesHearOfChangedRowsOnly();
    void aRowOpensItsTabAndDisconnectedOnesGo();
    void enterOnTheTableOpensTheRow();
    void removeDisconnectedAsRemoveOneByOne();
    void pagesAreMadeWhenFirstOpened();

private:
    void Tick() { form->TimerTimer(); }
    void Show(const char* page)
    {
        Find<QTabWidget>(form.get(), "pc")->setCurrentWidget(Find<QWidget>(form.get(), page));
    }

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
    QTest::addColumn<QStringList>("labels");
    constexpr std::uint64_t KB = 1024, MB = KB << 10, TB = MB << 20;
    QTest::newRow("idle") << std::uint64_t{0} << QStringList{"1.00 B", "2.00 B", "3.00 B"};
    QTest::newRow("one byte") << std::uint64_t{1} << QStringList{"1.00 B", "2.00 B", "3.00 B"};
    QTest::newRow("bytes") << std::uint64_t{430}
                           << QStringList{"100.00 B", "200.00 B", "300.00 B", "400.00 B", "500.00 B"};
    QTest::newRow("past 1,000 B") << std::uint64_t{1'001} << QStringList{"0.25 KB", "0.50 KB", "0.75 KB", "1.00 KB"};
    QTest::newRow("kilobytes") << std::uint64_t{3'000} << QStringList{"1.00 KB", "2.00 KB", "3.00 KB"};
    QTest::newRow("750 KB") << 750 * KB << QStringList{"250.00 KB", "500.00 KB", "750.00 KB"};
    QTest::newRow("1,000 KB") << 1'000 * KB
                              << QStringList{"200.00 KB", "400.00 KB", "600.00 KB", "800.00 KB", "1,000.00 KB"};
    // The fault this scale had: steps of 500,000 bytes read 1.46 MB and 1.95 MB.
    QTest::newRow("1.50 MB") << 3 * MB / 2 << QStringList{"0.50 MB", "1.00 MB", "1.50 MB"};
    QTest::newRow("1,500,000 B") << std::uint64_t{1'500'000} << QStringList{"0.50 MB", "1.00 MB", "1.50 MB"};
    QTest::newRow("1.51 MB") << 3 * MB / 2 + 1 << QStringList{"0.50 MB", "1.00 MB", "1.50 MB", "2.00 MB"};
    QTest::newRow("megabytes") << std::uint64_t{9'850'000}
                               << QStringList{"2.00 MB", "4.00 MB", "6.00 MB", "8.00 MB", "10.00 MB"};
    QTest::newRow("exact top") << 5 * MB << QStringList{"1.00 MB", "2.00 MB", "3.00 MB", "4.00 MB", "5.00 MB"};
    QTest::newRow("1 PB") << 1'024 * TB
                          << QStringList{"250.00 TB", "500.00 TB", "750.00 TB", "1,000.00 TB", "1,250.00 TB"};
    // Past the roundest top 64 bits hold, the scale stops there.
    QTest::newRow("64 bits") << ~std::uint64_t{0}
                             << QStringList{"5,000,000.00 TB", "10,000,000.00 TB", "15,000,000.00 TB"};
}

void PagesTest::gridAtRoundValues()
{
    QFETCH(std::uint64_t, largest);
    QFETCH(QStringList, labels);
    const std::vector<std::uint64_t> grid = RoundScale(largest);
    QStringList shown;
    for (const std::uint64_t value : grid)
        shown << RateGraph::GridLabel(value, grid.back());
    QCOMPARE(shown, labels);
}

// From 1 B to 1 PB, densely and at each unit's edges: 3 to 5 evenly spaced lines, the top at
// or above the peak and at most twice it, every label a round number (a quarter or a half,
// or 1, 2, 2.5 or 5 times a power of ten) in the unit the top shows in, standing for its
// line's exact amount.
void PagesTest::gridRoundInItsUnitOverEveryPeak()
{
    std::vector<std::uint64_t> peaks;
    for (std::uint64_t peak = 1; peak <= 5'000; ++peak)
        peaks.push_back(peak);
    for (double peak = 5'000; peak <= 0x1p50; peak *= 1.002)
        peaks.push_back(static_cast<std::uint64_t>(peak));
    for (std::uint64_t unit = 1; unit <= std::uint64_t{1} << 40; unit <<= 10)
        for (const std::uint64_t edge : {1'000 * unit, 1'023 * unit, 1'024 * unit})
            for (const std::uint64_t peak : {edge - 1, edge, edge + 1})
                peaks.push_back(peak);
    const std::map<QString, std::uint64_t> units{
        {"B", 1}, {"KB", 1ull << 10}, {"MB", 1ull << 20}, {"GB", 1ull << 30}, {"TB", 1ull << 40}};
    // Hundredths of a unit a step may count.
    std::set<std::uint64_t> roundSteps{25, 50};
    for (std::uint64_t power = 100; power <= 1'000'000'000; power *= 10)
        for (const std::uint64_t m : {2, 4, 5, 10})
            roundSteps.insert(power * m / 2);
    for (const std::uint64_t peak : peaks) {
        const std::vector<std::uint64_t> grid = RoundScale(peak);
        const QString name = QStringLiteral("peak %1").arg(peak);
        QVERIFY2(grid.size() >= 3 && grid.size() <= 5, qPrintable(name));
        QVERIFY2(grid.back() >= peak, qPrintable(name));
        QVERIFY2(peak < 3 || grid.back() <= 2 * peak, qPrintable(name));
        const QString topUnit = QString::fromStdString(BytesToStr(grid.back())).section(QLatin1Char(' '), 1);
        std::uint64_t previous = 0;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const QString label = RateGraph::GridLabel(grid[i], grid.back());
            const QString what = name + QStringLiteral(": ") + label;
            QVERIFY2(grid[i] == (i + 1) * grid.front(), qPrintable(what));
            // "1,250.50 KB": hundredths and unit.
            QString number = label.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
            const QString unitName = label.section(QLatin1Char(' '), 1);
            QVERIFY2(unitName == topUnit && units.count(unitName), qPrintable(what));
            const std::uint64_t unit = units.at(unitName);
            const std::uint64_t hundredths = number.remove(QLatin1Char('.')).toULongLong();
            // The label is the line's amount exactly, not a rounding of it.
            const std::uint64_t remainder = grid[i] % unit;
            QVERIFY2(remainder * 100 % unit == 0 && hundredths == grid[i] / unit * 100 + remainder * 100 / unit,
                     qPrintable(what));
            QVERIFY2(roundSteps.count(hundredths - previous), qPrintable(what));
            previous = hundredths;
        }
    }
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
    platform->links.rows = {Row(1, 100, 10), Row(2, 5'000, 20), Row(3, 70, 30)};
    Tick();
    platform->links.rows = {Row(1, 100, 10), Row(2, 5'600, 25)}; // 3 leaves: greyed, not summed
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
    // The link that left has no rate, where it showed its last one (70.00 B); its totals stay.
    QCOMPARE(cell(2, TInterfacesModel::InPerSec), QString());
    QCOMPARE(cell(2, TInterfacesModel::OutPerSec), QString());
    QCOMPARE(cell(2, TInterfacesModel::TotalIn), QStringLiteral("70.00 B"));
    QCOMPARE(cell(2, TInterfacesModel::TotalOut), QStringLiteral("30.00 B"));
    QCOMPARE(cell(0, TInterfacesModel::InPerSec), QStringLiteral("0.00 B"));
    QCOMPARE(cell(3, TInterfacesModel::Caption), QStringLiteral("All connected"));
    QCOMPARE(cell(3, TInterfacesModel::Description), QStringLiteral("2 interface(s)"));
    QCOMPARE(cell(3, TInterfacesModel::InPerSec), QStringLiteral("600.00 B"));
    QCOMPARE(cell(3, TInterfacesModel::TotalIn), QStringLiteral("5.57 KB")); // 100 + 5,600
    QCOMPARE(cell(3, TInterfacesModel::TotalOut), QStringLiteral("35.00 B"));

    // The busiest first, the sum still last; a blank rate sorts below 0.00 B either way.
    const auto order = [&rows] {
        QStringList names;
        for (int row = 0; row < rows.rowCount(); ++row)
            names << rows.index(row, TInterfacesModel::Description).data().toString();
        return names.join(QLatin1Char(' '));
    };
    table->sortByColumn(TInterfacesModel::TotalIn, Qt::DescendingOrder);
    QCOMPARE(order(), QStringLiteral("eth2 eth1 eth3 2 interface(s)"));
    table->sortByColumn(TInterfacesModel::TotalIn, Qt::AscendingOrder);
    QCOMPARE(order(), QStringLiteral("eth3 eth1 eth2 2 interface(s)"));
    for (const int column : {TInterfacesModel::InPerSec, TInterfacesModel::OutPerSec}) {
        table->sortByColumn(column, Qt::DescendingOrder);
        QCOMPARE(order(), QStringLiteral("eth2 eth1 eth3 2 interface(s)"));
        table->sortByColumn(column, Qt::AscendingOrder);
        QCOMPARE(order(), QStringLiteral("eth3 eth1 eth2 2 interface(s)"));
    }

    // Polls keep the rows current while the page is shown.
    platform->links.rows = {Row(1, 100, 10), Row(2, 9'000, 20), Row(4, 0, 0)};
    Tick();
    QCOMPARE(rows.rowCount(), 5);

    // A sum past 64 bits stays at the largest amount instead of starting again from zero.
    const std::uint64_t half = std::uint64_t{1} << 63;
    platform->links.rows = {Row(1, 100 + half, 10), Row(2, 9'000 + half, 20), Row(4, 0, 0)};
    Tick();
    const auto sum = [&rows](int column) { return rows.index(rows.rowCount() - 1, column).data().toString(); };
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

// A page never opened holds no widgets; opened in a shown window, its widgets show at once
// and carry what the page shows, and a second opening makes nothing new.
void PagesTest::pagesAreMadeWhenFirstOpened()
{
    platform->links.rows = {Row(2, 1000, 2000)};
    platform->addresses.rows = {Addr(2)};
    Tick();
    const std::map<const char*, std::pair<const char*, const char*>> pages = {
        {"tsHistory", {"historyPage", "graphHistory"}},
        {"tsInterfaces", {"interfacesPage", "tvInterfaces"}},
        {"tsUsage", {"usagePage", "cbKeepUsage"}},
    };
    for (const auto& [tab, names] : pages)
        QVERIFY2(Find<QWidget>(form.get(), names.first)->findChildren<QWidget*>().isEmpty(), names.first);
    for (const auto& [tab, names] : pages) {
        Show(tab);
        QWidget* page = Find<QWidget>(form.get(), names.first);
        auto* widget = page->findChild<QWidget*>(QLatin1String(names.second));
        QVERIFY2(widget, names.second);
        QVERIFY2(widget->isVisible(), names.second);
        const auto children = page->findChildren<QWidget*>();
        Show("tsTraffic");
        Show(tab);
        QCOMPARE(page->findChildren<QWidget*>(), children);
    }
    Show("tsHistory");
    QVERIFY(Find<QLabel>(form.get(), "lblHistory")->text().contains(QLatin1String("eth2")));
    Show("tsInterfaces");
    QCOMPARE(Find<QTableView>(form.get(), "tvInterfaces")->model()->rowCount(), 2); // the row and the sum
}

#include "pages_test.moc"
