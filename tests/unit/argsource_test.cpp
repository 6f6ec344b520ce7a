// GetNextArg: the elements after the options, and the arguments that
// response files yield in their place.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "argsource.h"
#include "getopt.h"

namespace {

// Checks GetNextArg by writing response files into a temporary directory and comparing the
// arguments it yields with the expected ones. An element @name reads a file without escapes, and
// @@name reads it with backslash escapes. Drain sets the cursor OptScan::optind and calls
// GetNextArg until it returns null. GetNextArg keeps its place in a file between calls, so each
// test reads on to that null before the next one starts.
typedef std::vector<std::string> Args;

// Runs in a directory of its own, so that response files are named as a
// user would name them.
class ArgSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char szTemplate[] = "/tmp/argsource_test.XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_strDir = szTemplate;
        ASSERT_NE(getcwd(m_achSavedDir, sizeof m_achSavedDir), nullptr);
        ASSERT_EQ(chdir(m_strDir.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the directory before removing it; otherwise the process would be left in a
        // directory that no longer exists, and getcwd in the next SetUp would fail.
        EXPECT_EQ(chdir(m_achSavedDir), 0);
        std::string strRemove = "rm -rf '" + m_strDir + "'";
        EXPECT_EQ(system(strRemove.c_str()), 0);
    }

    void WriteFile(const char* pszName, const std::string& strContent)
    {
        FILE* pFile = fopen(pszName, "wb");
        // A failed ASSERT here returns from WriteFile alone; the test itself goes on.
        ASSERT_NE(pFile, nullptr);
        fwrite(strContent.data(), 1, strContent.size(), pFile);
        fclose(pFile);
    }

    // Every argument that GetNextArg yields for these elements behind the
    // program name, until it yields none.
    static Args Drain(const Args& elements)
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("busyscan"));
        // The pointers lead into the strings of elements, which must stay unchanged until the loop
        // below is done.
        for (const std::string& str : elements)
            argv.push_back(const_cast<char*>(str.c_str()));
        argv.push_back(nullptr);
        // The closing null is not counted, as in main.
        int argc = (int)argv.size() - 1;
        OptScan::optind = 1;
        Args args;
        // Each argument is copied before the next call, so the results do not depend on how long a
        // returned pointer stays valid.
        for (const char* psz; (psz = GetNextArg(argc, argv.data())) != nullptr;)
            args.push_back(psz);
        // Once at the end, a further call must give null again.
        EXPECT_EQ(GetNextArg(argc, argv.data()), nullptr);
        return args;
    }

    // The element has to name the file rsp, as @rsp or @@rsp.
    Args ReadFile(const char* pszElement, const std::string& strContent)
    {
        WriteFile("rsp", strContent);
        return Drain({pszElement});
    }

private:
    std::string m_strDir;
    char m_achSavedDir[4096];
};

// Holds a file's content and the arguments expected from it, except in
// ElementsAndTheFilesTheyName, where args are the elements passed in and strContent is unused.
struct FileCase {
    const char* pszName;
    std::string strContent;
    Args args;
};

// Quotes group but do not separate, so a"b c"d is one argument. An empty pair gives an empty
// argument, while a lone quote at the end gives none. Carriage returns vanish even inside quotes,
// and Ctrl+Z ends the text even there.
TEST_F(ArgSourceTest, FileWithoutEscapes)
{
    // The 300 carriage returns fill more than two reads of 128 bytes, so a read that leaves
    // nothing must not pass for the end of the file. The literals are split after \x1a because a
    // following c or b would count as a further hex digit.
    const FileCase aCases[] = {
        {"blank between", "-c 5", {"-c", "5"}},
        {"quotes group", "\"a b\"   c", {"a b", "c"}},
        {"quotes inside a word", "a\"b c\"d", {"ab cd"}},
        {"leading blank in quotes", "\" x\"", {" x"}},
        {"data end inside quotes", "\"abc", {"abc"}},
        {"backslash is a character", "C:\\dir\\file", {"C:\\dir\\file"}},
        {"CR LF lines", "-c\r\n5\r\n-d\r\n", {"-c", "5", "-d"}},
        {"CR inside quotes", "\"a\r\nb\"", {"a\nb"}},
        {"only carriage returns", std::string(300, '\r') + "x", {"x"}},
        {"nothing", "", {}},
        {"only separators", " \t\n\r\n  \n\t", {}},
        {"tabs and line feeds separate", "a\tb\nc", {"a", "b", "c"}},
        {"no nesting", "@rsp", {"@rsp"}},
        {"Ctrl+Z ends the text", "a b\x1a" "c d", {"a", "b"}},
        {"Ctrl+Z after the last line", "a\r\n\x1a", {"a"}},
        {"Ctrl+Z alone", "\x1a", {}},
        {"Ctrl+Z in quotes", "\"a b\x1a c\"", {"a b"}},
        {"empty quotes", "\"\"", {""}},
        {"empty quotes between", "a \"\" b", {"a", "", "b"}},
        {"quotes begin no argument", "\"", {}},
        {"empty quotes then a word", "\"\"x", {"x"}},
    };
    for (const FileCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ReadFile("@rsp", c.strContent), c.args);
    }
}

// A backslash takes the next character as it is, inside quotes too. With nothing behind it, it is
// dropped and starts no argument. Carriage returns are removed first, so the escape in the CR LF
// case takes the line feed; an escaped Ctrl+Z still ends the text.
TEST_F(ArgSourceTest, FileWithEscapes)
{
    const FileCase aCases[] = {
        {"escaped blank", "a\\ b", {"a b"}},
        {"escaped quotes", "\\\"x\\\"", {"\"x\""}},
        {"escaped backslash", "\\\\", {"\\"}},
        {"backslash at the end", "ab\\", {"ab"}},
        {"lone backslash at the end", "ab \\", {"ab"}},
        {"escaped line feed", "a\\\nb", {"a\nb"}},
        {"escape inside quotes", "\"a\\\"b c\"", {"a\"b c"}},
        {"CR dropped before the escape sees it", "a\\\r\nb", {"a\nb"}},
        {"escaped Ctrl+Z still ends", "a\\\x1a" "b", {"a"}},
    };
    for (const FileCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ReadFile("@@rsp", c.strContent), c.args);
    }
}

TEST_F(ArgSourceTest, ElementsAndTheFilesTheyName)
{
    WriteFile("rsp", "-c 5");
    // Reached as @@@x: two signs ask for escapes, and the rest, @x, is the file's name.
    WriteFile("@x", "a\\ b");
    WriteFile("empty", "");
    // An element naming a directory must come back unchanged, like one naming a missing file.
    ASSERT_EQ(mkdir("dir", 0700), 0);
    const FileCase aCases[] = {
        {"plain elements", "", {"-c", "", "-"}},
        {"missing file", "", {"@missing"}},
        {"at alone", "", {"@"}},
        {"two ats alone", "", {"@@"}},
        {"three ats", "", {"@@@x"}},
        {"blanks before the name", "", {"@  rsp"}},
        {"a directory is no file", "", {"@dir"}},
        {"two files in a row", "", {"@rsp", "@@@x"}},
        {"files among elements", "", {"x", "@empty", "@rsp", "@empty", "y"}},
    };
    // Row i belongs to row i of aCases; the two tables must keep the same order and length.
    const Args aExpected[] = {
        {"-c", "", "-"},
        {"@missing"},
        {"@"},
        {"@@"},
        {"a b"},
        {"-c", "5"},
        {"@dir"},
        {"-c", "5", "a b"},
        {"x", "-c", "5", "y"},
    };
    for (size_t i = 0; i < sizeof aCases / sizeof aCases[0]; i++) {
        SCOPED_TRACE(aCases[i].pszName);
        EXPECT_EQ(Drain(aCases[i].args), aExpected[i]);
    }
}

TEST_F(ArgSourceTest, ElementIsHandedOutItself)
{
    char szElement[] = "foo";
    char* argv[] = {const_cast<char*>("busyscan"), szElement, nullptr};
    OptScan::optind = 1;
    // Compares addresses, not text: a plain element is handed out itself and not as a copy.
    EXPECT_EQ(GetNextArg(2, argv), szElement);
    EXPECT_EQ(GetNextArg(2, argv), nullptr);
    // The cursor ends at argc, behind the last element.
    EXPECT_EQ(OptScan::optind, 2);
}

TEST_F(ArgSourceTest, StartsAtTheScannersCursor)
{
    WriteFile("rsp", "b");
    // Starts behind "a", which must therefore not appear; the first argument already comes from
    // the file.
    OptScan::optind = 2;
    char* argv[] = {const_cast<char*>("busyscan"), const_cast<char*>("a"),
                    const_cast<char*>("@rsp"), const_cast<char*>("c"), nullptr};
    EXPECT_STREQ(GetNextArg(4, argv), "b");
    EXPECT_STREQ(GetNextArg(4, argv), "c");
    EXPECT_EQ(GetNextArg(4, argv), nullptr);
}

// The letters of the alphabet over and over, from a given one on.
std::string Letters(size_t cch, size_t iFirst = 0)
{
    std::string str;
    // Index 25 is z and 26 is a again, so Letters(3, 25) gives "zab". The first letter of a
    // remainder thus shows where reading went on.
    for (size_t i = iFirst; i < iFirst + cch; i++)
        str += (char)('a' + i % 26);
    return str;
}

// An argument holds 127 characters. The next one is dropped and the rest starts a new argument:
// 200 letters give 127, lose 1 and leave 72. With exactly 128 nothing is left, so no empty
// argument follows. The cut also forgets an open quote, so the next quote opens a new group, which
// is how x"y becomes xy.
TEST_F(ArgSourceTest, LongWordsAreCut)
{
    const FileCase aCases[] = {
        {"127 letters", Letters(127), {Letters(127)}},
        {"128 letters", Letters(128), {Letters(127)}},
        {"129 letters", Letters(129), {Letters(127), Letters(1, 128)}},
        {"200 letters", Letters(200), {Letters(127), Letters(72, 128)}},
        {"200 letters, then a word", Letters(200) + " z", {Letters(127), Letters(72, 128), "z"}},
        {"quote open before the cut", "\"" + Letters(130) + " x\"y",
         {Letters(127), Letters(2, 128), "xy"}},
        {"quoted blanks up to the cut", "\"" + std::string(127, ' ') + "ab\"",
         {std::string(127, ' '), "b"}},
    };
    for (const FileCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(ReadFile("@rsp", c.strContent), c.args);
    }
}

TEST_F(ArgSourceTest, EscapesAtTheCut)
{
    // The 128th character is an escape: its backslash is lost with it, and
    // the escaped byte is read afresh.
    EXPECT_EQ(ReadFile("@@rsp", Letters(127) + "\\\\x"), Args({Letters(127), "x"}));
    // The escaped quote counts as one character, so with 126 letters the argument is full. The
    // backslash is lost, and the blank behind it separates as usual.
    EXPECT_EQ(ReadFile("@@rsp", "\\\"" + Letters(126) + "\\ x"),
              Args({"\"" + Letters(126), "x"}));
}

// How a file spells an argument: in quotes when it holds a blank, and with
// escapes where they apply.
std::string Spell(const std::string& strArg, bool fEscapes)
{
    std::string str;
    for (char ch : strArg) {
        // Without escapes a quote in the argument could not be spelled, so StraddlingArgs puts
        // none in.
        if (fEscapes && (ch == '"' || ch == '\\'))
            str += '\\';
        str += ch;
    }
    // An empty argument or one with a tab gets no quotes and would not come back whole;
    // StraddlingArgs makes neither.
    if (strArg.find(' ') != std::string::npos)
        str = "\"" + str + "\"";
    return str;
}

// Arguments up to the longest there is, some with blanks, quotes and
// backslashes, on CR LF lines of several arguments each.
Args StraddlingArgs(bool fEscapes)
{
    Args args;
    for (size_t cch = 1; cch <= CCHRESPARGMAX; cch += 7) {
        // The length also picks the first letter, so neighbouring arguments differ in more than
        // length.
        std::string str = Letters(cch, cch);
        for (size_t i = 3; i < cch; i += 11)
            str[i] = ' ';
        // Positions 5, 18, 31 and so on take turns: a quote at odd ones, a backslash at even ones.
        if (fEscapes)
            for (size_t i = 5; i < cch; i += 13)
                str[i] = (i % 2 != 0) ? '"' : '\\';
        args.push_back(str);
    }
    // Makes sure the longest length occurs, wherever the steps of 7 end.
    args.push_back(Letters(CCHRESPARGMAX));
    return args;
}

TEST_F(ArgSourceTest, ArgumentsStraddleRefills)
{
    for (bool fEscapes : {false, true}) {
        Args args = StraddlingArgs(fEscapes);
        // Every shift of the data against the 128-byte reads.
        for (size_t cchLead = 0; cchLead < CBRESPBUF; cchLead++) {
            SCOPED_TRACE(testing::Message() << "escapes " << fEscapes << ", lead " << cchLead);
            // Leading blanks yield no argument, so the expected list is the same for each shift.
            std::string strContent(cchLead, ' ');
            for (size_t i = 0; i < args.size(); i++)
                strContent += Spell(args[i], fEscapes) + (i % 3 == 2 ? "\r\n" : " \t");
            // ASSERT stops at the first shift that fails, whose lead and mode the trace names.
            ASSERT_EQ(ReadFile(fEscapes ? "@@rsp" : "@rsp", strContent), args);
        }
    }
}

}  // namespace
