// The usage store as only Linux lets a test set it up: a second process holding it, and a
// disk that fills up (a small tmpfs in a mount namespace of the test's own, root only).
#include "support/Eventually.h"
#include "support/FakePlatform.h"
#include "support/FakeRows.h"
#include "support/FakeUsageClock.h"
#include "traffic/TrafficPoll.h"
#include "usage/UsageKeeper.h"
#include "usage/UsagePlace.h"
#include "usage/UsageStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::HasSubstr;

namespace {

TUsageRow Eth0(std::uint64_t in, std::uint64_t out)
{
    return {"eth0", "NIC", 2, in, out, 64, true, 0};
}

} // namespace

TEST(UsageProcesses, WhileOneProcessWritesAnotherOnlyReadsThenTakesOver)
{
    const fs::path dir = fs::temp_directory_path() / ("usage-processes-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "usage.sqlite";
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first copy: writes a day, then holds the store until told to end.
        int status = 1;
        {
            TFakeUsageClock clock;
            clock.SetUtc(2026, 9, 1, 12);
            TUsageMeter meter(clock);
            TUsageStore store(file, TUsageStore::TOpen::Create);
            meter.Poll(std::vector{Eth0(0, 0)}, true);
            meter.Reconcile(store.KeptReading());
            meter.Poll(std::vector{Eth0(500, 50)}, true);
            if (store.IsWritable() && store.Flush(meter))
                status = 0;
            char byte = 'r';
            (void)!write(ready[1], &byte, 1);
            (void)!read(release[0], &byte, 1);
        }
        _exit(status);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    {
        TFakeUsageClock clock;
        clock.SetUtc(2026, 9, 1, 13);
        TUsageMeter meter(clock);
        TUsageStore store(file);
        EXPECT_EQ(store.State(), TStoreState::ReadOnly);
        EXPECT_THAT(store.StatusMessage(), HasSubstr("Another copy"));
        meter.Poll(std::vector{Eth0(500, 50)}, true);
        meter.Rebase();
        meter.Poll(std::vector{Eth0(700, 70)}, true);
        meter.Rebase();
        EXPECT_FALSE(store.Flush(meter));
        EXPECT_EQ(store.DayTotal(TDate{year{2026}, month{9}, day{1}}), (TUsageAmount{500, 50}));

        byte = 'x';
        ASSERT_EQ(write(release[1], &byte, 1), 1);
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // Takes over, and counts on from the counters the first copy wrote.
        EXPECT_TRUE(store.Reopen()) << store.StatusMessage();
        meter.Rebase();
        meter.Poll(std::vector{Eth0(900, 90)}, true);
        meter.Reconcile(store.KeptReading());
        EXPECT_TRUE(store.Flush(meter)) << store.LastError();
        meter.Poll(std::vector{Eth0(1000, 100)}, true);
        ASSERT_TRUE(store.Flush(meter)) << store.LastError();
        EXPECT_EQ(store.DayTotal(TDate{year{2026}, month{9}, day{1}}), (TUsageAmount{1000, 100}));
    }
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    fs::remove_all(dir);
}

TEST(UsageFullDisk, AFlushThatFindsTheDiskFullKeepsItsBytesAndTheNextOneSavesThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace and a small tmpfs";
    // This test runs in a process of its own: the namespace ends with it.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    const fs::path dir = fs::temp_directory_path() / ("usage-full-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=192k"), 0) << std::strerror(errno);

    TFakeUsageClock clock;
    clock.SetUtc(2026, 8, 1, 12);
    TUsageMeter meter(clock);
    std::vector<TUsageRow> rows;
    for (std::uint32_t i = 0; i < 2000; ++i)
        rows.push_back({"eth" + std::to_string(i) + "/00-1A-2B-3C-4D-" + std::to_string(i), std::string(40, 'd'), i + 1,
                        0, 0, 64, true, 0});
    meter.Poll(rows, true);
    meter.Reconcile(std::nullopt);

    std::uint64_t moved = 0;
    bool filled = false;
    {
        TUsageStore store(dir / "usage.sqlite", TUsageStore::TOpen::Create);
        ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
        for (int day = 1; day <= 28 && !filled; ++day) {
            clock.SetUtc(2026, 8, static_cast<unsigned>(day), 12);
            for (TUsageRow& row : rows) {
                row.InOctets += 1000;
                moved += 1000;
            }
            meter.Poll(rows, true);
            if (!store.Flush(meter)) {
                filled = true;
                EXPECT_THAT(store.LastError(), HasSubstr("kept for the next try"));
                EXPECT_THAT(store.LastError(), HasSubstr("full"));
                EXPECT_TRUE(meter.HasPending());
            }
        }
        ASSERT_TRUE(filled) << "the disk never filled";
        // Room again: the kept bytes go in, counted once.
        ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT, "size=16m"), 0) << std::strerror(errno);
        ASSERT_TRUE(store.Flush(meter)) << store.LastError();
        EXPECT_FALSE(meter.HasPending());
        EXPECT_EQ(store.Total(TDate{year{2026}, month{8}, day{1}}, TDate{year{2026}, month{8}, day{31}})->In, moved);
    }
    umount2(dir.c_str(), MNT_DETACH);
    fs::remove_all(dir);
}

namespace {

// Sets or (none) unsets an environment variable until it goes.
class TEnvironment {
public:
    TEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~TEnvironment()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Runs `check` in a child process as an ordinary user (nobody, when this test runs as root):
// what it returns is the failure, empty when all held.
std::string AsOrdinaryUser(const fs::path& dir, const std::function<std::string()>& check)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        std::string failure;
        if (geteuid() == 0 && (chown(dir.c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            failure = "cannot become nobody";
        if (failure.empty())
            failure = check();
        (void)!write(pipe[1], failure.data(), failure.size());
        _exit(0);
    }
    close(pipe[1]);
    std::string failure;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe[0], buffer, sizeof buffer)) > 0)
        failure.append(buffer, static_cast<std::size_t>(got));
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        failure += " (the child ended by a signal)";
    return failure;
}

// A folder of the test's own, removed with everything in it.
struct TScratch {
    fs::path Dir;
    explicit TScratch(const std::string& stem)
        : Dir(fs::temp_directory_path() / (stem + "-" + std::to_string(getpid())))
    {
        fs::create_directories(Dir);
    }
    ~TScratch()
    {
        std::error_code error;
        fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, error);
        fs::remove_all(Dir, error);
    }
};

} // namespace

// The store's place follows the XDG base directory rules: a relative XDG_DATA_HOME is
// ignored, and without an absolute home there is nowhere to keep, not the root.
TEST(UsagePlace, TheStoreIsKeptInTheUsersDataFolderOrNowhere)
{
    const struct {
        const char* What;
        std::optional<std::string> Home, DataHome;
        std::string File;
    } cases[] = {
        {"the data home", "/home/u", "/data/u", "/data/u/webmonitor/usage.sqlite"},
        {"no data home", "/home/u", std::nullopt, "/home/u/.local/share/webmonitor/usage.sqlite"},
        {"an empty data home", "/home/u", "", "/home/u/.local/share/webmonitor/usage.sqlite"},
        {"a relative data home", "/home/u", "reldata", "/home/u/.local/share/webmonitor/usage.sqlite"},
        {"no home", std::nullopt, std::nullopt, ""},
        {"a relative home", "home/u", std::nullopt, ""},
        {"no home, a data home", std::nullopt, "/data/u", "/data/u/webmonitor/usage.sqlite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TEnvironment home("HOME", c.Home);
        const TEnvironment data("XDG_DATA_HOME", c.DataHome);
        std::string missing;
        EXPECT_EQ(UsageStoreFile(&missing).string(), c.File);
        EXPECT_EQ(missing.empty(), !c.File.empty()) << missing;
    }
}

// What an ordinary user meets: a store in a read-only folder is shown (no -shm can be made
// there), and a store that was read-only for one run is written again once it is not.
TEST(UsageProcesses, AnOrdinaryUsersReadOnlyStoreAndFolder)
{
    const TScratch scratch("usage-ordinary");
    const fs::path file = scratch.Dir / "usage.sqlite";
    const std::string failure = AsOrdinaryUser(scratch.Dir, [&]() -> std::string {
        TFakeUsageClock clock;
        clock.SetUtc(2026, 9, 1, 12);
        const TDate day{year{2026}, month{9}, std::chrono::day{1}};
        {
            TUsageStore store(file, TUsageStore::TOpen::Create);
            TUsageMeter meter(clock);
            meter.Poll(std::vector{Eth0(0, 0)}, true);
            meter.Reconcile(std::nullopt);
            meter.Poll(std::vector{Eth0(500, 50)}, true);
            if (!store.IsWritable() || !store.Flush(meter))
                return "the store was not made: " + store.StatusMessage() + store.LastError();
        }
        // Read-only for one run.
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
        {
            TUsageStore store(file);
            if (store.State() != TStoreState::ReadOnly || !store.DayTotal(day))
                return "read-only, it is not shown: " + store.StatusMessage();
        }
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        {
            TUsageStore store(file);
            if (!store.IsWritable())
                return "writable again, it is not written: " + store.StatusMessage();
        }
        // A read-only folder.
        fs::permissions(file.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
        TUsageStore store(file);
        const auto total = store.DayTotal(day);
        if (store.State() != TStoreState::ReadOnly || !total || total->In != 500)
            return "in a read-only folder it is not shown: " + store.StatusMessage();
        if (store.StatusMessage().find("the store is shown") == std::string::npos)
            return "the message does not say it is shown: " + store.StatusMessage();
        return {};
    });
    EXPECT_EQ(failure, "");
}

// A store on a disk that is full when the program starts cannot even be read (SQLite makes
// its -shm first); it is tried again once a write interval, and once there is room, what the
// counters moved meanwhile is kept. The write-ahead log is emptied after each write, so it
// never grows to fill a small disk.
TEST(UsageFullDisk, AStoreOnAFullDiskAtStartIsKeptAgainOnceThereIsRoom)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace and a small tmpfs";
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    const TScratch scratch("usage-full-start");
    ASSERT_EQ(mount("tmpfs", scratch.Dir.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    const fs::path file = scratch.Dir / "usage.sqlite";
    fake::Platform platform;
    TTrafficPoll poll([] { return false; });
    TFakeUsageClock clock;
    clock.SetUtc(2026, 8, 1, 12);
    const auto tick = [&](std::uint64_t in) {
        platform.links.rows = {fakerows::Row(1, in, 0)};
        poll.Poll();
        clock.Advance(1s);
    };
    const auto kept = [&] {
        TUsageStore store(file);
        const auto interfaces = store.Interfaces();
        const auto total = store.DayTotal(TDate{year{2026}, month{8}, day{1}}, &interfaces->front().Identity);
        return total ? total->In : 0;
    };
    {
        TUsageKeeper keeper(file, 0ms, clock);
        keeper.Follow(poll);
        ASSERT_TRUE(keeper.SetKeeping(true)) << keeper.Problem();
        tick(0);
        tick(1000);
    }
    ASSERT_EQ(kept(), 1000u);

    // The disk fills while the program is closed.
    const fs::path filler = scratch.Dir / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()))
            out.flush();
    }
    {
        TUsageKeeper keeper(file, 5000ms, clock);
        keeper.Follow(poll);
        EXPECT_FALSE(keeper.Writable());
        EXPECT_THAT(keeper.Problem(), HasSubstr("the disk is full"));
        tick(2000);
        tick(2600);
        fs::remove(filler);
        for (int i = 0; i < 6; ++i)
            tick(3000);
        EXPECT_TRUE(keeper.Writable()) << keeper.Problem();
        EXPECT_EQ(keeper.Problem(), "");
    }
    EXPECT_EQ(kept(), 3000u);

    TUsageKeeper keeper(file, 0ms, clock);
    keeper.Follow(poll);
    for (std::uint64_t i = 1; i <= 30; ++i) {
        tick(3000 + i * 100'000);
        ASSERT_TRUE(Eventually([&] { return fs::file_size(fs::path(file) += "-wal") == 0; }))
            << "after write " << i << ": " << fs::file_size(fs::path(file) += "-wal") << " B of log";
    }
    umount2(scratch.Dir.c_str(), MNT_DETACH);
}

// A usage history is private: the store, its folder and its side files are the user's alone,
// whatever the umask.
TEST(UsagePlace, TheStoreIsTheUsersAlone)
{
    const TScratch scratch("usage-private");
    const mode_t old = umask(022);
    const fs::path file = scratch.Dir / "webmonitor" / "usage.sqlite";
    {
        TUsageStore store(file, TUsageStore::TOpen::Create);
        ASSERT_TRUE(store.IsWritable()) << store.StatusMessage();
        TFakeUsageClock clock;
        TUsageMeter meter(clock);
        meter.Poll(std::vector{Eth0(0, 0)}, true);
        meter.Reconcile(std::nullopt);
        meter.Poll(std::vector{Eth0(5, 5)}, true);
        ASSERT_TRUE(store.Flush(meter));
        for (const char* side : {"", "-wal", "-shm"})
            EXPECT_EQ(fs::status(fs::path(file) += side).permissions(), fs::perms::owner_read | fs::perms::owner_write)
                << side;
    }
    umask(old);
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
}
