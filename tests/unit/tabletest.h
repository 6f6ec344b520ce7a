// What the tests of the thread table share: a snapshot buffer and a table
// driven pass by pass through scripted snapshots.
#ifndef BUSYSCAN_TESTS_UNIT_TABLETEST_H
#define BUSYSCAN_TESTS_UNIT_TABLETEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"
#include "scripted/scripted.h"
#include "watch/sysstate.h"
#include "watch/threadtable.h"

namespace {

class TableTest : public testing::Test {
protected:
    void SetUp() override
    {
        ScriptReset();
        m_optSaved = Opt;
        Opt.cDebug = 0;
        pSysState = AllocSysStateBuffer();
        InitThreadTable(&table);
    }
    void TearDown() override
    {
        FreeThreadTable(&table);
        DosFreeMem(pSysState);
        Opt = m_optSaved;
        ScriptReset();
    }

    // The snapshots of the passes to come, in order; the last one repeats.
    void Script(const std::vector<const char*>& vecSnapshots)
    {
        for (const char* psz : vecSnapshots)
            ScriptQueueSnapshot(psz);
    }

    // The table's steps of one pass on the next snapshot; false when the
    // pass was abandoned (and keeps its number).
    bool Step(const PID* ppidOwn = nullptr)
    {
        ULONG ulMsecBefore = QueryMsecCount();
        EXPECT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pSysState), 0u);
        if (!SizeThreadInfos(&table, pSysState))
            return false;
        SetSampleTimes(&table, ulMsecBefore, QueryMsecCount(), 31000);
        UpdateThreadInfos(&table, pSysState, ppidOwn, ulPass);
        DropAbsentThreads(&table, pSysState, ulPass++);
        return true;
    }

    // The records in table order: "pid:tid sys+user sState mHmte".
    std::string Records() const
    {
        std::string str;
        for (ULONG i = 0; i < table.cThreadInfos; i++) {
            const ThreadInfo& r = table.pThreadInfos[i];
            str += (i ? "; " : "") + std::to_string(r.ulPid) + ":" + std::to_string(r.ulTid) + " " +
                   std::to_string(r.ulSysTicks) + "+" + std::to_string(r.ulUserTicks) + " s" +
                   std::to_string(r.bState) + " m" + std::to_string(r.usHmte);
        }
        return str;
    }

    PVOID pSysState = nullptr;
    THREADTABLE table;
    ULONG ulPass = 0;

private:
    OPTIONS m_optSaved;
};

}  // namespace

#endif
