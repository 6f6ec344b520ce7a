// The scripted provider's own promises, on which the other tests lean.
#include <gtest/gtest.h>

#include <cstdlib>

#include "scripted/scripted.h"

// A failed realloc leaves the block as it was; the compiler cannot know.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

namespace {

// Exercises the scripted provider directly: failures set for one call or for every call, the count
// of heap blocks, the record of calls, the starting priority and the check of freed addresses.
// Each test resets the script at its start and end, so that failures and records do not reach the
// next one.
TEST(ScriptedProvider, FailsTheNthCallOrEveryCall)
{
    ScriptReset();
    ScriptFail("DosSleep", ERROR_INTERRUPT, 2);
    EXPECT_EQ(DosSleep(1), 0u);
    EXPECT_EQ(DosSleep(2), (APIRET)ERROR_INTERRUPT);
    EXPECT_EQ(DosSleep(3), 0u);
    // Without a number the failure applies to every later call; failed calls are counted too,
    // hence 4 in total.
    ScriptFail("DosSleep", ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSleep(4), (APIRET)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ScriptCallCount("DosSleep"), 4u);
    ScriptReset();
}

TEST(ScriptedProvider, WrapsTheHeapCalls)
{
    ScriptReset();
    // Blocks may be held already, so the test compares with this count and not with zero.
    ULONG cHeld = ScriptHeapBlocks();
    ScriptRecordHeap(true);
    void* p = malloc(40);
    p = realloc(p, 80);
    // The number counts from here: one realloc has already succeeded, and the next one fails.
    ScriptFail("realloc", ERROR_NOT_ENOUGH_MEMORY, 1);
    void* pFailed = realloc(p, 160);
    EXPECT_EQ(pFailed, nullptr);
    EXPECT_EQ(ScriptHeapBlocks(), cHeld + 1);
    free(p);
    EXPECT_EQ(ScriptHeapBlocks(), cHeld);
    std::vector<std::string> vecExpected = {"malloc(40)", "realloc(80)", "realloc(160)", "free"};
    EXPECT_EQ(ScriptCalls(), vecExpected);
    ScriptReset();
}

TEST(ScriptedProvider, KeepsPriorityAndFreesOnlyItsBlocks)
{
    ScriptReset();
    TIB* ptib;
    PIB* ppib;
    ASSERT_EQ(DosGetInfoBlocks(&ptib, &ppib), 0u);
    EXPECT_EQ(ppib->pib_ulpid, 4242u);
    EXPECT_EQ(ptib->tib_ptib2->tib2_ulpri, 0x0200u);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, PRTYD_MAXIMUM, 0), 0u);
    // The class is in the high byte and the delta in the low one: 3 and 31 give 0x031F.
    EXPECT_EQ(ScriptPriority(), 0x031Fu);
    int i;
    EXPECT_EQ(DosFreeMem(&i), (APIRET)ERROR_INVALID_ADDRESS);
    ScriptReset();
}

}  // namespace
