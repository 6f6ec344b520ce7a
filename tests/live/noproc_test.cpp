// Without the proc file system at /proc (unmounted, or a tmpfs over it, in
// a mount namespace of the test's own) no snapshot can be had: each pass
// reports its failed snapshot, and -d says once what is wrong with /proc.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launch.h"
#include "livetest.h"

namespace {

struct NoProcCase {
    const char* pszWhat;
    const char* pszHide;        // the shell command that hides /proc
};

TEST(NoProcLive, EveryPassReportsItsFailedSnapshotAndDebugSaysWhy)
{
#ifdef BUILT_WITH_ASAN
    GTEST_SKIP() << "the sanitizers' runtime reads /proc itself and stops the world without it; the plain build "
                    "runs this";
#endif
    if (!IsRoot())
        GTEST_SKIP() << "a mount namespace of its own needs root";
    if (access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "unshare is not installed (Debian package util-linux)";
    const NoProcCase aCases[] = {
        {"unmounted", "umount -l /proc"},
        {"a tmpfs over it", "mount -t tmpfs tmpfs /proc"},
    };
    for (const NoProcCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        std::string strScript = std::string(c.pszHide) + " && exec '" BUSYSCAN_BIN "' -d -c 0";
        Launched ns({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", strScript});
        std::vector<std::string> vecLines = ns.ReadUntil(
            [](const std::vector<std::string>& vec) {
                return std::count(vec.begin(), vec.end(), "DosQuerySysState failed") >= 3;
            },
            60000);
        int iStatus = ns.Interrupt(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus << " " << ns.Errors(0);
        EXPECT_EQ(std::count(vecLines.begin(), vecLines.end(), "DosQuerySysState failed"), 3) << ns.Errors(0);
        EXPECT_EQ(std::count(vecLines.begin(), vecLines.end(),
                             "No snapshots: the proc file system is not mounted at /proc"),
                  1)
            << "said once";
        for (const std::string& str : vecLines) {
            ReportLine line;
            EXPECT_FALSE(ParseReportLine(str, &line)) << "a line without a snapshot: " << str;
            EXPECT_EQ(str.find("pid namespace"), std::string::npos) << str;
        }
    }
}

}  // namespace
