// ParseArgs on command lines that it accepts: what each leaves in Opt.
// What it prints and how it ends on the others is checked on the built
// program (tests/live/cli_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "getopt.h"
#include "options.h"

namespace {

// Runs ParseArgs on accepted command lines and compares the global Opt it leaves with a full
// expected set of options. A case pairs the arguments behind the program name with options that
// With builds from the defaults and one change. The fixture's Parse puts Opt and the scan index
// back to their start before it calls ParseArgs, so no case sees what the one before it set, and
// the fixture restores Opt after the test. ExpectOptions then compares field by field.
struct ParseCase {
    std::vector<std::string> elements;
    OPTIONS opt;
};

const OPTIONS optDefault = OPT_DEFAULTS;

// Sets the watch action before the change is applied, so a case names only what differs from a
// plain run; an empty change stands for the defaults plus that action.
OPTIONS With(void (*pfnChange)(OPTIONS*))
{
    OPTIONS opt = optDefault;
    opt.eAction = eActionWatch;
    pfnChange(&opt);
    return opt;
}

class ParseArgsTest : public ::testing::Test {
protected:
    void SetUp() override { m_optSaved = Opt; }
    void TearDown() override { Opt = m_optSaved; }

    // Parses the elements behind a program name; ParseArgs must pass
    // every one of them.
    static OPTIONS Parse(const std::vector<std::string>& elements)
    {
        // The array borrows the characters of the caller's strings, which therefore have to
        // outlive the call to ParseArgs.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("busyscan"));
        for (const std::string& str : elements)
            argv.push_back(const_cast<char*>(str.c_str()));
        // The closing null is left out of the count: {"-c", "7"} makes four entries and an
        // argument count of 3.
        argv.push_back(nullptr);
        Opt = optDefault;
        // The scan index is global and keeps its value between calls; without this the next parse
        // would start where the last one ended.
        OptScan::optind = 1;
        ParseArgs((int)argv.size() - 1, argv.data());
        EXPECT_EQ(OptScan::optind, (int)argv.size() - 1);
        return Opt;
    }

private:
    OPTIONS m_optSaved;
};

// A field of OPTIONS that is not compared here can differ unnoticed, so a new option needs its
// line too.
void ExpectOptions(const OPTIONS& opt, const OPTIONS& optExpected)
{
    EXPECT_EQ(opt.cDebug, optExpected.cDebug);
    EXPECT_EQ(opt.ulIntervalMsec, optExpected.ulIntervalMsec);
    EXPECT_EQ(opt.ulCutoff, optExpected.ulCutoff);
    EXPECT_EQ(opt.ulLimit, optExpected.ulLimit);
    EXPECT_EQ(opt.eCountWhat, optExpected.eCountWhat);
    EXPECT_EQ(opt.eAction, optExpected.eAction);
}

TEST_F(ParseArgsTest, AcceptedCommandLines)
{
    // "-i" takes seconds and keeps milliseconds: "1.5" is read up to the point and gives 1000, and
    // 4294967 is the largest whole number whose product, 4294967000, still fits 32 bits. Either of
    // "-s" and "-u" given a second time ends in eCountBoth, just as the two together do.
    const ParseCase aCases[] = {
        {{}, With([](OPTIONS*) {})},
        {{"-w"}, With([](OPTIONS*) {})},
        {{"-c7"}, With([](OPTIONS* p) { p->ulCutoff = 7; })},
        {{"-c", "7"}, With([](OPTIONS* p) { p->ulCutoff = 7; })},
        {{"/c", "7"}, With([](OPTIONS* p) { p->ulCutoff = 7; })},
        {{"-c", "0"}, With([](OPTIONS* p) { p->ulCutoff = 0; })},
        {{"-c", "7x"}, With([](OPTIONS* p) { p->ulCutoff = 7; })},
        {{"-c", "000000000000000000007"}, With([](OPTIONS* p) { p->ulCutoff = 7; })},
        {{"-c", "4294967295"}, With([](OPTIONS* p) { p->ulCutoff = 4294967295u; })},
        {{"-dc7"}, With([](OPTIONS* p) { p->cDebug = 1; p->ulCutoff = 7; })},
        {{"-d", "-d", "-d"}, With([](OPTIONS* p) { p->cDebug = 3; })},
        {{"/dd", "-dd"}, With([](OPTIONS* p) { p->cDebug = 4; })},
        {{"-i", "2"}, With([](OPTIONS* p) { p->ulIntervalMsec = 2000; })},
        {{"-i", "1.5"}, With([](OPTIONS* p) { p->ulIntervalMsec = 1000; })},
        {{"-i4294967"}, With([](OPTIONS* p) { p->ulIntervalMsec = 4294967000u; })},
        {{"-l", "1"}, With([](OPTIONS* p) { p->ulLimit = 1; })},
        {{"-l", "4294967295"}, With([](OPTIONS* p) { p->ulLimit = 4294967295u; })},
        {{"-s"}, With([](OPTIONS* p) { p->eCountWhat = eCountSystem; })},
        {{"-u"}, With([](OPTIONS* p) { p->eCountWhat = eCountUser; })},
        {{"-s", "-u"}, With([](OPTIONS* p) { p->eCountWhat = eCountBoth; })},
        {{"-us"}, With([](OPTIONS* p) { p->eCountWhat = eCountBoth; })},
        {{"-s", "-s"}, With([](OPTIONS* p) { p->eCountWhat = eCountBoth; })},
        {{"-u", "-u"}, With([](OPTIONS* p) { p->eCountWhat = eCountBoth; })},
        {{"-c", "1", "-c", "2"}, With([](OPTIONS* p) { p->ulCutoff = 2; })},
        {{"-d", "--"}, With([](OPTIONS* p) { p->cDebug = 1; })},
        {{"-d", "/-"}, With([](OPTIONS* p) { p->cDebug = 1; })},
    };
    for (const ParseCase& c : aCases) {
        SCOPED_TRACE(testing::PrintToString(c.elements));
        ExpectOptions(Parse(c.elements), c.opt);
    }
}

TEST_F(ParseArgsTest, ResponseFilesThatYieldNothing)
{
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char szEmpty[] = "/tmp/parseargs_test.XXXXXX";
    int fd = mkstemp(szEmpty);
    ASSERT_GE(fd, 0);
    close(fd);
    char szBlank[] = "/tmp/parseargs_test.XXXXXX";
    fd = mkstemp(szBlank);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, " \t\r\n\n  \r\n", 9), 9);
    close(fd);
    std::string strEmpty = std::string("@") + szEmpty;
    std::string strBlank = std::string("@@ ") + szBlank;
    // The response files stand behind "--" and one is named twice; only the cutoff may differ from
    // the defaults afterwards.
    ExpectOptions(Parse({"-c", "7", "--", strEmpty, strBlank, strEmpty}),
                  With([](OPTIONS* p) { p->ulCutoff = 7; }));
    remove(szEmpty);
    remove(szBlank);
}

}  // namespace
