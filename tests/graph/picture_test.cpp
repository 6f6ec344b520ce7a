// The program as a whole, on small logs: the picture is well-formed XML to
// a real parser, renders, and shows each band's colour where the log puts
// it; skipped lines and unreadable files are said on standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "graph/svgwriter.h"
#include "graphlog.h"
#include "graphrun.h"
#include "png.h"

namespace {

// Runs busyscan-graph on small logs and checks its exit status, its messages and the SVG, both as
// text and as rendered pixels. PictureLog supplies loads that are known in advance, XOfSecond and
// YOfPercent turn a second and a percentage into the pixel where such a load must show, and Render
// fetches the pixels through ReadPng. Logs have to be written before Run, and err.txt and the
// picture read after the Run they belong to.
class PictureTest : public GraphRunTest {
protected:
    PngImage Render(const std::string& strFile)
    {
        // The converter's status is not looked at: when it leaves no file, ReadPng finds nothing
        // to read and says so in strError, which the tests check.
        system(("rsvg-convert -o '" + Path("out.png") + "' '" + Path(strFile) + "'").c_str());
        return ReadPng(Path("out.png"));
    }
};

// Passes at 0..39 and 100..159 seconds: a spinner, a half-busy app with
// blanks in its name, printed with the journal's prefix, an editor with
// user and system time apart, and two small threads for the grey band.
std::string PictureLog()
{
    std::string str;
    // 100 of the 160 seconds get five lines each, which makes the 500 report lines the picture
    // must state.
    for (int i = 0; i < 160; i++) {
        if (i >= 40 && i < 100)
            continue;
        int64_t ll = BaseStamp() + i;
        str += ReportLine(ll, "spinner", 10, 11, 1000);
        str += "Dec 22 21:00:00 host busyscan[812]: " + ReportLine(ll, "my app", 20, 21, 500);
        // Written out by hand to get the form with two figures; 60 + 190 = 250 mSec in a second is
        // the 25 % that the editor's band must show.
        str += StampText(ll) + " editor       PID    30 TID    31 u:  60 s: 190 mSec blocked\n";
        str += ReportLine(ll, "cron", 40, 41, 50);
        str += ReportLine(ll, "sshd", 50, 51, 50);
    }
    return str;
}

// The axis ends at 200 % for the stack of 185 %, and each column is one
// second of the 160 the log spans.
const double dAxisTop = 200;
const int cSeconds = 160;

// The added half aims at the middle of a second's column, away from its edges: second 0 lies at
// XPLOT + CXPLOT * 0.5 / 160.
ULONG XOfSecond(int iSecond)
{
    return (ULONG)(XPLOT + CXPLOT * (iSecond + 0.5) / cSeconds);
}

// Pixel rows count downwards, hence the 1 - share: 200 % falls on YPLOT, 100 % half of CYPLOT
// below it. A changed load in PictureLog may move the axis end, and dAxisTop must follow.
ULONG YOfPercent(double dPercent)
{
    return (ULONG)(YPLOT + CYPLOT * (1 - dPercent / dAxisTop));
}

TEST_F(PictureTest, ShowsEachBandInItsColourWhereTheLogPutsIt)
{
    if (!HaveTool("xmllint") || !HaveTool("rsvg-convert"))
        GTEST_SKIP() << "needs xmllint (libxml2-utils) and rsvg-convert (librsvg2-bin)";
    WriteFile(Path("night.log"), PictureLog());
    // With -n 3 the three busiest threads keep bands of their own, and cron and sshd, 5 % each,
    // fall together into the grey one.
    ASSERT_EQ(Run("-n 3 night.log -o picture.svg"), 0) << ReadFile(Path("err.txt"));
    EXPECT_EQ(ReadFile(Path("err.txt")), "");
    ASSERT_TRUE(WellFormed("picture.svg"));
    std::string strSvg = ReadFile(Path("picture.svg"));
    EXPECT_NE(strSvg.find("interval 1 s, 500 report lines"), std::string::npos);
    // The totals follow from 100 logged seconds: 100 * 1000 mSec is 1 min 40 s, and the two small
    // threads make 2 * 100 * 50 mSec = 10 s.
    EXPECT_NE(strSvg.find("<title>spinner PID 10 TID 11: total 1 min 40 s, peak 100.0 %</title>"), std::string::npos);
    EXPECT_NE(strSvg.find("<title>my app PID 20 TID 21: total 50.0 s, peak 50.0 %</title>"), std::string::npos);
    EXPECT_NE(strSvg.find("<title>editor PID 30 TID 31: total 25.0 s, peak 25.0 %</title>"), std::string::npos);
    EXPECT_NE(strSvg.find("<title>other threads: total 10.0 s, peak 10.0 %</title>"), std::string::npos);
    // Bands come in order of falling total; find gives the first mention of each name.
    EXPECT_LT(strSvg.find("spinner PID"), strSvg.find("my app PID"));
    EXPECT_LT(strSvg.find("my app PID"), strSvg.find("editor PID"));
    PngImage img = Render("picture.svg");
    ASSERT_EQ(img.strError, "");
    // One pixel for each unit of the SVG, so that XOfSecond and YOfPercent need no scaling.
    ASSERT_EQ(img.cx, (ULONG)CXPICTURE);
    struct Spot {
        double dPercent;
        std::string strColour;
    };
    // Each spot is the middle of a band or close to it: the stack runs 0 to 100, 150, 175 and 185
    // %, so 162.5 is in the editor's band and 195 is above everything, on bare white.
    const Spot aSpots[] = {{50, BandColour(0)}, {125, BandColour(1)}, {162.5, BandColour(2)},
                           {180, pszOtherColour}, {195, "#FFFFFF"}};
    // Three seconds from each run of passes, all at least two seconds inside it, where a slope at
    // the run's ends cannot reach.
    for (int iSecond : {3, 20, 37, 103, 130, 157}) {
        for (const Spot& s : aSpots)
            EXPECT_EQ(img.Colour(XOfSecond(iSecond), YOfPercent(s.dPercent)), s.strColour)
                << "second " << iSecond << ", " << s.dPercent << " %";
    }
    // The gap, while busyscan did not run, stays empty: no slope bridges it.
    for (int iSecond : {41, 70, 98})
        for (double dPercent : {5.0, 60.0, 125.0, 180.0})
            EXPECT_EQ(img.Colour(XOfSecond(iSecond), YOfPercent(dPercent)), "#FFFFFF")
                << "second " << iSecond << ", " << dPercent << " %";
}

TEST_F(PictureTest, CountsTheSkippedLinesOnStandardError)
{
    // The five are the boot line, the failure message, the empty line, the 5000 x, which count
    // once however long they are, and the last line, cut off before its mSec. The reports between
    // them must still be counted.
    std::string strLog = "-- Boot 0f3c --\n" + ReportLine(BaseStamp(), "spinner", 10, 11, 1000) +
                         "DosSetPriority failed\n\n" + ReportLine(BaseStamp() + 1, "spinner", 10, 11, 1000) +
                         std::string(5000, 'x') + "\n" + ReportLine(BaseStamp() + 2, "spinner", 10, 11, 1000) +
                         "2026-12-22 21:00:03 spinner PID 10 TID 11 10";
    WriteFile(Path("cut.log"), strLog);
    ASSERT_EQ(Run("cut.log"), 0);
    EXPECT_EQ(ReadFile(Path("err.txt")), "busyscan-graph: 5 lines skipped: not busyscan report lines\n");
    EXPECT_NE(ReadFile(Path("out.svg")).find("3 report lines"), std::string::npos);
}

// Names come from the machine: markup, control bytes and broken UTF-8 in
// them leave the document well-formed and reach it only as text.
TEST_F(PictureTest, KeepsHostileNamesAsText)
{
    if (!HaveTool("xmllint") || !HaveTool("rsvg-convert"))
        GTEST_SKIP() << "needs xmllint (libxml2-utils) and rsvg-convert (librsvg2-bin)";
    std::string strLog;
    for (int i = 0; i < 5; i++) {
        strLog += ReportLine(BaseStamp() + i, "</title><script>&\"'", 1, 2, 900);
        // The byte c3 opens a two-byte character, but the bracket after it does not continue one,
        // so only c3 is replaced and the bracket stays.
        strLog += ReportLine(BaseStamp() + i, std::string("esc\x1b[2J\x07\x01\xff\xc3(") + "]]>", 3, 4, 800);
        strLog += ReportLine(BaseStamp() + i, "caf\xc3\xa9 ok", 5, 6, 700);
    }
    WriteFile(Path("hostile.log"), strLog);
    ASSERT_EQ(Run("- < hostile.log"), 0);
    ASSERT_TRUE(WellFormed("out.svg"));
    std::string strSvg = ReadFile(Path("out.svg"));
    EXPECT_NE(strSvg.find("&lt;/title&gt;&lt;script&gt;&amp;&quot;&apos;"), std::string::npos);
    // The literal is in two pieces because two question marks and an opening bracket in a row are
    // a trigraph before C++17.
    EXPECT_NE(strSvg.find("esc?[2J???" "?(]]&gt;"), std::string::npos);
    EXPECT_NE(strSvg.find("caf\xc3\xa9 ok"), std::string::npos);
    // The cast matters where char is signed: the bytes of the accented letter would be negative
    // there and fail the comparison.
    for (char ch : strSvg)
        ASSERT_TRUE((unsigned char)ch >= 0x20 || ch == '\n') << (int)ch;
    EXPECT_EQ(Render("out.svg").strError, "");
}

TEST_F(PictureTest, DrawsTheOtherFilesWhenOneCannotBeRead)
{
    std::string strLog;
    for (int i = 0; i < 5; i++)
        strLog += ReportLine(BaseStamp() + i, "spinner", 10, 11, 1000);
    WriteFile(Path("good.log"), strLog);
    // The unreadable names stand on both sides of the good one, so neither may stop the run; they
    // only turn the status to 1.
    EXPECT_EQ(Run("missing.log good.log ."), 1);
    std::string strErr = ReadFile(Path("err.txt"));
    EXPECT_NE(strErr.find("busyscan-graph: missing.log: No such file or directory"), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("busyscan-graph: .: Is a directory"), std::string::npos) << strErr;
    EXPECT_NE(ReadFile(Path("out.svg")).find("<title>spinner PID 10 TID 11: total 5.0 s"), std::string::npos);
}

TEST_F(PictureTest, TakesOptionsAnywhereAndDashAsStandardStreams)
{
    WriteFile(Path("one.log"), ReportLine(BaseStamp(), "spinner", 10, 11, 1000));
    // The first dash is the input and the second the value of -o; both options follow the input
    // name.
    ASSERT_EQ(Run("- -o - -n 1 < one.log"), 0);
    EXPECT_NE(ReadFile(Path("out.svg")).find("<title>spinner PID 10 TID 11: total 1.0 s"), std::string::npos);
    // After the double dash -o is a file name, so the run fails with 1 for a missing file and not
    // with 2 for bad usage.
    ASSERT_EQ(Run("-- -o"), 1);
    EXPECT_NE(ReadFile(Path("err.txt")).find("busyscan-graph: -o: No such file or directory"), std::string::npos);
}

TEST_F(PictureTest, RefusesABadCommandLine)
{
    EXPECT_EQ(Run("-n 33"), 2);
    EXPECT_EQ(Run("-x"), 2);
    EXPECT_EQ(Run("-o"), 2);
    EXPECT_NE(ReadFile(Path("err.txt")).find("usage: busyscan-graph"), std::string::npos);
    // Help that was asked for is no error: the same usage text goes to standard output, with
    // status 0.
    EXPECT_EQ(Run("-h"), 0);
    EXPECT_NE(ReadFile(Path("out.svg")).find("usage: busyscan-graph"), std::string::npos);
}

}  // namespace
