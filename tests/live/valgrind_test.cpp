// The built program under valgrind's memcheck for one watch of a few
// passes, stopped by Ctrl+C: no invalid access, no leak, and every block
// that the watch allocated released by the time the process ends.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "launch.h"

namespace {

const char* const pszValgrind = "/usr/bin/valgrind";

std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ValgrindLive, AWatchOfAFewPassesLeavesNoErrorAndNoBlock)
{
#ifdef BUILT_WITH_ASAN
    GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer; the plain build runs this";
#endif
    if (access(pszValgrind, X_OK) != 0)
        GTEST_SKIP() << "valgrind is not installed (Debian package valgrind)";
    char szLog[] = "/tmp/busyscan-valgrind-XXXXXX";
    int fd = mkstemp(szLog);
    ASSERT_GE(fd, 0);
    close(fd);
    // Errors, leaks of every kind and blocks still reachable at the end
    // all make valgrind end with status 99.
    Launched valgrind({pszValgrind, "--quiet", "--error-exitcode=99", "--leak-check=full",
                       "--show-leak-kinds=all", "--errors-for-leak-kinds=all",
                       std::string("--log-file=") + szLog, BUSYSCAN_BIN, "-c", "0", "-l", "20"});
    // Every line of a pass carries the pass's time stamp.  Under valgrind
    // on two loaded cores a pass may take many seconds: the test waits for
    // the third pass's lines, three minutes at the most.
    std::set<std::string> setStamps;
    auto tEnd = Clock::now() + std::chrono::minutes(3);
    std::string str;
    while (setStamps.size() < 3 && Clock::now() < tEnd && valgrind.ReadLine(&str, 180000))
        setStamps.insert(str.substr(0, 19));
    int iStatus = valgrind.Interrupt(120000);
    std::string strLog = ReadFile(szLog);
    unlink(szLog);
    EXPECT_GE(setStamps.size(), 3u) << "fewer than three passes";
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus << "\n"
                                                                 << strLog;
    EXPECT_EQ(valgrind.Errors(1000), "");
}

}  // namespace
