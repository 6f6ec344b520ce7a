// WriteMessage: formatting, the overflow notice, the flush and the output
// section shared by threads.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "msgtest.h"

namespace {

// Checks WriteMessage by the text that has reached standard output and standard error when the
// call returns, before anything else flushes the stream. The tests of waiting add a second thread
// that raises the shared count cWriteMessageUsers, as a writer inside the output section would,
// and a hook on DosSleep that has it let go after a chosen number of failed tries. The count must
// be back at zero when a test ends, as the fixture's teardown expects.
class WriteMessageTest : public MessagePathTest {};

struct MessageCase {
    const char* pszName;
    std::function<void()> fnWrite;
    const char* pszExpected;
};

TEST_F(WriteMessageTest, WritesOneFlushedLinePerMessage)
{
    // Through a pointer, so that the compiler does not check these formats.
    void (*pfnWrite)(const char*, ...) = WriteMessage;
    const MessageCase aCases[] = {
        {"null format", [&] { pfnWrite(nullptr); }, "\n"},
        {"empty format", [&] { pfnWrite(""); }, "\n"},
        {"arguments", [] { WriteMessage("Expanding ThreadInfos array from %u to %u", 16u, 32u); },
         "Expanding ThreadInfos array from 16 to 32\n"},
        {"percent in the format", [] { WriteMessage("100%% of %s", "x"); }, "100% of x\n"},
        {"percent in an argument", [] { WriteMessage("%s", "50%s %d"); }, "50%s %d\n"},
        {"line feed inside", [] { WriteMessage("%s", "one\ntwo"); }, "one\ntwo\n"},
        {"two messages", [] { WriteMessage("a"); WriteMessage("b"); }, "a\nb\n"},
    };
    for (const MessageCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        CapturedOutput out = Capture(c.fnWrite);
        EXPECT_EQ(out.strOut, c.pszExpected);
        EXPECT_EQ(out.strErr, "");
    }
}

struct LengthCase {
    size_t cch;
    const char* pszNotice;
};

TEST_F(WriteMessageTest, TooLongTextIsAnnouncedThenCut)
{
    // 4095 characters and the terminating null just fill 4096 bytes, so that row has no notice.
    // With 4096 characters the notice gives the full length, and the last character is cut.
    const LengthCase aCases[] = {
        {4094, ""},
        {4095, ""},
        {4096, "WriteMessage buffer overflow (4096/4096)\n"},
        {4097, "WriteMessage buffer overflow (4097/4096)\n"},
        {10000, "WriteMessage buffer overflow (10000/4096)\n"},
    };
    for (const LengthCase& c : aCases) {
        SCOPED_TRACE(c.cch);
        std::string strText(c.cch, 'm');
        strText[0] = 'A';
        CapturedOutput out = Capture([&] { WriteMessage("%s", strText.c_str()); });
        // substr stops at the end of a shorter text, so the 4094 row expects its text unchanged.
        std::string strKept = strText.substr(0, 4095);
        EXPECT_EQ(out.strOut, c.pszNotice + strKept + "\n");
        EXPECT_EQ(out.strErr, "");
    }
}

// A second thread holds the output section until the writer's hook sees
// the writer's sleep number ulReleaseAt begin; the writer has then failed
// exactly that many tries.
struct SectionHolder {
    ULONG ulReleaseAt = 0;
    // Each flag goes from false to true once per case: the holder sets fHeld and fReleased, while
    // the hook or the test sets fReleaseWanted.
    std::atomic<bool> fHeld{false};
    std::atomic<bool> fReleaseWanted{false};
    std::atomic<bool> fReleased{false};
};

// The hook receives only a call name and number, so it finds the current case's holder here; this
// must be set before the hook is installed.
SectionHolder* pHolder = nullptr;

void ReleaseAtSleep(const char* pszCall, ULONG nCall)
{
    if (strcmp(pszCall, "DosSleep") != 0 || nCall != pHolder->ulReleaseAt)
        return;
    pHolder->fReleaseWanted = true;
    // Returning before the count has dropped could cost the writer one more failed try, and the
    // number of sleeps would no longer be exact.
    while (!pHolder->fReleased)
        std::this_thread::yield();
}

void HoldSection(SectionHolder* pHold)
{
    // The count goes up before fHeld and down before fReleased, so whoever sees a flag can rely on
    // the count.
    ++cWriteMessageUsers;
    pHold->fHeld = true;
    while (!pHold->fReleaseWanted)
        std::this_thread::yield();
    --cWriteMessageUsers;
    pHold->fReleased = true;
}

struct WaitCase {
    LONG cDebug;
    ULONG cFailedTries;
    bool fNotice;
};

TEST_F(WriteMessageTest, WaitsForTheOtherThreadAndSaysSoOnceInDebugMode)
{
    // The notice comes with the second failed try and is not repeated: one try gives none, six
    // give one, and debug 0 gives none at all.
    const WaitCase aCases[] = {
        {1, 1, false},
        {1, 2, true},
        {1, 6, true},
        {2, 3, true},
        {0, 6, false},
    };
    for (const WaitCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << "debug " << c.cDebug << ", tries " << c.cFailedTries);
        ScriptReset();
        ScriptSetRealSleep(true);
        Opt.cDebug = c.cDebug;
        SectionHolder hold;
        hold.ulReleaseAt = c.cFailedTries;
        pHolder = &hold;
        ScriptSetHook(ReleaseAtSleep);
        std::thread holder(HoldSection, &hold);
        // Without this wait the writer could enter before the section is held and never sleep.
        while (!hold.fHeld)
            std::this_thread::yield();

        CapturedOutput out = Capture([] { WriteMessage("after the wait"); });
        // Lets the holder go even if the writer never waited for it.
        hold.fReleaseWanted = true;
        // The thread works on hold through a pointer, so it must end before hold goes out of
        // scope.
        holder.join();
        ScriptSetHook(nullptr);

        std::string strNotice = c.fNotice ? "WriteMessage waiting for other thread\n" : "";
        EXPECT_EQ(out.strOut, strNotice + "after the wait\n");
        EXPECT_EQ(out.strErr, "");
        EXPECT_EQ(ScriptCallCount("DosSleep"), c.cFailedTries);
        for (const std::string& strCall : ScriptCalls())
            EXPECT_EQ(strCall, "DosSleep(1)");
    }
}

TEST_F(WriteMessageTest, EntersAtOnceWhenNobodyHoldsTheSection)
{
    Opt.cDebug = 1;
    CapturedOutput out = Capture([] { WriteMessage("free"); });
    EXPECT_EQ(out.strOut, "free\n");
    EXPECT_EQ(ScriptCallCount("DosSleep"), 0u);
}

// Two threads writing at once: every message comes out whole, its line end
// right behind it.
TEST_F(WriteMessageTest, MessagesOfTwoThreadsDoNotMix)
{
    // Staying below 1000 keeps %03d at three digits, so each line has 20 characters, with the
    // writer's letter at index 7.
    const int cMessages = 300;
    auto fnWriter = [](char chWho) {
        for (int i = 0; i < cMessages; i++)
            WriteMessage("writer %c message %03d", chWho, i);
    };
    CapturedOutput out = Capture([&] {
        std::thread a(fnWriter, 'A');
        std::thread b(fnWriter, 'B');
        a.join();
        b.join();
    });
    int acSeen[2] = {0, 0};
    size_t iLine = 0;
    for (size_t iEnd; (iEnd = out.strOut.find('\n', iLine)) != std::string::npos; iLine = iEnd + 1) {
        std::string strLine = out.strOut.substr(iLine, iEnd - iLine);
        ASSERT_EQ(strLine.size(), 20u) << strLine;
        char chWho = strLine[7];
        ASSERT_TRUE(chWho == 'A' || chWho == 'B') << strLine;
        char szExpected[32];
        // Numbers must rise without gaps for each writer, while the two writers may alternate in
        // any way.
        snprintf(szExpected, sizeof szExpected, "writer %c message %03d", chWho, acSeen[chWho - 'A']++);
        ASSERT_EQ(strLine, szExpected);
    }
    // Holds only if the output ends with a line feed, with no partial message after it.
    EXPECT_EQ(iLine, out.strOut.size());
    EXPECT_EQ(acSeen[0], cMessages);
    EXPECT_EQ(acSeen[1], cMessages);
}

}  // namespace
