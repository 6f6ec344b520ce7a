// The built program watching processes that make reading /proc hard: a
// command name and a path with blanks, parentheses and bytes that are not
// UTF-8; stopped, traced and zombie processes; a process whose leader is a
// zombie while another thread spins; and, without privilege, another
// user's processes.  Each is watched without a crash or a wrong line.
#include <gtest/gtest.h>
#include <sys/ptrace.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launch.h"
#include "livetest.h"

namespace {

// 15 bytes, the most that the kernel keeps of a command name.
const std::string strHostileComm = "a) R 1 (b \xff\xfe)";
const std::string strHostileFile = "sp in (x) \xff\xfe.exe";
// As the lines show them: each byte outside well-formed UTF-8 is '?'.
const std::string strHostileCommShown = "a) R 1 (b ?" "?)";
const std::string strHostileFileShown = "sp in (x) ??.exe";

// A file name that would forge a line of the report's shape and turn the
// terminal red, with a C1 control (CSI) and a byte that is not UTF-8; a
// command name with a line feed, an escape sequence that clears the
// screen, a C1 control (NEL), a byte that is not UTF-8 and a character cut
// short.  As the lines must show them, and two well-formed UTF-8 names
// that must come through as they are.
const std::string strForgingFile =
    "x\n2026-12-23 10:00:00 sshd PID 1 TID 1 1000 mSec running\n\x1b[31m\xc2\x9b" "1m\xff.exe";
const std::string strForgingFileShown =
    "x?2026-12-23 10:00:00 sshd PID 1 TID 1 1000 mSec running?" "?[31m?" "?1m?.exe";
const std::string strForgingComm = "q\n\x1b[2J\xc2\x85\xfe\xe2\x82";
const std::string strForgingCommShown = "q?" "?[2J?" "?" "?" "?" "?";
const std::string strUtf8File = "\xd1\x81\xd0\xb5\xd1\x80\xd0\xb2\xd0\xb8\xd1\x81-\xe6\x9c\x8d\xe5\x8a\xa1-\xf0\x9f\x94\xa5";
const std::string strUtf8Comm = "\xd1\x81\xd0\xb5\xd1\x80-\xe6\x9c\x8d\xf0\x9f\x94\xa5";

// A hostilehelper started from a program file, with its pid and the tid
// of its spinning thread.
struct Helper {
    std::unique_ptr<Launched> pLaunched;
    pid_t pid = 0;
    pid_t tidSpinner = 0;
};

Helper StartHelper(const std::string& strProgram, const char* pszMode,
                   const std::string& strComm = strHostileComm)
{
    Helper h;
    h.pLaunched.reset(new Launched({strProgram, pszMode, strComm}));
    std::string strLine;
    long pid, tid;
    if (h.pLaunched->ReadLine(&strLine, 5000)
        && sscanf(strLine.c_str(), "pid %ld spinner %ld", &pid, &tid) == 2) {
        h.pid = (pid_t)pid;
        h.tidSpinner = (pid_t)tid;
    }
    return h;
}

char TaskState(pid_t pid, pid_t tid)
{
    std::vector<std::string> vec = TaskStat(pid, tid);
    return vec.size() > 3 ? vec[3][0] : '?';
}

// Waits until the leader of pid is in one of the states.
bool WaitForState(pid_t pid, const char* pszStates)
{
    for (int i = 0; i < 500; i++) {
        if (strchr(pszStates, TaskState(pid, pid)) != nullptr)
            return true;
        usleep(10000);
    }
    return false;
}

// A byte that a terminal takes for a control: C0, DEL, or the two bytes
// of a C1 control in UTF-8.
bool HoldsControl(const std::string& str)
{
    for (size_t i = 0; i < str.size(); i++) {
        unsigned char b = (unsigned char)str[i];
        if (b < 0x20 || b == 0x7F || (b == 0xC2 && i + 1 < str.size() && (unsigned char)str[i + 1] <= 0x9F))
            return true;
    }
    return false;
}

// Watches for about cPasses passes; every line must be a report line,
// except the messages allowed, and hold no control.  Returns the report
// lines.
std::vector<ReportLine> Watch(const std::string& strProgram, int cPasses, const LaunchOptions& opt,
                              const std::set<std::string>& setAllowed = {})
{
    Launched busyscan({strProgram, "-c", "1", "-l", "200"}, opt);
    std::vector<std::string> vecLines = busyscan.ReadPasses((size_t)cPasses, 120000);
    int iStatus = busyscan.Stop(60000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
    EXPECT_EQ(busyscan.Errors(1000), "");
    std::vector<ReportLine> vecReport;
    for (const std::string& str : vecLines) {
        EXPECT_FALSE(HoldsControl(str)) << "a control in: " << str;
        ReportLine line;
        if (ParseReportLine(str, &line))
            vecReport.push_back(line);
        else
            EXPECT_TRUE(setAllowed.count(str)) << "not a report line: " << str;
    }
    return vecReport;
}

size_t LinesFor(const std::vector<ReportLine>& vec, pid_t pid, pid_t tid)
{
    size_t c = 0;
    for (const ReportLine& line : vec)
        c += line.uPid == (unsigned)pid && (tid == 0 || line.uTid == (unsigned)tid);
    return c;
}

// A thread's milliseconds in a pass cannot exceed the time between two
// snapshots, a second and the pass; three seconds is a generous bound.
void ExpectSpinnerLines(const std::vector<ReportLine>& vec, const Helper& h, const std::string& strName)
{
    EXPECT_GE(LinesFor(vec, h.pid, h.tidSpinner), 1u) << "no line for the spinner of " << h.pid;
    for (const ReportLine& line : vec) {
        if (line.uPid != (unsigned)h.pid)
            continue;
        EXPECT_EQ(line.uTid, (unsigned)h.tidSpinner) << "a line for an idle thread of " << h.pid;
        EXPECT_EQ(line.strName, strName);
        EXPECT_LE(line.uMsec, 3000u);
        EXPECT_TRUE(line.strState == "running" || line.strState == "ready") << line.strState;
    }
}

// Tracing is per thread: every thread of the process is stopped.
void TraceAndStop(pid_t pid, pid_t tid)
{
    ASSERT_EQ(ptrace(PTRACE_SEIZE, tid, nullptr, nullptr), 0) << strerror(errno);
    ASSERT_EQ(ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr), 0) << strerror(errno);
    for (int i = 0; i < 500 && TaskState(pid, tid) != 't'; i++)
        usleep(10000);
    ASSERT_EQ(TaskState(pid, tid), 't');
}

TEST(HostileLive, NamesStoppedTracedAndZombieProcessesAreWatchedRight)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tracing a helper and reading every process need root";
    ProgramCopy copy(HELPER_DIR "/hostilehelper", strHostileFile);
    Helper named = StartHelper(copy.Path(), "spin");
    Helper stopped = StartHelper(copy.Path(), "spin");
    Helper traced = StartHelper(copy.Path(), "spin");
    Helper zombie = StartHelper(copy.Path(), "exit");
    ASSERT_TRUE(named.pid && stopped.pid && traced.pid && zombie.pid);

    kill(stopped.pid, SIGSTOP);
    TraceAndStop(traced.pid, traced.pid);
    TraceAndStop(traced.pid, traced.tidSpinner);
    ASSERT_TRUE(WaitForState(stopped.pid, "T"));
    ASSERT_TRUE(WaitForState(zombie.pid, "Z"));

    std::vector<ReportLine> vec = Watch(BUSYSCAN_BIN, 4, LaunchOptions());
    ExpectSpinnerLines(vec, named, strHostileFileShown);
    EXPECT_EQ(LinesFor(vec, stopped.pid, 0), 0u) << "a line for a stopped process";
    EXPECT_EQ(LinesFor(vec, traced.pid, 0), 0u) << "a line for a traced, stopped process";
    EXPECT_EQ(LinesFor(vec, zombie.pid, 0), 0u) << "a line for a zombie";
    // A traced thread that dies must be waited for by its tracer, so the
    // threads are let go before the helper is killed.
    ptrace(PTRACE_DETACH, traced.tidSpinner, nullptr, nullptr);
    ptrace(PTRACE_DETACH, traced.pid, nullptr, nullptr);
}

// A process whose first thread has ended has a zombie for a leader, whose
// executable link cannot be read; the process still runs its program, and
// its spinning thread is named by it like any other.
TEST(HostileLive, AProcessWhoseLeaderEndedIsNamedByItsExecutable)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "reading every process needs root";
    ProgramCopy copy(HELPER_DIR "/hostilehelper", strHostileFile);
    Helper leaderGone = StartHelper(copy.Path(), "leaderexit");
    ASSERT_NE(leaderGone.pid, 0);
    ASSERT_TRUE(WaitForState(leaderGone.pid, "Z"));
    ExpectSpinnerLines(Watch(BUSYSCAN_BIN, 3, LaunchOptions()), leaderGone, strHostileFileShown);
}

// Without privilege the executables of other users' processes cannot be
// read, so their command names stand for them; setting the time-critical
// priority fails, once.
TEST(HostileLive, AnotherUsersProcessesAreWatchedWithoutPrivilege)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running the program as another user needs root";
    if (KernelPathAsked())
        GTEST_SKIP() << "another user cannot load the kernel path that BUSYSCAN_SNAPSHOT asks for";
    ProgramCopy copy(BUSYSCAN_BIN, "busyscan");
    Helper named = StartHelper(HELPER_DIR "/hostilehelper", "spin");
    ASSERT_NE(named.pid, 0);
    LaunchOptions opt;
    opt.uid = 65534;
    std::vector<ReportLine> vec = Watch(copy.Path(), 4, opt, {"DosSetPriority failed"});
    ExpectSpinnerLines(vec, named, strHostileCommShown);
}

// Names that could end a line, forge one or drive the terminal reach the
// lines cleaned, as the executable's file name with privilege and as the
// command name without; well-formed UTF-8 names come through as they are.
TEST(HostileLive, NamesThatCouldForgeLinesOrDriveTheTerminalAreShownCleaned)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "watching another user's processes without privilege needs root";
    ProgramCopy copyForging(HELPER_DIR "/hostilehelper", strForgingFile);
    ProgramCopy copyUtf8(HELPER_DIR "/hostilehelper", strUtf8File);
    ProgramCopy copyBusyscan(BUSYSCAN_BIN, "busyscan");
    Helper forging = StartHelper(copyForging.Path(), "spin", strForgingComm);
    Helper utf8 = StartHelper(copyUtf8.Path(), "spin", strUtf8Comm);
    ASSERT_TRUE(forging.pid && utf8.pid);

    std::vector<ReportLine> vec = Watch(BUSYSCAN_BIN, 3, LaunchOptions());
    ExpectSpinnerLines(vec, forging, strForgingFileShown);
    ExpectSpinnerLines(vec, utf8, strUtf8File);
    if (KernelPathAsked())
        return;     // another user cannot load the kernel path asked for

    LaunchOptions opt;
    opt.uid = 65534;
    vec = Watch(copyBusyscan.Path(), 3, opt, {"DosSetPriority failed"});
    ExpectSpinnerLines(vec, forging, strForgingCommShown);
    ExpectSpinnerLines(vec, utf8, strUtf8Comm);
}

}  // namespace
