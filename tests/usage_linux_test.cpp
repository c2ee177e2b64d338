// The usage store as only Linux lets a test set it up: a second process holding it, and a
// disk that fills up (a small tmpfs in a mount namespace of the test's own, root only).
#include "support/FakeUsageClock.h"
#include "usage/UsageStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
