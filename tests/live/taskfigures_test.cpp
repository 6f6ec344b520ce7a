// A task record of the kernel's iterator turned into the figures that
// /proc gives: times scaled to the runtime as the kernel scales them, and
// the state letter by the kernel's rules.
#include <gtest/gtest.h>

#include <cstring>

#include "os2/linux/taskrec/taskfigures.h"

namespace {

const unsigned long long ms = 1000000;    // nanoseconds

struct AdjustCase {
    CPUPAIR prev;
    unsigned long long ullUtime, ullStime, ullRuntime;
    CPUPAIR want;
};

TEST(TaskFigures, ScalesTimesToTheRuntimeAndNeverBack)
{
    const AdjustCase aCases[] = {
        {{0, 0}, 0, 0, 0, {0, 0}},                          // no runtime yet
        {{0, 0}, 0, 0, 7 * ms, {7 * ms, 0}},                // no ticks: all user time
        {{0, 0}, 30 * ms, 0, 35 * ms, {35 * ms, 0}},
        {{0, 0}, 0, 20 * ms, 25 * ms, {0, 25 * ms}},
        {{0, 0}, 30 * ms, 10 * ms, 50 * ms, {37500000, 12500000}},  // the ratio of the ticks
        {{40 * ms, 20 * ms}, 30 * ms, 10 * ms, 70 * ms, {50 * ms, 20 * ms}},  // system time holds
        {{60 * ms, 10 * ms}, 10 * ms, 30 * ms, 75 * ms, {60 * ms, 15 * ms}},  // user time holds
        {{5 * ms, 5 * ms}, 30 * ms, 10 * ms, 10 * ms, {5 * ms, 5 * ms}},      // runtime given already
        {{0, 0}, 1ull << 62, 1ull << 62, 1ull << 63, {1ull << 62, 1ull << 62}},  // no overflow
    };
    for (const AdjustCase& c : aCases) {
        CPUPAIR pair = c.prev;
        AdjustCpuPair(&pair, c.ullUtime, c.ullStime, c.ullRuntime);
        EXPECT_EQ(pair.ullUtime, c.want.ullUtime) << c.ullUtime << " " << c.ullStime << " " << c.ullRuntime;
        EXPECT_EQ(pair.ullStime, c.want.ullStime) << c.ullUtime << " " << c.ullStime << " " << c.ullRuntime;
    }
}

TEST(TaskFigures, NamesEachStateAsProcDoes)
{
    struct {
        ULONG ulState, ulExitState;
        CHAR ch;
    } aCases[] = {
        {0x0000, 0x00, 'R'}, {0x0001, 0x00, 'S'}, {0x0002, 0x00, 'D'}, {0x0004, 0x00, 'T'},
        {0x0008, 0x00, 't'}, {0x0000, 0x10, 'X'}, {0x0000, 0x20, 'Z'}, {0x0080, 0x20, 'Z'},
        {0x0040, 0x00, 'P'}, {0x0402, 0x00, 'I'}, {0x0102, 0x00, 'D'}, {0x0200, 0x00, 'R'},
        {0x1002, 0x00, 'D'}, {0x1001, 0x00, 'D'}, {0x8001, 0x00, 'D'}, {0x2001, 0x00, 'S'},
        {0x0408, 0x00, 't'}, {0x0006, 0x00, 'T'},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(TaskStateLetter(c.ulState, c.ulExitState), c.ch) << std::hex << c.ulState << " "
                                                                    << c.ulExitState;
}

// The pair that /proc gave last is taken only where it does not take a
// half back from what the snapshot gave before.
TEST(TaskFigures, TakesTheKernelsPairOnlyWhereNoHalfGoesBack)
{
    SetTaskTickLength();
    TASKREC rec = {};
    rec.ulKind = TASKREC_TASK;
    rec.ullUtime = 30 * ms;
    rec.ullStime = 10 * ms;
    rec.ullRuntime = 40 * ms;
    rec.ullPrevUtime = 20 * ms;
    rec.ullPrevStime = 20 * ms;
    rec.ullStartTime = 1234 * ms;
    strcpy(rec.achComm, "a b) c");
    CPUPAIR pair = {0, 0};
    STATFIELDS st;
    TaskStatFields(&rec, &pair, &st);
    EXPECT_EQ(pair.ullUtime, 20 * ms) << "the kernel's pair, which covers the runtime";
    EXPECT_EQ(pair.ullStime, 20 * ms);
    EXPECT_EQ(st.ullUtime, TaskTicks(20 * ms));
    EXPECT_EQ(st.ullStartTime, TaskTicks(1234 * ms));
    EXPECT_STREQ(st.szComm, "a b) c");
    EXPECT_EQ(st.chState, 'R');
    pair = {35 * ms, 5 * ms};
    rec.ullRuntime = 50 * ms;
    TaskStatFields(&rec, &pair, &st);
    EXPECT_EQ(pair.ullUtime, 37500000u) << "its own, whose user half is ahead, scaled";
    EXPECT_EQ(pair.ullStime, 12500000u);
}

}  // namespace
