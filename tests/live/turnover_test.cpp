// Snapshots while threads and processes end and begin.
#include <gtest/gtest.h>

#include <set>

#include "live/livetest.h"

namespace {

std::set<TID> SnapshotTids(const QSPREC* pProc)
{
    std::set<TID> set;
    for (ULONG i = 0; pProc != nullptr && i < pProc->cTCB; i++)
        set.insert(pProc->pThrdRec[i].tid);
    return set;
}

std::set<TID> HelperTids(const ThreadHelper& helper, std::initializer_list<const char*> roles)
{
    std::set<TID> set;
    for (const char* pszRole : roles) {
        for (TID tid : helper.Tids(pszRole))
            set.insert(tid);
    }
    return set;
}

// One thread ends and another begins between two snapshots: the count of
// threads stays, the set does not.
TEST(Turnover, ShowsANewThreadInPlaceOfOneThatEnded)
{
    ThreadHelper helper({"-b", "3"});
    ASSERT_NE(helper.Pid(), 0);
    LiveSnapshot snap;
    ASSERT_EQ(snap.Take(), 0u);
    for (int i = 0; i < 4; i++) {
        std::set<TID> setBefore = HelperTids(helper, {"main", "block"});
        ASSERT_TRUE(helper.Command("replace"));
        std::set<TID> setAfter = HelperTids(helper, {"main", "block"});
        ASSERT_NE(setAfter, setBefore);
        ASSERT_EQ(snap.Take(), 0u);
        EXPECT_EQ(SnapshotTids(snap.Process(helper.Pid())), setAfter) << i;
    }
}

// Threads and processes that end while the snapshot is taken are left
// out; nothing fails, and the threads that stay are all there.
TEST(Turnover, TakesSnapshotsWhileThreadsAndProcessesComeAndGo)
{
    ThreadHelper helper({"-c", "2", "-f", "2", "-b", "1"});
    ASSERT_NE(helper.Pid(), 0);
    std::set<TID> setStaying = HelperTids(helper, {"main", "block", "churn", "fork"});
    LiveSnapshot snap;
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(snap.Take(), 0u) << i;
        std::set<TID> setSeen = SnapshotTids(snap.Process(helper.Pid()));
        for (TID tid : setStaying)
            EXPECT_EQ(setSeen.count(tid), 1u) << "pass " << i << ", thread " << tid;
        EXPECT_EQ(SysStateGlobal(snap.Buffer())->cThrds, snap.CountThreads());
    }
}

}  // namespace
