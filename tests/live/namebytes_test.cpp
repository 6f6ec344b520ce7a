// The cleaning of names read from the machine: which bytes stay and which
// become '?'.
#include <gtest/gtest.h>

#include <string>

#include "os2/linux/names/namebytes.h"

namespace {

// Runs a table of byte strings through CleanName and compares the buffer with the expected text.
// The name is cleaned in place and each rejected byte becomes one '?', so a result is as long as
// its input. Each case is then cleaned a second time, which must change nothing.
struct NameCase {
    const char* pszWhat;
    std::string strIn, strOut;
};

TEST(NameBytes, ControlsAndBytesOutsideWellFormedUtf8BecomeQuestionMarks)
{
    // Some literals are split because a hex escape takes every hex digit after it: "\x7f" "b" is
    // two bytes, while "\x7fb" would be one escape. After a cut sequence the check starts again at
    // the next byte, so E6 E6 9C 8D loses just its first E6 and keeps the character behind it.
    const NameCase aCases[] = {
        {"plain", "bash", "bash"},
        {"blanks and parentheses", "sp in (x).exe", "sp in (x).exe"},
        {"empty", "", ""},
        {"kernel thread", "[kworker/0:1-events]", "[kworker/0:1-events]"},
        {"line feed", "x\n2026-12-23 sshd", "x?2026-12-23 sshd"},
        {"every C0 control", std::string("\x01\x09\x0a\x0d\x1b\x1f", 6), "??????"},
        {"escape sequence", "\x1b[31mred", "?[31mred"},
        {"DEL", "a\x7f" "b", "a?b"},
        {"C1 controls U+0080, U+009B, U+009F", "\xc2\x80\xc2\x9b[1m\xc2\x9f", "??" "??[1m??"},
        {"U+00A0 and U+00FF", "\xc2\xa0\xc3\xbf", "\xc2\xa0\xc3\xbf"},
        {"Cyrillic", "\xd0\xbf\xd1\x80\xd0\xbe\xd1\x86", "\xd0\xbf\xd1\x80\xd0\xbe\xd1\x86"},
        {"CJK", "\xe6\x9c\x8d\xe5\x8a\xa1", "\xe6\x9c\x8d\xe5\x8a\xa1"},
        {"emoji U+1F525", "\xf0\x9f\x94\xa5", "\xf0\x9f\x94\xa5"},
        {"U+10FFFF and U+FFFD", "\xf4\x8f\xbf\xbf\xef\xbf\xbd", "\xf4\x8f\xbf\xbf\xef\xbf\xbd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "????"},
        {"leads F5 to FF", "\xf5\xf8\xfe\xff", "????"},
        {"overlong slash C0 AF", "\xc0\xaf", "??"},
        {"overlong C1 BF", "\xc1\xbf", "??"},
        {"overlong three bytes E0 80 AF", "\xe0\x80\xaf", "???"},
        {"overlong four bytes F0 80 80 AF", "\xf0\x80\x80\xaf", "????"},
        {"surrogate U+D800", "\xed\xa0\x80", "???"},
        {"surrogate U+DFFF", "\xed\xbf\xbf", "???"},
        {"U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"stray continuation", "a\x80" "b\xbf", "a?b?"},
        {"cut at the end", "ab\xe6\x9c", "ab??"},
        {"cut before a letter", "\xf0\x9f" "x", "??x"},
        {"cut before a whole character", "\xe6\xe6\x9c\x8d", "?\xe6\x9c\x8d"},
        {"bytes of the old hostile test", "a) R 1 (b \xff\xfe)", "a) R 1 (b ?" "?)"},
    };
    for (const NameCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        // CleanName writes into its argument, so it gets a copy of the const case. For the empty
        // name &str[0] points at the terminating zero.
        std::string str = c.strIn;
        CleanName(&str[0]);
        EXPECT_EQ(str, c.strOut);
        CleanName(&str[0]);
        EXPECT_EQ(str, c.strOut) << "a cleaned name stays as it is";
    }
}

}  // namespace
