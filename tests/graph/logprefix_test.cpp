// The prefixes of central logs: each form gives its host and busyscan's
// line, and its absolute time where it has one; JSON is read with its
// escapes; anything cut short or of no form keeps the line whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graph/jsonentry.h"
#include "graph/logprefix.h"

namespace {

// Blanks are part of the value: the name is padded to twelve columns and the numbers to five, as
// ReportLine pads them. Each prefixed case carries this same text, so a byte lost or kept too many
// at the prefix's end shows up in the comparison.
const std::string strLine = "2026-12-24 12:00:00 fidhelper    PID  9886 TID  9887 1000 mSec running";
// In whole seconds. The cases with a zone must come back to it, as 13:00:00+0100 and
// 07:00:00-05:00 both do, with fractions dropped: 1798113600.123456 and the journal's
// 1798113600123456 microseconds both give 1798113600.
const int64_t llNoon = 1798113600;     // 2026-12-24 12:00:00 UTC

// One input and what TakeLogPrefix must make of it. llAbsolute counts only when fAbsolute is set;
// the other rows hold 0 there as a filler.
struct PrefixCase {
    const char* pszForm;
    std::string strInput;
    const char* pszHost;    // null: none
    std::string strLine;
    bool fAbsolute;
    int64_t llAbsolute;
};

TEST(LogPrefix, EveryFormGivesItsHostItsLineAndItsTime)
{
    // A time is absolute only when the prefix fixes it against UTC: a numeric offset, Z, Unix
    // seconds or the journal's field. A zone name such as CET does not count, nor does a monotonic
    // time. The cut inputs still succeed, with no host and the whole text as the line.
    const PrefixCase aCases[] = {
        {"bare", strLine, nullptr, strLine, false, 0},
        {"short", "Dec 24 12:00:00 web01 busyscan[812]: " + strLine, "web01", strLine, false, 0},
        {"short, day padded", "Dec  4 12:00:00 web01 busyscan[812]: " + strLine, "web01", strLine, false, 0},
        {"short-precise", "Dec 24 12:00:00.123456 db-01.example.com busyscan[1]: " + strLine, "db-01.example.com",
         strLine, false, 0},
        {"short-iso", "2026-12-24T13:00:00+0100 web01 busyscan[812]: " + strLine, "web01", strLine, true, llNoon},
        {"short-iso-precise", "2026-12-24T07:00:00.654321-05:00 web01 busyscan[812]: " + strLine, "web01", strLine,
         true, llNoon},
        {"short-iso, UTC", "2026-12-24T12:00:00Z web01 busyscan[812]: " + strLine, "web01", strLine, true, llNoon},
        {"short-full", "Thu 2026-12-24 13:00:00 CET web01 busyscan[812]: " + strLine, "web01", strLine, false, 0},
        {"short-unix", "1798113600.123456 web01 busyscan[812]: " + strLine, "web01", strLine, true, llNoon},
        {"short-monotonic", "[ 8123.456789] web01 busyscan[812]: " + strLine, "web01", strLine, false, 0},
        {"host with blanks", "Dec 24 12:00:00 rack 4 node 2 busyscan[812]: " + strLine, "rack 4 node 2", strLine,
         false, 0},
        {"non-ASCII host", "Dec 24 12:00:00 h\xC3\xB4te-\xE6\x97\xA5 busyscan[812]: " + strLine,
         "h\xC3\xB4te-\xE6\x97\xA5", strLine, false, 0},
        {"RFC 3164 on the wire", "<30>Dec 24 12:00:00 web01 busyscan[812]: " + strLine, "web01", strLine, false, 0},
        {"RFC 5424", "<30>1 2026-12-24T12:00:00.123456+00:00 web01.example busyscan 812 - - " + strLine,
         "web01.example", strLine, true, llNoon},
        {"RFC 5424, data and BOM",
         "<30>1 2026-12-24T12:00:00Z web01 busyscan 812 ID47 [x@1 a=\"b\\\"]\"][y@2 c=\"d\"] \xEF\xBB\xBF" + strLine,
         "web01", strLine, true, llNoon},
        {"RFC 5424, no host or time", "<30>1 - - busyscan 812 - - " + strLine, nullptr, strLine, false, 0},
        {"cut in the time", "Dec 24 12:00", nullptr, "Dec 24 12:00", false, 0},
        {"cut before the tag", "Dec 24 12:00:00 web01", nullptr, "Dec 24 12:00:00 web01", false, 0},
        {"json", "{\"__REALTIME_TIMESTAMP\":\"1798113600123456\",\"_HOSTNAME\":\"web01\",\"MESSAGE\":\"" + strLine +
         "\"}", "web01", strLine, true, llNoon},
        {"json, no host", "{\"MESSAGE\":\"" + strLine + "\", \"PRIORITY\" : \"6\"}", nullptr, strLine, false, 0},
    };
    for (const PrefixCase& c : aCases) {
        SCOPED_TRACE(c.pszForm);
        LOGPREFIX prefix;
        // The macro leaves the whole test on failure, since the fields checked below mean nothing
        // without a prefix that was read.
        ASSERT_TRUE(TakeLogPrefix(c.strInput.data(), (ULONG)c.strInput.size(), &prefix));
        if (c.pszHost == nullptr) {
            EXPECT_EQ(prefix.pchHost, nullptr);
        } else {
            // Host and line come as a pointer with a length, so the strings are built from both
            // and no terminating null is relied on.
            EXPECT_EQ(std::string(prefix.pchHost, prefix.cchHost), c.pszHost);
        }
        EXPECT_EQ(std::string(prefix.pchLine, prefix.cchLine), c.strLine);
        EXPECT_EQ(prefix.fAbsolute, c.fAbsolute);
        if (c.fAbsolute) {
            EXPECT_EQ(prefix.llAbsolute, c.llAbsolute);
        }
    }
}

// One JSON text and what ReadJournalEntry must give. With fEntry false the last two members are
// not looked at.
struct JsonCase {
    const char* pszWhat;
    std::string strInput;
    bool fEntry;
    const char* pszHost;        // null: none given
    // Because empty stands for a missing message, a row cannot expect a message that is present
    // but empty.
    std::string strMessage;     // empty: none given
};

TEST(JournalEntry, ReadsFieldsWithEscapesBytesAndValuesGivenTwice)
{
    const JsonCase aCases[] = {
        {"escapes", R"({"_HOSTNAME":"a\"b\\c","MESSAGE":"x\u00e9y\t\/z"})", true, "a\"b\\c", "x\xC3\xA9y\t/z"},
        {"a surrogate pair and one alone", R"({"MESSAGE":"\ud83d\ude00 \ud800."})", true, nullptr,
         "\xF0\x9F\x98\x80 \xEF\xBF\xBD."},
        {"bytes that are no UTF-8", R"({"_HOSTNAME":"web01","MESSAGE":[65,255,10,66]})", true, "web01",
         "A\xFF\nB"},
        {"a field given twice", R"({"MESSAGE":["first","second"],"_HOSTNAME":["h1","h2"]})", true, "h1", "first"},
        {"other values passed over", R"({"A":{"b":[1,{"c":null}],"d":true},"B":-1.5e3,"MESSAGE":"m","C":null})",
         true, nullptr, "m"},
        {"a null message", R"({"MESSAGE":null})", true, nullptr, ""},
        {"blanks between", " { \"MESSAGE\" : \"m\" , \"_HOSTNAME\" : \"h\" } ", true, "h", "m"},
        {"cut short", R"({"_HOSTNAME":"web01","MESSAGE":"abc)", false, nullptr, ""},
        {"cut after a member", R"({"_HOSTNAME":"web01",)", false, nullptr, ""},
        {"a byte past 255", R"({"MESSAGE":[65,256]})", false, nullptr, ""},
        {"a bad escape", R"({"MESSAGE":"a\qb"})", false, nullptr, ""},
        {"a control byte in a string", "{\"MESSAGE\":\"a\x01" "b\"}", false, nullptr, ""},
        {"something behind the object", R"({"MESSAGE":"m"} x)", false, nullptr, ""},
        {"no object", R"(["MESSAGE","m"])", false, nullptr, ""},
    };
    for (const JsonCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        // Static, so one entry serves all rows and still holds the previous row's values. The
        // second row expects no host right after the first gave one, which holds only if each read
        // resets fHost.
        static JOURNALENTRY entry;
        bool fEntry = ReadJournalEntry(c.strInput.data(), (ULONG)c.strInput.size(), &entry);
        ASSERT_EQ(fEntry, c.fEntry);
        // A refused text ends its row here; the entry's fields are compared only after a
        // successful read.
        if (!fEntry)
            continue;
        EXPECT_EQ(entry.fHost, c.pszHost != nullptr);
        if (c.pszHost != nullptr) {
            EXPECT_EQ(std::string(entry.achHost, entry.cchHost), c.pszHost);
        }
        EXPECT_EQ(entry.fMessage, !c.strMessage.empty());
        if (!c.strMessage.empty()) {
            EXPECT_EQ(std::string(entry.achMessage, entry.cchMessage), c.strMessage);
        }
    }
}

// A json line that is no whole entry with a message is no report line;
// so is one whose message is too long to be one.
TEST(JournalEntry, LinesWithoutAWholeEntryAreNoLogLines)
{
    LOGPREFIX prefix;
    // The second is valid JSON and fails only for want of a message; the third is one byte over
    // CCHMESSAGEMAX. Unlike plain text cut short, which is kept whole as a line, these are
    // refused.
    for (const std::string& str : {std::string(R"({"MESSAGE":"abc)"), std::string(R"({"_HOSTNAME":"h"})"),
                                   "{\"MESSAGE\":\"" + std::string(CCHMESSAGEMAX + 1, 'x') + "\"}"}) {
        // Forty characters tell the three inputs apart without printing the long one in full.
        SCOPED_TRACE(str.substr(0, 40));
        EXPECT_FALSE(TakeLogPrefix(str.data(), (ULONG)str.size(), &prefix));
    }
}

}  // namespace
