// A thread that ends and a new one that takes its id between two passes:
// the table tells them apart by their start times, on this machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "live/livetest.h"
#include "live/watchlive.h"
#include "watch/threadtable.h"

namespace {

// A thread that spins for a while, then waits until it is let go.
class Spinner {
public:
    explicit Spinner(long msecSpin) : m_msecSpin(msecSpin)
    {
        m_fStarted = pthread_create(&m_thread, nullptr, Run, this) == 0;
        while (m_fStarted && m_tid == 0)
            usleep(1000);
    }
    ~Spinner() { Release(); }
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

    pid_t Tid() const { return m_tid; }

    // Lets the thread end, and waits until it has.
    void Release()
    {
        m_fRelease = true;
        if (m_fStarted)
            pthread_join(m_thread, nullptr);
        m_fStarted = false;
    }

private:
    static void* Run(void* pv)
    {
        Spinner* p = static_cast<Spinner*>(pv);
        p->m_tid = gettid();
        Clock::time_point t = Clock::now();
        while (MsecSince(t) < p->m_msecSpin) {
        }
        while (!p->m_fRelease)
            usleep(1000);
        return nullptr;
    }

    long m_msecSpin;
    pthread_t m_thread;
    bool m_fStarted = false;
    std::atomic<pid_t> m_tid{0};
    std::atomic<bool> m_fRelease{false};
};

// The next thread created gets tid, unless another task on the machine
// is quicker.
bool HandOutNext(pid_t tid)
{
    int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    if (fd < 0)
        return false;
    std::string str = std::to_string(tid - 1);
    bool fDone = write(fd, str.c_str(), str.size()) == (ssize_t)str.size();
    close(fd);
    return fDone;
}

class TablePasses {
public:
    TablePasses() { InitThreadTable(&table); }
    ~TablePasses() { FreeThreadTable(&table); }

    bool Pass()
    {
        if (snap.Take() != NO_ERROR || !SizeThreadInfos(&table, snap.Buffer()))
            return false;
        UpdateThreadInfos(&table, snap.Buffer(), nullptr, ulPass);
        DropAbsentThreads(&table, snap.Buffer(), ulPass++);
        return true;
    }

    // The records of a pair of ids.
    std::vector<ThreadInfo> Records(pid_t pid, pid_t tid) const
    {
        std::vector<ThreadInfo> vec;
        for (ULONG i = 0; i < table.cThreadInfos; i++) {
            if (table.pThreadInfos[i].ulPid == (ULONG)pid && table.pThreadInfos[i].ulTid == (ULONG)tid)
                vec.push_back(table.pThreadInfos[i]);
        }
        return vec;
    }

    LiveSnapshot snap;
    THREADTABLE table;
    ULONG ulPass = 0;
};

// The old thread ran longer than the new one has, so without the start
// times the new one's count would be taken for one that went back, and
// reported in full.
TEST(ThreadReuseLive, NewThreadWithTheIdsOfAnEndedOneStartsWithZeroTicks)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root to choose the next thread id";
    for (int iTry = 0; iTry < 10; iTry++) {
        TablePasses passes;
        Spinner old(300);
        usleep(200 * 1000);
        ASSERT_TRUE(passes.Pass());
        std::vector<ThreadInfo> vecOld = passes.Records(getpid(), old.Tid());
        ASSERT_EQ(vecOld.size(), 1u);
        ASSERT_NE(vecOld[0].ulStartTime, 0u);
        old.Release();

        // Later by more than a tick, so that the start times differ.
        usleep(50 * 1000);
        if (!HandOutNext(old.Tid()))
            GTEST_SKIP() << "ns_last_pid cannot be written";
        Spinner young(100);
        if (young.Tid() != old.Tid())
            continue;
        usleep(150 * 1000);
        ASSERT_TRUE(passes.Pass());
        std::vector<ThreadInfo> vecNew = passes.Records(getpid(), old.Tid());
        ASSERT_EQ(vecNew.size(), 1u);
        EXPECT_NE(vecNew[0].ulStartTime, vecOld[0].ulStartTime);
        EXPECT_GT(vecNew[0].ulUserTime + vecNew[0].ulSysTime, 0u) << "the new thread ran";
        EXPECT_EQ(vecNew[0].ulUserTicks + vecNew[0].ulSysTicks, 0u) << "a new thread's first pass";
        return;
    }
    GTEST_SKIP() << "the thread id went to another task every time";
}

}  // namespace
