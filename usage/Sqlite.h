#pragma once
// RAII handles over SQLite's C API, for the usage store alone.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct TSqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TSqliteFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TSqliteDb = std::unique_ptr<sqlite3, TSqliteClose>;
using TSqliteStatement = std::unique_ptr<sqlite3_stmt, TSqliteFinalize>;

// A prepared statement in use: reset and unbound again when the use ends, so a cached
// statement never holds a read open between two calls. An empty use (a statement that could
// not be prepared) is false.
class TStatementUse {
public:
    explicit TStatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    TStatementUse(TStatementUse&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) {}
    TStatementUse& operator=(TStatementUse&&) = delete;
    ~TStatementUse()
    {
        if (m_statement == nullptr)
            return;
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    explicit operator bool() const { return m_statement != nullptr; }
    // Ready to run again with new bindings.
    void Reset() { sqlite3_reset(m_statement); }

    bool Bind(int index, std::int64_t value) { return sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK; }
    bool Bind(int index, std::string_view text)
    {
        return sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    // Text that outlives the statement's run, as it is not copied.
    bool BindUncopied(int index, std::string_view text)
    {
        return sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) ==
               SQLITE_OK;
    }
    bool BindNull(int index) { return sqlite3_bind_null(m_statement, index) == SQLITE_OK; }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(m_statement); }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    // The text of a column, valid until the next step.
    std::string_view TextView(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return text == nullptr
                   ? std::string_view()
                   : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
    }
    std::string Text(int column) const
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return text == nullptr ? std::string()
                               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
    }

private:
    sqlite3_stmt* m_statement;
};
