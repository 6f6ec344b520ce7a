// The parser of a thread's stat text, on texts made up and on this
// machine's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "os2/linux/records/statparse.h"

namespace {

// Fields 3 to 22 behind the name, as the kernel writes them, then the
// rest of a line.
const char szTail[] = " S 1 1234 1234 0 -1 4194560 153 0 0 0 17 42 0 0 20 0 3 0 987654"
                      " 23990272 1300 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 3 0 0 0 0 0\n";

TEST(StatParse, FindsTheFieldsBehindTheLastParenthesis)
{
    struct Case {
        std::string strText;
        const char* pszComm;
    } aCases[] = {
        {"1234 (bash)" + std::string(szTail), "bash"},
        {"1234 (a b) c)" + std::string(szTail), "a b) c"},
        {"1234 ((x)) S 1)" + std::string(szTail), "(x)) S 1"},
        {"1234 ()" + std::string(szTail), ""},
        {"1234 (kworker/u60:2-ext4-rsv-conversion)" + std::string(szTail), "kworker/u60:2-ext4-rsv-conversion"},
        {"1234 (new\nline)" + std::string(szTail), "new\nline"},
    };
    for (const Case& c : aCases) {
        STATFIELDS st;
        ASSERT_TRUE(ParseStat(c.strText.data(), c.strText.size(), &st)) << c.strText;
        EXPECT_STREQ(st.szComm, c.pszComm);
        EXPECT_EQ(st.chState, 'S');
        EXPECT_EQ(st.ulFlags, 4194560u);
        EXPECT_EQ(st.ullUtime, 17u);
        EXPECT_EQ(st.ullStime, 42u);
        EXPECT_EQ(st.ullThreads, 3u);
        EXPECT_EQ(st.ullStartTime, 987654u);
    }
}

TEST(StatParse, CutsANameLongerThanTheKernelGives)
{
    std::string strName(100, 'x');
    std::string strText = "1 (" + strName + ")" + szTail;
    STATFIELDS st;
    ASSERT_TRUE(ParseStat(strText.data(), strText.size(), &st));
    EXPECT_EQ(std::string(st.szComm), strName.substr(0, CCHCOMM - 1));
}

TEST(StatParse, TakesTheTextWithoutItsLineEndOrRest)
{
    std::string strText = "9 (x) R 1 1 1 0 -1 64 0 0 0 0 18446744073709551615 2 0 0 20 0 1 0 5";
    STATFIELDS st;
    ASSERT_TRUE(ParseStat(strText.data(), strText.size(), &st));
    EXPECT_EQ(st.chState, 'R');
    EXPECT_EQ(st.ullUtime, 18446744073709551615ull);
    EXPECT_EQ(st.ullStartTime, 5u);
}

TEST(StatParse, RefusesWhatIsNoStatText)
{
    const char* const apszTexts[] = {
        "",
        "1234 bash S 1",
        "1234 (bash",
        "1234 )bash( S 1 1 1 0 -1 64 0 0 0 0 1 2 0 0 20 0 1 0 5",
        "1234 (bash) S 1 1 1 0 -1 64 0 0 0 0 1 2 0 0 20 0 1 0",        // ends before (22)
        "1234 (bash) S 1 1 1 0 -1 64 0 0 0 0 1 2 0 0 20 0 1 0 ",       // an empty (22)
        "1234 (bash) S  1 1 0 -1 64 0 0 0 0 1 2 0 0 20 0 1 0 5",       // an empty (4)
        "1234 (bash) SS 1 1 1 0 -1 64 0 0 0 0 1 2 0 0 20 0 1 0 5",     // a state of two letters
        "1234 (bash) S 1 1 1 0 -1 64 0 0 0 0 1x 2 0 0 20 0 1 0 5",     // a letter in (14)
        "1234 (bash) S 1 1 1 0 -1 64 0 0 0 0 -1 2 0 0 20 0 1 0 5",     // a sign in (14)
        "1234 (bash) S 1 1 1 0 -1 4294967296 0 0 0 0 1 2 0 0 20 0 1 0 5",  // flags past 32 bits
        "1234 (bash) S 1 1 1 0 -1 64 0 0 0 0 18446744073709551616 2 0 0 20 0 1 0 5",
        "1234 (bash)S 1 1 1 0 -1 64 0 0 0 0 1 2 0 0 20 0 1 0 5",       // no blank behind ')'
    };
    for (const char* psz : apszTexts) {
        STATFIELDS st;
        EXPECT_FALSE(ParseStat(psz, strlen(psz), &st)) << psz;
    }
}

// The parser reads only the bytes it is given: a text cut anywhere either
// parses or is refused, and never is read past its end.
TEST(StatParse, ReadsOnlyTheBytesGiven)
{
    std::string strText = "1234 (a b) c)" + std::string(szTail);
    for (size_t cb = 0; cb <= strText.size(); cb++) {
        std::string strCut = strText.substr(0, cb);
        std::vector<char> vec(strCut.begin(), strCut.end());
        STATFIELDS st;
        bool fParsed = ParseStat(vec.data(), vec.size(), &st);
        EXPECT_EQ(fParsed, cb >= strText.find(" 987654") + 2) << cb;
    }
}

TEST(StatParse, ParsesThisThreadsOwnStat)
{
    std::string strPath = "/proc/self/task/" + std::to_string(gettid()) + "/stat";
    int fd = open(strPath.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char ach[2048];
    ssize_t cb = read(fd, ach, sizeof ach);
    close(fd);
    ASSERT_GT(cb, 0);
    STATFIELDS st;
    ASSERT_TRUE(ParseStat(ach, (size_t)cb, &st));
    EXPECT_STREQ(st.szComm, "live_tests");
    EXPECT_EQ(st.chState, 'R');
    EXPECT_EQ(st.ulFlags & PF_KTHREAD, 0u);
    EXPECT_GE(st.ullThreads, 1u);
}

}  // namespace
