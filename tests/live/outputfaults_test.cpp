// The built program with a standard output that fails: a pipe whose reader
// goes away, a full device, no standard output at all.  The program never
// writes standard error and never looks at the results of its writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch.h"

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

// Writes that fail change nothing: the watch goes on, and ends with status
// 0 on Ctrl+C.  With no standard output at all, the files that the program
// opens may take its number; nothing may be written into them.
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
        usleep(3500 * 1000);
        ASSERT_EQ(busyscan.WaitExit(0), -1) << "the watch ended by itself";
        int iStatus = busyscan.Interrupt(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
        EXPECT_EQ(busyscan.Errors(1000), "");
    }
}

}  // namespace
