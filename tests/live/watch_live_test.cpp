// The built program watching this machine: what it reports of a helper's
// spinning and blocked threads, and how it stops.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "live/livetest.h"
#include "live/watchlive.h"

namespace {

// The program's lines of the helper's threads, and of anything else.
struct Watched {
    std::vector<ReportLine> vecLines;
    std::vector<std::string> vecOther;
    long msecFirstLine = -1;
};

Watched WatchFor(Child* pChild, long msec)
{
    Watched w;
    for (const std::string& str : pChild->ReadFor(msec)) {
        ReportLine line;
        if (!ParseReportLine(str, &line)) {
            w.vecOther.push_back(str);
            continue;
        }
        if (w.msecFirstLine < 0)
            w.msecFirstLine = MsecSince(pChild->Started());
        w.vecLines.push_back(line);
    }
    return w;
}

bool Contains(const std::vector<TID>& vec, unsigned uTid)
{
    for (TID tid : vec) {
        if (tid == uTid)
            return true;
    }
    return false;
}

// A spinning thread accrues no more ticks than the time between two
// snapshots, one interval and a pass, give or take the rounding of two
// reads; on a loaded machine a pass of thousands of threads may take a
// good part of a second more, and the thread may get much less than a
// whole processor.
TEST(WatchLive, SpinnerIsReportedFromTheSecondPassAndNothingBlockedOrOwn)
{
    for (const char* pszIdle : {"0", "6000"}) {
        SCOPED_TRACE(testing::Message() << pszIdle << " idle threads");
        ThreadHelper helper({"-s", "1", "-b", "2", "-k", pszIdle});
        ASSERT_NE(helper.Pid(), 0);
        std::vector<TID> vecSpin = helper.Tids("spin");
        ASSERT_EQ(vecSpin.size(), 1u);
        Child busyscan({BUSYSCAN_BIN});
        Watched w = WatchFor(&busyscan, 4500);
        kill(busyscan.Pid(), SIGINT);
        int iStatus = busyscan.WaitExit(60000);
        ASSERT_TRUE(WIFEXITED(iStatus)) << iStatus;
        EXPECT_EQ(WEXITSTATUS(iStatus), 0);
        EXPECT_EQ(w.vecOther, std::vector<std::string>()) << "no failed snapshot, no other message";

        unsigned cSpinLines = 0, uMaxMsec = 0;
        for (const ReportLine& line : w.vecLines) {
            EXPECT_NE(line.uPid, (unsigned)busyscan.Pid()) << "its own threads are left out";
            if (line.uPid != (unsigned)helper.Pid())
                continue;
            EXPECT_FALSE(Contains(helper.Tids("block"), line.uTid)) << "a blocked thread";
            EXPECT_FALSE(Contains(helper.Tids("idle"), line.uTid)) << "an idle thread";
            if (line.uTid != vecSpin[0])
                continue;
            cSpinLines++;
            uMaxMsec = std::max(uMaxMsec, line.uMsec);
            EXPECT_LE(line.uMsec, 2000u);
            EXPECT_EQ(line.strState, "running");
            EXPECT_EQ(line.strName, "threadhelper");
        }
        EXPECT_GE(cSpinLines, 1u);
        EXPECT_GE(uMaxMsec, 500u) << "about a second of processor time in a second";
        EXPECT_GE(w.msecFirstLine, 950) << "the first pass reports nothing";
    }
}

// With a long interval, the end comes well before the sleep would have
// ended: the signal cuts the sleep short.
TEST(WatchLive, InterruptOrBreakDuringTheSleepEndsTheWatchPromptly)
{
    for (int iSignal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(iSignal);
        Child busyscan({BUSYSCAN_BIN, "-i", "10"});
        for (Clock::time_point tStart = Clock::now();
             !CatchesSignal(busyscan.Pid(), iSignal) && MsecSince(tStart) < 30000;)
            usleep(10000);
        // The first pass is under way or done; the sleep after it is ten
        // seconds long.
        usleep(500 * 1000);
        ASSERT_TRUE(CatchesSignal(busyscan.Pid(), iSignal));
        Clock::time_point tSent = Clock::now();
        kill(busyscan.Pid(), iSignal);
        int iStatus = busyscan.WaitExit(60000);
        EXPECT_LT(MsecSince(tSent), 8000);
        ASSERT_TRUE(WIFEXITED(iStatus)) << iStatus;
        EXPECT_EQ(WEXITSTATUS(iStatus), 0);
    }
}

// What went wrong with a second signal iSignal to a watch held in a pass,
// started in strDir with no limit on cores; empty when nothing did.
std::string SecondSignalEndsTheWatch(int iSignal, const std::string& strDir)
{
    std::string strCommand = "cd '" + strDir + "' && ulimit -c unlimited && exec '" BUSYSCAN_BIN
        "' -c 0 -l 100000";
    Child busyscan({"/bin/sh", "-c", strCommand});
    fcntl(busyscan.Fd(), F_SETPIPE_SZ, 4096);
    // The handler is in place and the pipe is full: a loaded machine may
    // take a while to get there.
    int cbWaiting = 0;
    for (Clock::time_point tStart = Clock::now(); MsecSince(tStart) < 60000; usleep(10000)) {
        ioctl(busyscan.Fd(), FIONREAD, &cbWaiting);
        if (cbWaiting >= 2048 && CatchesSignal(busyscan.Pid(), iSignal))
            break;
    }
    if (!CatchesSignal(busyscan.Pid(), iSignal))
        return "no handler";
    if (cbWaiting < 2048)
        return "the pipe never filled";
    kill(busyscan.Pid(), iSignal);
    Clock::time_point tSent = Clock::now();
    while (CatchesSignal(busyscan.Pid(), iSignal) && MsecSince(tSent) < 30000)
        usleep(5000);
    if (CatchesSignal(busyscan.Pid(), iSignal))
        return "the handler did not run";
    if (busyscan.WaitExit(0) != -1)
        return "ended before the second signal";
    kill(busyscan.Pid(), iSignal);
    int iStatus = busyscan.WaitExit(60000);
    if (!WIFSIGNALED(iStatus) || WTERMSIG(iStatus) != iSignal)
        return "wait status " + std::to_string(iStatus);
    if (WCOREDUMP(iStatus) || access((strDir + "/core").c_str(), F_OK) == 0)
        return "a core was written";
    return "";
}

// The program is held inside a pass by a full pipe that nobody reads, so
// that the second signal surely comes before the end.  The first one is
// taken by the handler, which the kernel then puts back to the default.
// A second Ctrl+\ ends it as a second Ctrl+C does, and writes no core
// file, however large a core the shell allows.
TEST(WatchLive, SecondInterruptOrBreakEndsTheProcessAtOnceWithoutACore)
{
    ThreadHelper helper({"-k", "300"});
    ASSERT_NE(helper.Pid(), 0);
    char szDir[] = "/tmp/busyscan-core-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    for (int iSignal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(iSignal);
        EXPECT_EQ(SecondSignalEndsTheWatch(iSignal, szDir), "");
    }
    unlink((std::string(szDir) + "/core").c_str());
    rmdir(szDir);
}

TEST(WatchLive, WatchingThreadRunsUnderARealTimePolicyAsRoot)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root";
    Child busyscan({BUSYSCAN_BIN});
    int iPolicy = 0;
    for (Clock::time_point tStart = Clock::now(); iPolicy != 1 && iPolicy != 2 && MsecSince(tStart) < 30000;
         usleep(10000))
        iPolicy = TaskPolicy(busyscan.Pid(), busyscan.Pid());
    EXPECT_TRUE(iPolicy == 1 || iPolicy == 2) << "SCHED_FIFO or SCHED_RR, not " << iPolicy;
    kill(busyscan.Pid(), SIGINT);
    EXPECT_TRUE(WIFEXITED(busyscan.WaitExit(60000)));
}

}  // namespace
