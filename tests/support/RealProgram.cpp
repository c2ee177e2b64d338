/*
 * Runs the real program end to end. A veth pair joins two test namespaces, and a pump sends UDP
 * datagrams across it, recording when each send began and ended. A forked child enters a
 * namespace, can bind a chosen boot id, sends its output to a log and execs the program.
 * Afterwards the helpers read the results from outside: kernel link counters read from inside a
 * namespace, the probe's poll log as steady-clock instants, the usage store opened read-only
 * through SQLite, and flock holders from /proc/locks.
 */
#include "RealProgram.h"

#include "ifstats/IPHelper.h"
#include "usage/UsagePlace.h"

#include <sqlite3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Fixed MACs let Make pin each side's neighbour entry; both sockets bind the same port.
constexpr const char* MacA = "02:00:00:00:3a:01";
constexpr const char* MacB = "02:00:00:00:3b:01";
constexpr std::uint16_t Port = 47003;

sockaddr_in Address(const char* dotted)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    inet_pton(AF_INET, dotted, &address.sin_addr);
    return address;
}

// A UDP socket made inside `ns`, bound there to address:Port.
rtnl::FileDescriptor BoundSocket(const testns::Namespace& ns, const char* address)
{
    rtnl::FileDescriptor fd;
    {
        // Only creation needs the namespace: a socket stays in the namespace it was made in, so
        // the bind below, after the thread has returned, still binds the address inside ns.
        const testns::Enter inside(ns);
        if (inside.Ok())
            fd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    }
    const sockaddr_in self = Address(address);
    // A failed bind empties the descriptor, which TPump::Ok reports as false.
    if (fd && bind(fd.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0)
        fd.reset();
    return fd;
}

} // namespace

TTempDir::TTempDir(const std::string& stem)
{
    // mkdtemp fills in the six X's in place; on failure m_path stays empty and the destructor
    // removes nothing.
    std::string name = "/tmp/" + stem + "-XXXXXX";
    if (mkdtemp(name.data()) != nullptr)
        m_path = name;
}

TTempDir::~TTempDir()
{
    if (!m_path.empty()) {
        std::error_code ignored;
        // The error code is ignored, so removal failures never throw from the destructor.
        fs::remove_all(m_path, ignored);
    }
}

TVethPair::TVethPair()
{
    const char* noIpv6 = "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1";
    // The && chain short-circuits: Make runs only when both namespaces exist and every setup
    // command worked, and m_ok records the whole chain.
    m_ok = m_a.Ok() && m_b.Ok() && m_a.Exec(noIpv6) && m_b.Exec(noIpv6) && m_a.Ip("link set lo up") && Make("");
}

bool TVethPair::MakeAgain(std::optional<std::uint32_t> index)
{
    // Deleting vA also removes its veth peer vB; an index such as 7 becomes " index 7" in Make's
    // link add command.
    return m_a.Ip("link del vA") && Make(index ? " index " + std::to_string(*index) : std::string());
}

bool TVethPair::Make(const std::string& index)
{
    // vA is made in A with its peer vB moved straight into B; each side gets a /24 address, is
    // brought up and gets a permanent neighbour entry for the other's fixed MAC, so no ARP
    // exchange comes before the first datagram.
    return m_a.Ip(std::string("link add vA") + index + " address " + MacA + " type veth peer name vB address " + MacB +
                  " netns " + m_b.Name()) &&
           m_a.Ip(std::string("addr add ") + AddressA + "/24 dev vA") &&
           m_b.Ip(std::string("addr add ") + AddressB + "/24 dev vB") && m_a.Ip("link set vA up") &&
           m_b.Ip("link set vB up") &&
           m_a.Ip(std::string("neigh replace ") + AddressB + " lladdr " + MacB + " dev vA nud permanent") &&
           m_b.Ip(std::string("neigh replace ") + AddressA + " lladdr " + MacA + " dev vB nud permanent");
}

std::optional<TLinkReading> ReadLink(const testns::Namespace& ns, const std::string& name)
{
    TMIBIfArray rows;
    {
        // The table is read while the thread is inside ns, so it holds that namespace's links;
        // matching by name happens after the thread has returned.
        const testns::Enter inside(ns);
        if (!inside.Ok())
            return std::nullopt;
        GetIfTableRows(rows);
    }
    for (const auto& row : rows)
        if (row.szName == name)
            return TLinkReading{IfIdentity(row), row.dwIndex, row.dwInOctets, row.dwOutOctets};
    return std::nullopt;
}

std::optional<TLinkReading> SteadyLink(const testns::Namespace& ns, const std::string& name)
{
    std::optional<TLinkReading> last;
    // Up to 50 reads 100 ms apart, about five seconds: it gives the first reading equal to the one
    // before, the last reading if the counters never settle, and nothing as soon as a read fails.
    for (int i = 0; i < 50; ++i) {
        const std::optional<TLinkReading> now = ReadLink(ns, name);
        if (!now)
            return std::nullopt;
        if (last && last->In == now->In && last->Out == now->Out)
            return now;
        last = now;
        std::this_thread::sleep_for(100ms);
    }
    return last;
}

TPump::TPump(const TVethPair& pair)
    : m_from(BoundSocket(pair.A(), TVethPair::AddressA)), m_to(BoundSocket(pair.B(), TVethPair::AddressB))
{
}

bool TPump::SendOne()
{
    // One payload buffer of 958 'u' bytes and one target address, shared by every send of every
    // pump.
    static const std::vector<char> data(Payload, 'u');
    static const sockaddr_in target = Address(TVethPair::AddressB);
    // Begin and End bracket the sendto call, so SentWithin can count only sends that lie wholly
    // inside a window.
    const Clock::time_point begin = Clock::now();
    const bool sent = sendto(m_from.get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                             sizeof target) == static_cast<ssize_t>(data.size());
    const Clock::time_point end = Clock::now();
    // Only datagrams the kernel took in full are recorded, under the mutex, since the pump thread
    // and Burst append while SentWithin and Datagrams read.
    if (sent) {
        const std::lock_guard lock(m_mutex);
        m_sends.push_back({begin, end});
    }
    return sent;
}

void TPump::Start(std::chrono::microseconds period)
{
    // Stop joins any running thread first, so a second Start replaces the sender instead of adding
    // another; m_stop is cleared only after that join.
    Stop();
    m_stop = false;
    m_thread = std::thread([this, period] {
        // The flag is checked once per round, so Stop waits for at most one send and one period.
        while (!m_stop) {
            SendOne();
            std::this_thread::sleep_for(period);
        }
    });
}

void TPump::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool TPump::Burst(int count)
{
    // Stops at the first failed send; sends already made stay recorded.
    for (int i = 0; i < count; ++i)
        if (!SendOne())
            return false;
    return true;
}

std::uint64_t TPump::SentWithin(Clock::time_point from, Clock::time_point to) const
{
    const std::lock_guard lock(m_mutex);
    // lower_bound relies on m_sends being ordered by Begin and finds the first send that began at
    // or after from.
    auto send = std::lower_bound(m_sends.begin(), m_sends.end(), from,
                                 [](const TSend& s, Clock::time_point t) { return s.Begin < t; });
    std::uint64_t count = 0;
    // Counting stops at the first send that ends after to, so a send straddling either edge is
    // left out; three sends inside give 3 × 1000 = 3000 wire bytes.
    for (; send != m_sends.end() && send->End <= to; ++send)
        ++count;
    return count * Wire;
}

std::uint64_t TPump::Datagrams() const
{
    const std::lock_guard lock(m_mutex);
    return m_sends.size();
}

TProgram::TProgram(const std::string& exe, const testns::Namespace& ns,
                   const std::vector<std::pair<std::string, std::string>>& env, const fs::path& log,
                   const fs::path& bootId)
{
    // Everything the child needs is made before the fork: it only makes system calls.
    std::set<std::string> replaced = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LD_PRELOAD"};
    // Names that env supplies join the replaced set, so each appears once in the child, with env's
    // value.
    for (const auto& [name, value] : env)
        replaced.insert(name);
    // An inherited entry is kept unless its name, the text before '=', is replaced: DISPLAY=:0 is
    // dropped, and an entry without '=' is compared whole.
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!replaced.contains(text.substr(0, text.find('='))))
            entries.push_back(text);
    }
    for (const auto& [name, value] : env)
        entries.push_back(name + "=" + value);
    // envp and argv point into entries and program, which the child gets in its copy of this
    // memory.
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = exe;
    char* argv[] = {program.data(), nullptr};
    const std::string nsPath = "/run/netns/" + ns.Name();
    const std::string logPath = log.string();
    const std::string bootIdPath = bootId.string();
    // The parent's pid is read before fork so the child can tell whether it was already orphaned.
    const pid_t parent = getpid();

    m_startedAt = Clock::now();
    // fork gives -1 on failure, which leaves Started false; the child sees 0.
    m_pid = fork();
    if (m_pid == 0) {
        // Dies with the test, even when the test itself is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come, so the
        // child exits instead of running unwatched.
        if (getppid() != parent)
            _exit(127);
        // Each failing step has its own exit code: 126 for the namespace, 125 for the boot id
        // mount, 127 for the exec or an orphaned child.
        const int nsFd = open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0)
            _exit(126);
        // Another boot's id, in a mount namespace of the program's own.
        if (!bootIdPath.empty() &&
            (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount(bootIdPath.c_str(), "/proc/sys/kernel/random/boot_id", nullptr, MS_BIND, nullptr) != 0))
            _exit(125);
        // The log is truncated at each start; if it cannot be opened, the child keeps the test's
        // stdout and stderr.
        const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        // stdin comes from /dev/null, so the program never reads the test's terminal.
        const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (none >= 0)
            dup2(none, STDIN_FILENO);
        // execve returns only on failure.
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
}

void TProgram::Kill()
{
    // A program that was never started or is already reaped is left alone.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool TProgram::Signal(int signal) const
{
    // A reaped or never-started program gives false without a call to kill.
    return m_pid > 0 && kill(m_pid, signal) == 0;
}

std::optional<int> TProgram::WaitExit(std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    // The do-while checks at least once, so a zero limit still reaps a program that has already
    // ended; after that it checks every 20 ms.
    do {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs; once it is reaped, m_pid is cleared
        // so Kill and Signal leave that pid alone.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return status;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> PrivateHome(const fs::path& home, const fs::path& runtime)
{
    // offscreen lets the program start without a display, and LC_ALL=C fixes its locale.
    return {{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_STATE_HOME", (home / ".local/state").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"LC_ALL", "C"}};
}

void AddProbe(std::vector<std::pair<std::string, std::string>>& env, const std::string& probe, const fs::path& pollLog,
              const fs::path& quit, const fs::path& report, int flushMs)
{
    // An existing ASAN_OPTIONS is kept and extended: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A preloaded library comes before the sanitizer runtime in a sanitized build.
    env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr && *asan != 0 ? std::string(asan) + ":" : "") +
                                         "verify_asan_link_order=0");
    env.emplace_back("LD_PRELOAD", probe);
    env.emplace_back("WEBMONITOR_PROBE_POLL_LOG", pollLog.string());
    env.emplace_back("WEBMONITOR_PROBE_QUIT", quit.string());
    if (!report.empty())
        env.emplace_back("WEBMONITOR_PROBE_OUT", report.string());
    // A zero or negative flushMs leaves the variable unset.
    if (flushMs > 0)
        env.emplace_back("WEBMONITOR_USAGE_FLUSH_MS", std::to_string(flushMs));
}

std::string ReportValue(const fs::path& report, const std::string& key)
{
    std::ifstream in(report);
    // The first line that starts with key= wins: for key title, the line title=Usage gives Usage,
    // while titles=x does not match.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    return {};
}

fs::path StoreIn(const fs::path& home)
{
    // Asked of the program's own rule, under the XDG_DATA_HOME the program gets.
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    // The XDG_DATA_HOME set above stays changed in the test process after this returns.
    return UsageStoreFile();
}

std::vector<Clock::time_point> ReadPollLog(const fs::path& log)
{
    std::vector<Clock::time_point> polls;
    // Only all-digit lines count, each read as nanoseconds since the steady clock's epoch:
    // 5000000000 becomes the instant five seconds after it.
    std::ifstream in(log);
    // Each line is one write of its own, whole once the poll is over.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            polls.emplace_back(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(std::stoll(line))));
    return polls;
}

std::vector<Clock::time_point> WaitForPolls(const fs::path& log, std::size_t count, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    std::vector<Clock::time_point> polls = ReadPollLog(log);
    // The whole log is read again every 20 ms until enough polls arrive or the limit passes, so
    // the result may hold fewer than count.
    while (polls.size() < count && Clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        polls = ReadPollLog(log);
    }
    return polls;
}

TStoreReading ReadStore(const fs::path& file, const std::string& identity)
{
    TStoreReading reading;
    sqlite3* db = nullptr;
    // A read-only open never creates the file; a failed open can still give back a handle carrying
    // the message, so errmsg is read before close_v2.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        reading.Error = std::string("cannot open: ") + sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return reading;
    }
    // Every row's first column, as text.
    const auto rows = [&](const char* sql, const std::string* parameter) -> std::optional<std::vector<std::string>> {
        // Any failure sets reading.Error and gives nothing; a given parameter binds to ?1 and is
        // copied because of SQLITE_TRANSIENT.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            reading.Error = std::string(sql) + ": " + sqlite3_errmsg(db);
            return std::nullopt;
        }
        if (parameter != nullptr)
            sqlite3_bind_text(statement, 1, parameter->c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::string> values;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            // A NULL column reads as empty text.
            values.emplace_back(text != nullptr ? text : "");
        }
        if (step != SQLITE_DONE)
            reading.Error = std::string(sql) + ": " + sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return step == SQLITE_DONE ? std::optional(values) : std::nullopt;
    };
    const auto number = [&](const char* sql, const std::string* parameter) -> std::uint64_t {
        const auto values = rows(sql, parameter);
        // Anything but exactly one row gives 0; every query below wraps its sum in coalesce, so a
        // sum over no rows still gives one row holding 0.
        return values && values->size() == 1 ? std::stoull(values->front()) : 0;
    };
    // The sums are read only when integrity_check itself ran; a sound store gives the single row
    // ok.
    if (const auto check = rows("PRAGMA integrity_check", nullptr)) {
        for (const auto& row : *check)
            reading.Integrity += (reading.Integrity.empty() ? "" : "\n") + row;
        reading.Interface = number("SELECT coalesce(sum(d.in_bytes + d.out_bytes), 0) FROM daily d "
                                   "JOIN interfaces i ON i.id = d.interface WHERE i.identity = ?1",
                                   &identity);
        reading.Found = number("SELECT coalesce(sum(d.found_in + d.found_out), 0) FROM daily d "
                               "JOIN interfaces i ON i.id = d.interface WHERE i.identity = ?1",
                               &identity);
        // For each reading's links JSON array, sums elements 2 and 3 of every entry whose element
        // 1 is the id of this identity's interface.
        reading.Kept = number("SELECT coalesce(sum((j.value ->> 2) + (j.value ->> 3)), 0) "
                              "FROM reading r, json_each(r.links) j JOIN interfaces i ON i.id = j.value ->> 1 "
                              "WHERE i.identity = ?1",
                              &identity);
        reading.AllDaily = number("SELECT coalesce(sum(in_bytes + out_bytes), 0) FROM daily", nullptr);
        reading.AllDailyTotal = number("SELECT coalesce(sum(in_bytes + out_bytes), 0) FROM daily_total", nullptr);
    }
    sqlite3_close_v2(db);
    return reading;
}

std::vector<pid_t> FlockHolders(const fs::path& file)
{
    std::vector<pid_t> holders;
    struct stat info {};
    // A file that cannot be stat'ed has no holders.
    if (stat(file.c_str(), &info) != 0)
        return holders;
    std::ifstream locks("/proc/locks");
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF"; a waiter's line has "->" after the number.
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        pid_t pid = 0;
        // Only FLOCK lines with every field count; POSIX locks and waiters, whose second field is
        // not FLOCK, are skipped.
        if (!(fields >> number >> kind) || kind != "FLOCK" || !(fields >> mode >> access >> pid >> where))
            continue;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        // /proc/locks gives the device in hex and the inode in decimal: fe:01:5678 matches major
        // 254, minor 1, inode 5678.
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) == 3 && inode == info.st_ino &&
            devMajor == major(info.st_dev) && devMinor == minor(info.st_dev))
            holders.push_back(pid);
    }
    return holders;
}

std::vector<std::string> Entries(const fs::path& root)
{
    std::vector<std::string> found;
    std::error_code error;
    // An error ends the walk and keeps what was found so far; a missing root gives an empty list.
    for (auto entry = fs::recursive_directory_iterator(root, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
        found.push_back(fs::relative(entry->path(), root).string());
    return found;
}

std::string FileText(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    // A file that cannot be opened reads as empty text.
    text << in.rdbuf();
    return text.str();
}

} // namespace e2e
