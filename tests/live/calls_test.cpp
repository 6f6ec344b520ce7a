// Memory, the tick length and sleeping, on this machine.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "live/livetest.h"

namespace {

// Exercises the memory, system-information and sleep calls on the running kernel, by return code
// and in places by effect. The test of exhausted address space runs in a child, so that its limit
// dies with it. The sleep tests take their times from MonotonicMsec, and one has a second thread
// send the signal that OnSignal catches.
TEST(Memory, GivesCommittedWritableBlocksOfTheSizeAsked)
{
    for (ULONG cb : {1u, 4096u, 135166u, SysStateBlockSize()}) {
        PVOID pb = nullptr;
        ASSERT_EQ(DosAllocMem(&pb, cb, PAG_COMMIT | PAG_READ | PAG_WRITE), 0u) << cb;
        PCHAR pch = static_cast<PCHAR>(pb);
        // Read before anything is written: a new block must come zeroed up to its last byte. With
        // cb = 1 the three places summed below are one byte; the sum, 270, is formed as int and so
        // does not wrap.
        EXPECT_EQ(pch[cb - 1], 0);
        memset(pch, 0x5A, cb);
        EXPECT_EQ(pch[0] + pch[cb / 2] + pch[cb - 1], 3 * 0x5A);
        EXPECT_EQ(DosFreeMem(pb), 0u);
        EXPECT_EQ(DosFreeMem(pb), (APIRET)ERROR_INVALID_ADDRESS) << "freed twice";
    }
}

TEST(Memory, RefusesBadRequests)
{
    PVOID pb = nullptr;
    EXPECT_EQ(DosAllocMem(&pb, 0, PAG_COMMIT | PAG_READ | PAG_WRITE), (APIRET)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosAllocMem(&pb, 4096, PAG_COMMIT | PAG_READ | 0x0100), (APIRET)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosAllocMem(&pb, 4096, PAG_COMMIT), (APIRET)ERROR_INVALID_PARAMETER) << "no access";
    EXPECT_EQ(DosAllocMem(nullptr, 4096, PAG_COMMIT | PAG_READ), (APIRET)ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(nullptr), (APIRET)ERROR_INVALID_ADDRESS);
    char ach[16];
    EXPECT_EQ(DosFreeMem(ach), (APIRET)ERROR_INVALID_ADDRESS) << "not a block";
}

// A block only reserved is there to be freed, not touched.
TEST(Memory, ReservesWithoutCommitting)
{
    PVOID pb = nullptr;
    ASSERT_EQ(DosAllocMem(&pb, 1 << 20, PAG_READ | PAG_WRITE), 0u);
    EXPECT_EQ(DosFreeMem(pb), 0u);
}

// Lowers the soft limit of the whole process to 64 MiB, so that the 256 MiB asked for cannot be
// mapped. It must therefore run in a child, and hands its result over as the exit status.
[[noreturn]] void AllocUnderAddressLimit()
{
    struct rlimit rl;
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = 64 << 20;
    setrlimit(RLIMIT_AS, &rl);
    PVOID pb = nullptr;
    APIRET rc = DosAllocMem(&pb, 256 << 20, PAG_COMMIT | PAG_READ | PAG_WRITE);
    _exit(rc == ERROR_NOT_ENOUGH_MEMORY ? 0 : 1);
}

TEST(Memory, AFailedMappingGivesNotEnoughMemory)
{
    EXPECT_EXIT(AllocUnderAddressLimit(), testing::ExitedWithCode(0), "");
}

TEST(SysInfo, GivesTheClockTickInTenthsOfAMillisecond)
{
    ULONG ul = 0;
    ASSERT_EQ(DosQuerySysInfo(QSV_TIMER_INTERVAL, QSV_TIMER_INTERVAL, &ul, sizeof ul), 0u);
    // At 100 ticks a second this is 10000 / 100 = 100, that is 10 ms.
    EXPECT_EQ(ul, (ULONG)(10000 / sysconf(_SC_CLK_TCK)));
    EXPECT_EQ(DosQuerySysInfo(QSV_TIMER_INTERVAL, QSV_TIMER_INTERVAL, &ul, 3), (APIRET)ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQuerySysInfo(1, 1, &ul, sizeof ul), (APIRET)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_TIMER_INTERVAL, 23, &ul, 8), (APIRET)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosQuerySysInfo(QSV_TIMER_INTERVAL, QSV_TIMER_INTERVAL, nullptr, 4), (APIRET)ERROR_INVALID_ADDRESS);
}

double MonotonicMsec()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000 + (double)ts.tv_nsec / 1e6;
}

// Empty but needed: by default SIGUSR1 would end the process, and an ignored signal would not
// interrupt a sleep.
void OnSignal(int)
{
}

TEST(Sleep, SleepsAtLeastTheTimeGiven)
{
    double dStart = MonotonicMsec();
    EXPECT_EQ(DosSleep(50), 0u);
    EXPECT_GE(MonotonicMsec() - dStart, 50.0);
    EXPECT_EQ(DosSleep(0), 0u);
}

// The signal comes after 100 ms; however loaded the machine, a sleep of
// 2000 ms that ended at once is well short of its time.
TEST(Sleep, AHandledSignalEndsTheSleepEarly)
{
    struct sigaction sa = {}, saOld = {};
    sa.sa_handler = OnSignal;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &saOld), 0);
    pthread_t thrSleeper = pthread_self();
    std::thread thrSignal([thrSleeper] {
        usleep(100 * 1000);
        pthread_kill(thrSleeper, SIGUSR1);
    });
    double dStart = MonotonicMsec();
    APIRET rc = DosSleep(2000);
    double dSlept = MonotonicMsec() - dStart;
    // Joined before the old handler is put back, or a late signal could meet the default action
    // and end the test program.
    thrSignal.join();
    sigaction(SIGUSR1, &saOld, nullptr);
    EXPECT_EQ(rc, (APIRET)ERROR_INTERRUPT);
    EXPECT_LT(dSlept, 1500.0);
}

}  // namespace
