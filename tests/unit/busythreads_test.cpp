// The choice of the busiest threads of a pass: the metric, the cutoff, the
// limit, and the order with ties.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "options.h"
#include "scripted/scripted.h"
#include "watch/busythreads.h"

namespace {

// Feeds small hand-made thread tables to SelectBusyThreads and compares the list it leaves, as
// pairs of ticks and record index, with the expected one. Each row goes through Select, which
// builds the records, sets the global Opt, and copies the result out before the list is freed. Opt
// outlives the test, so it is saved before the first row and restored after the last. A separate
// test scripts a malloc failure and checks AllocBusyThreads alone.
#define PASS_NOW 7

struct Rec {
    ULONG ulSysTicks, ulUserTicks;
    bool fSeen = true;      // in this pass's snapshot
};

struct SelectCase {
    const char* pszWhat;
    std::vector<Rec> vecRecs;
    ULONG ulLimit, ulCutoff;
    // An int rather than the enum, so that a row can also carry a value such as 7 that names no
    // way of counting.
    int eCountWhat;
    std::vector<std::pair<ULONG, ULONG>> vecExpected;   // ticks and record index
};

std::vector<std::pair<ULONG, ULONG>> Select(const SelectCase& c)
{
    std::vector<ThreadInfo> vecInfos;
    for (const Rec& r : c.vecRecs) {
        ThreadInfo info{};
        info.ulSysTicks = r.ulSysTicks;
        info.ulUserTicks = r.ulUserTicks;
        // An unseen record carries pass 6 instead of 7, so its 90 ticks must lose to the 6 ticks
        // of a record seen now.
        info.ulPassSeen = r.fSeen ? PASS_NOW : PASS_NOW - 1;
        vecInfos.push_back(info);
    }
    THREADTABLE table{vecInfos.data(), (ULONG)vecInfos.size(), (ULONG)vecInfos.size(), 9, 1, 9, 1, {nullptr, 0}, 0, 0, 0xFFFFFFFFu};
    Opt.ulCutoff = c.ulCutoff;
    Opt.eCountWhat = (CountWhat)c.eCountWhat;
    BUSYTHREADS busy;
    EXPECT_TRUE(AllocBusyThreads(&busy, c.ulLimit));
    // A stale count, which SelectBusyThreads has to replace; if it only added to it, the loop
    // below would read entries that were never filled.
    busy.cBusyThreads = 99;
    SelectBusyThreads(&busy, &table, PASS_NOW);
    std::vector<std::pair<ULONG, ULONG>> vec;
    for (ULONG i = 0; i < busy.cBusyThreads; i++)
        vec.emplace_back(busy.pBusyThreads[i].ulTicks, busy.pBusyThreads[i].iThreadInfo);
    FreeBusyThreads(&busy);
    return vec;
}

TEST(SelectBusyThreads, LargestFirstEarlierRecordFirstAmongEquals)
{
    // In the first row the sums are 12, 3, 20 and 12: cutoff 5 drops the 3, 20 leads, and the tied
    // records 0 and 3 keep their table order. In the last row 0xFFFFFFFF + 2 wraps to 1, which
    // still meets the cutoff of 1.
    const SelectCase aCases[] = {
        {"the worked example", {{2, 10}, {1, 2}, {8, 12}, {0, 12}}, 5, 5, eCountAll, {{20, 2}, {12, 0}, {12, 3}}},
        {"limit 1 and a tie", {{5, 5}, {0, 10}, {3, 3}}, 1, 5, eCountAll, {{10, 0}}},
        {"10 then 20", {{0, 10}, {0, 20}}, 5, 5, eCountAll, {{20, 1}, {10, 0}}},
        {"a full list keeps its smallest against an equal",
         {{0, 50}, {0, 40}, {0, 30}, {0, 20}, {0, 10}, {0, 10}}, 5, 5, eCountAll,
         {{50, 0}, {40, 1}, {30, 2}, {20, 3}, {10, 4}}},
        {"a larger one pushes the smallest out",
         {{0, 50}, {0, 40}, {0, 30}, {0, 20}, {0, 10}, {0, 35}}, 5, 5, eCountAll,
         {{50, 0}, {40, 1}, {35, 5}, {30, 2}, {20, 3}}},
        {"cutoff 0 takes records without ticks", {{0, 0}, {0, 0}, {0, 1}}, 5, 0, eCountAll,
         {{1, 2}, {0, 0}, {0, 1}}},
        {"cutoff 0 and the limit", {{0, 0}, {0, 0}, {0, 0}}, 2, 0, eCountAll, {{0, 0}, {0, 1}}},
        {"a metric equal to the cutoff qualifies", {{0, 4}, {0, 5}}, 5, 5, eCountAll, {{5, 1}}},
        {"records absent from this pass", {{0, 90, false}, {0, 6}}, 5, 5, eCountAll, {{6, 1}}},
        {"nothing reaches the cutoff", {{1, 1}, {2, 2}}, 5, 5, eCountAll, {}},
        {"system ticks", {{10, 1}, {2, 50}}, 5, 1, eCountSystem, {{10, 0}, {2, 1}}},
        {"user ticks", {{10, 1}, {2, 50}}, 5, 1, eCountUser, {{50, 1}, {1, 0}}},
        {"both, ranked by the sum", {{10, 1}, {2, 50}}, 5, 1, eCountBoth, {{52, 1}, {11, 0}}},
        {"a value out of range counts the sum", {{10, 1}, {2, 50}}, 5, 1, 7, {{52, 1}, {11, 0}}},
        {"sums wrap around", {{0xFFFFFFFFu, 2}}, 5, 1, eCountAll, {{1, 0}}},
    };
    OPTIONS optSaved = Opt;
    for (const SelectCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(Select(c), c.vecExpected);
    }
    Opt = optSaved;
}

TEST(SelectBusyThreads, ListThatCannotBeAllocatedIsReported)
{
    ScriptReset();
    ScriptFail("malloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    BUSYTHREADS busy;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(AllocBusyThreads(&busy, 5));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "malloc BusyThreads\n");
    EXPECT_EQ(busy.pBusyThreads, nullptr);
    ScriptReset();
}

}  // namespace
