#pragma once
// The one owner of the records the main window shows, in the order they were made,
// with their lookup by interface index.
//
// A record announces itself from inside its own constructor, before anyone can own
// it: Announce lists it at once, so it can be found and shown while it is being
// made, and Adopt takes its ownership when the constructor has returned. A record
// listed but never adopted (its making failed) is Withdrawn.

#include "traffic/TrafficUnit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TTrafficRecords {
public:
    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    TTraffic& operator[](std::size_t position) const { return *m_records[position].record; }

    // The record of an interface index, or nullptr.
    TTraffic* Find(std::uint32_t index) const;

    void Announce(TTraffic& record);
    // The record, now owned here; nullptr when it was not listed, and so went.
    TTraffic* Adopt(std::unique_ptr<TTraffic> record);
    void Withdraw(const TTraffic& record);

    // Destroys one record; a record not listed here is left alone.
    void Remove(const TTraffic& record);
    // Destroys every record `going` picks, in one pass however many go.
    template <class Going>
    void RemoveIf(Going going);
    // Destroys every record, in the order they were made.
    void Clear();

    // Counts the changes to which records are listed where: equal revisions mean the same
    // records in the same places.
    std::uint64_t Revision() const { return m_revision; }

private:
    struct Entry {
        TTraffic* record;
        std::unique_ptr<TTraffic> owned; // empty while announced
    };
    std::vector<Entry>::iterator Listed(const TTraffic& record);

    std::vector<Entry> m_records;
    std::unordered_map<std::uint32_t, TTraffic*> m_byIndex;
    std::uint64_t m_revision = 0;
};

template <class Going>
void TTrafficRecords::RemoveIf(Going going)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        Entry& entry = m_records[i];
        if (going(static_cast<const TTraffic&>(*entry.record))) {
            if (const auto indexed = m_byIndex.find(entry.record->InterfaceIndex);
                indexed != m_byIndex.end() && indexed->second == entry.record)
                m_byIndex.erase(indexed);
            entry.owned.reset();
            continue;
        }
        if (kept != i)
            m_records[kept] = std::move(entry);
        ++kept;
    }
    if (kept == m_records.size())
        return;
    ++m_revision;
    m_records.resize(kept);
}
