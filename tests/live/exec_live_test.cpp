// A process whose second thread runs exec: the kernel gives that thread
// the leader's ids and start time, and with them its own past.  The watch
// must not charge the new program with it: no line of the process after
// the exec shows more than a pass can hold, and the process is named for
// the program it runs now, even where the two programs' command names
// agree in the 15 bytes the kernel keeps of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch.h"

namespace {

TEST(ExecLive, AnExecFromASecondThreadStartsTheProcessAfresh)
{
    ProgramCopy copyA(HELPER_DIR "/exechelper", "longprogramname_a");
    ProgramCopy copyB(HELPER_DIR "/exechelper", "longprogramname_b");
    Launched busyscan({BUSYSCAN_BIN, "-c", "0", "-l", "100000"});
    // busyscan's first pass is done before the helper starts, so that the
    // helper's thread has samples before its exec.
    ASSERT_FALSE(busyscan.ReadPasses(1, 60000).empty());
    Launched helper({copyA.Path(), "3", copyB.Path()});
    std::string str;
    unsigned uPid = 0, uTid = 0;
    while (helper.ReadLine(&str, 60000) && str != "ready") {
        sscanf(str.c_str(), "pid %u", &uPid);
        sscanf(str.c_str(), "tid %u", &uTid);
    }
    ASSERT_EQ(str, "ready");
    size_t cBefore = 0, cAfter = 0;
    unsigned uMaxAfter = 0;
    bool fSawB = false;
    auto tEnd = Clock::now() + std::chrono::seconds(120);
    while (cAfter < 3 && Clock::now() < tEnd && busyscan.ReadLine(&str, 60000)) {
        ReportLine line;
        if (!ParseReportLine(str, &line) || line.uPid != uPid)
            continue;
        if (line.strName == "longprogramname_a") {
            EXPECT_FALSE(fSawB) << "named for the old program after the new one: " << str;
            cBefore += line.uTid == uTid;
            continue;
        }
        EXPECT_EQ(line.strName, "longprogramname_b") << str;
        EXPECT_EQ(line.uTid, uPid) << "one thread is left, under the leader's id: " << str;
        fSawB = true;
        cAfter++;
        uMaxAfter = std::max(uMaxAfter, line.uMsec);
    }
    int iStatus = busyscan.Stop(60000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
    EXPECT_GE(cBefore, 1u) << "the spinning thread before its exec";
    EXPECT_EQ(cAfter, 3u) << "the new program's lines";
    // The new program sleeps: a few milliseconds at the most, where the
    // spinning thread's past is seconds.
    EXPECT_LT(uMaxAfter, 200u);
}

}  // namespace
