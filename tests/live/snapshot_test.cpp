// Snapshots of this machine: what they show of a process whose threads
// are in known states, and how they are laid out.
#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <set>
#include <string>

#include "live/livetest.h"

namespace {

double MonotonicSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

ULONG Ticks(const QSTREC* pThrd)
{
    return pThrd->systime + pThrd->usertime;
}

TEST(LiveSnapshot, ShowsAHelpersThreadsWithTheirStatesAndModule)
{
    ThreadHelper helper({"-s", "1", "-b", "2"});
    ASSERT_NE(helper.Pid(), 0);
    LiveSnapshot snap;
    ASSERT_EQ(snap.Take(), 0u);
    const QSPREC* pProc = snap.Process(helper.Pid());
    ASSERT_NE(pProc, nullptr);
    EXPECT_EQ(pProc->cTCB, 4u);
    EXPECT_EQ(pProc->pThrdRec[0].tid, (TID)helper.Pid()) << "the leader comes first";
    EXPECT_EQ(snap.ModuleOf(pProc), "threadhelper");
    for (TID tid : helper.Tids("spin")) {
        const QSTREC* pThrd = LiveSnapshot::Thread(pProc, tid);
        ASSERT_NE(pThrd, nullptr) << tid;
        EXPECT_EQ(pThrd->RecType, (ULONG)QS_THREAD);
        EXPECT_EQ(pThrd->state, 5) << "running";
        EXPECT_NE(pThrd->ulStartTime, 0u);
    }
    for (TID tid : helper.Tids("block")) {
        const QSTREC* pThrd = LiveSnapshot::Thread(pProc, tid);
        ASSERT_NE(pThrd, nullptr) << tid;
        EXPECT_EQ(pThrd->state, 2) << "blocked";
    }
}

// The main thread blocks in its read soon after it has said it is ready.
TEST(LiveSnapshot, ShowsAThreadBlockedInARead)
{
    ThreadHelper helper({});
    ASSERT_NE(helper.Pid(), 0);
    LiveSnapshot snap;
    UCHAR state = 0;
    for (int i = 0; i < 500 && state != 2; i++) {
        ASSERT_EQ(snap.Take(), 0u);
        const QSTREC* pThrd = LiveSnapshot::Thread(snap.Process(helper.Pid()), helper.Tids("main").at(0));
        ASSERT_NE(pThrd, nullptr);
        state = pThrd->state;
        usleep(10 * 1000);
    }
    EXPECT_EQ(state, 2);
}

// A spinning thread's ticks grow by no more than the wall time between
// the two reads allows, give or take the tick that each rounding costs;
// on a loaded machine it may get much less than a whole processor.
TEST(LiveSnapshot, SpinningThreadsTicksFollowTheWallClock)
{
    ThreadHelper helper({"-s", "1"});
    ASSERT_NE(helper.Pid(), 0);
    TID tidSpin = helper.Tids("spin").at(0);
    LiveSnapshot snap;
    double dStart = MonotonicSeconds();
    ASSERT_EQ(snap.Take(), 0u);
    const QSTREC* pThrd = LiveSnapshot::Thread(snap.Process(helper.Pid()), tidSpin);
    ASSERT_NE(pThrd, nullptr);
    ULONG ulTicksBefore = Ticks(pThrd);
    usleep(1000 * 1000);
    ASSERT_EQ(snap.Take(), 0u);
    double dEnd = MonotonicSeconds();
    pThrd = LiveSnapshot::Thread(snap.Process(helper.Pid()), tidSpin);
    ASSERT_NE(pThrd, nullptr);
    ULONG ulGrowth = Ticks(pThrd) - ulTicksBefore;
    double dWallTicks = (dEnd - dStart) * (double)sysconf(_SC_CLK_TCK);
    EXPECT_LE(ulGrowth, (ULONG)dWallTicks + 2);
    EXPECT_GE(ulGrowth, (ULONG)(dWallTicks / 20)) << "a spinning thread gets some processor";
}

// The kernel cuts the name to 15 bytes; the blank and the parenthesis must
// not shift the fields behind it.
TEST(LiveSnapshot, ReadsAThreadWhoseNameHoldsABlankAndAParenthesis)
{
    ThreadHelper helper({"-n", "a b) c", "-s", "1", "-b", "1"});
    ASSERT_NE(helper.Pid(), 0);
    LiveSnapshot snap;
    ASSERT_EQ(snap.Take(), 0u);
    const QSPREC* pProc = snap.Process(helper.Pid());
    ASSERT_NE(pProc, nullptr);
    EXPECT_EQ(LiveSnapshot::Thread(pProc, helper.Tids("spin").at(0))->state, 5);
    EXPECT_EQ(LiveSnapshot::Thread(pProc, helper.Tids("block").at(0))->state, 2);
    EXPECT_EQ(snap.ModuleOf(pProc), "threadhelper") << "the executable names the module";
}

// Where the executable cannot be read, the command name stands for it.
// A child that gave up root cannot read root's links.
TEST(LiveSnapshot, NamesAModuleByItsCommandWhereTheExecutableIsHidden)
{
    if (KernelPathAsked())
        GTEST_SKIP() << "a child that gave up root cannot load the kernel path that BUSYSCAN_SNAPSHOT asks for";
    if (!IsRoot())
        GTEST_SKIP() << "needs a process of another user";
    ThreadHelper helper({"-n", "a b) c"});
    ASSERT_NE(helper.Pid(), 0);
    EXPECT_EXIT(
        {
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(2);
            LiveSnapshot snap;
            if (snap.Take() != 0)
                _exit(3);
            const QSPREC* pProc = snap.Process(helper.Pid());
            if (pProc == nullptr)
                _exit(4);
            _exit(snap.ModuleOf(pProc) == "a b) c" ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LiveSnapshot, NamesKernelThreadsInBrackets)
{
    LiveSnapshot snap;
    ASSERT_EQ(snap.Take(), 0u);
    char szComm[64] = "";
    FILE* pf = fopen("/proc/2/comm", "r");
    if (pf != nullptr) {
        if (fgets(szComm, sizeof szComm, pf) == nullptr)
            szComm[0] = '\0';
        fclose(pf);
    }
    if (strcmp(szComm, "kthreadd\n") != 0)
        GTEST_SKIP() << "this machine shows no kernel threads";
    const QSPREC* pProc = snap.Process(2);
    ASSERT_NE(pProc, nullptr);
    EXPECT_EQ(snap.ModuleOf(pProc), "[kthreadd]");
}

TEST(LiveSnapshot, CountsEveryThreadRecordAndIncludesItsOwnProcess)
{
    LiveSnapshot snap;
    ASSERT_EQ(snap.Take(), 0u);
    EXPECT_EQ(SysStateGlobal(snap.Buffer())->cThrds, snap.CountThreads());
    const QSPREC* pProc = snap.Process((PID)getpid());
    ASSERT_NE(pProc, nullptr);
    EXPECT_NE(LiveSnapshot::Thread(pProc, (TID)gettid()), nullptr);
}

// One module record per handle, and a handle that names the same module
// in every snapshot of the run.
TEST(LiveSnapshot, KeepsOneStableHandlePerModuleName)
{
    ThreadHelper helper1({});
    ThreadHelper helper2({});
    LiveSnapshot snap;
    ASSERT_EQ(snap.Take(), 0u);
    USHORT usHmte = snap.Process(helper1.Pid())->hMte;
    EXPECT_EQ(snap.Process(helper2.Pid())->hMte, usHmte);
    std::set<USHORT> setHandles;
    std::set<std::string> setNames;
    const QSPTRREC* pPtr = static_cast<const QSPTRREC*>(snap.Buffer());
    for (const QSLREC* pLib = pPtr->pLibRec; pLib != nullptr; pLib = pLib->pNextRec) {
        EXPECT_TRUE(setHandles.insert(pLib->hmte).second) << pLib->hmte;
        EXPECT_TRUE(setNames.insert(pLib->pName).second) << pLib->pName;
    }
    ThreadHelper helper3({});
    ASSERT_EQ(snap.Take(), 0u);
    EXPECT_EQ(snap.Process(helper3.Pid())->hMte, usHmte);
    EXPECT_EQ(std::string(GetModuleName(usHmte, snap.Buffer())), "threadhelper");
}

// Sizes well below what the records need, and sizes near it: a size
// that does not fit fails with 111, and no byte past the size is touched.
TEST(LiveSnapshot, FailsWithOverflowAndWritesNothingPastTheSize)
{
    LiveSnapshot snap;
    ASSERT_EQ(snap.Take(), 0u);
    const PCHAR pchBuf = static_cast<PCHAR>(snap.Buffer());
    ULONG cbUsed = 0;
    const QSPTRREC* pPtr = reinterpret_cast<const QSPTRREC*>(pchBuf);
    for (const QSLREC* pLib = pPtr->pLibRec; pLib != nullptr; pLib = pLib->pNextRec)
        cbUsed = (ULONG)(pLib->pName + strlen(pLib->pName) + 1 - pchBuf);
    for (ULONG cb : {0u, 8u, 31u, 32u, 100u, cbUsed / 2, cbUsed - 600, cbUsed - 1, cbUsed + 600}) {
        memset(pchBuf, 0xA5, cbUsed + 4096);
        APIRET rc = DosQuerySysState(QS_PROCESS | QS_MTE, 0, 0, 0, pchBuf, cb);
        // What fits in half the size depends on the machine, whose other
        // work may end thousands of threads between two snapshots; no
        // snapshot fits in 100 bytes.
        if (cb <= 100)
            EXPECT_EQ(rc, (APIRET)ERROR_BUFFER_OVERFLOW) << cb;
        else
            EXPECT_TRUE(rc == NO_ERROR || rc == ERROR_BUFFER_OVERFLOW) << cb << ": " << rc;
        for (ULONG i = cb; i < cbUsed + 4096; i++)
            ASSERT_EQ((UCHAR)pchBuf[i], 0xA5) << "size " << cb << ", byte " << i;
    }
}

TEST(LiveSnapshot, RefusesOtherRequests)
{
    LiveSnapshot snap;
    struct Case {
        ULONG ulEntities, ulLevel;
        PID pid;
        PVOID pBuf;
        APIRET rc;
    } aCases[] = {
        {QS_PROCESS | QS_MTE | 0x0002, 0, 0, snap.Buffer(), ERROR_INVALID_PARAMETER},
        {0x0008, 0, 0, snap.Buffer(), ERROR_INVALID_PARAMETER},
        {0, 0, 0, snap.Buffer(), ERROR_INVALID_PARAMETER},
        {QS_PROCESS | QS_MTE, 1, 0, snap.Buffer(), ERROR_INVALID_PARAMETER},
        {QS_PROCESS | QS_MTE, 0, 1, snap.Buffer(), ERROR_INVALID_PARAMETER},
        {QS_PROCESS | QS_MTE, 0, 0, nullptr, ERROR_INVALID_ADDRESS},
        {QS_PROCESS | QS_MTE, 0, 0, static_cast<PCHAR>(snap.Buffer()) + 4, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(DosQuerySysState(c.ulEntities, c.ulLevel, c.pid, 0, c.pBuf, SysStateQuerySize()), c.rc)
            << c.ulEntities << " " << c.ulLevel << " " << c.pid;
    }
}

TEST(LiveSnapshot, GivesProcessesWithoutModulesAndModulesWithoutProcesses)
{
    LiveSnapshot snap;
    ASSERT_EQ(DosQuerySysState(QS_PROCESS, 0, 0, 0, snap.Buffer(), SysStateQuerySize()), 0u);
    const QSPTRREC* pPtr = static_cast<const QSPTRREC*>(snap.Buffer());
    EXPECT_EQ(pPtr->pLibRec, nullptr);
    EXPECT_NE(snap.Process((PID)getpid()), nullptr);
    ASSERT_EQ(DosQuerySysState(QS_MTE, 0, 0, 0, snap.Buffer(), SysStateQuerySize()), 0u);
    EXPECT_EQ(FirstProcess(snap.Buffer()), nullptr);
    EXPECT_EQ(SysStateGlobal(snap.Buffer())->cThrds, 0u);
    ASSERT_NE(pPtr->pLibRec, nullptr);
}

}  // namespace
