#pragma once
// The poll: once a second the interface table is read, the record of every interface
// already known is updated, a record is made for every interface seen for the first time,
// and the records whose interface has left the table are marked disconnected. The IPv4
// address table is read when a poll finds a new interface, whenever the system says the
// addresses may have changed, and at every poll after a read of it failed; every
// connected record then takes its interface's address.
//
// It owns the records, the rows of the last read with their table buffer, and why the
// last reads failed. Whoever subscribes hears of every poll: how the read went, the
// records made, and the rows read, so that another consumer can take deltas of its own.

#include "ifstats/IPHelper.h"
#include "traffic/TrafficRecords.h"
#include "traffic/TrafficUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// True when the IPv4 addresses may have changed since the last call (and at the first).
using TAddressesChanged = std::function<bool()>;

// The system's own notice of address changes.
TAddressesChanged SystemAddressWatch();

struct TPollReport {
    // The interface table's read; on Failure the error is Read.Error and the text ReadError.
    TTableRead Read;
    std::string ReadError;
    // The rows read, in table order, as the platform gave them (index, szName, physical
    // address, octet counters and their width, description). Valid until the next poll.
    std::span<const MIB_IFROW> Rows;
    // Records made by this poll, in the order they were made.
    std::vector<TTraffic*> Created;
    // Records whose IpAddress this poll changed.
    std::vector<TTraffic*> Readdressed;
};

using TPollObserver = std::function<void(const TPollReport&)>;

// A listener's hold on the polls it hears of: it hears of them while this lives, and
// whichever of the two goes first, the poll or the listener, the other is left sound.
class TPollSubscription {
public:
    struct TList;

    TPollSubscription() = default;
    TPollSubscription(std::weak_ptr<TList> list, std::uint64_t id) : m_list(std::move(list)), m_id(id) {}
    TPollSubscription(TPollSubscription&& other) noexcept { *this = std::move(other); }
    TPollSubscription& operator=(TPollSubscription&& other) noexcept;
    ~TPollSubscription() { Cancel(); }

    void Cancel();

private:
    std::weak_ptr<TList> m_list;
    std::uint64_t m_id = 0;
};

class TTrafficPoll {
public:
    using TObserver = TPollObserver;

    explicit TTrafficPoll(TAddressesChanged addressesChanged = SystemAddressWatch());
    TTrafficPoll(const TTrafficPoll&) = delete;
    TTrafficPoll& operator=(const TTrafficPoll&) = delete;

    // One poll; every observer hears of it, in the order they subscribed. An error thrown
    // on the way (by the platform, or by a record's announcement) leaves the poll there and
    // reaches the caller; nobody hears of that poll.
    const TPollReport& Poll();
    // `observer` hears of every poll while the subscription lives.
    [[nodiscard]] TPollSubscription Subscribe(TObserver observer);

    // Every record, in the order they were made.
    TTrafficRecords& Records() { return m_records; }
    const TTrafficRecords& Records() const { return m_records; }
    TTraffic* FindTraffic(std::uint32_t index) const { return m_records.Find(index); }

    // Why the last interface read failed ("Interface table unavailable: ..."), else why the
    // last address read did ("Address table unavailable: ..."); empty when neither did.
    std::string Failure() const { return m_readFailure.empty() ? m_addressFailure : m_readFailure; }

    // Polls so far, failed ones included.
    std::uint64_t Polls() const { return m_polls; }

    // Runs inside a new record's constructor, once the records list it: the record is
    // complete but for SeenInPoll, OnFreeze and OnUnfreeze. An error thrown here unmakes it.
    TTrafficEvent OnCreated;
    // Given to every record made from here on.
    TTrafficEvent OnFreeze;
    TTrafficEvent OnUnfreeze;
    // Asked at each good read before a row is counted: true when the records' view let them
    // go (a cleared tab bar). They go then, and their interfaces come back as fresh records.
    std::function<bool()> RecordsDropped;

private:
    void Announced(TTraffic* traffic);
    void Tell();
    // Reads the address table, keeping the last good one when the read fails.
    bool ReadAddresses();
    // Every record takes its address from the table read last.
    void Readdress(bool complete);

    TAddressesChanged m_addressesChanged;
    std::shared_ptr<TPollSubscription::TList> m_observers;
    TTrafficRecords m_records;
    TPollReport m_report;
    std::uint64_t m_polls = 0;
    // The last read's rows and table buffer, kept so that a poll takes no fresh memory.
    TMIBIfArray m_rows;
    TTableBuffer m_tableBuffer;
    // The last good address table, and whether it may be out of date.
    TMibIPAddrArray m_addresses;
    TMibIPAddrArray m_addressRead;
    bool m_addressesStale = true;
    std::string m_readFailure;
    std::string m_addressFailure;
};
