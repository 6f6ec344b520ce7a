// The report lines: time stamp, module name, columns, time text and state,
// byte for byte.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "msgtest.h"
#include "watch/busythreads.h"
#include "watch/report.h"
#include "watch/sysstate.h"

namespace {

// 2024-03-05 14:07:09 UTC.
const time_t timeExample = 1709647629;

// Compares the lines that ReportBusyThreads prints with expected text. The fixture's Report turns
// short records into a thread table, lets SelectBusyThreads choose and order them, and returns
// what was printed. The fixture fixes the time zone, the counting option and the cutoff, and
// queries a scripted snapshot in which the records' module handles are looked up. The width of the
// name column lives in the fixture and carries over from one report to the next, so the padding a
// test expects depends on its earlier reports.
void SetTimeZone(const char* pszTz)
{
    setenv("TZ", pszTz, 1);
    tzset();
}

// Holds the fields of ThreadInfo that a case chooses; Report leaves the others zero.
struct Rec {
    PID pid;
    TID tid;
    ULONG ulSysTicks, ulUserTicks;
    BYTE bState;
    USHORT usHmte;
};

class ReportLinesTest : public MessagePathTest {
protected:
    void SetUp() override
    {
        MessagePathTest::SetUp();
        // The value is copied before SetTimeZone runs, because setenv may invalidate the pointer
        // from getenv. The flag keeps an unset TZ apart from an empty one, so that TearDown can
        // bring back either.
        const char* pszTz = getenv("TZ");
        m_fTz = pszTz != nullptr;
        m_strTz = m_fTz ? pszTz : "";
        SetTimeZone("UTC0");
        m_optSaved = Opt;
        Opt.eCountWhat = eCountAll;
        // Four ticks stay below this cutoff and nine pass it, which the cases further down rely
        // on.
        Opt.ulCutoff = 5;
        pSysState = AllocSysStateBuffer();
        ScriptQueueSnapshot("M 1 C:\\APPS\\EDITOR.EXE; M 2 D:\\BIN\\CALC.EXE; M 3 PLAIN");
        ASSERT_EQ(QuerySysState(QS_PROCESS | QS_MTE, pSysState), 0u);
    }
    void TearDown() override
    {
        DosFreeMem(pSysState);
        if (m_fTz)
            SetTimeZone(m_strTz.c_str());
        else
            unsetenv("TZ");
        // Needed after unsetenv, which changes the environment but does not make the C library
        // read the zone again.
        tzset();
        Opt = m_optSaved;
        MessagePathTest::TearDown();
    }

    // Selects among the records of this pass and reports them.
    std::string Report(const std::vector<Rec>& vecRecs, ULONG ulLimit = 5, time_t timePass = timeExample)
    {
        std::vector<ThreadInfo> vecInfos;
        for (const Rec& r : vecRecs) {
            ThreadInfo info{};
            info.ulPid = r.pid;
            info.ulTid = r.tid;
            info.ulSysTicks = r.ulSysTicks;
            info.ulUserTicks = r.ulUserTicks;
            info.bState = r.bState;
            info.usHmte = r.usHmte;
            vecInfos.push_back(info);
        }
        // The table points into vecInfos, so the vector must be complete here and must not grow
        // while the table is in use.
        THREADTABLE table{vecInfos.data(), (ULONG)vecInfos.size(), (ULONG)vecInfos.size(),
                          9, cPidWidth, 9, cTidWidth, {nullptr, 0}, 0, 0, 0xFFFFFFFFu};
        BUSYTHREADS busy;
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and so work only
        // in void functions.
        EXPECT_TRUE(AllocBusyThreads(&busy, ulLimit));
        SelectBusyThreads(&busy, &table, 0);
        CapturedOutput out = Capture([&] {
            // The name width goes in by address, so a report can widen it for the reports that
            // follow.
            ReportBusyThreads(&busy, &table, pSysState, ulUsecPerTick, timePass, &cNameWidth);
        });
        FreeBusyThreads(&busy);
        EXPECT_EQ(out.strErr, "");
        return out.strOut;
    }

    PVOID pSysState = nullptr;
    LONG cPidWidth = 3, cTidWidth = 2, cNameWidth = 0;
    // One tick is 31 milliseconds, so 20 ticks print as 620 mSec.
    ULONG ulUsecPerTick = 31000;

private:
    bool m_fTz = false;
    std::string m_strTz;
    OPTIONS m_optSaved;
};

// The totals are 12, 3, 20 and 12 ticks. The second record falls below the cutoff of 5, the third
// comes first, and of the two with 12 ticks thread 4 is expected before thread 7.
const std::vector<Rec> vecExample = {
    {37, 4, 2, 10, 5, 1},
    {12, 1, 1, 2, 5, 2},
    {245, 12, 8, 12, 1, 2},
    {37, 7, 0, 12, 2, 1},
};

TEST_F(ReportLinesTest, WorkedExample)
{
    // The width starts at 0 and grows line by line: CALC.EXE is printed before EDITOR.EXE has
    // widened the column to 10, so it gets no padding. The second report starts at 10 and pads the
    // same name by two blanks.
    EXPECT_EQ(Report(vecExample),
              "2024-03-05 14:07:09 CALC.EXE PID 245 TID 12 620 mSec ready\n"
              "2024-03-05 14:07:09 EDITOR.EXE PID  37 TID  4 372 mSec running\n"
              "2024-03-05 14:07:09 EDITOR.EXE PID  37 TID  7 372 mSec blocked\n");
    EXPECT_EQ(cNameWidth, 10);
    EXPECT_EQ(Report({{245, 12, 8, 12, 1, 2}}),
              "2024-03-05 14:07:09 CALC.EXE   PID 245 TID 12 620 mSec ready\n")
        << "the name column never narrows";
}

TEST_F(ReportLinesTest, WorkedExampleWithUserAndSystemTimeApart)
{
    Opt.eCountWhat = eCountBoth;
    // Both times are right-aligned to three places: 8 system ticks give 248, 2 give " 62" and none
    // gives "  0".
    EXPECT_EQ(Report(vecExample),
              "2024-03-05 14:07:09 CALC.EXE PID 245 TID 12 u: 372 s: 248 mSec ready\n"
              "2024-03-05 14:07:09 EDITOR.EXE PID  37 TID  4 u: 310 s:  62 mSec running\n"
              "2024-03-05 14:07:09 EDITOR.EXE PID  37 TID  7 u: 372 s:   0 mSec blocked\n");
}

struct LineCase {
    const char* pszWhat;
    Rec rec;
    int eCountWhat;
    const char* pszExpected;    // behind the time stamp and a blank
};

TEST_F(ReportLinesTest, Lines)
{
    // 200000 ticks of 31000 microseconds are 6200000000 microseconds, more than 32 bits hold, yet
    // must print as 6200000 mSec. Numbers wider than their column, such as thread 1000 or pid
    // 123456, are printed in full and push the rest of the line to the right.
    const LineCase aCases[] = {
        {"one tick", {37, 4, 0, 1, 5, 1}, eCountAll, "EDITOR.EXE PID  37 TID  4  31 mSec running"},
        {"1000 ticks", {37, 4, 400, 600, 5, 1}, eCountAll, "EDITOR.EXE PID  37 TID  4 31000 mSec running"},
        {"system time", {37, 4, 3, 600, 5, 1}, eCountSystem, "EDITOR.EXE PID  37 TID  4  93 mSec running"},
        {"user time", {37, 4, 3, 600, 5, 1}, eCountUser, "EDITOR.EXE PID  37 TID  4 18600 mSec running"},
        {"milliseconds past 32 bits", {37, 4, 0, 200000, 5, 1}, eCountAll,
         "EDITOR.EXE PID  37 TID  4 6200000 mSec running"},
        {"both past 32 bits", {37, 4, 150000, 200000, 5, 1}, eCountBoth,
         "EDITOR.EXE PID  37 TID  4 u: 6200000 s: 4650000 mSec running"},
        {"a name without a backslash", {5, 1, 0, 9, 1, 3}, eCountAll, "PLAIN      PID   5 TID  1 279 mSec ready"},
        {"a module not in the snapshot", {5, 1, 0, 9, 1, 9}, eCountAll, "unknown    PID   5 TID  1 279 mSec ready"},
        {"a thread id of 1000", {5, 1000, 0, 9, 0, 3}, eCountAll, "PLAIN      PID   5 TID 1000 279 mSec void"},
        {"a pid wider than its column", {123456, 1, 0, 9, 3, 3}, eCountAll, "PLAIN      PID 123456 TID  1 279 mSec suspended"},
        {"the last state", {5, 1, 0, 9, 11, 3}, eCountAll, "PLAIN      PID   5 TID  1 279 mSec badstack"},
        {"state 12", {5, 1, 0, 9, 12, 3}, eCountAll, "PLAIN      PID   5 TID  1 279 mSec unknown"},
        {"state 255", {5, 1, 0, 9, 255, 3}, eCountAll, "PLAIN      PID   5 TID  1 279 mSec unknown"},
    };
    // Ten is the length of EDITOR.EXE, the longest name here, so no case widens the column and the
    // order of the cases does not matter.
    cNameWidth = 10;
    // With the fixture's cutoff of 5 the case of a single tick would not be printed at all.
    Opt.ulCutoff = 0;
    for (const LineCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        Opt.eCountWhat = (CountWhat)c.eCountWhat;
        EXPECT_EQ(Report({c.rec}), std::string("2024-03-05 14:07:09 ") + c.pszExpected + "\n");
    }
}

struct StampCase {
    const char* pszTz;
    time_t time;
    const char* pszStamp;
};

TEST_F(ReportLinesTest, StampIsTheLocalTimeOfThePass)
{
    // The sign in a TZ string counts westwards: EST5 is five hours behind UTC, so 14:07:09 becomes
    // 09:07:09, while JST-9 is nine hours ahead and gives 23:07:09.
    const StampCase aCases[] = {
        {"UTC0", timeExample, "2024-03-05 14:07:09"},
        {"EST5", timeExample, "2024-03-05 09:07:09"},
        {"JST-9", timeExample, "2024-03-05 23:07:09"},
        {"UTC0", 0, "1970-01-01 00:00:00"},
        {"UTC0", 4102444799, "2099-12-31 23:59:59"},
    };
    for (const StampCase& c : aCases) {
        SCOPED_TRACE(c.pszTz);
        SetTimeZone(c.pszTz);
        EXPECT_EQ(Report({{5, 1, 0, 9, 1, 3}}, 5, c.time), std::string(c.pszStamp) + " PLAIN PID   5 TID  1 279 mSec ready\n");
    }
}

TEST_F(ReportLinesTest, CountOutOfRangeIsReportedForEachLine)
{
    // The message prints the value as unsigned, so -1 is expected as 4294967295.
    for (int eCountWhat : {4, -1}) {
        Opt.eCountWhat = (CountWhat)eCountWhat;
        std::string strMessage = "Opt.eCountWhat " + std::to_string((unsigned)eCountWhat) + " unexpected\n";
        // The message stands before both lines, and the times are still the sums of system and
        // user ticks: 1 + 10 ticks give 341 mSec, 0 + 9 give 279.
        EXPECT_EQ(Report({{5, 1, 0, 9, 1, 3}, {5, 2, 1, 10, 5, 3}}),
                  strMessage + "2024-03-05 14:07:09 PLAIN PID   5 TID  2 341 mSec running\n" +
                  strMessage + "2024-03-05 14:07:09 PLAIN PID   5 TID  1 279 mSec ready\n");
    }
}

TEST_F(ReportLinesTest, PassWithoutBusyThreadsPrintsNothing)
{
    // Four ticks miss the cutoff of 5 by one; the second report has no records to choose from.
    EXPECT_EQ(Report({{5, 1, 0, 4, 1, 3}}), "");
    EXPECT_EQ(Report({}), "");
}

}  // namespace
