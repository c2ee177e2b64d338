#include "usage/UsageKeeper.h"

#include "ifstats/IPHelper.h"
#include "traffic/TrafficUnit.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

std::string_view NameOf(const MIB_IFROW& row)
{
    return {row.szName, strnlen(row.szName, sizeof row.szName)};
}

std::string_view RawDescriptionOf(const MIB_IFROW& row)
{
    return {reinterpret_cast<const char*>(row.bDescr), std::min<std::size_t>(row.dwDescrLen, sizeof row.bDescr)};
}

} // namespace

TUsageKeeper::TUsageKeeper(std::filesystem::path file, std::chrono::milliseconds writeInterval,
                           const TUsageClock& clock, std::string nowhere)
    : m_file(std::move(file)), m_nowhere(std::move(nowhere)),
      m_writeInterval(std::clamp(writeInterval, std::chrono::milliseconds{0}, MaxWriteInterval)), m_clock(clock),
      m_meter(std::make_unique<TUsageMeter>(clock))
{
    // The existing file is the switch: without it nothing is opened, made or written.
    if (!m_file.empty() && TUsageStore::Exists(m_file)) {
        m_store = std::make_unique<TUsageStore>(m_file);
        m_problem = StoreStatus();
    }
}

TUsageKeeper::~TUsageKeeper()
{
    Finish();
}

void TUsageKeeper::Follow(TTrafficPoll& poll)
{
    m_following = poll.Subscribe([this](const TPollReport& report) { Polled(report); });
}

std::optional<TStoreState> TUsageKeeper::State() const
{
    return m_store ? std::optional<TStoreState>(m_store->State()) : std::nullopt;
}

std::string TUsageKeeper::StoreStatus() const
{
    return m_store ? m_store->StatusMessage() : std::string();
}

void TUsageKeeper::Polled(const TPollReport& report)
{
    // Not kept: the poll costs nothing more than before.
    if (!m_store)
        return;
    if (report.Read.State == TReadState::Failed) {
        m_meter->PollFailed();
        return;
    }
    Count(report.Rows, report.Read.State == TReadState::Complete);
    Keep();
}

void TUsageKeeper::Count(std::span<const MIB_IFROW> rows, bool complete)
{
    m_rows.resize(rows.size());
    std::size_t kept = 0;
    for (const MIB_IFROW& row : rows) {
        // The loopback carries nothing a provider bills, and counts every byte twice.
        if (row.LinkClass == TLinkClass::Loopback)
            continue;
        TKnownRow& known = m_known[row.dwIndex];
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
        TUsageRow& usage = m_rows[kept++];
        usage.Identity = known.Identity;
        usage.Description = known.Description;
        usage.Index = row.dwIndex;
        usage.InOctets = row.dwInOctets;
        usage.OutOctets = row.dwOutOctets;
        usage.CounterBits = row.dwCounterBits;
        usage.Hardware = row.LinkClass == TLinkClass::Hardware;
        usage.Speed = row.dwSpeed;
    }
    m_rows.resize(kept);
    m_meter->Poll(m_rows, complete);
}

void TUsageKeeper::Keep()
{
    // A large store's check answered: one found damaged is read-only from now on.
    if (const bool writable = m_store->IsWritable(); m_store->Settled() && writable && !m_store->IsWritable()) {
        SetProblem(StoreStatus());
        Changed();
    }
    if (m_store->IsWritable() && !m_meter->Reconciled())
        Reconcile();
    // Another copy counts these very bytes, or nothing will ever take them (a file this copy
    // cannot trust): this one counts from where it stands until it writes itself.
    if (m_store->OtherCopyWrites() || (!m_store->IsWritable() && !m_store->MayReopen()))
        m_meter->Rebase();
    // What the other copy writes, this one shows as it comes.
    if (m_store->OtherCopyWrites())
        if (const auto version = m_store->DataVersion(); version != m_dataVersion) {
            m_dataVersion = version;
            Changed();
        }
    const auto now = m_clock.Steady();
    if (!m_store->IsWritable()) {
        if (!m_store->MayReopen())
            return;
        if (!m_retryAt)
            m_retryAt = now + m_writeInterval;
        if (now < *m_retryAt)
            return;
        m_retryAt.reset();
        const bool otherCopy = m_store->OtherCopyWrites();
        const bool reopened = m_store->Reopen();
        // A connection of its own again: what it shows is read anew.
        m_dataVersion.reset();
        Changed();
        if (!reopened) {
            SetProblem(StoreStatus());
            return;
        }
        // This copy writes now, from what the store holds, amounts and counters. The other
        // copy may have read its counters after this copy's last read: counting starts from
        // the next one.
        SetProblem({});
        if (otherCopy)
            return;
        Reconcile();
    }
    if (m_meter->ReadingUnkept()) {
        Write();
        return;
    }
    if (!m_meter->HasPending())
        return;
    if (!m_pendingSince)
        m_pendingSince = now;
    if (now - *m_pendingSince >= m_writeInterval)
        Write();
}

void TUsageKeeper::Reconcile()
{
    m_meter->Reconcile(m_store->KeptReading());
    const std::vector<std::string> refused = m_meter->TakeRefused();
    if (!refused.empty()) {
        std::string text = "Not counted, more than the link could carry since the last reading:";
        for (const std::string& each : refused)
            text += (&each == &refused.front() ? " " : "; ") + each;
        m_notice = text + ".";
    }
    Changed();
}

void TUsageKeeper::Write()
{
    m_pendingSince.reset();
    if (!m_store || !m_store->IsWritable() || !m_meter->Reconciled())
        return;
    if (!m_meter->HasPending() && !m_meter->ReadingUnkept())
        return;
    if (m_store->Flush(*m_meter)) {
        SetProblem(StoreStatus());
        Changed();
        CheckLimit();
        return;
    }
    // Kept for the next write; the page shows them meanwhile.
    SetProblem(m_store->LastError());
}

void TUsageKeeper::Finish()
{
    if (!m_store)
        return;
    // What moved since the last poll, up to this very moment.
    TMIBIfArray rows;
    const TTableRead read = GetIfTableRows(rows);
    if (read.State != TReadState::Failed)
        Count(rows, read.State == TReadState::Complete);
    if (!m_store->IsWritable() && m_store->MayReopen() && !m_store->OtherCopyWrites() && m_store->Reopen())
        SetProblem({});
    if (m_store->IsWritable() && !m_meter->Reconciled())
        Reconcile();
    Write();
}

void TUsageKeeper::CheckLimit()
{
    if (!m_store || !m_store->IsWritable())
        return;
    const std::optional<std::uint64_t> limit = m_store->MonthlyLimit();
    const TDate today = Today();
    const std::optional<TUsageAmount> used =
        limit ? m_store->BillingMonthTotal(today, nullptr, m_meter.get()) : std::nullopt;
    const TLimitStatus status = used ? m_store->TakeLimitWarning(today, used->Both()) : TLimitStatus{};
    // A notice no longer true (no limit, a new month, a higher limit) goes.
    if (status.Reached == 0 && m_notice.starts_with("This month's usage")) {
        m_notice.clear();
        Changed();
    }
    if (status.Due == TLimitWarning::None)
        return;
    const std::string amounts = UseOfLimitText(used->Both(), *limit);
    m_notice = status.Due == TLimitWarning::Percent100
                   ? "This month's usage has reached its limit: " + amounts + "."
                   : "This month's usage has passed 80 % of its limit: " + amounts + ".";
    Changed();
    if (OnLimitTold)
        OnLimitTold(m_notice);
}

std::optional<TUsageFigures> TUsageKeeper::Figures(const std::string* identity) const
{
    if (!m_store || m_store->State() == TStoreState::Closed)
        return std::nullopt;
    const TDate today = Today();
    const std::optional<std::string> which = identity ? std::optional<std::string>(*identity) : std::nullopt;
    if (!m_stored || m_stored->Revision != m_revision || m_stored->Day != today || m_stored->Identity != which)
        m_stored = TStoredFigures{m_revision, today, which, ReadStoredFigures(*m_store, m_clock, identity)};
    if (!m_stored->Figures)
        return std::nullopt;
    // A copy that does not write shows the store alone: what it counts, the writer counts too.
    const TUsageMeter* pending = m_store->OtherCopyWrites() ? nullptr : m_meter.get();
    return WithPending(*m_stored->Figures, *m_store, pending, m_clock, identity);
}

std::optional<std::vector<TUsageInterface>> TUsageKeeper::Interfaces() const
{
    if (!m_store || m_store->State() == TStoreState::Closed)
        return std::nullopt;
    return m_store->Interfaces();
}

bool TUsageKeeper::SetKeeping(bool on)
{
    if (on) {
        if (m_store)
            return true;
        if (m_file.empty()) {
            SetProblem("There is nowhere to keep usage: " + (m_nowhere.empty() ? "no data folder" : m_nowhere) + ".");
            return false;
        }
        m_meter = std::make_unique<TUsageMeter>(m_clock);
        m_pendingSince.reset();
        m_retryAt.reset();
        auto store = std::make_unique<TUsageStore>(m_file, TUsageStore::TOpen::Create);
        const std::string status = store->StatusMessage();
        if (!TUsageStore::Exists(m_file)) {
            SetProblem(status);
            return false;
        }
        m_store = std::move(store);
        SetProblem(status);
        Changed();
        return m_store->State() != TStoreState::Closed;
    }
    if (!m_store)
        return true;
    // A file this copy does not write is not its to delete: another copy's, a damaged one,
    // one of another program. An empty file holds nothing to lose.
    if (!CanDelete()) {
        SetProblem("The usage store is left as it is, since this copy does not write it: " + StoreStatus());
        return false;
    }
    m_pendingSince.reset();
    if (!m_store->Delete()) {
        SetProblem(m_store->LastError());
        Changed();
        return false;
    }
    m_store.reset();
    m_meter = std::make_unique<TUsageMeter>(m_clock);
    m_notice.clear();
    SetProblem({});
    Changed();
    return true;
}

bool TUsageKeeper::CanDelete() const
{
    if (!m_store)
        return false;
    std::error_code error;
    return m_store->IsWritable() || (!m_store->OtherCopyWrites() && std::filesystem::is_regular_file(m_file, error) &&
                                     std::filesystem::file_size(m_file, error) == 0 && !error);
}

bool TUsageKeeper::SetMonthStartDay(std::uint32_t day)
{
    if (!m_store)
        return false;
    const bool done = m_store->SetMonthStartDay(day);
    SetProblem(done ? StoreStatus() : m_store->LastError());
    Changed();
    if (done)
        CheckLimit();
    return done;
}

bool TUsageKeeper::SetMonthlyLimit(std::optional<std::uint64_t> bytes)
{
    if (!m_store)
        return false;
    const bool done = m_store->SetMonthlyLimit(bytes);
    SetProblem(done ? StoreStatus() : m_store->LastError());
    Changed();
    if (done)
        CheckLimit();
    return done;
}

bool TUsageKeeper::SetCounted(const std::string& identity, std::optional<bool> counted)
{
    if (!m_store)
        return false;
    // Pending amounts go first, so that the interface's every day follows it into the set.
    Write();
    const bool done = m_store->SetCounted(identity, counted);
    SetProblem(done ? StoreStatus() : m_store->LastError());
    Changed();
    if (done)
        CheckLimit();
    return done;
}

bool TUsageKeeper::ExportCsv(const std::filesystem::path& file, TCsvFormat csv, std::string& error)
{
    if (!m_store) {
        error = "Usage is not kept.";
        return false;
    }
    // The user asked for what is counted so far: the pending amounts go first.
    Write();
    if (m_store->ExportCsv(file, csv))
        return true;
    error = m_store->LastError();
    return false;
}

void TUsageKeeper::SetProblem(std::string problem)
{
    if (problem == m_problem)
        return;
    m_problem = std::move(problem);
    Changed();
}
