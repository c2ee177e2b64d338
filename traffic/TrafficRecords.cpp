/*
 * Records are kept as a vector of entries, in the order they were made, beside a map from
 * interface index to record. Each entry holds a raw pointer and an owning pointer. Announce lists
 * a record before anyone owns it, Adopt fills in the ownership afterwards, and Withdraw drops an
 * entry that never got an owner. Remove, RemoveIf and Clear destroy owned records. Every change to
 * the listing bumps the revision.
 */
#include "traffic/TrafficRecords.h"

#include <algorithm>

TTraffic* TTrafficRecords::Find(std::uint32_t index) const
{
    const auto found = m_byIndex.find(index);
    return found == m_byIndex.end() ? nullptr : found->second;
}

void TTrafficRecords::Announce(TTraffic& record)
{
    // The revision rises before the push. If the map insert throws, the entry is popped again, so
    // the record is never half listed; a later record under the same index takes over the map's
    // slot.
    ++m_revision;
    m_records.push_back(Entry{&record, nullptr});
    try {
        m_byIndex[record.InterfaceIndex] = &record;
    } catch (...) {
        m_records.pop_back();
        throw;
    }
}

// When the record is not listed, or its entry already has an owner, the unique_ptr dies here and
// the record with it, so nullptr is returned.
TTraffic* TTrafficRecords::Adopt(std::unique_ptr<TTraffic> record)
{
    const auto entry = Listed(*record);
    if (entry == m_records.end() || entry->owned)
        return nullptr;
    entry->owned = std::move(record);
    return entry->record;
}

void TTrafficRecords::Withdraw(const TTraffic& record)
{
    // Only an unowned entry is dropped: an adopted record has to go through Remove, which destroys
    // it.
    if (const auto entry = Listed(record); entry != m_records.end() && !entry->owned) {
        ++m_revision;
        m_byIndex.erase(record.InterfaceIndex);
        m_records.erase(entry);
    }
}

void TTrafficRecords::Remove(const TTraffic& record)
{
    const auto entry = Listed(record);
    if (entry == m_records.end())
        return;
    ++m_revision;
    // The map is cleared only when it points at this very record, because a newer record under the
    // same index may hold that slot.
    if (const auto indexed = m_byIndex.find(record.InterfaceIndex);
        indexed != m_byIndex.end() && indexed->second == &record)
        m_byIndex.erase(indexed);
    m_records.erase(entry);
}

void TTrafficRecords::Clear()
{
    ++m_revision;
    m_byIndex.clear();
    // The vector is moved out first, so that the list is already empty while each record is
    // destroyed.
    std::vector<Entry> going = std::move(m_records);
    m_records.clear();
    for (Entry& entry : going) // in the order they were made
        entry.owned.reset();
}

// Removals and withdrawals are rare, and a scan costs less than the tab bar's own
// removal of a tab.
std::vector<TTrafficRecords::Entry>::iterator TTrafficRecords::Listed(const TTraffic& record)
{
    // Returns end() for a record that is not listed.
    return std::find_if(m_records.begin(), m_records.end(),
                        [&](const Entry& entry) { return entry.record == &record; });
}
