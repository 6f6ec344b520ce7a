// The thread table: matching, the tick rules, the widths, growth and its
// failures, and the records of threads that end.
#include <string>
#include <vector>

#include "tabletest.h"

namespace {

// Tests queue snapshots as text and call Step once per pass. P gives a process id and module
// handle; T a thread id, its system and user counts and its state; C the thread count the snapshot
// claims. When the queue has run down to its last snapshot, a further Step reads that one again.
// Records() lists pid:tid, system+user ticks, s state and m module in table order.
class ThreadTableTest : public TableTest {};

TEST_F(ThreadTableTest, FirstPassAddsEveryThreadWithZeroTicksButThoseOfTheOwnProcess)
{
    Script({"P 37 1; T 4 2 10 5; T 7 0 12 2\n"
            "P 4242 3; T 1 50 50 5\n"
            "P 245 2; T 12 8 12 1"});
    // With 4242 passed as the own process, its thread is left out. The second pass has no such id
    // and meets that thread as new, so it lands last in the table although the snapshot lists it
    // between the others.
    PID pidOwn = 4242;
    ASSERT_TRUE(Step(&pidOwn));
    EXPECT_EQ(Records(), "37:4 0+0 s5 m1; 37:7 0+0 s2 m1; 245:12 0+0 s1 m2");
    EXPECT_EQ(table.pThreadInfos[0].ulPassSeen, 0u);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "37:4 0+0 s5 m1; 37:7 0+0 s2 m1; 245:12 0+0 s1 m2; 4242:1 0+0 s5 m3")
        << "without an own process id nothing is left out";
    EXPECT_EQ(table.pThreadInfos[0].ulPassSeen, 1u);
}

// The first sample is scripted with state 5; the state given here belongs to the second sample,
// where the interval ends.
struct TickCase {
    const char* pszWhat;
    ULONG ulSys0, ulUser0;      // the first sample
    ULONG ulSys1, ulUser1;      // the second
    UCHAR state;
    ULONG ulSysTicks, ulUserTicks;
};

// Ticks are the unsigned difference of two counts, so a wrapped counter still works: 0x10 -
// 0xFFFFFFF0 = 0x20. A difference of 2^31 or more means the count went back, and the new count is
// taken whole: 40 after 100 gives 40, and 0x80000010 after 5 gives 0x80000010. 0x7FFFFFFF is the
// largest difference taken as it is. The state plays no part. No millisecond count is set, and
// these large values pass without a wall-time limit.
TEST_F(ThreadTableTest, TicksOfAnInterval)
{
    const TickCase aCases[] = {
        {"running", 100, 50, 102, 60, 5, 2, 10},
        {"ready", 100, 50, 103, 50, 1, 3, 0},
        {"critsec", 100, 50, 104, 50, 4, 4, 0},
        {"readyboost", 100, 50, 105, 50, 6, 5, 0},
        {"void", 100, 50, 130, 51, 0, 30, 1},
        {"blocked", 100, 50, 130, 60, 2, 30, 10},
        {"suspended", 100, 50, 131, 50, 3, 31, 0},
        {"tsd", 100, 50, 132, 50, 7, 32, 0},
        {"state 12", 100, 50, 133, 50, 12, 33, 0},
        {"wrap-around", 0xFFFFFFF0u, 0xFFFFFFFFu, 0x10, 4, 5, 0x20, 5},
        {"wrap-around while blocked", 0xFFFFFFF0u, 0, 0x10, 0, 2, 0x20, 0},
        {"count went back", 100, 50, 40, 7, 5, 40, 7},
        {"count went back while blocked", 100, 50, 40, 7, 2, 40, 7},
        {"difference of 2^31 + 11", 0, 5, 0, 0x80000010u, 5, 0, 0x80000010u},
        {"largest difference", 0, 1, 0x7FFFFFFFu, 0x80000000u, 5, 0x7FFFFFFFu, 0x7FFFFFFFu},
    };
    for (const TickCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        // The cases share one fixture, so each starts from an emptied table and a fresh script,
        // with a state buffer allocated after the reset.
        FreeThreadTable(&table);
        ScriptReset();
        pSysState = AllocSysStateBuffer();
        std::string str0 = "P 10 1; T 1 " + std::to_string(c.ulSys0) + " " + std::to_string(c.ulUser0) + " 5";
        std::string str1 = "P 10 1; T 1 " + std::to_string(c.ulSys1) + " " + std::to_string(c.ulUser1) +
                           " " + std::to_string(c.state);
        Script({str0.c_str(), str1.c_str()});
        ASSERT_TRUE(Step());
        ASSERT_TRUE(Step());
        ASSERT_EQ(table.cThreadInfos, 1u);
        const ThreadInfo& r = table.pThreadInfos[0];
        EXPECT_EQ(r.ulSysTicks, c.ulSysTicks);
        EXPECT_EQ(r.ulUserTicks, c.ulUserTicks);
        EXPECT_EQ(r.ulSysTime, c.ulSys1) << "the stored count moves on in every state";
        EXPECT_EQ(r.ulUserTime, c.ulUser1);
        EXPECT_EQ(r.bState, c.state);
    }
}

// A thread that works in the kernel and sleeps between its calls is
// mostly blocked at the sample; its system time is its own all the same.
TEST_F(ThreadTableTest, SystemTimeOfAnIntervalThatEndsBlockedIsCounted)
{
    // The differences are 130-100, 132-130 and 150-132. Had the blocked sample not moved the
    // stored count on, the third pass would show 32 system ticks instead of 2.
    Script({"P 10 1; T 1 100 0 5", "P 10 1; T 1 130 4 2", "P 10 1; T 1 132 4 5",
            "P 10 1; T 1 150 4 2"});
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 30+4 s2 m1");
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 2+0 s5 m1");
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 18+0 s2 m1");
}

struct WidthCase {
    std::vector<std::pair<PID, TID>> vecIds;    // in the order met
    LONG cPidWidth, cTidWidth;
};

// A width starts at 1 and is the digit count of the largest id met, capped at 5 for process ids
// and 3 for thread ids: 4194304 still gives 5. Each id pair gets its own snapshot, so in the last
// two cases the thread that set a width has left the table by the end, and the width stays.
TEST_F(ThreadTableTest, ColumnWidthsFollowTheLargestIdsAndNeverShrink)
{
    const WidthCase aCases[] = {
        {{}, 1, 1},
        {{{9, 9}}, 1, 1},
        {{{10, 10}}, 2, 2},
        {{{99, 99}}, 2, 2},
        {{{100, 100}}, 3, 3},
        {{{1000, 1000}}, 4, 3},
        {{{9999, 65535}}, 4, 3},
        {{{10000, 4000000}}, 5, 3},
        {{{4194304, 12}}, 5, 2},
        {{{10000, 100}, {12, 12}}, 5, 3},
        {{{12, 12}, {5, 5}, {150, 3}}, 3, 2},
    };
    for (const WidthCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.vecIds.size() << " ids, widths " << c.cPidWidth << "/"
                                        << c.cTidWidth);
        FreeThreadTable(&table);
        ScriptReset();
        pSysState = AllocSysStateBuffer();
        std::vector<std::string> vecSnaps;
        for (const auto& ids : c.vecIds)
            vecSnaps.push_back("P " + std::to_string(ids.first) + " 1; T " + std::to_string(ids.second) + " 0 0 2");
        // The pointers are taken only once vecSnaps is complete, because a push_back that
        // reallocates the vector would leave earlier c_str() results dangling.
        std::vector<const char*> vecPsz;
        for (const std::string& s : vecSnaps)
            vecPsz.push_back(s.c_str());
        Script(vecPsz);
        for (size_t i = 0; i < vecSnaps.size(); i++)
            ASSERT_TRUE(Step());
        EXPECT_EQ(table.cPidWidth, c.cPidWidth);
        EXPECT_EQ(table.cTidWidth, c.cTidWidth);
    }
}

TEST_F(ThreadTableTest, ThreadRecordOfTheWrongTypeIsReportedAndSkipped)
{
    // Only the odd record is passed over: thread 3 of the same process and the process after it
    // are still read.
    Script({"P 10 1; T 1 0 0 5; T 2 0 0 5 type=3; T 3 0 0 5\nP 11 1; T 1 0 0 5"});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Step());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Expected QS_THREAD\n");
    EXPECT_EQ(Records(), "10:1 0+0 s5 m1; 10:3 0+0 s5 m1; 11:1 0+0 s5 m1");
}

// The claimed count, not the single thread present, sizes the block, in one realloc per growth. A
// claim of 4096 for a table of 3 is refused before the records are touched; 4095 is the largest
// accepted. Heap calls must be recorded, or the reallocs would not appear in ScriptCalls().
TEST_F(ThreadTableTest, SizedToTheSnapshotsCountUpToThePlatformsCeiling)
{
    Script({"P 10 1; T 1 0 0 5; C 3", "P 10 1; T 1 0 0 5; C 2", "P 10 1; T 1 0 0 5; C 4096",
            "P 10 1; T 1 0 0 5; C 4095"});
    ScriptRecordHeap(true);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Step());
    EXPECT_EQ(table.cThreadInfosAlloc, 3u);
    EXPECT_TRUE(Step());
    EXPECT_EQ(table.cThreadInfosAlloc, 3u) << "a smaller count changes nothing";
    EXPECT_FALSE(Step());
    EXPECT_EQ(table.cThreadInfosAlloc, 3u);
    EXPECT_EQ(Records(), "10:1 0+0 s5 m1");
    EXPECT_TRUE(Step());
    EXPECT_EQ(table.cThreadInfosAlloc, 4095u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QueryOneSysInfo claims 4096 threads\n");
    std::vector<std::string> vecHeap;
    for (const std::string& s : ScriptCalls()) {
        if (s.rfind("realloc", 0) == 0)
            vecHeap.push_back(s);
    }
    std::vector<std::string> vecExpected = {"realloc(" + std::to_string(3 * sizeof(ThreadInfo)) + ")",
                                            "realloc(" + std::to_string(4095 * sizeof(ThreadInfo)) + ")"};
    EXPECT_EQ(vecHeap, vecExpected);
}

TEST_F(ThreadTableTest, TableGrownPastTheCeilingOneByOneTakesLargerSnapshots)
{
    ScriptBeginSnapshot();
    ScriptAddProcess(10, 1);
    for (TID tid = 1; tid <= 4096; tid++)
        ScriptAddThread(tid, 0, 0, 2);
    // An honest count of 4096 would be refused, so the snapshot claims 4095 and the last thread is
    // added by growing the block by one. The next claim of 4096 then passes, since the table
    // already has that room.
    ScriptSetThreadCount(4095);
    ScriptEndSnapshot();
    Script({"P 10 1; T 1 0 0 5; C 4096"});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Step());
    EXPECT_EQ(table.cThreadInfosAlloc, 4096u);
    EXPECT_TRUE(Step());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ThreadTableTest, GrowthByOneRecordIsToldOnlyInDebugMode)
{
    for (LONG cDebug : {0, 1, 2}) {
        FreeThreadTable(&table);
        ScriptReset();
        pSysState = AllocSysStateBuffer();
        Opt.cDebug = cDebug;
        // The claim of 1 for three threads forces two growths by one record, each with its own
        // message when cDebug is not 0.
        Script({"P 10 1; T 1 0 0 5; T 2 0 0 5; T 3 0 0 5; C 1"});
        testing::internal::CaptureStdout();
        ASSERT_TRUE(Step());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  cDebug == 0 ? "" : "Expanding ThreadInfos array from 1 to 2\nExpanding ThreadInfos array from 2 to 3\n");
        EXPECT_EQ(table.cThreadInfos, 3u);
        EXPECT_EQ(table.cThreadInfosAlloc, 3u);
    }
}

TEST_F(ThreadTableTest, FailedResizeKeepsTheTableAndAbandonsThePass)
{
    Script({"P 10 1; T 1 0 0 5", "P 10 1; T 1 0 0 5; P 11 1; T 1 0 0 5"});
    ASSERT_TRUE(Step());
    const ThreadInfo* pBlock = table.pThreadInfos;
    // The 1 counts from this call on, so the realloc of the first pass is not included. A failed
    // realloc leaves the old block valid, and the table must go on pointing to it.
    ScriptFail("realloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Step());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "realloc ThreadsInfo\n");
    EXPECT_EQ(table.pThreadInfos, pBlock);
    EXPECT_EQ(table.cThreadInfos, 1u);
    EXPECT_EQ(table.cThreadInfosAlloc, 1u);
}

TEST_F(ThreadTableTest, FailedGrowthSkipsTheRestOfThatProcess)
{
    Script({"P 10 1; T 1 0 0 5; T 2 0 0 5; T 3 0 0 5\nP 11 1; T 1 0 0 5\nC 1"});
    // The first realloc makes room for the claimed single record; the second, for thread 2, fails.
    // A third would succeed, as it does for process 11, so the absence of thread 3 shows that it
    // was not tried.
    ScriptFail("realloc", ERROR_NOT_ENOUGH_MEMORY, 2);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Step());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "realloc ThreadsInfo\n");
    EXPECT_EQ(Records(), "10:1 0+0 s5 m1; 11:1 0+0 s5 m1");
}

TEST_F(ThreadTableTest, IndexThatCannotGrowAbandonsThePass)
{
    Script({"P 10 1; T 1 0 0 5"});
    // The index is allocated before the record block, so its failure leaves the table without any
    // room for records. Only this one calloc fails, and the next pass recovers on the same
    // snapshot.
    ScriptFail("calloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Step());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "calloc ThreadIndex\n");
    EXPECT_EQ(table.cThreadInfosAlloc, 0u);
    EXPECT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 0+0 s5 m1");
}

// A process keeps its ids when it runs another program.
TEST_F(ThreadTableTest, FoundRecordTakesTheModuleOfItsProcessInThisSnapshot)
{
    Script({"P 10 1; T 1 0 0 5", "P 10 2; T 1 3 4 5"});
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    // The ticks 3+4 show that the record was matched and kept: a new handle alone does not make a
    // new thread.
    EXPECT_EQ(Records(), "10:1 3+4 s5 m2");
}

// Dropping closes the gap and keeps the order of the rest; a returning thread goes to the end even
// when its snapshot lists it first. Its counts 50 and 60 are only a base, so the ticks 1+2 come
// with 51 and 62 one pass later.
TEST_F(ThreadTableTest, ThreadsAbsentFromASnapshotAreDroppedAndComeBackAsNew)
{
    Script({"P 10 1; T 1 0 0 5; T 2 10 10 5; T 3 0 0 5",
            "P 10 1; T 1 1 1 5; T 3 2 2 5",
            "P 10 2; T 2 50 60 5; T 1 3 3 5; T 3 2 2 5",
            "P 10 2; T 2 51 62 5; T 1 3 3 5; T 3 2 2 5"});
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 1+1 s5 m1; 10:3 2+2 s5 m1");
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 2+2 s5 m2; 10:3 0+0 s5 m2; 10:2 0+0 s5 m2")
        << "the returning ids are a thread met now, last in the table";
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 0+0 s5 m2; 10:3 0+0 s5 m2; 10:2 1+2 s5 m2");
}

// Only two known and different start times part the threads: 100 against 700 retires the old
// record and adds a new one at the end, while thread 3 goes from unknown to 800 and keeps its
// record.
TEST_F(ThreadTableTest, OtherStartTimeIsANewThreadWithTheSameIds)
{
    Script({"P 10 1; T 1 0 0 5 start=100; T 2 0 0 5 start=100; T 3 0 0 5",
            "P 10 2; T 1 90 90 5 start=100; T 2 90 90 5 start=700; T 3 90 90 5 start=800",
            "P 10 2; T 1 91 91 5 start=100; T 2 91 91 5 start=700; T 3 91 91 5 start=800"});
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 90+90 s5 m2; 10:3 90+90 s5 m2; 10:2 0+0 s5 m2")
        << "an unknown start time is taken for the same thread";
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 1+1 s5 m2; 10:3 1+1 s5 m2; 10:2 1+1 s5 m2");
}

// After an exec the process runs another program, under the same ids and
// start time: the thread left (the one that ran exec, under the leader's
// ids) brings its own past along, and starts afresh.
TEST_F(ThreadTableTest, AnExecStartsTheThreadsOfItsProcessAfresh)
{
    // In the third snapshot prog goes from 7 to 8 for process 10, so its thread restarts at the
    // end of the table with 60 as its base; matched to the old record it would show 59 ticks. The
    // module change in the second snapshot, with prog still 7, restarts nothing.
    Script({"P 10 1 prog=7; T 10 0 0 5 start=100; T 11 0 0 5 start=100; P 20 1; T 20 0 0 5",
            "P 10 2 prog=7; T 10 1 1 5 start=100; T 11 50 50 5 start=100; P 20 1; T 20 1 1 5",
            "P 10 2 prog=8; T 10 60 60 5 start=100; P 20 1 prog=3; T 20 2 2 5",
            "P 10 2 prog=8; T 10 61 62 5 start=100; P 20 1 prog=3; T 20 3 3 5",
            "P 10 2; T 10 62 64 5 start=100; P 20 1 prog=3; T 20 4 4 5"});
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:10 1+1 s5 m2; 10:11 50+50 s5 m2; 20:20 1+1 s5 m1");
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "20:20 1+1 s5 m1; 10:10 0+0 s5 m2")
        << "an exec starts afresh; a program first known is no exec";
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "20:20 1+1 s5 m1; 10:10 1+2 s5 m2");
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "20:20 1+1 s5 m1; 10:10 1+2 s5 m2") << "an unknown program is no exec";
}

// No thread can use more processor time than the wall time between its
// samples (here 31 ms a tick, 1000 ms: 32 ticks, and one for the
// rounding): one that shows more brings a past that is not its own, and
// starts afresh.  Without the system's milliseconds there is no bound.
TEST_F(ThreadTableTest, MoreTicksThanTheWallTimeStartAfresh)
{
    // The bound is on system and user ticks together: 20+13 = 33 just fits and 20+14 = 34 does
    // not. The refused counts still become the base, so thread 2 shows 40-20 and 27-14 on the next
    // pass.
    Script({"P 10 1; T 1 0 0 5; T 2 0 0 5; T 3 0 0 5",
            "P 10 1; T 1 20 13 5; T 2 20 14 5; T 3 500 500 5",
            "P 10 1; T 1 40 26 5; T 2 40 27 5; T 3 510 510 5",
            "P 10 1; T 1 1040 26 5; T 2 40 27 5; T 3 510 510 5"});
    ScriptSetMsecCount(5000);
    ASSERT_TRUE(Step());
    ScriptSetMsecCount(6000);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 20+13 s5 m1; 10:2 0+0 s5 m1; 10:3 0+0 s5 m1");
    ScriptSetMsecCount(7000);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 20+13 s5 m1; 10:2 20+13 s5 m1; 10:3 10+10 s5 m1")
        << "the samples go on from where the bound left them";
    ScriptSetMsecCount(0);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 1000+0 s5 m1; 10:2 0+0 s5 m1; 10:3 0+0 s5 m1");
}

// A block sized for 1000 threads is cut down once two are left, and the index shrinks with it. The
// limits are upper bounds, with two index slots for each of 64 records.
TEST_F(ThreadTableTest, BlockFollowsTheLiveThreads)
{
    ScriptBeginSnapshot();
    ScriptAddProcess(10, 1);
    for (TID tid = 1; tid <= 1000; tid++)
        ScriptAddThread(tid, 0, 0, 2);
    ScriptEndSnapshot();
    Script({"P 10 1; T 1 0 0 5; T 2 0 0 5"});
    ASSERT_TRUE(Step());
    EXPECT_EQ(table.cThreadInfosAlloc, 1000u);
    ASSERT_TRUE(Step());
    EXPECT_EQ(Records(), "10:1 0+0 s5 m1; 10:2 0+0 s5 m1");
    EXPECT_LE(table.cThreadInfosAlloc, 64u);
    EXPECT_LE(table.index.cSlots, 128u);
}

}  // namespace
