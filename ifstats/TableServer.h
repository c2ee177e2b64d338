#pragma once
// The two-call contract of the platform's table calls, for a backend that reads its
// table in one go. The size call reads the table and keeps it; the fill call that
// follows right after copies what was kept, so one read of the system's table serves
// both calls. A fill without a fresh size call reads afresh and answers
// ERROR_INSUFFICIENT_BUFFER if the table has outgrown the buffer. A backend writes
// only its "read the rows" function, and keeps the rows it read: the server copies
// them once, into the caller's table.

#include "ifstats/IPHLPAPI.h"

#include <chrono>
#include <functional>
#include <optional>
#include <span>

// A backend's read of its table: the rows, which the backend keeps until its next
// read, and whether the table held still meanwhile.
template <class Row>
struct TRowsRead {
    std::span<const Row> rows;
    bool consistent = true;
};

template <class Table>
class TTableServer {
public:
    using Row = TableRow<Table>;
    // The rows in the order `order` asks for (bOrder), or nullopt when the read failed.
    using Reader = std::function<std::optional<TRowsRead<Row>>(bool order)>;
    using Clock = std::chrono::steady_clock;

    // Long enough for a size call and its fill under a sanitizer; short enough that a
    // fill never serves a table from an earlier poll.
    explicit TTableServer(Clock::duration lifetime = std::chrono::milliseconds(500)) : m_lifetime(lifetime) {}

    std::uint32_t Serve(Table* table, std::uint32_t* size, bool order, const Reader& read)
    {
        if (size == nullptr)
            return ERROR_INVALID_PARAMETER;
        if (table != nullptr && m_pending && m_order == order && Clock::now() - m_takenAt < m_lifetime) {
            const std::uint32_t result = WriteTable(table, size, m_kept.rows);
            if (result == NO_ERROR)
                m_pending = false;
            return Answer(result, m_kept.consistent);
        }
        m_pending = false;
        auto fresh = read(order);
        if (!fresh)
            return ERROR_GEN_FAILURE;
        const std::uint32_t result = WriteTable(table, size, fresh->rows);
        const bool consistent = fresh->consistent;
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            m_kept = *fresh;
            m_takenAt = Clock::now();
            m_order = order;
            m_pending = true;
        }
        return Answer(result, consistent);
    }

    // Rows read by a size call wait for its fill.
    bool Pending() const { return m_pending; }

    // The rows kept since a size call may be gone (the backend's storage is replaced):
    // the next fill reads afresh.
    void Forget() { m_pending = false; }

private:
    // A filled table that changed while it was read says so.
    static std::uint32_t Answer(std::uint32_t result, bool consistent)
    {
        return result == NO_ERROR && !consistent ? ERROR_TABLE_CHANGED : result;
    }

    Clock::duration m_lifetime;
    TRowsRead<Row> m_kept;
    Clock::time_point m_takenAt{};
    bool m_order = false;
    bool m_pending = false;
};
