// The built program with a standard output that fails: a pipe whose reader
// goes away, a full device or disk, no standard output at all.  Lines that
// cannot be written are lost, but never silently: standard error says so
// once for each cause, the exit status says so at the end, and a line that
// a full disk cut short stays alone on its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "launch.h"
#include "livetest.h"

namespace {

// As in "busyscan | head -n 2": the reader takes two lines and goes.  The
// next write then raises SIGPIPE, which ends the program as it ends other
// tools; -c 0 makes every pass write lines, so that write comes within a
// pass or two.
TEST(OutputFaultsLive, APipeWhoseReaderGoesEndsTheProgramAtOnce)
{
    std::string strCommand = std::string("'") + BUSYSCAN_BIN + "' -c 0 | head -n 2";
    Launched shell({"/bin/sh", "-c", strCommand});
    std::vector<std::string> vecLines = shell.ReadFor(10000);
    ASSERT_EQ(vecLines.size(), 2u);
    int iStatus = shell.WaitExit(60000);
    ASSERT_NE(iStatus, -1) << "busyscan went on writing to a pipe without a reader";
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
    EXPECT_EQ(shell.Errors(1000), "");
}

// The same, seen from the program itself: it ends by SIGPIPE, soon after
// the reader went.
TEST(OutputFaultsLive, TheProgramEndsBySigpipeWhenItsReaderGoes)
{
    Launched busyscan({BUSYSCAN_BIN, "-c", "0"});
    std::string strLine;
    ASSERT_TRUE(busyscan.ReadLine(&strLine, 10000));
    busyscan.CloseOutput();
    int iStatus = busyscan.WaitExit(60000);
    ASSERT_NE(iStatus, -1) << "busyscan went on writing to a pipe without a reader";
    EXPECT_TRUE(WIFSIGNALED(iStatus) && WTERMSIG(iStatus) == SIGPIPE) << "wait status " << iStatus;
    EXPECT_EQ(busyscan.Errors(1000), "");
}

// Started with SIGPIPE ignored, as some launchers leave it, a write to a
// pipe without a reader fails with EPIPE instead of ending the program;
// the program must still end at once rather than write into nothing for
// ever.
TEST(OutputFaultsLive, APipeWhoseReaderGoesEndsTheProgramAlsoWithSigpipeIgnored)
{
    LaunchOptions opt;
    opt.fIgnorePipe = true;
    Launched busyscan({BUSYSCAN_BIN, "-c", "0"}, opt);
    std::string strLine;
    ASSERT_TRUE(busyscan.ReadLine(&strLine, 10000));
    busyscan.CloseOutput();
    int iStatus = busyscan.WaitExit(60000);
    EXPECT_NE(iStatus, -1) << "busyscan went on writing to a pipe without a reader";
    EXPECT_EQ(busyscan.Errors(1000), "");
}

// Writes that fail do not stop the watch: it goes on, says once what
// became of its lines, and ends on Ctrl+C with the status of lost output.
// With no standard output at all, the files that the program opens may
// take its number; nothing may be written into them.
struct SinkCase {
    const char* pszName;
    LaunchOptions opt;
};

TEST(OutputFaultsLive, AFullOrMissingOutputDoesNotStopTheWatch)
{
    LaunchOptions optFull;
    optFull.eOut = LaunchOptions::eFile;
    optFull.strOutFile = "/dev/full";
    LaunchOptions optClosed;
    optClosed.eOut = LaunchOptions::eClosed;
    const SinkCase aCases[] = {{"/dev/full", optFull}, {"closed", optClosed}};
    for (const SinkCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        Launched busyscan({BUSYSCAN_BIN, "-c", "0", "-d"}, c.opt);
        for (auto tEnd = Clock::now() + std::chrono::seconds(60);
             busyscan.Errors(0).empty() && Clock::now() < tEnd;)
            usleep(10000);
        usleep(2500 * 1000);
        ASSERT_EQ(busyscan.WaitExit(0), -1) << "the watch ended by itself";
        int iStatus = busyscan.Interrupt(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 1) << "wait status " << iStatus;
        std::string strErr = busyscan.Errors(1000);
        EXPECT_EQ(std::count(strErr.begin(), strErr.end(), '\n'), 1) << strErr;
        EXPECT_NE(strErr.find("lines are lost: standard output: "), std::string::npos) << strErr;
    }
}

// What the program writes before it exits (its version, its help, a usage
// error) is looked at too.
TEST(OutputFaultsLive, VersionAndHelpToAFullDeviceEndWithLostOutput)
{
    LaunchOptions opt;
    opt.eOut = LaunchOptions::eFile;
    opt.strOutFile = "/dev/full";
    for (const char* pszOption : {"-V", "-?", "-x"}) {
        SCOPED_TRACE(pszOption);
        Launched busyscan({BUSYSCAN_BIN, pszOption}, opt);
        int iStatus = busyscan.WaitExit(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == (pszOption[1] == 'V' ? 1 : 255))
            << "wait status " << iStatus;
        EXPECT_EQ(busyscan.Errors(1000), "busyscan: lines are lost: standard output: No space left on device\n");
    }
}

std::string ReadWhole(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A disk that fills and frees again: a small tmpfs, which the test empties
// once the program has said that it is full.  Every line in the file is a
// whole report line, or the part of one that a full disk cut, alone on its
// line; the watch goes on writing once there is room.
TEST(OutputFaultsLive, AFullDiskLosesLinesWithAWordAndGluesNoneTogether)
{
    if (!IsRoot())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    char szDir[] = "/tmp/busyscan-full-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    std::string strDir = szDir;
    ASSERT_EQ(system(("mount -t tmpfs -o size=64k tmpfs " + strDir).c_str()), 0);
    std::string strFile = strDir + "/watch.log";
    LaunchOptions opt;
    opt.eOut = LaunchOptions::eFile;
    opt.strOutFile = strFile;
    Launched busyscan({BUSYSCAN_BIN, "-c", "0", "-l", "100"}, opt);
    for (auto tEnd = Clock::now() + std::chrono::seconds(120);
         busyscan.Errors(0).empty() && Clock::now() < tEnd;)
        usleep(10000);
    std::string strErr = busyscan.Errors(0);
    // What is in the file now is kept aside, and the file emptied: the
    // program's next lines go on at its offset, behind a hole of zeros.
    std::string strFull = ReadWhole(strFile);
    ASSERT_EQ(truncate(strFile.c_str(), 0), 0);
    size_t cbAfter = 0;
    for (auto tEnd = Clock::now() + std::chrono::seconds(120); cbAfter < 2000 && Clock::now() < tEnd;) {
        usleep(100000);
        struct stat st;
        cbAfter = stat(strFile.c_str(), &st) == 0 ? (size_t)st.st_blocks * 512 : 0;
    }
    int iStatus = busyscan.Interrupt(60000);
    std::string strAfter = ReadWhole(strFile);
    // Nothing of the test holds a file there now, so the mount goes.
    EXPECT_EQ(system(("umount " + strDir).c_str()), 0);
    rmdir(szDir);

    EXPECT_EQ(strErr, "busyscan: lines are lost: standard output: No space left on device\n");
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 1) << "wait status " << iStatus;
    ASSERT_GT(cbAfter, 0u) << "nothing written once there was room";
    size_t cWhole = 0, cPart = 0;
    strAfter.erase(0, strAfter.find_first_not_of('\0'));
    std::vector<std::string> vecLines;
    for (const std::string& strText : {strFull, strAfter}) {
        size_t iStart = 0;
        for (size_t i; (i = strText.find('\n', iStart)) != std::string::npos; iStart = i + 1)
            vecLines.push_back(strText.substr(iStart, i - iStart));
    }
    // A line glued to the one before would hold the stamp of a pass of this
    // watch after its start (a name may hold any stamp, but not these).
    std::set<std::string> setStamps;
    for (const std::string& strLine : vecLines) {
        ReportLine line;
        if (ParseReportLine(strLine, &line))
            setStamps.insert(strLine.substr(0, 19));
    }
    for (const std::string& strLine : vecLines) {
        for (const std::string& strStamp : setStamps)
            EXPECT_EQ(strLine.find(strStamp, 1), std::string::npos) << "two lines glued into one: " << strLine;
        ReportLine line;
        if (ParseReportLine(strLine, &line))
            cWhole++;
        else
            cPart++;
    }
    EXPECT_GT(cWhole, 0u);
    EXPECT_LE(cPart, 2u) << "at most the line cut when the disk filled, and one after";
}

}  // namespace
