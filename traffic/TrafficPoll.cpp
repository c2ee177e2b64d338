#include "traffic/TrafficPoll.h"

#include "ifstats/AddressWatch.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

// Shared, since a std::function is copied: one watch, in the namespace it was made in.
TAddressesChanged SystemAddressWatch()
{
    return [watch = std::make_shared<TAddressWatch>()] { return watch->Changed(); };
}

struct TPollSubscription::TList {
    // In the order they subscribed; a cancelled one stays empty until the next subscribe.
    std::vector<std::pair<std::uint64_t, TPollObserver>> observers;
    std::uint64_t lastId = 0;
};

TPollSubscription& TPollSubscription::operator=(TPollSubscription&& other) noexcept
{
    if (this != &other) {
        Cancel();
        m_list = std::exchange(other.m_list, {});
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void TPollSubscription::Cancel()
{
    // Emptied, not erased: a listener may cancel while the poll tells it.
    if (const std::shared_ptr<TList> list = m_list.lock())
        for (auto& [id, observer] : list->observers)
            if (id == m_id)
                observer = nullptr;
    m_list.reset();
}

TTrafficPoll::TTrafficPoll(TAddressesChanged addressesChanged)
    : m_addressesChanged(std::move(addressesChanged)), m_observers(std::make_shared<TPollSubscription::TList>())
{
}

TPollSubscription TTrafficPoll::Subscribe(TObserver observer)
{
    m_observers->observers.emplace_back(++m_observers->lastId, std::move(observer));
    return {m_observers, m_observers->lastId};
}

void TTrafficPoll::Tell()
{
    auto& observers = m_observers->observers;
    std::erase_if(observers, [](const auto& entry) { return !entry.second; });
    // By position and by copy: an observer may subscribe another, or cancel itself, while it
    // is told.
    for (std::size_t i = 0; i < observers.size(); ++i)
        if (const TPollObserver observer = observers[i].second)
            observer(m_report);
}

const TPollReport& TTrafficPoll::Poll()
{
    ++m_polls;
    m_report.ReadError.clear();
    m_report.Rows = {};
    m_report.Created.clear();
    m_report.Readdressed.clear();
    // Asked before the tables are read: a change while they are read is heard next time.
    if (!m_addressesChanged || m_addressesChanged())
        m_addressesStale = true;

    m_report.Read = GetIfTableRows(m_rows, m_tableBuffer);
    // A failed read is no table without interfaces: nothing is counted or disconnected,
    // and the next good read counts every byte since the last one from the baselines.
    if (m_report.Read.State == TReadState::Failed) {
        m_readFailure = "Interface table unavailable: " + TableErrorText(m_report.Read.Error);
        m_report.ReadError = m_readFailure;
        Tell();
        return m_report;
    }
    m_readFailure.clear();
    m_report.Rows = m_rows;

    if (RecordsDropped && RecordsDropped())
        m_records.Clear();

    // Every record, disconnected ones too, so that the mark says "seen in this read": a
    // table that lists an index twice counts it once, and a record that came back and went
    // again is marked disconnected again.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        m_records[i].SeenInPoll = false;

    // Read at the first new interface and kept for the rest of the poll.
    bool addressesRead = false;
    for (const MIB_IFROW& row : m_rows) {
        if (TTraffic* found = FindTraffic(row.dwIndex)) {
            // The first row of an index counts; a repeat of it in the same read does not.
            if (std::exchange(found->SeenInPoll, true))
                continue;
            // A connected record's readings cover every poll since it was last found (reads
            // that failed, or changed and missed it); a disconnected one only ticks.
            const std::uint64_t covered =
                std::clamp<std::uint64_t>(m_polls - found->LastSeenPoll, 1, std::numeric_limits<std::uint32_t>::max());
            found->Update(row.dwInOctets, row.dwOutOctets, row.dwSpeed,
                          found->Connected ? static_cast<std::uint32_t>(covered) : 1);
            found->LastSeenPoll = m_polls;
            continue;
        }
        if (!addressesRead) {
            addressesRead = true;
            ReadAddresses();
        }
        // Owned from here on, so nothing below can leave a view with a dead record.
        TTraffic* created = m_records.Adopt(
            std::make_unique<TTraffic>(row, m_addresses, [this](TTraffic* traffic) { Announced(traffic); }));
        if (!created)
            continue;
        created->SeenInPoll = true;
        created->LastSeenPoll = m_polls;
        created->OnFreeze = OnFreeze;
        created->OnUnfreeze = OnUnfreeze;
        m_report.Created.push_back(created);
    }

    // A table that changed while it was read may lack an interface that never left.
    if (m_report.Read.State == TReadState::Complete)
        for (std::size_t i = 0; i < m_records.size(); ++i)
            if (TTraffic& traffic = m_records[i]; !traffic.SeenInPoll)
                traffic.MarkDisconnected();

    // After the counting, so that an address table that cannot be read costs no bytes.
    if (m_addressesStale && !addressesRead)
        ReadAddresses();

    Tell();
    return m_report;
}

// Runs inside the record's constructor, before anyone owns it: the records list it at
// once, and take it over when the constructor has returned.
void TTrafficPoll::Announced(TTraffic* traffic)
{
    m_records.Announce(*traffic);
    try {
        if (OnCreated)
            OnCreated(traffic);
    } catch (...) {
        // The record dies with its constructor: no lookup may keep it.
        m_records.Withdraw(*traffic);
        throw;
    }
}

bool TTrafficPoll::ReadAddresses()
{
    m_addressRead.clear();
    const TTableRead read = GetIpAddrTableRows(m_addressRead);
    if (read.State == TReadState::Failed) {
        // The last good table stands, and the next poll tries again.
        m_addressFailure = "Address table unavailable: " + TableErrorText(read.Error);
        m_addressesStale = true;
        return false;
    }
    m_addressFailure.clear();
    std::swap(m_addresses, m_addressRead);
    // A table that changed while it was read may lack an address: read again next poll.
    m_addressesStale = read.State == TReadState::Partial;
    Readdress(read.State == TReadState::Complete);
    return true;
}

// Disconnected records keep the address they had: their interface has left, and another
// one may come under the same index.
void TTrafficPoll::Readdress(bool complete)
{
    // The first row of an index, as a new record takes it.
    std::unordered_map<std::uint32_t, std::uint32_t> byIndex;
    byIndex.reserve(m_addresses.size());
    for (const MIB_IPADDRROW& row : m_addresses)
        byIndex.emplace(row.dwIndex, row.dwAddr);
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        TTraffic& record = m_records[i];
        if (!record.Connected)
            continue;
        const auto found = byIndex.find(record.InterfaceIndex);
        // A partial table's missing address may be there all the same.
        if (found == byIndex.end() && !complete)
            continue;
        std::string address = found == byIndex.end() ? std::string(TTraffic::NoAddress) : IpAddrToStr(found->second);
        if (address == record.IpAddress)
            continue;
        record.IpAddress = std::move(address);
        m_report.Readdressed.push_back(&record);
    }
}
