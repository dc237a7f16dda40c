// The lock of a file and its one bounded wait, with a real lock file held by
// a second holder.
#include "PlatformFilesTesting.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::files::FileLock;

// A returned Error tests true only on failure, so ASSERT_FALSE means the first holder got the
// lock.
TEST(FileLock, ABusyLockIsWaitedForAtMostItsBound) {
    TempFolder temp;
    const std::string path = temp / "list.lock";
    FileLock first;
    ASSERT_FALSE(first.lockExclusive(path, 0600));
    struct Row {
        int milliseconds;
        const char* why;
    } rows[] = {
        {0, "no wait at all"},
        {120, "a short bound"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        FileLock second;
        const auto start = std::chrono::steady_clock::now();
        // The third argument is the longest wait in milliseconds; 0 tries once and gives up.
        platform::kernel::Error e = second.lockExclusive(path, 0600, row.milliseconds);
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        EXPECT_TRUE(FileLock::isBusy(e)) << e.number;
        // The clock is read in whole milliseconds: one may be lost to
        // rounding at each end.
        EXPECT_GE(spent, row.milliseconds - 2) << "gave up before its bound";
    }
    // Once released, the lock is free and a third holder gets it with no wait.
    first.release();
    FileLock third;
    EXPECT_FALSE(third.lockExclusive(path, 0600, 0)) << "a released lock is taken at once";
}

// Two separate open calls give two descriptions of one file. The lock tells them apart, so the
// second one waits its 30 ms and comes back busy.
TEST(FileLock, TheWaitTakesALockOnAnOpenFile) {
    TempFolder temp;
    const std::string path = temp / "record";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_FALSE(platform::files::lockWithin(fd, 50));
    EXPECT_TRUE(FileLock::isBusy(platform::files::lockWithin(other, 30)))
        << "a second description of the file waits for the first";
    ::close(fd);
    // Closing the first descriptor drops its lock, so the second one now gets it.
    EXPECT_FALSE(platform::files::lockWithin(other, 30)) << "closing drops the lock";
    ::close(other);
}

// With sinceLastRelease, the 600 ms bound counts from the last time another opener let go. The
// other thread's open and close every 100 ms then keeps the wait going until the holder closes at
// about 1.5 s. With overall, the bound counts from the start, so the wait ends busy at 600 ms.
TEST(FileLock, AQueueThatMovesIsWaitedForAndAStuckHolderIsNot) {
    using platform::files::Patience;
    // One holder keeps the lock 1.5 s; meanwhile, in some rows, other runs
    // open and close the file every 100 ms, as a queue of short holders does.
    struct Row {
        Patience patience;
        bool othersLetGo;
        bool taken;
        const char* why;
    } rows[] = {
        {Patience::sinceLastRelease, true, true, "the queue moves: waits past its bound"},
        {Patience::sinceLastRelease, false, false, "nobody lets go: a stuck holder ends the wait"},
        {Patience::overall, true, false, "a bound from the start ignores the queue"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        TempFolder temp;
        const std::string path = temp / "record";
        int holder = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        int waiter = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(waiter, 0);
        // Fifteen 100 ms sleeps make about 1.5 s, after which closing holder drops the flock.
        std::thread others([&] {
            for (int step = 0; step < 15; ++step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (row.othersLetGo)
                    ::close(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            }
            ::close(holder);
        });
        platform::kernel::Error e = platform::files::lockWithin(waiter, 600, row.patience);
        others.join();
        // !e is true exactly when the waiter got the lock.
        EXPECT_EQ(!e, row.taken) << e.number;
        if (!row.taken) {
            EXPECT_TRUE(FileLock::isBusy(e)) << e.number;
        }
        ::close(waiter);
    }
}

// A FIFO at the lock path is refused with EINVAL. A symlink fails too, and its target is never
// created, which access returning -1 confirms.
TEST(FileLock, ALockFileThatIsNoRegularFileIsRefused) {
    TempFolder temp;
    const std::string fifo = temp / "fifo.lock", link = temp / "link.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), link.c_str()), 0);
    FileLock lock;
    EXPECT_EQ(lock.lockExclusive(fifo, 0600, 0).number, EINVAL) << "a FIFO planted at the path";
    EXPECT_TRUE(lock.lockExclusive(link, 0600, 0)) << "a link planted at the path is not followed";
    EXPECT_EQ(::access((temp / "elsewhere").c_str(), F_OK), -1);
}

} // namespace
