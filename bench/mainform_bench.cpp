// The main window's own cost of a poll against a fake interface table of 10 to
// 10,000 interfaces, offscreen: the first poll (every record and tab new), later
// polls with counters that move and with counters that stand still, later polls
// with half the records disconnected, and as the yardstick the kernel's cost of
// one bare link dump of 1,000 interfaces (ifb links in a namespace made here;
// needs root, else skipped). Beside them: the poll model's own cost without a window,
// and a poll after every interface's address changed (tabs and rows follow), and the poll
// model with the shell's keeping of daily usage on. Only TimerTimer() is timed; the repaint it leaves
// behind shows as paint_us. At the end, each cost from 1,000 interfaces up is
// printed against the cost at 1,000: linear growth keeps the ratio near n / 1,000.
// Also the Usage page shown over a store of 4,000 interfaces x 365 days, with its repaint.

#include "Netlink.h"
#include "ifstats/IPHLPAPI.h"
#include "ifstats/IPHelper.h"
#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/FakeUsageClock.h"
#include "support/NetNs.h"
#include "traffic/TrafficPoll.h"
#include "traffic/TrafficUnit.h"
#include "ui/MainFormUnit.h"
#include "ui/PathText.h"
#include "ui/TabSet.h"
#include "ui/UsageChart.h"
#include "usage/UsageKeeper.h"
#include "usage/UsageStore.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <linux/rtnetlink.h>
#include <map>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// N Ethernet-like interfaces that are up, each with an IPv4 address of its own.
void MakeFakeTables(fake::Platform& platform, std::int64_t count)
{
    auto& links = platform.links.rows;
    auto& addresses = platform.addresses.rows;
    links.clear();
    addresses.clear();
    for (std::uint32_t index = 1; index <= static_cast<std::uint32_t>(count); ++index) {
        MIB_IFROW link =
            fakerows::Row(index, 0, 0, 1'000'000'000, "Fake Ethernet adapter " + std::to_string(index - 1));
        SetRowName(link, "fake" + std::to_string(index - 1));
        link.dwType = 1; // ARPHRD_ETHER
        link.dwMtu = 1500;
        link.dwAdminStatus = 1;
        link.dwOperStatus = 1;
        links.push_back(link);
        const std::uint32_t i = index - 1;
        addresses.push_back(
            fakerows::Addr(index, 10, 98, static_cast<std::uint8_t>(i / 250), static_cast<std::uint8_t>(i % 250 + 1)));
    }
}

// Every interface moves traffic, so the shown one's texts change as a live one's do.
void AdvanceCounters(fake::Platform& platform)
{
    for (MIB_IFROW& link : platform.links.rows) {
        link.dwInOctets += 150'000;
        link.dwOutOctets += 20'000;
    }
}

// The fakes stand in for the platform for one benchmark and never outlive it.
class FakePlatform : public fake::Platform {
public:
    explicit FakePlatform(std::int64_t count) { MakeFakeTables(*this, count); }
};

// Polls come from the benchmark alone.
void StopPolling(TMainForm& form)
{
    form.findChild<QTimer*>(QStringLiteral("Timer"))->stop();
}

std::unique_ptr<TMainForm> ShownForm(TAddressesChanged addressesChanged = SystemAddressWatch())
{
    auto form = std::make_unique<TMainForm>(std::move(addressesChanged));
    form->show();
    // Polls come from the benchmark alone, never from the timer inside processEvents.
    StopPolling(*form);
    QApplication::processEvents();
    return form;
}

// One poll, timed; the timer it restarts is stopped again outside the timing.
Clock::duration TimedPoll(TMainForm& form)
{
    const auto start = Clock::now();
    form.TimerTimer();
    const auto took = Clock::now() - start;
    StopPolling(form);
    return took;
}

// The repaint a poll leaves for the event loop; reported apart from the poll.
Clock::duration Repaint()
{
    const auto start = Clock::now();
    QApplication::processEvents();
    return Clock::now() - start;
}

// A poll that made no tab per interface, or left nothing shown, measured nothing.
bool Polled(benchmark::State& state, const TMainForm& form)
{
    const auto* tabs = form.findChild<TTabSet*>();
    if (tabs == nullptr || tabs->count() != state.range(0) || form.Current() == nullptr) {
        state.SkipWithError("the poll did not make one tab per fake interface");
        return false;
    }
    return true;
}

double Micro(Clock::duration total, benchmark::IterationCount iterations)
{
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(iterations);
}

// Mean time of a poll per benchmark and table size, for the ratios printed at the end.
std::map<std::string, std::map<std::int64_t, double>> MeanMicros;

void Remember(const benchmark::State& state, const char* name, Clock::duration total)
{
    if (state.iterations() > 0)
        MeanMicros[name][state.range(0)] = Micro(total, state.iterations());
}

void PrintRatios()
{
    for (const auto& [name, bySize] : MeanMicros) {
        const auto base = bySize.find(1000);
        if (base == bySize.end() || base->second <= 0)
            continue;
        for (const auto& [size, micros] : bySize)
            if (size > 1000)
                std::printf("%-22s %6lld interfaces: %10.0f us, %5.2f x the cost at 1,000 (linear: %.0f x)\n",
                            name.c_str(), static_cast<long long>(size), micros, micros / base->second,
                            static_cast<double>(size) / 1000);
    }
}

void FirstPoll(benchmark::State& state)
{
    FakePlatform fake(state.range(0));
    Clock::duration painting{}, polling{};
    for (auto _ : state) {
        auto form = ShownForm();
        const auto took = TimedPoll(*form);
        polling += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (!Polled(state, *form))
            break;
        painting += Repaint();
        form.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (state.iterations() > 0)
        state.counters["paint_us"] = Micro(painting, state.iterations());
    Remember(state, "FirstPoll", polling);
}

enum class Gone { None, Half };

// Later polls: every record found and updated, the shown one's texts refreshed. With
// half gone, every other interface leaves the table after the first poll, so half the
// tabs hold disconnected records, as on a host where containers come and go.
void RepeatedPolls(benchmark::State& state, bool moving, Gone gone, const char* name)
{
    FakePlatform fake(state.range(0));
    auto form = ShownForm();
    TimedPoll(*form);
    if (!Polled(state, *form))
        return;
    if (gone == Gone::Half) {
        std::erase_if(fake.links.rows, [](const MIB_IFROW& link) { return link.dwIndex % 2 == 1; });
        TimedPoll(*form);
    }
    Repaint();
    const std::uint64_t before = form->Current()->TotalIn;
    Clock::duration painting{}, polling{};
    for (auto _ : state) {
        if (moving)
            AdvanceCounters(fake);
        const auto took = TimedPoll(*form);
        polling += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        painting += Repaint();
    }
    Remember(state, name, polling);
    if (state.iterations() == 0)
        return;
    if ((form->Current()->TotalIn != before) != moving) {
        state.SkipWithError("the shown record's totals did not follow the fake counters");
        return;
    }
    state.counters["paint_us"] = Micro(painting, state.iterations());
}

void SteadyPoll(benchmark::State& state)
{
    RepeatedPolls(state, true, Gone::None, "SteadyPoll");
}

void IdlePoll(benchmark::State& state)
{
    RepeatedPolls(state, false, Gone::None, "IdlePoll");
}

void SteadyPollHalfGone(benchmark::State& state)
{
    RepeatedPolls(state, true, Gone::Half, "SteadyPollHalfGone");
}

// The poll model alone, without a window, on moving counters: what the window adds to a
// steady poll is SteadyPoll less this.
void ModelPoll(benchmark::State& state)
{
    FakePlatform fake(state.range(0));
    TTrafficPoll poll([] { return false; });
    poll.Poll();
    Clock::duration polling{};
    for (auto _ : state) {
        AdvanceCounters(fake);
        const auto start = Clock::now();
        poll.Poll();
        const auto took = Clock::now() - start;
        polling += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    Remember(state, "ModelPoll", polling);
    if (poll.Records().size() != static_cast<std::size_t>(state.range(0)))
        state.SkipWithError("the model did not make one record per fake interface");
}

// The poll model with the shell's usage keeper subscribed and keeping on: what keeping daily
// totals adds to a poll is this less ModelPoll (the minute's write is not in it).
void KeptPoll(benchmark::State& state)
{
    FakePlatform fake(state.range(0));
    QTemporaryDir folder;
    TTrafficPoll poll([] { return false; });
    const TSystemUsageClock clock;
    TUsageKeeper keeper(PathOf(folder.filePath(QStringLiteral("usage.sqlite"))), TUsageKeeper::MaxWriteInterval, clock);
    keeper.Follow(poll);
    if (!keeper.SetKeeping(true)) {
        state.SkipWithError("the usage store could not be made");
        return;
    }
    poll.Poll();
    Clock::duration polling{};
    for (auto _ : state) {
        AdvanceCounters(fake);
        const auto start = Clock::now();
        poll.Poll();
        const auto took = Clock::now() - start;
        polling += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    Remember(state, "KeptPoll", polling);
    const auto today = keeper.Figures(nullptr);
    if (!today || !today->TodayAmount || today->TodayAmount->Both() == 0)
        state.SkipWithError("the keeper counted nothing");
}

// A poll after the system said addresses changed, and every interface's address did: the
// address table is read again, and every record, tab caption and Interfaces row follows.
void AddressChangePoll(benchmark::State& state)
{
    FakePlatform fake(state.range(0));
    auto form = ShownForm([] { return true; });
    TimedPoll(*form);
    if (!Polled(state, *form))
        return;
    auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pc"));
    pages->setCurrentWidget(form->findChild<QWidget*>(QStringLiteral("tsInterfaces")));
    Repaint();
    Clock::duration painting{}, polling{};
    std::uint8_t subnet = 98;
    for (auto _ : state) {
        subnet = subnet == 98 ? 97 : 98;
        for (MIB_IPADDRROW& address : fake.addresses.rows)
            reinterpret_cast<std::uint8_t*>(&address.dwAddr)[1] = subnet;
        const auto took = TimedPoll(*form);
        polling += took;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        painting += Repaint();
    }
    Remember(state, "AddressChangePoll", polling);
    const auto* tabs = form->findChild<TTabSet*>();
    if (state.iterations() > 0 && !tabs->tabText(0).contains(QString::number(subnet))) {
        state.SkipWithError("the tab captions did not follow the addresses");
        return;
    }
    if (state.iterations() > 0)
        state.counters["paint_us"] = Micro(painting, state.iterations());
}

// "Remove disconnected" with N disconnected interfaces among 2N, clicked on the Interfaces
// page: the window is blocked for the removal and the first repaint after it, timed together.
void RemoveDisconnected(benchmark::State& state)
{
    const std::int64_t gone = state.range(0);
    FakePlatform fake(2 * gone);
    Clock::duration removing{}, painting{};
    for (auto _ : state) {
        state.PauseTiming();
        MakeFakeTables(fake, 2 * gone);
        auto form = ShownForm();
        TimedPoll(*form);
        std::erase_if(fake.links.rows, [](const MIB_IFROW& link) { return link.dwIndex % 2 == 1; });
        TimedPoll(*form);
        auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pc"));
        pages->setCurrentWidget(form->findChild<QWidget*>(QStringLiteral("tsInterfaces")));
        Repaint();
        const auto* tabs = form->findChild<TTabSet*>();
        state.ResumeTiming();
        const auto start = Clock::now();
        form->btnRemoveDisconnectedClick();
        const auto removed = Clock::now();
        QApplication::processEvents();
        const auto painted = Clock::now();
        removing += removed - start;
        painting += painted - removed;
        state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
        state.PauseTiming();
        if (tabs->count() != gone || form->Current() == nullptr || !form->Current()->Connected) {
            state.SkipWithError("Remove disconnected left disconnected tabs or no connected one shown");
            break;
        }
        form.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    if (state.iterations() == 0)
        return;
    state.counters["remove_ms"] = Micro(removing, state.iterations()) / 1000;
    state.counters["paint_ms"] = Micro(painting, state.iterations()) / 1000;
    Remember(state, "RemoveDisconnected", removing + painting);
}

// A year of daily totals of the fake table's interfaces, with every hour of yesterday and
// today, filled once through the meter and the store as the program fills them, up to today by
// the local clock the shell's keeper reads.
const QString& YearStore(std::int64_t interfaces, std::int32_t days)
{
    static QTemporaryDir folder;
    static const QString file = [&] {
        const QString path = folder.filePath(QStringLiteral("usage.sqlite"));
        FakePlatform fake(interfaces);
        std::vector<TUsageRow> rows;
        for (const MIB_IFROW& link : fake.links.rows)
            rows.push_back({IfIdentity(link), "Fake Ethernet adapter " + std::to_string(rows.size()), link.dwIndex, 0,
                            0, 64, true, 0});
        TUsageStore store(PathOf(path), TUsageStore::TOpen::Create);
        store.SetMonthStartDay(15);
        TFakeUsageClock clock;
        clock.UseLocalTime = true;
        const auto today = std::chrono::sys_days{TSystemUsageClock{}.LocalDate(std::chrono::system_clock::now())};
        TUsageMeter meter(clock);
        clock.Time = today - std::chrono::days{days} + std::chrono::hours{12};
        meter.Poll(rows, true);
        meter.Reconcile(std::nullopt);
        const auto poll = [&](std::chrono::system_clock::time_point when, std::uint64_t step) {
            clock.Time = when;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                rows[i].InOctets += 1'000'000 * step + i;
                rows[i].OutOctets += 100'000 * step + i;
            }
            meter.Poll(rows, true);
            return store.Flush(meter);
        };
        // A write a day up to the day before yesterday, then one an hour: every hour of
        // yesterday and today kept.
        for (std::int32_t back = days - 1; back >= 2; --back)
            if (!poll(today - std::chrono::days{back} + std::chrono::hours{12},
                      static_cast<std::uint64_t>(back % 7 + 1)))
                return QString();
        for (int hour = 0; hour < 48; ++hour)
            if (!poll(today - std::chrono::days{1} + std::chrono::hours{hour} + std::chrono::minutes{30},
                      static_cast<std::uint64_t>(hour % 5 + 1)))
                return QString();
        return path;
    }();
    return file;
}

// Counts the paints a widget takes, so a timed repaint that drew nothing is caught.
class TPaintCount : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Paints += event->type() == QEvent::Paint;
        return QObject::eventFilter(watched, event);
    }
};

// The Usage page over a year of 4,000 interfaces, shown as the window shows it: switching to
// it reads the store (after a write, as each minute's flush leaves it), and the page is then
// drawn once. The window polls the same 4,000 fake interfaces, with a poll's bytes pending in
// the meter, which the page adds to the store's figures. Arg 0: all interfaces together;
// 1: the interface the Monitor page shows.
void UsagePage(benchmark::State& state)
{
    const std::int64_t interfaces = state.range(0);
    const QString& file = YearStore(interfaces, 365);
    if (file.isEmpty()) {
        state.SkipWithError("the year's store could not be filled");
        return;
    }
    FakePlatform fake(interfaces);
    auto form = ShownForm();
    const TSystemUsageClock clock;
    TUsageKeeper keeper(PathOf(file), TUsageKeeper::MaxWriteInterval, clock);
    keeper.Follow(form->TrafficPoll());
    form->SetUsageKeeper(&keeper, nullptr);
    TimedPoll(*form);
    const auto stored = keeper.Figures(nullptr);
    AdvanceCounters(fake);
    TimedPoll(*form);
    const auto counted = keeper.Figures(nullptr);
    if (!Polled(state, *form) || !keeper.Writable() || !stored || !counted ||
        counted->TodayAmount->Both() <= stored->TodayAmount->Both()) {
        state.SkipWithError("the keeper did not open the store or count the poll");
        return;
    }
    if (const auto kept = TUsageStore(PathOf(file)).Interfaces();
        !kept || kept->size() != static_cast<std::size_t>(interfaces)) {
        state.SkipWithError("the store does not hold the year's interfaces");
        return;
    }
    auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pc"));
    QWidget* monitor = form->findChild<QWidget*>(QStringLiteral("tsTraffic"));
    QWidget* usage = form->findChild<QWidget*>(QStringLiteral("tsUsage"));
    // The page is made the first time it is shown.
    pages->setCurrentWidget(usage);
    QApplication::processEvents();
    QWidget* page = form->findChild<QWidget*>(QStringLiteral("usagePage"));
    auto* chart = form->findChild<TUsageChart*>(QStringLiteral("chartDays"));
    auto* today = form->findChild<QLineEdit*>(QStringLiteral("ledTodayIN"));
    auto* scope = form->findChild<QComboBox*>(QStringLiteral("cbUsageScope"));
    if (page == nullptr || chart == nullptr || today == nullptr || scope == nullptr) {
        state.SkipWithError("the Usage page was not made");
        return;
    }
    scope->setCurrentIndex(static_cast<int>(state.range(1)));
    TPaintCount paints;
    chart->installEventFilter(&paints);
    Clock::duration reading{}, painting{};
    for (auto _ : state) {
        pages->setCurrentWidget(monitor);
        QApplication::processEvents();
        // As after a write: the hidden page reads nothing until it is shown.
        keeper.SetMonthStartDay(15);
        today->clear();
        chart->SetBars({});
        const int paintsBefore = paints.Paints;
        const std::uint64_t revisionBefore = keeper.Revision();
        const auto start = Clock::now();
        pages->setCurrentWidget(usage);
        const auto read = Clock::now();
        QApplication::sendPostedEvents();
        const QPixmap drawn = page->grab();
        const auto done = Clock::now();
        benchmark::DoNotOptimize(drawn);
        reading += read - start;
        painting += done - read;
        state.SetIterationTime(std::chrono::duration<double>(done - start).count());
        // The first bar, 30 days back, comes from the store alone.
        if (today->text().isEmpty() || chart->Bars().size() != 31 || chart->Bars().front().In == 0 ||
            paints.Paints == paintsBefore) {
            state.SkipWithError("the Usage page did not read the store or did not draw");
            break;
        }
        if (keeper.Revision() != revisionBefore) {
            state.SkipWithError("a flush fell inside the timing");
            break;
        }
    }
    if (state.iterations() > 0) {
        state.counters["read_ms"] = Micro(reading, state.iterations()) / 1000;
        state.counters["paint_ms"] = Micro(painting, state.iterations()) / 1000;
    }
    state.SetLabel(state.range(1) == 0 ? "all interfaces" : "one interface");
    form.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Why the kernel benchmark cannot run; filled in main, empty when it can.
std::string Missing;
// Made once: the benchmark body runs several times while its iteration count settles.
std::unique_ptr<testns::Namespace> DumpSpace;

// N ifb links, each with an IPv4 address of its own, as ifstats_bench makes them.
const testns::Namespace* LinkSpace(std::int64_t links)
{
    if (!Missing.empty())
        return nullptr;
    if (DumpSpace)
        return DumpSpace.get();
    DumpSpace = std::make_unique<testns::Namespace>("wm-formbench");
    if (!DumpSpace->AddIfbLinks(links)) {
        Missing = "could not make " + std::to_string(links) + " ifb links";
        DumpSpace.reset();
    }
    return DumpSpace.get();
}

// The kernel's cost of one link dump, read and thrown away: what any poll of
// the real table pays at least.
void BareLinkDump(benchmark::State& state)
{
    const auto links = state.range(0);
    const testns::Namespace* ns = LinkSpace(links);
    if (ns == nullptr) {
        state.SkipWithError(("kernel benchmark skipped: " + Missing).c_str());
        return;
    }
    testns::Enter inside(*ns);
    if (!inside.Ok()) {
        state.SkipWithError("kernel benchmark skipped: cannot enter the benchmark namespace");
        return;
    }
    rtnl::NetlinkSocket socket;
    std::int64_t messages = 0;
    const auto count = [&messages](std::uint16_t type, rtnl::Bytes) {
        messages += type == RTM_NEWLINK;
        return true;
    };
    const rtgenmsg request{AF_UNSPEC};
    if (socket.Dump(RTM_GETLINK, rtnl::AsBytes(request), count) != rtnl::Result::Ok || messages < links) {
        state.SkipWithError("the link dump came back short");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        socket.Dump(RTM_GETLINK, rtnl::AsBytes(request), [](std::uint16_t, rtnl::Bytes) { return true; });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Manual time throughout, so setting up and tearing down windows and links stays out.
BENCHMARK(FirstPoll)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
// A window with thousands of tabs takes long to make and to drop: a few rounds each.
BENCHMARK(FirstPoll)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(SteadyPoll)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(IdlePoll)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ModelPoll)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(KeptPoll)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AddressChangePoll)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SteadyPollHalfGone)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RemoveDisconnected)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(40000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UsagePage)->Args({4000, 0})->Args({4000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareLinkDump)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Missing = testns::MissingRights();
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
    DumpSpace.reset();
    benchmark::Shutdown();
    return 0;
}
