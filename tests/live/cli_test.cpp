// The built program's command line: what each command line prints on
// standard output, byte for byte, and the status it ends with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Starts the built program once for each command line and compares its output and exit status with
// texts put together here. Run forks and executes it with its output going to unnamed temporary
// files, and RunCases checks the RunResult against each CliCase. Help, Version and Error build the
// expected texts around the program's name, which the program derives from its first element. The
// ResponseFiles fixture adds a directory of small files for elements that begin with @.
struct RunResult {
    std::string strOut;
    std::string strErr;
    int iStatus;        // the exit status, or -1 when a signal ended it
};

// Reads by explicit offset, the length gathered so far. The child wrote through a duplicate of
// this descriptor and so left the shared file position at the end, where a plain read would find
// nothing.
std::string ReadWhole(int fd)
{
    std::string str;
    char ach[4096];
    ssize_t cb;
    while ((cb = pread(fd, ach, sizeof ach, (off_t)str.size())) > 0)
        str.append(ach, (size_t)cb);
    return str;
}

// The name is removed at once; the file itself lives until its last descriptor is closed, so
// nothing is left behind even when a test breaks off.
int TempFd()
{
    char szName[] = "/tmp/cli_test.XXXXXX";
    int fd = mkstemp(szName);
    unlink(szName);
    return fd;
}

// Runs the program with the given first element and the elements behind
// it, standard output and standard error going to files of their own.
RunResult Run(const std::string& strArg0, const std::vector<std::string>& args)
{
    // The pointers lead into strArg0 and args, which outlive the call, and the list ends with the
    // null that execv requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(strArg0.c_str()));
    for (const std::string& str : args)
        argv.push_back(const_cast<char*>(str.c_str()));
    argv.push_back(nullptr);
    // Files rather than pipes: the child can write any amount without blocking, so the parent may
    // wait for its end first and read afterwards.
    int fdOut = TempFd();
    int fdErr = TempFd();
    pid_t pid = fork();
    if (pid == 0) {
        int fdNull = open("/dev/null", O_RDONLY);
        dup2(fdNull, STDIN_FILENO);
        dup2(fdOut, STDOUT_FILENO);
        dup2(fdErr, STDERR_FILENO);
        // Should a command line be taken by mistake, the watch would never
        // end by itself.
        alarm(60);
        execv(BUSYSCAN_BIN, argv.data());
        // Reached only when execv fails. No case expects 127, so this shows as a wrong status, and
        // _exit keeps the child from running on as a second copy of the test program.
        _exit(127);
    }
    int iWait = 0;
    waitpid(pid, &iWait, 0);
    RunResult result;
    result.strOut = ReadWhole(fdOut);
    result.strErr = ReadWhole(fdErr);
    // A run ended by the alarm's signal gives -1, which no case expects either.
    result.iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
    close(fdOut);
    close(fdErr);
    return result;
}

std::string UsageLine(const std::string& strName)
{
    return strName + " [-c cutoff] [-D] [-h] [-i sec] [-l limit] [-u] [-V] [-w] [-?]\n";
}

std::string Help(const std::string& strName = "busyscan")
{
    return "\nMonitor thread activity and report busy threads. v" BUSYSCAN_VERSION ".\n\n" + UsageLine(strName) +
           "\n"
           "  -c cutoff Ignore threads using fewer ticks than cutoff.  Default is 5.\n"
           "  -d        Enable debug mode.\n"
           "  -h -?     Display this message.\n"
           "  -i secs   Set collection interval in seconds.  Default is 1 sec.\n"
           "  -l limit  Limit number of threads reported.  Default is 5.\n"
           "  -u        Count user time.  Default counts all time.\n"
           "  -V        Display version.\n"
           "  -s        Count system time.\n"
           "  -w        Watch for busy threads.  This is the default action.\n"
           "\n";
}

// There is no newline at the end, and the comparison is exact, so one printed by the program would
// fail the test.
std::string Version(const std::string& strName = "busyscan")
{
    return strName + " version " BUSYSCAN_VERSION;
}

std::string Error(const std::string& strMessage, const std::string& strName = "busyscan")
{
    return "\n" + strMessage + "\n" + UsageLine(strName);
}

struct CliCase {
    std::vector<std::string> args;
    std::string strOut;
    int iStatus;
};

// Standard error must stay empty in every case: usage errors too are expected on standard output.
// The trace names the arguments of the case that failed.
void RunCases(const std::vector<CliCase>& cases, const std::string& strArg0 = "busyscan")
{
    for (const CliCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult result = Run(strArg0, c.args);
        EXPECT_EQ(result.strOut, c.strOut);
        EXPECT_EQ(result.strErr, "");
        EXPECT_EQ(result.iStatus, c.iStatus);
    }
}

// Options take effect from left to right and the first that ends the run decides: -h before -x
// gives the help, -x before -h the error.
TEST(CommandLine, HelpAndItsOrder)
{
    RunCases({
        {{"-h"}, Help(), 255},
        {{"-?"}, Help(), 255},
        {{"/h"}, Help(), 255},
        {{"/?"}, Help(), 255},
        {{"-h", "-x"}, Help(), 255},
        {{"-hx"}, Help(), 255},
        {{"-h", "foo"}, Help(), 255},
        {{"-w", "-s", "-d", "-h"}, Help(), 255},
        {{"-wsd?"}, Help(), 255},
        {{"-x", "-h"}, Error("Option x unexpected."), 255},
        {{"-hV"}, Help(), 255},
    });
}

// In "-c -V" the second element is the value of -c, so no version is printed. Letters are told
// apart by case: -v is unknown.
TEST(CommandLine, VersionAndItsOrder)
{
    RunCases({
        {{"-V"}, Version(), 0},
        {{"/V"}, Version(), 0},
        {{"-V", "-x"}, Version(), 0},
        {{"-V", "foo"}, Version(), 0},
        {{"-Vh"}, Version(), 0},
        {{"-d", "-c", "7", "-V"}, Version(), 0},
        {{"-x", "-V"}, Error("Option x unexpected."), 255},
        {{"foo", "-V"}, Error("Argument unexpected."), 255},
        {{"-c", "-V"}, Error("cutoff -V must be a non-negative integer."), 255},
        {{"-v"}, Error("Option v unexpected."), 255},
    });
}

// The numbers sit at the edge of 32 bits: 4294967296 is 2^32, one too many for a cutoff or limit.
// An interval of 4294968 s is 4294968000 ms, past 4294967295, while 4294967 s would still fit.
// Zero has a message of its own, also when written 00, and of several errors the first is the one
// reported.
TEST(CommandLine, UsageErrors)
{
    RunCases({
        {{"-D"}, Error("Option D unexpected."), 255},
        {{"-x"}, Error("Option x unexpected."), 255},
        {{"-C", "5"}, Error("Option C unexpected."), 255},
        {{"-:"}, Error("Option : unexpected."), 255},
        {{"-c"}, Error("Option : unexpected."), 255},
        {{"-dc"}, Error("Option : unexpected."), 255},
        {{"-c", "-5"}, Error("cutoff -5 must be a non-negative integer."), 255},
        {{"-c", ""}, Error("cutoff  must be a non-negative integer."), 255},
        {{"-c", " 5"}, Error("cutoff  5 must be a non-negative integer."), 255},
        {{"-c", "4294967296"}, Error("cutoff 4294967296 must be a non-negative integer."), 255},
        {{"-i", "x"}, Error("interval x must be a positive integer."), 255},
        {{"-i", "0"}, Error("check interval must be non-zero."), 255},
        {{"-i", "00"}, Error("check interval must be non-zero."), 255},
        {{"-i", "4294968"}, Error("interval 4294968 must be a positive integer."), 255},
        {{"-i", "99999999999"}, Error("interval 99999999999 must be a positive integer."), 255},
        {{"-l", "-1"}, Error("limit -1 must be a positive integer."), 255},
        {{"-l", "0"}, Error("Report limit must be non-zero."), 255},
        {{"-l", "4294967296"}, Error("limit 4294967296 must be a positive integer."), 255},
        {{"-c5", "-l0", "-x"}, Error("Report limit must be non-zero."), 255},
        {{"foo"}, Error("Argument unexpected."), 255},
        {{""}, Error("Null argument unexpected."), 255},
        {{"-d", "", "foo"}, Error("Null argument unexpected."), 255},
        {{"foo", "-c", "5"}, Error("Argument unexpected."), 255},
    });
}

// A value may be the rest of its group or the next element, so -dcx and -dc x both give x to the
// cutoff. Inside a group a slash or dash is just an unknown letter. After --, /- or a lone dash or
// slash, what follows is an argument even if it looks like an option.
TEST(CommandLine, GroupsAndTheirEnd)
{
    RunCases({
        {{"-dc", "x"}, Error("cutoff x must be a non-negative integer."), 255},
        {{"-dcx"}, Error("cutoff x must be a non-negative integer."), 255},
        {{"/c", "-5"}, Error("cutoff -5 must be a non-negative integer."), 255},
        {{"/dsx"}, Error("Option x unexpected."), 255},
        {{"/d/h"}, Error("Option / unexpected."), 255},
        {{"-d-h"}, Error("Option - unexpected."), 255},
        {{"--", "-c", "5"}, Error("Argument unexpected."), 255},
        {{"/-", "-h"}, Error("Argument unexpected."), 255},
        {{"-"}, Error("Argument unexpected."), 255},
        {{"/"}, Error("Argument unexpected."), 255},
        {{"-d", "-", "-h"}, Error("Argument unexpected."), 255},
        {{"---"}, Error("Option - unexpected."), 255},
    });
}

// The name is what stands behind the last backslash, without its extension and in lower case; with
// no backslash at all it is busyscan, since forward slashes do not count. Only the last dot starts
// an extension, so Prog.Ver.EXE gives prog.ver. A name of 300 letters is cut to 259, and the byte
// C4 stays as it is.
TEST(CommandLine, NameFromTheFirstElement)
{
    const std::string strLong(300, 'N');
    const struct {
        std::string strArg0;
        std::string strName;
    } aCases[] = {
        {"C:\\TOOLS\\PROBE.EXE", "probe"},
        {"C:\\A.B\\Prog.Ver.EXE", "prog.ver"},
        {"PROBE.EXE", "busyscan"},
        {"C:/TOOLS/PROBE.EXE", "busyscan"},
        {"C:\\TOOLS\\", ""},
        {"\\\xC4" "BC.x", "\xC4" "bc"},
        {"D:\\" + strLong + ".EXE", std::string(259, 'n')},
        {"D:\\" + std::string(250, 'A') + ".B" + strLong, std::string(250, 'a')},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.strArg0);
        RunCases({
            {{"-V"}, Version(c.strName), 0},
            {{"-x"}, Error("Option x unexpected.", c.strName), 255},
            {{"-?"}, Help(c.strName), 255},
        }, c.strArg0);
    }
}

// Holds the files for the whole suite: they are made once before its first test and removed after
// its last, and the tests share them through s_strDir.
class ResponseFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char szTemplate[] = "/tmp/cli_test.XXXXXX";
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        // Set before the first WriteFile, because Path builds every file name from it.
        s_strDir = szTemplate;
        WriteFile("empty", "");
        WriteFile("blanks", " \t\r\n  \n\t");
        WriteFile("option", "-c 5\r\n");
        WriteFile("quotes", "\"\"");
        WriteFile("backslash", "\\\\");
        // The byte 1A ends the text, so the option behind it must not be seen: the test expects
        // this file to yield nothing.
        WriteFile("eot", "\x1a" "-c 5");
        ASSERT_EQ(mkdir(Path("dir").c_str(), 0700), 0);
    }
    static void TearDownTestSuite()
    {
        std::string strRemove = "rm -rf '" + s_strDir + "'";
        EXPECT_EQ(system(strRemove.c_str()), 0);
    }

    static std::string Path(const char* pszName) { return s_strDir + "/" + pszName; }

    static void WriteFile(const char* pszName, const std::string& strContent)
    {
        FILE* pFile = fopen(Path(pszName).c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fwrite(strContent.data(), 1, strContent.size(), pFile);
        fclose(pFile);
    }

    static std::string s_strDir;
};

std::string ResponseFiles::s_strDir;

TEST_F(ResponseFiles, AcceptedOnlyWhenTheyYieldNothing)
{
    // An empty element behind a file shows that the file was read and
    // passed: the message names the empty element.
    const std::string strNull = Error("Null argument unexpected.");
    const std::string strArg = Error("Argument unexpected.");
    // A file that cannot be read leaves its element standing as a plain argument, as "missing" and
    // "dir" show. A file with content is refused in the same way, except that a pair of quotes
    // yields an empty element and so the other message. Behind -c the element is not looked up as
    // a file but taken literally as the value.
    RunCases({
        {{"@" + Path("missing")}, strArg, 255},
        {{"@"}, strArg, 255},
        {{"@@"}, strArg, 255},
        {{"@" + Path("dir")}, strArg, 255},
        {{"@" + Path("empty"), ""}, strNull, 255},
        {{"@@" + Path("blanks"), ""}, strNull, 255},
        {{"@ " + Path("eot"), ""}, strNull, 255},
        {{"-d", "@" + Path("empty"), "@" + Path("blanks"), ""}, strNull, 255},
        {{"@" + Path("option")}, strArg, 255},
        {{"@" + Path("empty"), "@" + Path("option")}, strArg, 255},
        {{"@" + Path("quotes")}, strNull, 255},
        {{"@@" + Path("backslash")}, strArg, 255},
        {{"--", "@" + Path("empty"), "-h"}, strArg, 255},
        {{"-c", "@" + Path("option")}, Error("cutoff @" + Path("option") +
                                             " must be a non-negative integer."), 255},
    });
}

}  // namespace
