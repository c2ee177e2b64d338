/*
 * Keeps daily usage from traffic polls. Each poll's interface rows become usage rows, with
 * identities cached per index, and go to the meter. A single-shot timer, quit, session end and
 * destruction then push the meter's pending amounts into the store. The store exists only if its
 * file exists at construction or keeping is turned on; turning keeping off deletes the file and
 * starts a fresh meter. Each successful write is followed by a limit check, and problem and notice
 * share one status line in which a problem hides the notice.
 */
#include "app/UsageKeeper.h"

#include "app/Platform.h"
#include "ifstats/IPHelper.h"
#include "traffic/TrafficUnit.h"
#include "ui/ErrorReport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The longest wait between writes, and the interval used whenever the environment gives none that
// fits.
constexpr std::chrono::milliseconds MaxFlushInterval{60'000};

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string_view NameOf(const MIB_IFROW& row)
{
    // strnlen stops at the array's end, so a name with no terminating zero still stays inside
    // szName.
    return {row.szName, strnlen(row.szName, sizeof row.szName)};
}

std::string_view RawDescriptionOf(const MIB_IFROW& row)
{
    // A reported description length longer than bDescr is cut to the buffer's size.
    return {reinterpret_cast<const char*>(row.bDescr), std::min<std::size_t>(row.dwDescrLen, sizeof row.bDescr)};
}

} // namespace

QString UsageStoreFile()
{
    // No data folder (no home): nowhere to keep, rather than a folder at the root.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty result means no store: both the constructor and SetKeeping test for it.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/webmonitor/usage.sqlite");
}

std::chrono::milliseconds UsageFlushInterval()
{
    bool ok = false;
    // "1500" gives 1500 ms; "abc", "0", "-5" or "90000" all give 60000 ms.
    const qint64 ms = qEnvironmentVariable("WEBMONITOR_USAGE_FLUSH_MS").trimmed().toLongLong(&ok);
    if (!ok || ms <= 0 || ms > MaxFlushInterval.count())
        return MaxFlushInterval;
    return std::chrono::milliseconds{ms};
}

std::filesystem::path PathOf(const QString& file)
{
    const QByteArray utf8 = file.toUtf8();
    // Going through std::u8string makes the path take the bytes as UTF-8 rather than in the narrow
    // native encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

QString TextOf(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

TUsageKeeper::TUsageKeeper(QString storeFile, TTrafficPoll& poll, QObject* parent)
    : TUsageKeeping(parent), m_file(std::move(storeFile)), m_meter(std::make_unique<TUsageMeter>(m_clock))
{
    // Single-shot: Polled starts it only when nothing is scheduled, so pending amounts wait at
    // most one interval and no poll pushes the write further off.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(UsageFlushInterval());
    connect(&m_flushTimer, &QTimer::timeout, this, Guarded(this, &TUsageKeeper::Flush));
    // The existing file is the switch: without it nothing is opened, made or written.
    if (!m_file.isEmpty() && TUsageStore::Exists(PathOf(m_file))) {
        m_store = std::make_unique<TUsageStore>(PathOf(m_file));
        // Set directly, without StatusChanged, as no listener can be connected yet.
        m_problem = StoreStatus();
    }
    poll.Subscribe([this](const TPollReport& report) { Polled(report); });
    // Whatever ends the program cleanly (the main window closed, the session ending) flushes.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QCoreApplication::aboutToQuit, this, Guarded(this, &TUsageKeeper::Flush));
        connect(application, &QGuiApplication::commitDataRequest, this, [this] { Flush(); });
    }
}

TUsageKeeper::~TUsageKeeper()
{
    // Pending amounts are written here too, for a keeper destroyed without a quit.
    Flush();
}

QString TUsageKeeper::StoreStatus() const
{
    return m_store ? Text(m_store->StatusMessage()) : QString();
}

std::string TUsageKeeper::IdentityOf(std::uint32_t index) const
{
    const auto found = m_known.find(index);
    // An index no poll has shown gives an empty identity.
    return found == m_known.end() ? std::string() : found->second.Identity;
}

void TUsageKeeper::Polled(const TPollReport& report)
{
    // Not kept: the poll costs nothing more than before.
    if (!m_store)
        return;
    // A failed read only tells the meter; the cached rows are left as they were.
    if (report.Read.State == TReadState::Failed) {
        m_meter->PollFailed();
        return;
    }
    // The row vector is reused from poll to poll, so a steady interface count allocates nothing.
    m_rows.resize(report.Rows.size());
    for (std::size_t i = 0; i < report.Rows.size(); ++i) {
        const MIB_IFROW& row = report.Rows[i];
        // A new index inserts a blank entry whose empty Identity forces the identity and
        // description to be built below.
        TKnownRow& known = m_known[row.dwIndex];
        // Any change in the fields the identity is made from rebuilds it; otherwise the cached
        // texts are copied as they are.
        if (known.Identity.empty() || known.Name != NameOf(row) || known.PermAddrLen != row.dwPermAddrLen ||
            known.PermAddr != row.bPermAddr || std::memcmp(&known.Guid, &row.InterfaceGuid, sizeof known.Guid) != 0 ||
            known.RawDescription != RawDescriptionOf(row)) {
            known.Name = NameOf(row);
            known.PermAddr = row.bPermAddr;
            known.PermAddrLen = row.dwPermAddrLen;
            known.Guid = row.InterfaceGuid;
            known.RawDescription = RawDescriptionOf(row);
            known.Identity = IfIdentity(row);
            AssignDescription(known.Description, row);
        }
        TUsageRow& usage = m_rows[i];
        usage.Identity = known.Identity;
        usage.Description = known.Description;
        usage.InOctets = row.dwInOctets;
        usage.OutOctets = row.dwOutOctets;
        usage.CounterBits = row.dwCounterBits;
    }
    m_meter->Poll(m_rows);
    // A closed store never writes, so what the meter gathered is dropped rather than left pending.
    if (m_store->State() == TStoreState::Closed) {
        // A file this copy cannot read takes nothing.
        m_meter->DiscardPending();
        return;
    }
    // At most one write per interval, and none while nothing is pending.
    if (m_meter->HasPending() && !m_flushTimer.isActive())
        m_flushTimer.start();
}

void TUsageKeeper::Flush()
{
    // Stopped first, so a flush from quit or export leaves no timer to fire afterwards.
    m_flushTimer.stop();
    if (!m_store || !m_meter->HasPending())
        return;
    // Kept to tell whether a failed write changed the store's state, for example from writable to
    // read-only.
    const TStoreState before = m_store->State();
    if (m_store->Flush(*m_meter)) {
        SetProblem(StoreStatus());
        Q_EMIT Changed();
        CheckLimit();
        return;
    }
    // A store that does not write drops the amounts and says why in its status (another
    // copy writes, or the file is not one to trust); a failed write keeps them.
    SetProblem(m_store->IsWritable() ? Text(m_store->LastError()) : StoreStatus());
    // Changed follows a failed write only when the store's state moved; a plain write error just
    // updates the problem.
    if (m_store->State() != before)
        Q_EMIT Changed();
}

void TUsageKeeper::CheckLimit()
{
    // A read-only or closed store is not checked, and any notice stays as it was.
    if (!m_store || !m_store->IsWritable())
        return;
    const std::optional<std::uint64_t> limit = m_store->MonthlyLimit();
    if (!limit) {
        SetNotice(QString());
        return;
    }
    const TDate today = m_clock.LocalDate(m_clock.Now());
    const std::optional<TUsageAmount> used = m_store->BillingMonthTotal(today, nullptr, m_meter.get());
    if (!used)
        return;
    // The notice clears only below 80 % of the limit, integer-divided first: with a limit of 1000,
    // 799 clears it, 800 keeps an earlier one.
    const TLimitWarning warning = m_store->TakeLimitWarning(today, used->Both());
    // A notice no longer true (a new month, a higher limit) leaves the status line.
    if (warning == TLimitWarning::None && used->Both() < *limit / 100 * 80)
        SetNotice(QString());
    if (warning == TLimitWarning::None)
        return;
    const QString amounts = QStringLiteral("%1 of %2").arg(Text(BytesToStr(used->Both())), Text(BytesToStr(*limit)));
    const QString text = warning == TLimitWarning::Percent100
                             ? QStringLiteral("This month's usage has reached its limit: %1.").arg(amounts)
                             : QStringLiteral("This month's usage has passed 80 % of its limit: %1.").arg(amounts);
    SetNotice(text);
    // Both the desktop notification and LimitTold carry the same text as the status line.
    platform::Notify(QString::fromUtf8(ApplicationTitle), text);
    Q_EMIT LimitTold(text);
}

bool TUsageKeeper::SetKeeping(bool on)
{
    if (on) {
        // Already kept: the meter is left alone, so nothing counted is lost.
        if (m_store)
            return true;
        if (m_file.isEmpty()) {
            SetProblem(QStringLiteral("There is no data folder to keep usage in."));
            return false;
        }
        // Replaced before the store opens, so bytes moved while keeping was off are not counted;
        // this also happens when creation then fails.
        m_meter = std::make_unique<TUsageMeter>(m_clock);
        auto store = std::make_unique<TUsageStore>(PathOf(m_file), TUsageStore::TOpen::Create);
        const QString status = Text(store->StatusMessage());
        // The file's existence after the open is the test that creation worked; on failure m_store
        // stays empty.
        if (!TUsageStore::Exists(PathOf(m_file))) {
            SetProblem(status);
            return false;
        }
        m_store = std::move(store);
        SetProblem(status);
        Q_EMIT Changed();
        // The store is kept even when closed, but the caller hears false.
        return m_store->State() != TStoreState::Closed;
    }
    if (!m_store)
        return true;
    // A file this copy does not write is not its to delete: another copy's, a damaged one,
    // one of another program.
    if (!m_store->IsWritable()) {
        // Only a store that writes may be deleted, so keeping stays on.
        SetProblem(QStringLiteral("The usage store is not deleted: %1").arg(StoreStatus()));
        return false;
    }
    // No write may be scheduled against a file about to go.
    m_flushTimer.stop();
    // On failure the store and its pending amounts are kept.
    if (!m_store->Delete()) {
        SetProblem(Text(m_store->LastError()));
        Q_EMIT Changed();
        return false;
    }
    m_store.reset();
    m_meter = std::make_unique<TUsageMeter>(m_clock);
    SetNotice(QString());
    SetProblem(QString());
    Q_EMIT Changed();
    return true;
}

bool TUsageKeeper::SetMonthStartDay(std::uint32_t day)
{
    if (!m_store)
        return false;
    const bool done = m_store->SetMonthStartDay(day);
    SetProblem(done ? StoreStatus() : Text(m_store->LastError()));
    // Changed is emitted whether or not the store took the day; only a success rechecks the limit.
    Q_EMIT Changed();
    if (done)
        CheckLimit();
    return done;
}

bool TUsageKeeper::SetMonthlyLimit(std::optional<std::uint64_t> bytes)
{
    if (!m_store)
        return false;
    const bool done = m_store->SetMonthlyLimit(bytes);
    SetProblem(done ? StoreStatus() : Text(m_store->LastError()));
    // As with the start day, a success rechecks the limit against the new value, clearing or
    // raising the notice.
    Q_EMIT Changed();
    if (done)
        CheckLimit();
    return done;
}

bool TUsageKeeper::ExportCsv(const QString& file, QString& error)
{
    if (!m_store) {
        error = QStringLiteral("Usage is not kept.");
        return false;
    }
    // The user asked for what is counted so far: the pending amounts go first.
    Flush();
    // The export follows the flush, so the file includes the amounts counted so far.
    if (m_store->ExportCsv(PathOf(file)))
        return true;
    error = Text(m_store->LastError());
    return false;
}

bool TUsageKeeper::StartsWithDesktop() const
{
    return platform::AutostartExists();
}

bool TUsageKeeper::SetStartWithDesktop(bool on, QString& error)
{
    return platform::SetAutostart(on, QCoreApplication::applicationFilePath(), error);
}

void TUsageKeeper::SetProblem(const QString& problem)
{
    // An unchanged problem emits nothing, so repeated flushes with the same status stay quiet.
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT StatusChanged();
}

void TUsageKeeper::SetNotice(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    // While a problem is shown the notice is hidden, so a changed notice signals only when the
    // problem is empty.
    if (m_problem.isEmpty())
        Q_EMIT StatusChanged();
}
