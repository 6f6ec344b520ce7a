// The snapshot operations on scripted snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted/scripted.h"
#include "watch/sysstate.h"

namespace {

// Checks the snapshot functions on snapshots written as short text records. A test allocates the
// buffer, queues a snapshot, has QuerySysState fill the buffer and then walks its processes or
// looks up module names in it. The recorded calls show the sizes that were asked for, and the
// captured output shows how failed calls are reported. The fixture resets the script before and
// after each test, so no snapshot or failure is carried over.
class SysStateTest : public testing::Test {
protected:
    void SetUp() override { ScriptReset(); }
    void TearDown() override { ScriptReset(); }
};

// The pids and tids of a snapshot, in walk order: "pid:tid,tid pid: ...".
std::string Walk(PVOID pBuf)
{
    std::string str;
    for (QSPREC* pProc = FirstProcess(pBuf); pProc != nullptr; pProc = NextProcess(pProc)) {
        str += (str.empty() ? "" : " ") + std::to_string(pProc->pid) + ":";
        // A process without thread records adds nothing behind its colon, as "11:" shows, and its
        // record pointer is not touched.
        for (ULONG i = 0; i < pProc->cTCB; i++)
            str += (i ? "," : "") + std::to_string(pProc->pThrdRec[i].tid);
    }
    return str;
}

TEST_F(SysStateTest, AllocatesAndQueriesWithTheProvidersSizes)
{
    PVOID pBuf = AllocSysStateBuffer();
    ASSERT_NE(pBuf, nullptr);
    ScriptQueueSnapshot("P 7 1; T 1 0 0 5");
    EXPECT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pBuf), 0u);
    EXPECT_EQ(QueryOneSysInfo(QSV_TIMER_INTERVAL), 310u);
    // The query is told 131070 bytes although 135166 were allocated, which keeps 4096 bytes behind
    // the stated size.
    std::vector<std::string> vecExpected = {
        "DosAllocMem(135166,0x13)",
        "DosQuerySysState(5,0,0,0,block,131070)",
        "DosQuerySysInfo(22,22,4)",
    };
    EXPECT_EQ(ScriptCalls(), vecExpected);
    EXPECT_EQ(DosFreeMem(pBuf), 0u);
}

TEST_F(SysStateTest, WalksProcessesWithAndWithoutThreadRecords)
{
    PVOID pBuf = AllocSysStateBuffer();
    ScriptQueueSnapshot("P 10 1; T 1 0 0 2; T 2 0 0 2\n"
                        "P 11 1\n"
                        "P 12 2; T 3 0 0 5");
    ASSERT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pBuf), 0u);
    EXPECT_EQ(Walk(pBuf), "10:1,2 11: 12:3");
    EXPECT_EQ(SysStateGlobal(pBuf)->cThrds, 3u);
    DosFreeMem(pBuf);
}

TEST_F(SysStateTest, WalkStopsAtTheFirstRecordThatIsNoProcess)
{
    PVOID pBuf = AllocSysStateBuffer();
    // The record of another type ends the walk and is not skipped: process 12 behind it does not
    // appear, though it is an ordinary one.
    ScriptQueueSnapshot("P 10 1; T 1 0 0 2\n"
                        "P 11 1 type=3; T 2 0 0 2\n"
                        "P 12 1; T 3 0 0 2\n"
                        "C 3");
    ASSERT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pBuf), 0u);
    EXPECT_EQ(Walk(pBuf), "10:1");

    ScriptQueueSnapshot("E 2");
    ASSERT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pBuf), 0u);
    EXPECT_EQ(Walk(pBuf), "") << "an empty system";
    ASSERT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pBuf), 0u);
    EXPECT_EQ(Walk(pBuf), "") << "the last snapshot, repeated";
    DosFreeMem(pBuf);
}

TEST_F(SysStateTest, ModuleNamesByHandle)
{
    PVOID pBuf = AllocSysStateBuffer();
    ScriptQueueSnapshot("M 2 C:\\OS2\\PMSHELL.EXE\n"
                        "M 1 C:\\APPS\\EDITOR.EXE\n"
                        "M 2 D:\\OTHER.EXE\n"
                        "M 65535 X.EXE");
    ASSERT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pBuf), 0u);
    // The handle is kept wider than the USHORT that GetModuleName is given, so that 0x10002 can
    // stand in the table and be cut to 2 at the call.
    struct {
        ULONG ulHandle;
        const char* pszName;
    } aCases[] = {
        {1, "C:\\APPS\\EDITOR.EXE"},
        {2, "C:\\OS2\\PMSHELL.EXE"},        // the first of two with one handle
        {0x10002, "C:\\OS2\\PMSHELL.EXE"},  // only the low 16 bits count
        {0xFFFF, "X.EXE"},
        {3, "unknown"},
        {0, "unknown"},
    };
    for (const auto& c : aCases)
        EXPECT_STREQ(GetModuleName((USHORT)c.ulHandle, pBuf), c.pszName) << c.ulHandle;
    DosFreeMem(pBuf);
}

TEST_F(SysStateTest, FailuresAreReportedWithTheCallsName)
{
    ScriptFail("DosAllocMem", ERROR_NOT_ENOUGH_MEMORY);
    ScriptFail("DosQuerySysInfo", ERROR_INVALID_PARAMETER);
    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocSysStateBuffer(), nullptr);
    // No failure is scripted for this call; the query has to fail by itself when it is given a
    // null buffer.
    EXPECT_NE(QuerySysState(QS_PROCESS | QS_MTE, nullptr), 0u);
    // A failed query returns 0, so a caller has to take 0 as no value and must not divide by it.
    EXPECT_EQ(QueryOneSysInfo(QSV_TIMER_INTERVAL), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DosAllocMem failed\nDosQuerySysState failed\nDosQuerySysInfo failed\n");
}

TEST_F(SysStateTest, SnapshotThatDoesNotFitFails)
{
    PVOID pBuf = AllocSysStateBuffer();
    ScriptBeginSnapshot();
    ScriptAddProcess(5, 1);
    // 6000 threads in the 131070 bytes of the query would leave fewer than 22 bytes for each,
    // which is too little for their records.
    for (ULONG tid = 1; tid <= 6000; tid++)
        ScriptAddThread(tid, 0, 0, 2);
    ScriptEndSnapshot();
    testing::internal::CaptureStdout();
    // The provider's error code comes back unchanged, besides being reported, so a caller can tell
    // a full buffer from other failures.
    EXPECT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pBuf), (APIRET)ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DosQuerySysState failed\n");
    DosFreeMem(pBuf);
}

}  // namespace
