// What the tests that run whole watches share: a fixture that starts each
// test from the default options, checks that the watch gave back every
// heap block it took, and puts the options and the provider back.
#ifndef BUSYSCAN_TESTS_UNIT_WATCHTEST_H
#define BUSYSCAN_TESTS_UNIT_WATCHTEST_H

#include <string>

#include "msgtest.h"
#include "stamps.h"
#include "watch/watch.h"

namespace {

class WatchRunTest : public MessagePathTest {
protected:
    void SetUp() override
    {
        MessagePathTest::SetUp();
        m_optSaved = Opt;
        Opt = OPTIONS OPT_DEFAULTS;
        Opt.eAction = eActionWatch;
        fStopRequested = 0;
        m_cHeapBlocks = ScriptHeapBlocks();
    }
    void TearDown() override
    {
        ScriptSetHook(nullptr);
        EXPECT_EQ(ScriptHeapBlocks(), m_cHeapBlocks) << "heap blocks left behind";
        fStopRequested = 0;
        Opt = m_optSaved;
        MessagePathTest::TearDown();
        ScriptReset();      // a block that DosFreeMem was made to keep
    }

    // Watches with pfnHook at every call until the hook stops the watch;
    // returns what was written, with the time stamps taken out.
    std::string WatchWithHook(PFNSCRIPTHOOK pfnHook)
    {
        ScriptSetHook(pfnHook);
        CapturedOutput out = Capture([] { WatchThreads(); });
        ScriptSetHook(nullptr);
        EXPECT_EQ(out.strErr, "");
        return WithoutStamps(out.strOut);
    }

private:
    OPTIONS m_optSaved;
    ULONG m_cHeapBlocks = 0;
};

}  // namespace

#endif
