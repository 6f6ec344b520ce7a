// Runtime_Error and Dos_Error: the " failed" rule, the overflow notices,
// the debug details of a failed call and a report that fills its buffer.
#include <string>
#include <vector>

#include "msgtest.h"

namespace {

// Captures what Runtime_Error and Dos_Error print and compares it byte for byte. Through a table
// of reporters both are held to the same rules for the " failed" suffix and for text that is too
// long. With debugging on, Dos_Error also prints the error class and a system message, which the
// tests script beforehand, and the recorded calls show what it asked for. The last test moves the
// text length towards the end of the 4096 byte buffer, where the size offered to DosGetMessage has
// to shrink.
class ReportTest : public MessagePathTest {};

// Both reports compose their text alike; Dos_Error is run here without
// its debug details.
struct Reporter {
    const char* pszName;
    void (*pfnReport)(const char* pszFormat, const char* pszArg);
};

// Dos_Error needs a code other than zero here, since it prints nothing for zero; without debug
// details the 8 does not appear in the output.
const Reporter aReporters[] = {
    {"Runtime_Error", [](const char* pszFormat, const char* pszArg) { Runtime_Error(pszFormat, pszArg); }},
    {"Dos_Error", [](const char* pszFormat, const char* pszArg) { Dos_Error(8, pszFormat, pszArg); }},
};

struct SuffixCase {
    const char* pszFormat;
    const char* pszArg;
    const char* pszExpected;
};

TEST_F(ReportTest, TextWithoutABlankGetsFailed)
{
    // The rule looks at the text after formatting, so a blank that comes from the argument counts
    // as well. Only a blank counts: text with a tab or a line break still gets " failed". Percent
    // signs in an argument are printed as they are, and a null format behaves like an empty one.
    const SuffixCase aCases[] = {
        {"DosAllocMem", "", "DosAllocMem failed\n"},
        {"realloc ThreadsInfo", "", "realloc ThreadsInfo\n"},
        {"", "", " failed\n"},
        {nullptr, "", " failed\n"},
        {"tab\tonly", "", "tab\tonly failed\n"},
        {"%s", "NoBlank", "NoBlank failed\n"},
        {"%s", "from argument", "from argument\n"},
        {"ends in blank ", "", "ends in blank \n"},
        {"100%%", "", "100% failed\n"},
        {"%s", "50%s %d", "50%s %d\n"},
        {"%s", "50%s%d", "50%s%d failed\n"},
        {"first\nsecond", "", "first\nsecond failed\n"},
    };
    for (const Reporter& r : aReporters) {
        for (const SuffixCase& c : aCases) {
            SCOPED_TRACE(testing::Message() << r.pszName << " " << (c.pszFormat ? c.pszFormat : "null")
                                            << " " << c.pszArg);
            CapturedOutput out = Capture([&] { r.pfnReport(c.pszFormat, c.pszArg); });
            EXPECT_EQ(out.strOut, c.pszExpected);
            EXPECT_EQ(out.strErr, "");
        }
    }
}

struct OverflowCase {
    size_t cch;
    char chFill;
    const char* pszNeed;     // the number of the notice, or null for none
    const char* pszSuffix;
};

TEST_F(ReportTest, TooLongTextIsAnnouncedThenCut)
{
    // The buffer holds 4095 characters and a closing zero, which the notice counts too: 4096
    // characters need 4097 bytes. The suffix has 7 characters, so behind 4088 it fits whole, and
    // behind 4089 only 6 of them do.
    const OverflowCase aCases[] = {
        {4095, 'x', nullptr, ""},
        {4096, 'x', "4097", ""},
        {9999, 'x', "10000", ""},
        // Near the end only part of " failed" fits, and at the end none.
        {4088, 'y', nullptr, " failed"},
        {4089, 'y', nullptr, " faile"},
        {4094, 'y', nullptr, " "},
        {4095, 'y', nullptr, ""},
        {4096, 'y', "4097", ""},
    };
    for (const Reporter& r : aReporters) {
        for (const OverflowCase& c : aCases) {
            SCOPED_TRACE(testing::Message() << r.pszName << " " << c.cch << " " << c.chFill);
            // 'x' texts hold a blank at their start, 'y' texts none.
            std::string strText(c.cch, c.chFill);
            // The blank keeps " failed" away, so these cases show the cut of the text alone.
            if (c.chFill == 'x')
                strText[1] = ' ';
            CapturedOutput out = Capture([&] { r.pfnReport("%s", strText.c_str()); });
            std::string strExpected;
            if (c.pszNeed != nullptr)
                strExpected = std::string("Buffer overflow in ") + r.pszName + " - need " + c.pszNeed + " bytes\n";
            // The notice comes first, on a line of its own, and the cut text still follows it.
            strExpected += strText.substr(0, 4095) + c.pszSuffix + "\n";
            EXPECT_EQ(out.strOut, strExpected);
            EXPECT_EQ(out.strErr, "");
        }
    }
}

TEST_F(ReportTest, DosErrorWithCodeZeroDoesNothing)
{
    // Class and message are scripted for code 0 so that a lookup would have something to print;
    // the silence then comes from Dos_Error itself.
    ScriptSetErrClass(0, 1, 2, 3);
    ScriptSetMessage("OSO001.MSG", 0, "Zero.\r\n", 7);
    for (LONG cDebug : {0, 1}) {
        SCOPED_TRACE(cDebug);
        Opt.cDebug = cDebug;
        CapturedOutput out = Capture([] { Dos_Error(0, "DosAllocMem"); });
        EXPECT_EQ(out.strOut, "");
        EXPECT_EQ(out.strErr, "");
        // Not even a system call may be made for code 0, whatever the debug level.
        EXPECT_TRUE(ScriptCalls().empty());
    }
}

struct DetailCase {
    const char* pszName;
    LONG cDebug;
    APIRET rc;
    ULONG ulClass, ulAction, ulLocus;
    const char* pszText;
    const char* pszMain;    // message of OSO001.MSG, or null for none
    const char* pszHelp;    // message of OSO001H.MSG, or null for none
    const char* pszExpected;
};

// A null message scripts nothing, as if the file had none, while an empty string scripts a message
// of length zero; the first leaves out the quoted line, the second prints it as "".
void SetMessage(const char* pszFile, ULONG msgnumber, const char* pszMsg)
{
    if (pszMsg != nullptr)
        ScriptSetMessage(pszFile, msgnumber, pszMsg, (ULONG)strlen(pszMsg));
}

TEST_F(ReportTest, DosErrorInDebugModeAddsClassAndSystemMessage)
{
    // A run of line breaks becomes one blank, other blanks and tabs stay, and white space at the
    // end is dropped. Between A and B in the case of runs there is a blank, a run of breaks and a
    // blank, which makes three blanks. The numbers are printed as signed, so 0xFFFFFFFE appears as
    // -2.
    const DetailCase aCases[] = {
        {"lines joined", 1, 8, 1, 3, 2, "DosAllocMem", "Line one.\r\nLine two.\r\n", nullptr,
         "DosAllocMem failed\nOS/2 error: 8 Class: 1 Action: 3 Locus: 2\n\"Line one. Line two.\"\n"},
        {"any debug level", 3, 8, 1, 3, 2, "DosAllocMem", "Line one.\r\nLine two.\r\n", nullptr,
         "DosAllocMem failed\nOS/2 error: 8 Class: 1 Action: 3 Locus: 2\n\"Line one. Line two.\"\n"},
        {"white space alone", 1, 87, 7, 1, 1, "DosSetPriority", " \t\r\n \r\n", nullptr,
         "DosSetPriority failed\nOS/2 error: 87 Class: 7 Action: 1 Locus: 1\n\"\"\n"},
        {"empty message", 1, 87, 7, 1, 1, "DosSetPriority", "", nullptr,
         "DosSetPriority failed\nOS/2 error: 87 Class: 7 Action: 1 Locus: 1\n\"\"\n"},
        {"neither file", 1, 31, 13, 5, 1, "DosQuerySysState", nullptr, nullptr,
         "DosQuerySysState failed\nOS/2 error: 31 Class: 13 Action: 5 Locus: 1\n"},
        {"help file only", 1, 5, 3, 4, 1, "DosFreeMem", nullptr, "Help text.\r\n",
         "DosFreeMem failed\nOS/2 error: 5 Class: 3 Action: 4 Locus: 1\n\"Help text.\"\n"},
        {"main file first", 1, 5, 3, 4, 1, "DosFreeMem", "Main text.", "Help text.",
         "DosFreeMem failed\nOS/2 error: 5 Class: 3 Action: 4 Locus: 1\n\"Main text.\"\n"},
        {"percent signs", 1, 8, 1, 3, 2, "100% of %s", "Used 100%s %d%%.\r\n", nullptr,
         "100% of %s\nOS/2 error: 8 Class: 1 Action: 3 Locus: 2\n\"Used 100%s %d%%.\"\n"},
        {"runs of breaks, blanks kept", 1, 8, 1, 3, 2, "DosAllocMem", "\r\nA \r\n\r\n B\r\r\nC\n\tD\t\r\n", nullptr,
         "DosAllocMem failed\nOS/2 error: 8 Class: 1 Action: 3 Locus: 2\n\" A   B C \tD\"\n"},
        {"signed numbers", 1, 0xFFFFFFFF, 0xFFFFFFFE, 0x80000000, 0, "x", nullptr, nullptr,
         "x failed\nOS/2 error: -1 Class: -2 Action: -2147483648 Locus: 0\n"},
    };
    for (const DetailCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // Several cases share a code, so without the reset a message scripted for an earlier one
        // could answer where this case expects none.
        ScriptReset();
        Opt.cDebug = c.cDebug;
        ScriptSetErrClass(c.rc, c.ulClass, c.ulAction, c.ulLocus);
        SetMessage("OSO001.MSG", c.rc, c.pszMain);
        SetMessage("OSO001H.MSG", c.rc, c.pszHelp);
        // The text goes in as an argument, so that "100% of %s" is printed and not taken as a
        // format.
        CapturedOutput out = Capture([&] { Dos_Error(c.rc, "%s", c.pszText); });
        EXPECT_EQ(out.strOut, c.pszExpected);
        EXPECT_EQ(out.strErr, "");
    }
}

// Compares only the start of each recorded call, because the record goes on with the arguments in
// parentheses.
std::vector<std::string> CallsNamed(const char* pszCall)
{
    std::vector<std::string> aCalls;
    for (const std::string& strCall : ScriptCalls()) {
        if (strCall.compare(0, strlen(pszCall), pszCall) == 0)
            aCalls.push_back(strCall);
    }
    return aCalls;
}

TEST_F(ReportTest, DosErrorAsksTheMainMessageFileThenTheHelpFile)
{
    Opt.cDebug = 1;
    Capture([] { Dos_Error(8, "DosAllocMem"); });
    // No message is scripted, so the main file has no answer and the help file is asked next, with
    // the same code and area size.
    const std::vector<std::string> aExpected = {
        "DosGetMessage(null,0,1024,8,OSO001.MSG)",
        "DosGetMessage(null,0,1024,8,OSO001H.MSG)",
    };
    EXPECT_EQ(CallsNamed("DosGetMessage"), aExpected);
    EXPECT_EQ(ScriptCallCount("DosErrClass"), 1u);
}

TEST_F(ReportTest, DosErrorWithoutDebugAsksNothingMore)
{
    // The message exists, so its absence from the output shows that it was not asked for, which
    // the call counts confirm.
    ScriptSetMessage("OSO001.MSG", 8, "Text.", 5);
    CapturedOutput out = Capture([] { Dos_Error(8, "DosAllocMem"); });
    EXPECT_EQ(out.strOut, "DosAllocMem failed\n");
    EXPECT_EQ(ScriptCallCount("DosErrClass"), 0u);
    EXPECT_EQ(ScriptCallCount("DosGetMessage"), 0u);
}

// A debug report whose text nearly fills the buffer: the additions are cut
// at its end and the message area shrinks, and the report stays a valid
// text of at most 4095 characters.
struct FullCase {
    size_t cch;             // length of the formatted text
    const char* pszMsg;     // message of OSO001.MSG
    ULONG cbArea;           // size offered to DosGetMessage
    size_t cGets;           // calls of DosGetMessage
    const char* pszTail;    // expected behind the text, null for the error line
                            // cut to what fits
};

TEST_F(ReportTest, DosErrorReportThatFillsItsBufferStaysInside)
{
    const std::string strErrorLine = "\nOS/2 error: 8 Class: 1 Action: 3 Locus: 2";
    // The area is what the 4096 bytes leave after the text, the 42 characters of the error line,
    // and 4 more for a line break, two quotes and the closing zero. For 3026 that is 4096 - 3026 -
    // 42 - 4 = 1024, the full size, and each further character takes one away. At 4050 nothing is
    // left and no file is asked; up to 4053 the error line still fits whole.
    const FullCase aCases[] = {
        {3026, "Line one.\r\nLine two.\r\n", 1024, 1, "\n\"Line one. Line two.\""},
        {3027, "Line one.\r\nLine two.\r\n", 1023, 1, "\n\"Line one. Line two.\""},
        // The message of 22 bytes fits exactly; the text ends at 4092.
        {4028, "Line one.\r\nLine two.\r\n", 22, 1, "\n\"Line one. Line two.\""},
        // One byte short: too long for the area in either file.
        {4029, "Line one.\r\nLine two.\r\n", 21, 2, ""},
        // One byte of message fits, and ends the text at 4095.
        {4049, "X", 1, 1, "\n\"X\""},
        {4050, "X", 0, 0, ""},
        {4053, "X", 0, 0, nullptr},
        {4095, "X", 0, 0, nullptr},
        {6000, "X", 0, 0, nullptr},
    };
    Opt.cDebug = 1;
    for (const FullCase& c : aCases) {
        SCOPED_TRACE(c.cch);
        ScriptReset();
        ScriptSetErrClass(8, 1, 3, 2);
        ScriptSetMessage("OSO001.MSG", 8, c.pszMsg, (ULONG)strlen(c.pszMsg));
        std::string strText(c.cch, 'z');
        // The blank keeps " failed" from being added, which would shift the lengths of the table
        // by 7.
        strText[1] = ' ';
        CapturedOutput out = Capture([&] { Dos_Error(8, "%s", strText.c_str()); });

        std::string strExpected;
        if (c.cch >= 4096)
            strExpected = "Buffer overflow in Dos_Error - need " + std::to_string(c.cch + 1) + " bytes\n";
        // The 4095 characters are the limit of the report itself; the line break added below comes
        // on top of them.
        std::string strReport = strText.substr(0, 4095);
        if (c.pszTail != nullptr)
            strReport += strErrorLine + c.pszTail;
        else
            strReport += strErrorLine.substr(0, 4095 - strReport.size());
        // The error line gets only the room behind the text: 42 characters after 4053, none after
        // 4095.
        strExpected += strReport + "\n";
        EXPECT_EQ(out.strOut, strExpected);
        EXPECT_LE(strReport.size(), 4095u);
        EXPECT_EQ(out.strErr, "");

        std::vector<std::string> aGets = CallsNamed("DosGetMessage");
        // The number of calls has to be checked apart from the loop below, which checks nothing
        // when no call was made.
        EXPECT_EQ(aGets.size(), c.cGets);
        for (const std::string& strGet : aGets)
            EXPECT_NE(strGet.find("(null,0," + std::to_string(c.cbArea) + ",8,"), std::string::npos) << strGet;
    }
}

}  // namespace
