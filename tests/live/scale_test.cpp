// Snapshots of a machine with thousands of threads, within the budget of
// files that the snapshot may keep open.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <set>

#include "live/livetest.h"
#include "os2/linux/tables/keptfiles.h"

namespace {

const char szIdleThreads[] = "6000";

// Whether the snapshot holds every thread of the helper, and no other
// under its pid.
bool HoldsAllThreads(const LiveSnapshot& snap, const ThreadHelper& helper)
{
    const QSPREC* pProc = snap.Process(helper.Pid());
    if (pProc == nullptr || pProc->cTCB != helper.ThreadCount())
        return false;
    std::set<TID> setTids;
    for (ULONG i = 0; i < pProc->cTCB; i++)
        setTids.insert(pProc->pThrdRec[i].tid);
    for (const char* pszRole : {"main", "idle"}) {
        for (TID tid : helper.Tids(pszRole)) {
            if (setTids.count(tid) == 0)
                return false;
        }
    }
    return setTids.size() == helper.ThreadCount();
}

TEST(Scale, ShowsThousandsOfThreadsWithinTheFileBudget)
{
    ThreadHelper helper({"-k", szIdleThreads});
    ASSERT_NE(helper.Pid(), 0) << "the helper's threads could not be started";
    LiveSnapshot snap;
    for (int iPass = 0; iPass < 3; iPass++) {
        ASSERT_EQ(snap.Take(), 0u) << iPass;
        EXPECT_TRUE(HoldsAllThreads(snap, helper)) << iPass;
        EXPECT_GE(SysStateGlobal(snap.Buffer())->cThrds, helper.ThreadCount());
        EXPECT_LE(HostKeptFiles(), HostFileBudget()) << iPass;
    }
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    EXPECT_EQ(rl.rlim_cur, rl.rlim_max) << "the soft limit is raised to the hard one";
}

// Fills every file number there is, so that nothing can be opened without
// the snapshot giving up files it keeps.
void UseAllFiles()
{
    while (dup(STDERR_FILENO) >= 0) {
    }
}

// With far fewer files than threads, the threads beyond the budget are
// read afresh each pass; with none left at all, the snapshot gives up
// kept ones.  In a child, whose limits are its own.
[[noreturn]] void SnapshotUnderATightFileLimit(const ThreadHelper& helper)
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        _exit(2);
    rl.rlim_cur = rl.rlim_max = rl.rlim_max < 1200 ? rl.rlim_max : 1200;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0)
        _exit(2);
    LiveSnapshot snap;
    for (int iPass = 0; iPass < 2; iPass++) {
        if (snap.Take() != 0 || !HoldsAllThreads(snap, helper))
            _exit(3);
        if (HostKeptFiles() > HostFileBudget() || HostFileBudget() > 1200)
            _exit(4);
    }
    UseAllFiles();
    for (int iPass = 0; iPass < 2; iPass++) {
        if (snap.Take() != 0 || !HoldsAllThreads(snap, helper))
            _exit(5);
        if (HostKeptFiles() > HostFileBudget())
            _exit(6);
    }
    _exit(0);
}

TEST(Scale, ShowsAllThreadsUnderATightFileLimit)
{
    ThreadHelper helper({"-k", szIdleThreads});
    ASSERT_NE(helper.Pid(), 0) << "the helper's threads could not be started";
    EXPECT_EXIT(SnapshotUnderATightFileLimit(helper), testing::ExitedWithCode(0), "");
}

}  // namespace
