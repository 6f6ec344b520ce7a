// The watch loop on the scripted provider: the order of set-up, pass and
// teardown, every failure of the frame, and the stop.
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "entry.h"
#include "watchtest.h"
#include "os2/signals.h"
#include "watch/watch.h"
#include "watch/watchframe.h"

namespace {

// Stops the watch at a given call, by the flag or by a signal.
const char* pszStopCall = "DosSleep";
// Calls are counted from 1, separately for each call name.
ULONG nStopCall = 1;
// 0 sets the flag directly; another value is raised as a signal.
int iStopSignal = 0;

// The provider runs this at its scripted calls. raise() returns only after the handler has run, so
// the flag is set by then. It needs the watch's handlers to be in place: the default action of
// SIGINT would end the test process.
void StopHook(const char* pszCall, ULONG nCall)
{
    if (strcmp(pszCall, pszStopCall) != 0 || nCall != nStopCall)
        return;
    if (iStopSignal != 0)
        raise(iStopSignal);
    else
        fStopRequested = 1;
}


// Matches by prefix, so a name may include the first arguments, and keeps the order of the calls.
// A call that fits two of the names is listed twice.
std::vector<std::string> CallsNamed(std::initializer_list<const char*> names)
{
    std::vector<std::string> vec;
    for (const std::string& s : ScriptCalls()) {
        for (const char* psz : names) {
            if (s.rfind(psz, 0) == 0)
                vec.push_back(s);
        }
    }
    return vec;
}

// The base sample for pszBusy. Between the two, process 10 uses 100 ticks, reported as 3100 mSec
// at 31 ms a tick, and process 4242, the watch's own, uses 50. The latter shows up, as 1550 mSec,
// only when the watch could not learn its own id.
const char* pszIdle =
    "P 10 1; T 1 0 0 5\nP 4242 2; T 1 0 0 5\nM 1 C:\\BIN\\SPIN.EXE\nM 2 C:\\BIN\\BUSYSCAN.EXE";
const char* pszBusy =
    "P 10 1; T 1 0 100 5\nP 4242 2; T 1 0 50 5\nM 1 C:\\BIN\\SPIN.EXE\nM 2 C:\\BIN\\BUSYSCAN.EXE";

class WatchTest : public WatchRunTest {
protected:
    void SetUp() override
    {
        // The stop settings are globals that tests change, so they are put back here; nStopCall is
        // set by Watch.
        WatchRunTest::SetUp();
        pszStopCall = "DosSleep";
        iStopSignal = 0;
    }

    // Watches until the flag is set at the cPasses-th sleep.
    std::string Watch(ULONG cPasses)
    {
        // The number counts calls of pszStopCall, so it means sleeps only while that is DosSleep.
        nStopCall = cPasses;
        return WatchWithHook(StopHook);
    }
};

TEST_F(WatchTest, SetUpPassAndTeardownInTheirOrder)
{
    // The high byte is the class, 3, and the low byte the level, 5. Set-up raises the level to 31
    // within that class, and the teardown must give back exactly 3 and 5.
    ScriptSetPriority(0x0305);
    ScriptQueueSnapshot(pszIdle);
    ScriptRecordHeap(true);
    EXPECT_EQ(Watch(1), "");
    std::string strSlots = std::to_string(16 * sizeof(ULONG));
    std::string strRecords = std::to_string(2 * sizeof(ThreadInfo));
    // The realloc holds the snapshot's two threads. The three frees match the malloc, the calloc
    // and the realloc, and the state buffer goes back last.
    std::vector<std::string> vecExpected = {
        "DosAllocMem(135166,0x13)",
        "malloc(40)",
        "DosQuerySysInfo(22,22,4)",
        "DosGetInfoBlocks",
        "signal(3)",
        "signal(2)",
        "DosSetPriority(2,3,31,0)",
        "DosQuerySysInfo(14,14,4)",
        "DosQuerySysState(5,0,0,0,block,131070)",
        "DosQuerySysInfo(14,14,4)",
        "calloc(" + strSlots + ")",
        "realloc(" + strRecords + ")",
        "DosSleep(1000)",
        "DosSetPriority(2,3,5,0)",
        "free",
        "free",
        "free",
        "DosFreeMem(block)",
    };
    EXPECT_EQ(ScriptCalls(), vecExpected);
    EXPECT_EQ(ScriptPriority(), 0x0305u);
    EXPECT_EQ(ScriptMemBlocks(), 0u);
}

// The counts at the end are those expected after the teardown; cMemBlocks is what the provider
// still has allocated, 1 when DosFreeMem itself fails.
struct FailureCase {
    const char* pszCall;        // null for none
    ULONG nth;                  // 0 for every call
    ULONG cPasses;
    const char* pszOutput;
    ULONG cSetPriority, cSignals, cFreeMem, cSleeps, cMemBlocks;
};

TEST_F(WatchTest, EveryFailureIsReportedAndTheWatchGoesOn)
{
    // Only the failed malloc keeps the watch from starting: the buffer is freed, and no handler,
    // priority change or sleep follows. Without a state buffer each pass reports a failed query. A
    // failed first DosQuerySysInfo leaves the tick length at 0, hence 0 mSec. A failed
    // DosQuerySysState does not use up its snapshot, so that case needs a third pass to compare
    // the two.
    const FailureCase aCases[] = {
        {nullptr, 0, 2, "STAMP SPIN.EXE PID 10 TID 1 3100 mSec running\n", 2, 2, 1, 2, 0},
        {"DosAllocMem", 1, 2, "DosAllocMem failed\nDosQuerySysState failed\nDosQuerySysState failed\n",
         2, 2, 0, 2, 0},
        {"malloc", 1, 2, "malloc BusyThreads\n", 0, 0, 1, 0, 0},
        {"DosQuerySysInfo", 1, 2, "DosQuerySysInfo failed\nSTAMP SPIN.EXE PID 10 TID 1   0 mSec running\n",
         2, 2, 1, 2, 0},
        {"DosGetInfoBlocks", 1, 2,
         "DosGetInfoBlocks failed\n"
         "STAMP SPIN.EXE PID   10 TID 1 3100 mSec running\n"
         "STAMP BUSYSCAN.EXE PID 4242 TID 1 1550 mSec running\n",
         1, 2, 1, 2, 0},
        {"DosSetPriority", 1, 2, "DosSetPriority failed\nSTAMP SPIN.EXE PID 10 TID 1 3100 mSec running\n",
         2, 2, 1, 2, 0},
        {"DosQuerySysState", 1, 3, "DosQuerySysState failed\nSTAMP SPIN.EXE PID 10 TID 1 3100 mSec running\n",
         2, 2, 1, 3, 0},
        {"realloc", 0, 2, "realloc ThreadsInfo\nrealloc ThreadsInfo\n", 2, 2, 1, 2, 0},
        {"DosSetPriority", 2, 2, "STAMP SPIN.EXE PID 10 TID 1 3100 mSec running\nDosSetPriority failed\n",
         2, 2, 1, 2, 0},
        {"DosFreeMem", 1, 2, "STAMP SPIN.EXE PID 10 TID 1 3100 mSec running\nDosFreeMem failed\n",
         2, 2, 1, 2, 1},
    };
    for (const FailureCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << (c.pszCall ? c.pszCall : "no failure") << " " << c.nth);
        ScriptReset();
        // The case before usually ends with the flag set by StopHook.
        fStopRequested = 0;
        ScriptQueueSnapshot(pszIdle);
        ScriptQueueSnapshot(pszBusy);
        if (c.pszCall != nullptr)
            ScriptFail(c.pszCall, ERROR_NOT_ENOUGH_MEMORY, c.nth);
        EXPECT_EQ(Watch(c.cPasses), c.pszOutput);
        EXPECT_EQ(ScriptCallCount("DosSetPriority"), c.cSetPriority);
        EXPECT_EQ(ScriptCallCount("signal"), c.cSignals);
        EXPECT_EQ(ScriptCallCount("DosFreeMem"), c.cFreeMem);
        EXPECT_EQ(ScriptCallCount("DosSleep"), c.cSleeps);
        EXPECT_EQ(ScriptMemBlocks(), c.cMemBlocks);
    }
}

TEST_F(WatchTest, WatchThatCannotStartEndsTheProcessWithStatusZero)
{
    // The failure is scripted inside the statement, which runs in a child process, so the parent's
    // script stays as it was.
    EXPECT_EXIT(
        {
            ScriptFail("malloc", ERROR_NOT_ENOUGH_MEMORY, 1);
            RunAction();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WatchTest, WithoutInfoBlocksTheTeardownGivesNoPriorityBack)
{
    ScriptFail("DosGetInfoBlocks", ERROR_INVALID_PARAMETER);
    ScriptQueueSnapshot(pszIdle);
    Watch(1);
    // The one call is the raise at set-up. The old priority is read from the info blocks, so
    // without them there is none to restore.
    std::vector<std::string> vecExpected = {"DosSetPriority(2,3,31,0)"};
    EXPECT_EQ(CallsNamed({"DosSetPriority"}), vecExpected);
}

TEST_F(WatchTest, OverviewExample)
{
    // Thread 4 uses 2 system and 10 user ticks, and 12 * 31 = 372. Thread 1 uses none and gets no
    // line.
    ScriptQueueSnapshot("P 37 1; T 4 100 200 5; T 1 0 0 2; M 1 C:\\APPS\\EDITOR.EXE");
    ScriptQueueSnapshot("P 37 1; T 4 102 210 5; T 1 0 0 2; M 1 C:\\APPS\\EDITOR.EXE");
    EXPECT_EQ(Watch(2), "STAMP EDITOR.EXE PID 37 TID 4 372 mSec running\n");
}

TEST_F(WatchTest, StopIsSeenAtTheStartOfAPassAndThePassUnderWayFinishes)
{
    ScriptQueueSnapshot(pszIdle);
    ScriptQueueSnapshot(pszBusy);
    // The flag is set during the second query. That pass still prints its line and sleeps, and the
    // teardown follows without a third query.
    pszStopCall = "DosQuerySysState";
    EXPECT_EQ(Watch(2), "STAMP SPIN.EXE PID 10 TID 1 3100 mSec running\n");
    std::vector<std::string> vecExpected = {
        "DosQuerySysState(5,0,0,0,block,131070)", "DosSleep(1000)",
        "DosQuerySysState(5,0,0,0,block,131070)", "DosSleep(1000)",
        "DosSetPriority(2,2,0,0)"};
    EXPECT_EQ(CallsNamed({"DosQuerySysState", "DosSleep", "DosSetPriority(2,2"}), vecExpected);
}

TEST_F(WatchTest, InterruptAndBreakSignalsDuringTheSleepStopTheWatch)
{
    for (int iSignal : {SIGINT, SIGBREAK_STANDIN}) {
        SCOPED_TRACE(iSignal);
        ScriptReset();
        fStopRequested = 0;
        ScriptQueueSnapshot(pszIdle);
        ScriptQueueSnapshot(pszBusy);
        // The signal arrives in the first sleep, so pszBusy is never read and there is nothing to
        // report.
        iStopSignal = iSignal;
        EXPECT_EQ(Watch(1), "");
        EXPECT_EQ(fStopRequested, 1);
        EXPECT_EQ(ScriptCallCount("DosQuerySysState"), 1u) << "no snapshot after the stop";
        EXPECT_EQ(ScriptCallCount("DosFreeMem"), 1u);
    }
}

TEST_F(WatchTest, HandlerTakesOnlyTheInterruptAndBreakSignals)
{
    const struct {
        int iSignal;
        int fStop;
    } aCases[] = {{SIGINT, 1}, {SIGBREAK_STANDIN, 1}, {SIGTERM, 0}, {SIGUSR1, 0}, {SIGHUP, 0}};
    for (const auto& c : aCases) {
        fStopRequested = 0;
        // Called directly rather than raised, because SIGTERM and the others, if raised, could end
        // the test process.
        SignalHandler(c.iSignal);
        EXPECT_EQ(fStopRequested, c.fStop) << c.iSignal;
    }
}

// The claim of 4096 threads makes the table refuse the snapshot, and the pass number stays at 1
// for the next pass to use. The second half runs the whole loop: the abandoned pass must sleep
// too, or the loop would retry without a pause.
TEST_F(WatchTest, AbandonedPassKeepsItsNumberAndWaitsTheInterval)
{
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5");
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5; C 4096");
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5");
    CapturedOutput out = Capture([] {
        WATCHFRAME frame;
        ASSERT_TRUE(SetUpWatch(&frame));
        RunPass(&frame);
        EXPECT_EQ(frame.ulPass, 1u);
        RunPass(&frame);
        EXPECT_EQ(frame.ulPass, 1u);
        RunPass(&frame);
        EXPECT_EQ(frame.ulPass, 2u);
        TearDownWatch(&frame);
    });
    EXPECT_EQ(out.strOut, "QueryOneSysInfo claims 4096 threads\n");

    ScriptReset();
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5; C 4096");
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5");
    EXPECT_EQ(Watch(2), "QueryOneSysInfo claims 4096 threads\n");
    std::vector<std::string> vecExpected = {
        "DosQuerySysState(5,0,0,0,block,131070)", "DosSleep(1000)",
        "DosQuerySysState(5,0,0,0,block,131070)", "DosSleep(1000)"};
    EXPECT_EQ(CallsNamed({"DosQuerySysState", "DosSleep"}), vecExpected);
}

// Unlike an abandoned pass, a failed query moves the pass number on. The table stays empty because
// the buffer was not filled, and the snapshot still queued is read by the second pass.
TEST_F(WatchTest, FailedSnapshotIsNotWalkedAndCountsAsAPass)
{
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5");
    ScriptFail("DosQuerySysState", ERROR_INVALID_PARAMETER, 1);
    CapturedOutput out = Capture([] {
        WATCHFRAME frame;
        ASSERT_TRUE(SetUpWatch(&frame));
        RunPass(&frame);
        EXPECT_EQ(frame.ulPass, 1u);
        EXPECT_EQ(frame.table.cThreadInfos, 0u);
        RunPass(&frame);
        EXPECT_EQ(frame.ulPass, 2u);
        EXPECT_EQ(frame.table.cThreadInfos, 1u);
        TearDownWatch(&frame);
    });
    EXPECT_EQ(out.strOut, "DosQuerySysState failed\n");
}

}  // namespace
