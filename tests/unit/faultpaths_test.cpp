// Every failure that the watch knows, driven while it watches: each shows
// its report, the watch goes on with what its table held before, and its
// teardown still releases everything.
#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry.h"
#include "msg/output.h"
#include "watchtest.h"
#include "watch/watch.h"

namespace {

// What to do at the start of a given snapshot call of the watch.
struct SnapshotAction {
    ULONG nCall;
    const char* pszFail;        // the heap call to fail next, or null
    bool fBadCountWhat;         // put an unknown value into Opt.eCountWhat
    bool fStop;                 // ask the watch to stop after this pass
};

const SnapshotAction* paActions = nullptr;
size_t cActions = 0;

void ActionHook(const char* pszCall, ULONG nCall)
{
    if (strcmp(pszCall, "DosQuerySysState") != 0)
        return;
    for (size_t i = 0; i < cActions; i++) {
        const SnapshotAction& a = paActions[i];
        if (a.nCall != nCall)
            continue;
        if (a.pszFail != nullptr)
            ScriptFail(a.pszFail, ERROR_NOT_ENOUGH_MEMORY, 1);
        if (a.fBadCountWhat)
            Opt.eCountWhat = static_cast<CountWhat>(7);
        if (a.fStop)
            fStopRequested = 1;
    }
}


// The machine of these tests.  Process 10 (SPIN.EXE) has one busy thread
// and comes last in the chain; process 20 (WORK.EXE) three threads;
// process 30 eight and process 40 forty idle ones, when present; 4242 is
// the watch's own process.  The tick is 31 ms, so 100 ticks read 3100 mSec.
struct Machine {
    ULONG ulSpinTicks;          // process 10's cumulative user ticks
    ULONG ulWorkTicks = 0;      // those of process 20's third thread
    bool fBadRecord = false;    // a thread record of the wrong type in 20
    bool fProcess30 = false;
    bool fProcess40 = false;
    bool fSpinModule = true;    // process 10's module in the module list
    ULONG cThrds = 0;           // the thread count claimed; 0 for the true one
};

std::string Threads(ULONG cThreads)
{
    std::string str;
    for (ULONG tid = 1; tid <= cThreads; tid++)
        str += "T " + std::to_string(tid) + " 0 0 2\n";
    return str;
}

std::string Snapshot(const Machine& m)
{
    std::string str = "P 20 2\nT 1 0 0 2\n";
    if (m.fBadRecord)
        str += "T 9 0 0 2 type=0x200\n";
    str += "T 2 0 0 2\nT 3 0 " + std::to_string(m.ulWorkTicks) + " 5\n";
    if (m.fProcess30)
        str += "P 30 3\n" + Threads(8);
    if (m.fProcess40)
        str += "P 40 4\n" + Threads(40);
    str += "P 4242 9\nT 1 0 0 5\n";
    str += "P 10 1\nT 1 0 " + std::to_string(m.ulSpinTicks) + " 5\n";
    if (m.fSpinModule)
        str += "M 1 C:\\BIN\\SPIN.EXE\n";
    str += "M 2 D:\\WORK.EXE\nM 9 C:\\BIN\\BUSYSCAN.EXE\n";
    if (m.cThrds != 0)
        str += "C " + std::to_string(m.cThrds) + "\n";
    return str;
}

class FaultPathTest : public WatchRunTest {
protected:
    // Watches with the actions given until one of them stops it.
    std::string Watch(const std::vector<SnapshotAction>& vecActions)
    {
        paActions = vecActions.data();
        cActions = vecActions.size();
        return WatchWithHook(ActionHook);
    }
};

// The TID column widens once a thread id of 10 or more has been met.
const char* const pszSpinLine = "STAMP SPIN.EXE PID 10 TID 1 3100 mSec running\n";
const char* const pszSpinLineWide = "STAMP SPIN.EXE PID 10 TID  1 3100 mSec running\n";

// One watch through every failure of a pass and of the teardown, in this
// order: a record of the wrong type, a failed snapshot, too many threads,
// a table whose index and then whose records cannot grow, a record that
// cannot be added, a module that is not in the list, an unknown way of
// counting; the priority can be neither raised nor given back, and the
// snapshot buffer cannot be released.  Process 10's thread runs 100 ticks
// between any two snapshots that the table took in, so every line for it
// reads 3100 mSec only if its record kept its last sample through the
// failures.
TEST_F(FaultPathTest, EveryFailureOfAPassIsReportedAndTheWatchGoesOn)
{
    ScriptFail("DosSetPriority", ERROR_INVALID_PCLASS);
    ScriptFail("DosFreeMem", ERROR_INVALID_ADDRESS);
    ScriptFail("DosQuerySysState", ERROR_GEN_FAILURE, 3);
    Machine m;
    m.ulSpinTicks = 0;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 1: every thread met
    m.ulSpinTicks = 100;
    m.ulWorkTicks = 50;
    m.fBadRecord = true;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 2; call 3 fails
    m.fBadRecord = false;
    m.cThrds = 5000;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 4: too many threads
    m.cThrds = 0;
    m.fProcess30 = true;
    m.ulSpinTicks = 200;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 5: the index cannot grow
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 6: the records cannot
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 7: taken in
    m.fProcess40 = true;
    m.cThrds = 1;
    m.ulSpinTicks = 300;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 8: no record for 40's third
    m.ulSpinTicks = 400;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 9
    m.fSpinModule = false;
    m.ulSpinTicks = 500;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 10
    m.ulSpinTicks = 600;
    ScriptQueueSnapshot(Snapshot(m).c_str());           // call 11

    std::string strOut = Watch({
        {5, "calloc", false, false},
        {6, "realloc", false, false},
        {8, "realloc", false, false},
        {11, nullptr, true, true},
    });

    std::string strExpected = std::string("DosSetPriority failed\n")
        + "Expected QS_THREAD\n" + pszSpinLine
        + "STAMP WORK.EXE PID 20 TID 3 1550 mSec running\n"
        + "DosQuerySysState failed\n"
        + "QueryOneSysInfo claims 5000 threads\n"
        + "calloc ThreadIndex\n"
        + "realloc ThreadsInfo\n"
        + pszSpinLine
        + "realloc ThreadsInfo\n" + pszSpinLine
        + pszSpinLineWide
        + "STAMP unknown  PID 10 TID  1 3100 mSec running\n"
        + "Opt.eCountWhat 7 unexpected\n";
    ASSERT_EQ(strOut.substr(0, strExpected.size()), strExpected);
    // How a line reads when the counting is unknown is the report's own.
    std::string strRest = strOut.substr(strExpected.size());
    EXPECT_EQ(strRest.substr(0, 29), "STAMP unknown  PID 10 TID  1 ");
    size_t iEnd = strRest.find("running\n");
    ASSERT_NE(iEnd, std::string::npos) << strRest;
    EXPECT_EQ(strRest.substr(iEnd), "running\nDosSetPriority failed\nDosFreeMem failed\n");
    EXPECT_EQ(ScriptCallCount("DosQuerySysState"), 11u);
}

// No snapshot buffer, or snapshots that do not fit into what the buffer
// offers: every pass reports its snapshot and the watch runs on until it
// is stopped.
TEST_F(FaultPathTest, WithoutASnapshotBufferEveryPassFailsAndTheWatchGoesOn)
{
    ScriptFail("DosAllocMem", ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Watch({{3, nullptr, false, true}}),
              "DosAllocMem failed\nDosQuerySysState failed\nDosQuerySysState failed\n"
              "DosQuerySysState failed\n");
    EXPECT_EQ(ScriptCallCount("DosSleep"), 3u);
    EXPECT_EQ(ScriptCallCount("DosFreeMem"), 0u);
}

TEST_F(FaultPathTest, ASnapshotTooLargeForTheBufferFailsAndTheWatchGoesOn)
{
    ScriptSetLimits(135166, 64, 4095);
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5; T 2 0 0 5; M 1 C:\\BIN\\SPIN.EXE");
    EXPECT_EQ(Watch({{2, nullptr, false, true}}), "DosQuerySysState failed\nDosQuerySysState failed\n");
    EXPECT_EQ(ScriptCallCount("DosSleep"), 2u);
    EXPECT_EQ(ScriptCallCount("DosFreeMem"), 1u);
}

// Without the tick length the milliseconds read 0; without the own process
// its threads are watched too, and the teardown gives back no priority.
TEST_F(FaultPathTest, WithoutTickLengthOrOwnProcessTheWatchGoesOn)
{
    ScriptFail("DosQuerySysInfo", ERROR_INVALID_PARAMETER);
    ScriptFail("DosGetInfoBlocks", ERROR_INVALID_PARAMETER);
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5; P 4242 9; T 1 0 0 5; M 1 SPIN.EXE; M 9 BUSYSCAN.EXE");
    ScriptQueueSnapshot("P 10 1; T 1 0 100 5; P 4242 9; T 1 0 50 5; M 1 SPIN.EXE; M 9 BUSYSCAN.EXE");
    EXPECT_EQ(Watch({{2, nullptr, false, true}}),
              "DosQuerySysInfo failed\nDosGetInfoBlocks failed\n"
              "STAMP SPIN.EXE PID   10 TID 1   0 mSec running\n"
              "STAMP BUSYSCAN.EXE PID 4242 TID 1   0 mSec running\n");
    EXPECT_EQ(ScriptCallCount("DosSetPriority"), 1u);
}

// The one failure that ends the watch: it starts nothing, changes no
// priority, and the program ends with status 0.
TEST_F(FaultPathTest, WithoutBusyThreadsTheWatchEndsAtOnceWithStatusZero)
{
    ScriptFail("malloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    EXPECT_EQ(Watch({}), "malloc BusyThreads\n");
    EXPECT_EQ(ScriptCallCount("DosSetPriority"), 0u);
    EXPECT_EQ(ScriptCallCount("DosQuerySysState"), 0u);
    EXPECT_EQ(ScriptMemBlocks(), 0u);
    EXPECT_EXIT(
        {
            ScriptFail("malloc", ERROR_NOT_ENOUGH_MEMORY, 1);
            RunAction();
        },
        testing::ExitedWithCode(0), "");
}

// In debug mode a failed call's report adds the error line and the
// system's text from the first message file that has it; with none, the
// report has two lines.  What DosErrClass itself returns is not looked at.
TEST_F(FaultPathTest, DebugReportsOfAFailedSnapshotInAWatch)
{
    Opt.cDebug = 1;
    ScriptFail("DosQuerySysState", ERROR_GEN_FAILURE);
    ScriptSetErrClass(ERROR_GEN_FAILURE, 13, 5, 1);
    ScriptSetMessage("OSO001H.MSG", ERROR_GEN_FAILURE, "General\r\nfailure.\r\n", 19);
    std::string strOut = Watch({{1, nullptr, false, true}});
    EXPECT_EQ(strOut,
              "DosQuerySysState failed\nOS/2 error: 31 Class: 13 Action: 5 Locus: 1\n"
              "\"General failure.\"\n");
    ScriptReset();
    Opt.cDebug = 1;
    fStopRequested = 0;
    ScriptFail("DosQuerySysState", ERROR_GEN_FAILURE);
    ScriptFail("DosErrClass", ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Watch({{1, nullptr, false, true}}),
              "DosQuerySysState failed\nOS/2 error: 31 Class: 13 Action: 4 Locus: 1\n");
}

// The provider's notes come out under -d once each, at the first snapshot,
// before a report of its failure; without -d they are not asked for.
TEST_F(FaultPathTest, TheProvidersNotesComeOutUnderDebugOnly)
{
    ScriptAddNote("Snapshots come from somewhere");
    ScriptAddNote("and for a reason");
    ScriptFail("DosQuerySysState", ERROR_GEN_FAILURE, 1);
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5; M 1 SPIN.EXE");
    EXPECT_EQ(Watch({{3, nullptr, false, true}}), "DosQuerySysState failed\n");
    EXPECT_EQ(ScriptCallCount("HostTakeNote"), 0u);
    ScriptReset();
    fStopRequested = 0;
    Opt.cDebug = 1;
    ScriptAddNote("Snapshots come from somewhere");
    ScriptAddNote("and for a reason");
    ScriptFail("DosQuerySysState", ERROR_GEN_FAILURE, 1);
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5; M 1 SPIN.EXE");
    EXPECT_EQ(Watch({{3, nullptr, false, true}}),
              "Snapshots come from somewhere\nand for a reason\nDosQuerySysState failed\n"
              "OS/2 error: 31 Class: 13 Action: 4 Locus: 1\n");
}

// Output that cannot be written stops nothing: the watch goes on and ends
// as it would, and the loss is kept for the exit status.
TEST_F(FaultPathTest, AFullOutputDeviceDoesNotStopTheWatch)
{
    ScriptFail("DosQuerySysState", ERROR_GEN_FAILURE, 2);
    ScriptQueueSnapshot("P 10 1; T 1 0 0 5; M 1 SPIN.EXE");
    ScriptQueueSnapshot("P 10 1; T 1 0 100 5; M 1 SPIN.EXE");
    static const SnapshotAction aActions[] = {{4, nullptr, false, true}};
    paActions = aActions;
    cActions = 1;
    ScriptSetHook(ActionHook);
    fflush(stdout);
    int fdFull = open("/dev/full", O_WRONLY);
    ASSERT_GE(fdFull, 0);
    int fdSaved = dup(STDOUT_FILENO);
    dup2(fdFull, STDOUT_FILENO);
    WatchThreads();
    fflush(stdout);
    clearerr(stdout);
    dup2(fdSaved, STDOUT_FILENO);
    close(fdSaved);
    close(fdFull);
    EXPECT_EQ(ScriptCallCount("DosQuerySysState"), 4u);
    EXPECT_EQ(ScriptCallCount("DosFreeMem"), 1u);
    EXPECT_TRUE(OutputLost());
    ForgetOutputLost();
}

}  // namespace
