#pragma once
// The real program under test, run inside a network namespace of the test's own with a
// private home, beside a veth pair that carries the test's own datagrams; and what the
// test reads afterwards: the kernel's counters, the probe's poll log, the usage store as
// a user's sqlite3 would see it, and who holds the store's writer lock.

#include "ifstats/linux/FileDescriptor.h"
#include "support/NetNs.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// A folder of the test's own, removed with everything in it.
class TTempDir {
public:
    explicit TTempDir(const std::string& stem = "webmonitor-e2e");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// vA in namespace A, vB in namespace B, each with an address and its peer as a static
// neighbour, no IPv6: only the test's datagrams cross the pair.
class TVethPair {
public:
    static constexpr const char* AddressA = "10.77.3.1";
    static constexpr const char* AddressB = "10.77.3.2";

    TVethPair();
    bool Ok() const { return m_ok; }
    const testns::Namespace& A() const { return m_a; }
    const testns::Namespace& B() const { return m_b; }
    // The pair deleted and made again, vA under `index` where given: its counters start
    // from zero, as after a restart of the machine.
    bool MakeAgain(std::optional<std::uint32_t> index = std::nullopt);

private:
    bool Make(const std::string& index);

    testns::Namespace m_a{"wm-usage-a"};
    testns::Namespace m_b{"wm-usage-b"};
    bool m_ok = false;
};

struct TLinkReading {
    std::string Identity; // as the program keeps it in the store
    std::uint32_t Index = 0;
    std::uint64_t In = 0;
    std::uint64_t Out = 0;
    std::uint64_t Both() const { return In + Out; }
};

// One read of a link's row from the kernel, as the program reads it.
std::optional<TLinkReading> ReadLink(const testns::Namespace& ns, const std::string& name);
// Once two reads in a row agree.
std::optional<TLinkReading> SteadyLink(const testns::Namespace& ns, const std::string& name);

// UDP datagrams from vA to vB, one every `period` from a thread of its own, each with the
// instants just before and just after the kernel took it; a socket bound in B takes them,
// so B answers none.
class TPump {
public:
    static constexpr std::uint64_t Payload = 958;
    static constexpr std::uint64_t Wire = Payload + 14 + 20 + 8; // Ethernet, IPv4, UDP

    explicit TPump(const TVethPair& pair);
    ~TPump() { Stop(); }
    TPump(const TPump&) = delete;
    TPump& operator=(const TPump&) = delete;

    bool Ok() const { return m_from && m_to; }
    void Start(std::chrono::microseconds period);
    void Stop();
    // `count` datagrams at once, from the calling thread.
    bool Burst(int count);
    // Wire bytes of the datagrams wholly sent between `from` and `to`.
    std::uint64_t SentWithin(Clock::time_point from, Clock::time_point to) const;
    std::uint64_t Datagrams() const;

private:
    bool SendOne();

    struct TSend {
        Clock::time_point Begin, End;
    };
    rtnl::FileDescriptor m_from, m_to;
    mutable std::mutex m_mutex;
    std::vector<TSend> m_sends;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The built program, started in `ns` with the probe preloaded, killed if it still runs
// when the object goes.
class TProgram {
public:
    // `env`: NAME=value entries over the test's own environment. `bootId`: a file whose text the
    // program reads as the kernel's boot id (a mount of its own over it), as in another boot.
    TProgram(const std::string& exe, const testns::Namespace& ns,
             const std::vector<std::pair<std::string, std::string>>& env, const std::filesystem::path& log,
             const std::filesystem::path& bootId = {});
    ~TProgram() { Kill(); }
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    Clock::time_point StartedAt() const { return m_startedAt; }
    // SIGKILL, then reaped: once this returns the program holds nothing.
    void Kill();
    bool Signal(int signal) const;
    // The wait status once the program ended by itself, or nothing after `limit`.
    std::optional<int> WaitExit(std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    Clock::time_point m_startedAt;
};

// The environment of a private home under `home`, with nothing made in it: HOME and
// every XDG base folder point inside it. The runtime folder is `runtime`, outside.
std::vector<std::pair<std::string, std::string>> PrivateHome(const std::filesystem::path& home,
                                                             const std::filesystem::path& runtime);
// Adds the probe, preloaded, with its poll log, its quit file (the main window closes once
// that file exists) and its report of what the windows show (none if empty), and the
// flush interval of the usage store (the program's own, a minute, if not positive).
void AddProbe(std::vector<std::pair<std::string, std::string>>& env, const std::string& probe,
              const std::filesystem::path& pollLog, const std::filesystem::path& quit,
              const std::filesystem::path& report, int flushMs);
// One value of the probe's report; empty if it has none.
std::string ReportValue(const std::filesystem::path& report, const std::string& key);
// Where the program keeps the store under that home.
std::filesystem::path StoreIn(const std::filesystem::path& home);

// The probe's poll log: the instant right after each poll.
std::vector<Clock::time_point> ReadPollLog(const std::filesystem::path& log);
// Waits until the log holds `count` polls; the polls, however many came.
std::vector<Clock::time_point> WaitForPolls(const std::filesystem::path& log, std::size_t count,
                                            std::chrono::milliseconds limit);

// The store read as a user's `sqlite3 -readonly` would; Error is empty when every read worked.
struct TStoreReading {
    std::string Error;
    std::string Integrity;           // PRAGMA integrity_check, rows joined by newlines
    std::uint64_t Interface = 0;     // IN + OUT of one identity over every day
    std::uint64_t Found = 0;         // of Interface, what was found at start
    std::uint64_t Kept = 0;          // IN + OUT of the identity's kept counters (0: none kept)
    std::uint64_t AllDaily = 0;      // IN + OUT of every row of daily
    std::uint64_t AllDailyTotal = 0; // of the metered links, from daily_total
};
TStoreReading ReadStore(const std::filesystem::path& file, const std::string& identity);

// The processes holding a flock on `file`, from /proc/locks.
std::vector<pid_t> FlockHolders(const std::filesystem::path& file);

// Every file and folder below `root`, relative to it.
std::vector<std::string> Entries(const std::filesystem::path& root);

std::string FileText(const std::filesystem::path& file);

} // namespace e2e
