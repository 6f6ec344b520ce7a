// The line parser: what it takes from a report line, as busyscan writes it
// and as the journal prints it, and which lines it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graph/civiltime.h"
#include "graph/reportline.h"
#include "graph/xmltext.h"
#include "graphlog.h"

namespace {

// Checks the line parser, the calendar arithmetic and the XML text writer by calling them
// directly, without running the program. The parser is driven by two tables, aGood with the fields
// each line must yield and aBad's counterpart apszBad with lines it must refuse; a new line format
// belongs in one of them. Stamp gives the expected seconds, and XmlText collects in a string what
// WriteXmlText puts into a file.
int64_t Stamp(int iYear, unsigned uMonth, unsigned uDay, unsigned uHour, unsigned uMinute, unsigned uSecond)
{
    return EpochOfCivil({iYear, uMonth, uDay, uHour, uMinute, uSecond});
}

// What one line must yield. The stamp is not listed, because the test expects the same one of
// every line: a new case must report 2026-12-22 21:14:03, whatever time its prefix shows.
struct ParseCase {
    const char* pszLine;
    const char* pszName;
    ULONG ulPid, ulTid, ulMsec;
};

// The less obvious cases: separate user and system times are added, 310 + 62 = 372; fields are
// read from the right, so a PID, TID and mSec inside a name stay part of it; two blanks after the
// stamp mean an empty name; the state may be a word such as frozen or void. In the last two lines
// a second stamp after a colon belongs to the name, not to a prefix.
const ParseCase aGood[] = {
    {"2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 1000 mSec running", "python3.11", 4711, 4712, 1000},
    {"2026-12-22 21:14:03 postgres   PID  1187 TID 1187  60 mSec blocked", "postgres", 1187, 1187, 60},
    {"2026-12-22 21:14:03 editor PID 37 TID 4 u: 310 s:  62 mSec running", "editor", 37, 4, 372},
    {"2026-12-22 21:14:03 my app PID 37 TID 4   0 mSec ready", "my app", 37, 4, 0},
    {"2026-12-22 21:14:03 a PID 1 TID 2 3 mSec x PID 9 TID 9   5 mSec blocked", "a PID 1 TID 2 3 mSec x", 9, 9, 5},
    {"2026-12-22 21:14:03 [kworker/0:1] PID 8 TID 8  10 mSec blocked", "[kworker/0:1]", 8, 8, 10},
    {"2026-12-22 21:14:03 bad?name? PID 5 TID 6   7 mSec frozen", "bad?name?", 5, 6, 7},
    {"2026-12-22 21:14:03  PID 5 TID 6   7 mSec void", "", 5, 6, 7},
    {"Dec 22 21:14:03 host busyscan[812]: 2026-12-22 21:14:03 sshd PID 9 TID 9  20 mSec running", "sshd", 9, 9, 20},
    {"2026-12-22T21:14:03+0000 host busyscan[812]: 2026-12-22 21:14:03 sshd PID 9 TID 9  20 mSec running", "sshd",
     9, 9, 20},
    {"2026-12-22 21:14:03 big PID 4294967295 TID 4294967295 4294967295 mSec running", "big", 4294967295u,
     4294967295u, 4294967295u},
    // journalctl's own output in each of its formats that put a prefix
    // before the message; short-full and with-unit give a stamp of the
    // line's own form in the prefix.
    {"Wed 2025-12-24 12:00:00 CET web01 busyscan[1234]: 2026-12-22 21:14:03 fidhelper PID 9886 TID 9887 1000 mSec "
     "running", "fidhelper", 9886, 9887, 1000},
    {"Wed 2025-12-24 12:00:00 CET web01 busyscan.service[1234]: 2026-12-22 21:14:03 fidhelper PID 9886 TID 9887 "
     "1000 mSec running", "fidhelper", 9886, 9887, 1000},
    {"2025-12-24T12:00:00.000000+0100 web01 busyscan[1234]: 2026-12-22 21:14:03 fidhelper PID 9886 TID 9887 1000 "
     "mSec running", "fidhelper", 9886, 9887, 1000},
    {"Dec 24 12:00:00.000000 web01 busyscan[1234]: 2026-12-22 21:14:03 fidhelper PID 9886 TID 9887 1000 mSec "
     "running", "fidhelper", 9886, 9887, 1000},
    {"1766574000.000000 web01 busyscan[1234]: 2026-12-22 21:14:03 fidhelper PID 9886 TID 9887 1000 mSec running",
     "fidhelper", 9886, 9887, 1000},
    {"[    0.000000] web01 busyscan[1234]: 2026-12-22 21:14:03 fidhelper PID 9886 TID 9887 1000 mSec running",
     "fidhelper", 9886, 9887, 1000},
    {"Wed 2025-12-24 12:00:00 CET web01 busyscan[1234]: 2026-12-22 21:14:03 a: 2026-12-24 12:00:00 b PID 5 TID 6 "
     "  7 mSec blocked", "a: 2026-12-24 12:00:00 b", 5, 6, 7},
    {"2026-12-22 21:14:03 x: 2025-12-24 12:00:00 y PID 5 TID 6   7 mSec blocked", "x: 2025-12-24 12:00:00 y", 5, 6,
     7},
};

TEST(ReportLine, TakesTheFieldsFromTheRight)
{
    for (const ParseCase& c : aGood) {
        REPORTLINE line;
        ASSERT_TRUE(ParseReportLine(c.pszLine, (ULONG)strlen(c.pszLine), &line)) << c.pszLine;
        // The name is taken with its length, as nothing here relies on a NUL after it.
        EXPECT_EQ(std::string(line.pchName, line.cchName), c.pszName) << c.pszLine;
        EXPECT_EQ(line.ulPid, c.ulPid) << c.pszLine;
        EXPECT_EQ(line.ulTid, c.ulTid) << c.pszLine;
        EXPECT_EQ(line.ulMsec, c.ulMsec) << c.pszLine;
        EXPECT_EQ(line.llStamp, Stamp(2026, 12, 22, 21, 14, 3)) << c.pszLine;
    }
}

// Most of these differ from a good line in one spot. 4294967296 is one more than 32 bits hold, and
// 4294967295 + 1 passes that limit only in the sum. A lone s: without u:, a digit or capital in
// the state, a blank after it and a day such as 30 February are refused too. With a single blank
// between stamp and PID there is no name field, unlike the empty name in aGood.
const char* const apszBad[] = {
    "",
    "DosSetPriority failed",
    "Dec 22 21:14:03 host systemd[1]: Started busyscan.service - Busy threads.",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 1000 mSec runn1ng",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 1000 mSe",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 10",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 4294967296 mSec running",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 u: 4294967295 s:   1 mSec running",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 s: 5 mSec running",
    "2026-12-22 21:14:03 python3.11 PID 47a1 TID 4712 1000 mSec running",
    "2026-12-22 21:14:03 python3.11 PID  4711TID 4712 1000 mSec running",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 1000 mSec Running",
    "2026-12-22 21:14:03 python3.11 PID  4711 TID 4712 1000 mSec running ",
    "2026-12-22 21:14:03PID  4711 TID 4712 1000 mSec running",
    "2026-12-22 21:14:03 PID  4711 TID 4712 1000 mSec running",
    "2026-02-30 21:14:03 python3.11 PID  4711 TID 4712 1000 mSec running",
    "2026-13-01 21:14:03 python3.11 PID  4711 TID 4712 1000 mSec running",
    "2026-12-22 24:14:03 python3.11 PID  4711 TID 4712 1000 mSec running",
    "2026-12-22 21:14 python3.11 PID  4711 TID 4712 1000 mSec running",
    "PID 1 TID 2 3 mSec running",
};

TEST(ReportLine, RefusesWhatIsNoWholeReportLine)
{
    for (const char* psz : apszBad) {
        REPORTLINE line;
        EXPECT_FALSE(ParseReportLine(psz, (ULONG)strlen(psz), &line)) << psz;
    }
}

// Bytes of any value may stand in the name; a NUL too, since the parser
// goes by length.
TEST(ReportLine, KeepsAnyBytesOfTheName)
{
    // The NUL after the a would end the line for strlen, so the length comes from sizeof, less the
    // array's own closing NUL.
    const char ach[] = "2026-12-22 21:14:03 a\0b\x1b[2J\xff PID 1 TID 2   5 mSec running";
    REPORTLINE line;
    ASSERT_TRUE(ParseReportLine(ach, sizeof ach - 1, &line));
    // The 8 is needed for the same reason: without it the expected string would be just the a.
    EXPECT_EQ(std::string(line.pchName, line.cchName), std::string("a\0b\x1b[2J\xff", 8));
}

TEST(ReportLine, CutsALongNameAtTheLimit)
{
    // A name of 300 bytes does not make the line bad; it is taken and the name shortened.
    std::string str = "2026-12-22 21:14:03 " + std::string(300, 'n') + " PID 1 TID 2   5 mSec running";
    REPORTLINE line;
    ASSERT_TRUE(ParseReportLine(str.data(), (ULONG)str.size(), &line));
    EXPECT_EQ(line.cchName, (ULONG)CCHNAMEMAX);
}

TEST(CivilTime, RoundTripsOverLeapDaysAndCenturies)
{
    // 2000 and 2400 are leap years by the rule of 400, while 2100 is none by the rule of 100.
    const int aiYears[] = {1970, 1999, 2000, 2024, 2100, 2400, 9999};
    for (int iYear : aiYears) {
        for (unsigned uMonth = 1; uMonth <= 12; uMonth++) {
            // Two seconds before the end of each month, so that a month length or leap day that is
            // off by one shows as a different date after the trip back.
            CIVILTIME ct = {iYear, uMonth, DaysInMonth(iYear, uMonth), 23, 59, 58}, ctBack;
            CivilFromSeconds(SecondsFromCivil(&ct), &ctBack);
            // Compares the raw bytes of both structures, so padding added to CIVILTIME would count
            // as well.
            EXPECT_EQ(memcmp(&ct, &ctBack, sizeof ct), 0) << iYear << "-" << uMonth;
        }
    }
    EXPECT_EQ(DaysInMonth(2024, 2), 29u);
    EXPECT_EQ(DaysInMonth(2100, 2), 28u);
    EXPECT_EQ(DaysInMonth(2000, 2), 29u);
    // 2026 has no 29 February, so 1 March comes one day of 86400 seconds after the 28th.
    EXPECT_EQ(Stamp(2026, 3, 1, 0, 0, 0) - Stamp(2026, 2, 28, 0, 0, 0), 86400);
}

// The default limit of 1000 lies far above the strings used here, so that only a test which passes
// its own limit sees a cut.
std::string XmlText(const std::string& str, ULONG cCharsMax = 1000)
{
    FILE* hFile = tmpfile();
    WriteXmlText(hFile, str.data(), (ULONG)str.size(), cCharsMax);
    // Besides going back to the start, this is the step C demands between writing and reading the
    // same stream.
    rewind(hFile);
    std::string strOut;
    // ch is an int so that a byte of ff is not mistaken for EOF.
    for (int ch; (ch = getc(hFile)) != EOF;)
        strOut += (char)ch;
    fclose(hFile);
    return strOut;
}

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold)
{
    EXPECT_EQ(XmlText("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
    // The 8 keeps the NUL and what follows it. The tab is replaced as well, although XML would
    // allow it.
    EXPECT_EQ(XmlText(std::string("t\0\t\x1b[1m\x7f", 8)), "t???[1m?");
    EXPECT_EQ(XmlText("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(XmlText("\xff\xc3"), "??");
    // Each byte of a bad sequence gives its own question mark, so two bytes become two marks, here
    // and in the cases below.
    EXPECT_EQ(XmlText("\xc0\xaf"), "??");                   // an overlong '/'
    EXPECT_EQ(XmlText("\xed\xa0\x80"), "???");              // a surrogate
    EXPECT_EQ(XmlText("\xef\xbf\xbe"), "???");              // U+FFFE
    EXPECT_EQ(XmlText("\xc2\x85"), "??");                   // a C1 control
    EXPECT_EQ(XmlText("\xf0\x9f\x98\x80!"), "\xf0\x9f\x98\x80!");
    // The limit counts the characters kept; the ellipsis comes on top of it.
    EXPECT_EQ(XmlText("abcdef", 3), "abc\xe2\x80\xa6");
    // Counts as the writer writes: the accented letter's two bytes are one character, and the
    // stray ff is one for its question mark.
    EXPECT_EQ(CountXmlChars("\xc3\xa9\xff", 3), 2u);
}

}  // namespace
