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

namespace {

// 15 bytes, the most that the kernel keeps of a command name.
const std::string strHostileComm = "a) R 1 (b \xff\xfe)";
const std::string strHostileFile = "sp in (x) \xff\xfe.exe";
// As the lines show them: each byte outside well-formed UTF-8 is '?'.
const std::string strHostileCommShown = "a) R 1 (b ?" "?)";
const std::string strHostileFileShown = "sp in (x) ??.exe";

// A hostilehelper started from a program file, with its pid and the tid
// of its spinning thread.
struct Helper {
    std::unique_ptr<Launched> pLaunched;
    pid_t pid = 0;
    pid_t tidSpinner = 0;
};

Helper StartHelper(const std::string& strProgram, const char* pszMode)
{
    Helper h;
    h.pLaunched.reset(new Launched({strProgram, pszMode, strHostileComm}));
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

// Watches for about cPasses passes; every line must be a report line,
// except the messages allowed.  Returns the report lines.
std::vector<ReportLine> Watch(const std::string& strProgram, int cPasses, const LaunchOptions& opt,
                              const std::set<std::string>& setAllowed = {})
{
    Launched busyscan({strProgram, "-c", "1", "-l", "200"}, opt);
    std::vector<std::string> vecLines = busyscan.ReadFor(cPasses * 1000L + 500);
    int iStatus = busyscan.Interrupt(5000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
    EXPECT_EQ(busyscan.Errors(1000), "");
    std::vector<ReportLine> vecReport;
    for (const std::string& str : vecLines) {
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
    ProgramCopy copy(BUSYSCAN_BIN, "busyscan");
    Helper named = StartHelper(HELPER_DIR "/hostilehelper", "spin");
    ASSERT_NE(named.pid, 0);
    LaunchOptions opt;
    opt.uid = 65534;
    std::vector<ReportLine> vec = Watch(copy.Path(), 4, opt, {"DosSetPriority failed"});
    ExpectSpinnerLines(vec, named, strHostileCommShown);
}

}  // namespace
