// The bands worked out from a log: which threads, in what order, with what
// totals and values; the interval; gaps; long spans and many threads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graph/bands.h"
#include "graph/graph.h"
#include "graph/svgwriter.h"
#include "graphlog.h"

namespace {

// The graph and its bands are large records, kept off the stack.
class BandsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitGraph(m_pGraph.get(), CTHREADSMAX)); }
    void TearDown() override { FreeGraph(m_pGraph.get()); }

    void Feed(const std::string& strLog)
    {
        size_t i = 0;
        while (i < strLog.size()) {
            size_t iEnd = strLog.find('\n', i);
            CountLine(m_pGraph.get(), strLog.data() + i, (ULONG)(iEnd - i));
            i = iEnd + 1;
        }
    }
    void Compute(ULONG cTop) { ComputeBands(m_pGraph.get(), cTop, m_pBands.get()); }
    std::string BandName(ULONG iBand) const
    {
        const GRAPHTHREAD* p = &m_pGraph->totals.pThreads[m_pBands->aBands[iBand].iThread];
        return std::string(p->achName, p->cchName) + " " + std::to_string(p->ulPid) + "/" +
               std::to_string(p->ulTid);
    }
    // The column that holds the stamp llBase + iSecond.
    ULONG Column(int64_t llSecond) const
    {
        const TIMECOLUMNS& cols = m_pGraph->cols;
        return (ULONG)((BaseStamp() + llSecond - ColumnStart(&cols, 0)) / cols.llWidth);
    }

    std::unique_ptr<GRAPH> m_pGraph = std::make_unique<GRAPH>();
    std::unique_ptr<BANDS> m_pBands = std::make_unique<BANDS>();
};

// Three threads over 100 one-second passes, two small ones only in some;
// the same id under another module is another thread.
std::string KnownLog()
{
    std::string str;
    for (int i = 0; i < 100; i++) {
        int64_t ll = BaseStamp() + i;
        str += ReportLine(ll, "spinner", 10, 11, 1000);
        str += ReportLine(ll, "my app", 20, 21, 500);
        str += StampText(ll) + " editor       PID    30 TID    31 u: 150 s: 100 mSec running\n";
        if (i % 2 == 0)
            str += ReportLine(ll, "cron", 40, 41, 100);
        if (i < 10)
            str += ReportLine(ll, "other name", 10, 11, 300);
    }
    return str;
}

TEST_F(BandsTest, OrdersTheBusiestFirstWithExactTotalsAndValues)
{
    Feed(KnownLog());
    Compute(3);
    EXPECT_EQ(m_pBands->ulInterval, 1u);
    ASSERT_EQ(m_pBands->cBands, 3u);
    EXPECT_EQ(BandName(0), "spinner 10/11");
    EXPECT_EQ(BandName(1), "my app 20/21");
    EXPECT_EQ(BandName(2), "editor 30/31");
    EXPECT_EQ(m_pBands->aBands[0].ullMsec, 100000u);
    EXPECT_EQ(m_pBands->aBands[1].ullMsec, 50000u);
    EXPECT_EQ(m_pBands->aBands[2].ullMsec, 25000u);
    EXPECT_EQ(OtherBand(m_pBands.get())->ullMsec, 50u * 100 + 10u * 300);
    EXPECT_EQ(m_pBands->aBands[0].ullErrorMsec, 0u);
    for (ULONG iColumn : {Column(0), Column(51), Column(99)}) {
        EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[iColumn], 100.0);
        EXPECT_DOUBLE_EQ(m_pBands->aBands[1].adValues[iColumn], 50.0);
        EXPECT_DOUBLE_EQ(m_pBands->aBands[2].adValues[iColumn], 25.0);
    }
    EXPECT_DOUBLE_EQ(OtherBand(m_pBands.get())->adValues[Column(0)], 40.0);
    EXPECT_DOUBLE_EQ(OtherBand(m_pBands.get())->adValues[Column(51)], 0.0);
    EXPECT_DOUBLE_EQ(OtherBand(m_pBands.get())->dPeak, 40.0);
    EXPECT_DOUBLE_EQ(m_pBands->dMax, 215.0);
    EXPECT_STREQ(BandColour(0), "#332288");
    EXPECT_STREQ(BandColour(CPALETTE), BandColour(0));
    EXPECT_EQ(m_pGraph->cLines, 100u * 3 + 50 + 10);
    EXPECT_EQ(m_pGraph->cSkipped, 0u);
}

// Stamps 5 seconds apart with some jitter, and one thread that shows only
// in every other pass: it counts zero in the passes it misses.
TEST_F(BandsTest, FindsTheIntervalAndCountsMissingPassesAsZero)
{
    std::string str;
    const int aiGaps[] = {5, 5, 6, 4, 5, 5, 10, 5, 6, 5, 5, 4, 5, 5, 5, 7};
    int64_t ll = BaseStamp();
    for (int i = 0; i < 16; i++) {
        str += ReportLine(ll, "worker", 1, 2, 2000);
        if (i % 2 == 0)
            str += ReportLine(ll, "sometimes", 3, 4, 5000);
        ll += aiGaps[i];
    }
    Feed(str);
    Compute(8);
    EXPECT_EQ(m_pBands->ulInterval, 5u);
    ASSERT_EQ(m_pBands->cBands, 2u);
    EXPECT_EQ(BandName(0), "sometimes 3/4");
    EXPECT_DOUBLE_EQ(m_pBands->aBands[1].adValues[Column(0)], 40.0);
    EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[Column(0)], 100.0);
    EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[Column(5)], 0.0);
    // Between stamps 5 seconds apart the columns take the later pass's values.
    EXPECT_TRUE(m_pBands->afDrawn[Column(3)]);
    EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[Column(3)], 0.0);
    EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[Column(7)], 100.0);
}

// A gap of more than three intervals is left empty and starts a new run;
// one of three intervals is bridged.
TEST_F(BandsTest, LeavesAGapEmpty)
{
    std::string str;
    for (int i = 0; i < 40; i++)
        str += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    for (int i = 42; i < 60; i++)
        str += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    for (int i = 100; i < 160; i++)
        str += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    Feed(str);
    Compute(8);
    EXPECT_EQ(m_pBands->ulInterval, 1u);
    EXPECT_TRUE(m_pBands->afDrawn[Column(40)]);
    EXPECT_FALSE(m_pBands->afRunStart[Column(42)]);
    for (int i = 60; i < 100; i++)
        EXPECT_FALSE(m_pBands->afDrawn[Column(i)]) << i;
    EXPECT_TRUE(m_pBands->afRunStart[Column(100)]);
    EXPECT_TRUE(m_pBands->afRunStart[Column(0)]);
}

// A span beyond the columns merges them; stamps that come out of order
// shift them.  Either way the totals and the values stay exact.
TEST_F(BandsTest, KeepsALongSpanInBoundedColumnsInAnyOrder)
{
    std::string strFirst, strSecond;
    for (int i = 0; i < 2500; i++)
        strFirst += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    for (int i = 2500; i < 5000; i++)
        strSecond += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    Feed(strSecond + strFirst);
    Compute(8);
    const TIMECOLUMNS& cols = m_pGraph->cols;
    EXPECT_LE(cols.cColumns, (ULONG)CCOLUMNSMAX);
    EXPECT_EQ(cols.llWidth, 8);
    EXPECT_EQ(m_pBands->ulInterval, 1u);
    EXPECT_EQ(m_pBands->aBands[0].ullMsec, 5000000u);
    for (ULONG i = 0; i < cols.cColumns; i++) {
        ASSERT_TRUE(m_pBands->afDrawn[i]) << i;
        EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[i], 100.0) << i;
    }
    EXPECT_EQ(m_pBands->llFirstStamp, BaseStamp());
    EXPECT_EQ(m_pBands->llLastStamp, BaseStamp() + 4999);
}

// A table of four threads under a log of many: the heavy hitters stay,
// the one that came late is marked as counted from when it came in, and
// no millisecond is lost from the picture.
TEST_F(BandsTest, KeepsTheHeavyHittersBeyondTheTable)
{
    FreeGraph(m_pGraph.get());
    ASSERT_TRUE(InitGraph(m_pGraph.get(), 4));
    std::string str;
    uint64_t ullAll = 0;
    for (int i = 0; i < 200; i++) {
        int64_t ll = BaseStamp() + i;
        str += ReportLine(ll, "heavy", 1, 1, 900);
        str += ReportLine(ll, "churn", 100, 1000 + i, 20);
        ullAll += 920;
        if (i >= 50) {
            str += ReportLine(ll, "late", 2, 2, 600);
            ullAll += 600;
        }
    }
    Feed(str);
    Compute(2);
    ASSERT_EQ(m_pBands->cBands, 2u);
    EXPECT_EQ(BandName(0), "heavy 1/1");
    EXPECT_EQ(m_pBands->aBands[0].ullMsec, 180000u);
    EXPECT_EQ(m_pBands->aBands[0].ullErrorMsec, 0u);
    EXPECT_EQ(BandName(1), "late 2/2");
    EXPECT_EQ(m_pBands->aBands[1].ullMsec, 90000u);
    EXPECT_GT(m_pBands->aBands[1].ullErrorMsec, 0u);
    EXPECT_GT(m_pGraph->totals.cReplaced, 0u);
    EXPECT_EQ(m_pBands->aBands[0].ullMsec + m_pBands->aBands[1].ullMsec + OtherBand(m_pBands.get())->ullMsec,
              ullAll);
    EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[Column(120)], 90.0);
    EXPECT_DOUBLE_EQ(m_pBands->aBands[1].adValues[Column(120)], 60.0);
    EXPECT_DOUBLE_EQ(OtherBand(m_pBands.get())->adValues[Column(120)], 2.0);
}

// Many threads, few places: the hash index and the heap stay whole under
// thousands of replacements, so every thread still seen is found again.
TEST_F(BandsTest, FindsEveryThreadAgainAfterManyReplacements)
{
    FreeGraph(m_pGraph.get());
    ASSERT_TRUE(InitGraph(m_pGraph.get(), 64));
    std::string str;
    for (int i = 0; i < 400; i++) {
        int64_t ll = BaseStamp() + i;
        for (unsigned u = 0; u < 8; u++)
            str += ReportLine(ll, "steady", 7, u, 100 + u);
        for (unsigned u = 0; u < 40; u++)
            str += ReportLine(ll, "churn", 9, (unsigned)i * 40 + u, 1);
    }
    Feed(str);
    Compute(8);
    ASSERT_EQ(m_pBands->cBands, 8u);
    for (ULONG i = 0; i < 8; i++) {
        EXPECT_EQ(BandName(i), "steady 7/" + std::to_string(7 - i));
        EXPECT_EQ(m_pBands->aBands[i].ullMsec, 400u * (107 - i));
        EXPECT_EQ(m_pBands->aBands[i].ullErrorMsec, 0u);
    }
}

// A thread that came in by putting out another shows "at least" a figure
// that it did use: what it took over is not counted, and no tenth of a
// second is rounded up.  Six threads of 50 ms each pass through a table of
// four.
TEST(AtLeast, IsALowerBoundOfWhatTheThreadUsed)
{
    std::unique_ptr<GRAPH> pGraph = std::make_unique<GRAPH>();
    std::unique_ptr<BANDS> pBands = std::make_unique<BANDS>();
    ASSERT_TRUE(InitGraph(pGraph.get(), 4));
    std::string str;
    for (unsigned u = 0; u < 6; u++)
        str += ReportLine(BaseStamp(), "small", 40, u, 50);
    for (size_t i = 0, iEnd; i < str.size(); i = iEnd + 1) {
        iEnd = str.find('\n', i);
        CountLine(pGraph.get(), str.data() + i, (ULONG)(iEnd - i));
    }
    ComputeBands(pGraph.get(), 8, pBands.get());
    char* pch = nullptr;
    size_t cb = 0;
    FILE* hFile = open_memstream(&pch, &cb);
    ASSERT_NE(hFile, nullptr);
    WriteSvg(hFile, pGraph.get(), pBands.get());
    fclose(hFile);
    std::string strSvg(pch, cb);
    free(pch);
    FreeGraph(pGraph.get());
    EXPECT_NE(strSvg.find("total at least 0.0 s"), std::string::npos);
    EXPECT_EQ(strSvg.find("total at least 0.1 s"), std::string::npos) << "more than the thread used";
    EXPECT_NE(strSvg.find("total 0.1 s"), std::string::npos) << "an exact figure is rounded";
}

// The time a band's values stand for, in milliseconds.
double BandArea(const GRAPH* pGraph, const BANDS* pBands, ULONG iBand)
{
    double d = 0;
    for (ULONG i = 0; i < pGraph->cols.cColumns; i++) {
        if (!pBands->afDrawn[i])
            continue;
        const TIMECOLUMN* pCol = &pGraph->cols.aColumns[i];
        double dCovered = pCol->cPasses != 0 ? pCol->cPasses * pBands->ulInterval * 1000.0
                                             : pGraph->cols.llWidth * 1000.0;
        d += pBands->aBands[iBand].adValues[i] / 100.0 * dCovered;
    }
    return d;
}

// A program that spins 2 s and sleeps 2, watched with a cutoff that only
// its busy seconds reach: the passes in between wrote no line, and their
// columns are zero, not the next pass's values.
TEST_F(BandsTest, QuietPassesAreDrawnAsZero)
{
    std::string str;
    for (int i = 0; i < 100; i++) {
        if (i % 4 < 2)
            str += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    }
    Feed(str);
    Compute(8);
    ASSERT_EQ(m_pBands->ulInterval, 1u);
    for (int i = 0; i < 98; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(m_pBands->afDrawn[Column(i)]) << "inside the run";
        EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[Column(i)], i % 4 < 2 ? 100.0 : 0.0);
    }
    EXPECT_NEAR(BandArea(m_pGraph.get(), m_pBands.get(), 0), 50000.0, 0.5);
}

// After busyscan was held still for 20 s, its next line shows the 20 s that
// the thread used meanwhile: they are drawn over the seconds before the
// line, up to the stamp before it, at a whole processor at the most; so
// is a pass that came a second late.
TEST_F(BandsTest, TimeBeyondItsIntervalGoesBackToTheStampBefore)
{
    std::string str;
    for (int i = 0; i < 10; i++)
        str += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    str += ReportLine(BaseStamp() + 30, "spinner", 10, 11, 20470);
    for (int i = 31; i < 40; i++)
        str += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    str += ReportLine(BaseStamp() + 41, "spinner", 10, 11, 2000);
    Feed(str);
    Compute(8);
    ASSERT_EQ(m_pBands->cBands, 1u);
    EXPECT_LE(m_pBands->aBands[0].dPeak, 100.0 + 1e-9);
    EXPECT_NEAR(BandArea(m_pGraph.get(), m_pBands.get(), 0), 41470.0, 0.5) << "the area is the time used";
    for (int i = 10; i < 30; i++)
        EXPECT_TRUE(m_pBands->afDrawn[Column(i)]) << i;
    EXPECT_DOUBLE_EQ(m_pBands->aBands[0].adValues[Column(40)], 100.0);
    ULONG cRunStarts = 0;
    for (ULONG i = 0; i < m_pGraph->cols.cColumns; i++)
        cRunStarts += m_pBands->afRunStart[i];
    EXPECT_EQ(cRunStarts, 1u) << "the thread used the time of the gap: no gap is drawn";
}

// The stamps of a log written in Berlin, read in Berlin: two hours of
// lines around a change of summer time, one second apart in real time.
class SummerTimeTest : public BandsTest {
protected:
    void SetUp() override
    {
        BandsTest::SetUp();
        const char* psz = getenv("TZ");
        m_strTz = psz != nullptr ? psz : "";
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        ForgetStamps();
    }
    void TearDown() override
    {
        setenv("TZ", m_strTz.c_str(), 1);
        tzset();
        ForgetStamps();
        BandsTest::TearDown();
    }
    // A thread "early" in the first hour from llStart, "late" in the second.
    void FeedTwoHours(int64_t llStart)
    {
        std::string str;
        for (int i = 0; i < 7200; i++)
            str += ReportLine(llStart + i, i < 3600 ? "early" : "late", i < 3600 ? 1 : 2, 1, 1000);
        Feed(str);
        Compute(8);
    }

private:
    std::string m_strTz;
};

// In the autumn the clock reads 02:00 to 02:59 twice: the second hour goes
// on after the first instead of falling onto it.
TEST_F(SummerTimeTest, TheAutumnFoldKeepsTimeMovingForward)
{
    FeedTwoHours(EpochOfCivil({2026, 10, 25, 0, 0, 0}));
    EXPECT_EQ(StampText(m_pBands->llFirstStamp), "2026-10-25 02:00:00");
    EXPECT_EQ(m_pBands->llLastStamp - m_pBands->llFirstStamp, 7199);
    ASSERT_EQ(m_pBands->cBands, 2u);
    for (ULONG i = 0; i < 2; i++) {
        EXPECT_EQ(m_pBands->aBands[i].ullMsec, 3600000u);
        EXPECT_NEAR(m_pBands->aBands[i].dPeak, 100.0, 0.01) << "a thread alone in its hour";
    }
}

// In the spring the clock jumps from 01:59:59 to 03:00:00: no gap.
TEST_F(SummerTimeTest, TheSpringChangeLeavesNoGap)
{
    FeedTwoHours(EpochOfCivil({2026, 3, 29, 0, 0, 0}));
    EXPECT_EQ(StampText(m_pBands->llFirstStamp), "2026-03-29 01:00:00");
    EXPECT_EQ(StampText(m_pBands->llLastStamp), "2026-03-29 03:59:59");
    EXPECT_EQ(m_pBands->llLastStamp - m_pBands->llFirstStamp, 7199);
    ULONG cRunStarts = 0;
    for (ULONG i = 0; i < m_pGraph->cols.cColumns; i++)
        cRunStarts += m_pBands->afRunStart[i];
    EXPECT_EQ(cRunStarts, 1u) << "drawn as one run";
}

TEST(AxisTop, EndsAtAStepOfARoundNumber)
{
    struct Case {
        double dMax, dTop, dStep;
    };
    const Case aCases[] = {{0, 10, 5}, {9, 10, 5}, {100, 100, 20}, {101, 125, 25},
                           {215, 250, 50}, {600, 600, 200}, {1480, 1500, 500}};
    for (const Case& c : aCases) {
        double dStep;
        EXPECT_DOUBLE_EQ(AxisTop(c.dMax, &dStep), c.dTop) << c.dMax;
        EXPECT_DOUBLE_EQ(dStep, c.dStep) << c.dMax;
    }
}

}  // namespace
