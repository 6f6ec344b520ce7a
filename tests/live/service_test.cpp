// The service as it will run.  systemd is not the first process here, so
// the test does what systemd would do with debian/busyscan.service: it
// reads the unit's ExecStart, user, capabilities and stop signal, expands
// $BUSYSCAN_OPTS from the options file the package installs, and starts
// the program under setpriv with that identity and those rights alone.
// Then it checks what the service is for: the busiest thread of another
// user's process is reported under its executable's name, the watching
// thread runs real-time, and the stop signal ends the watch cleanly with
// only whole lines written.
#include <gtest/gtest.h>

#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>

#include <cctype>

#include "live/launch.h"
#include "live/livetest.h"
#include "live/unitfile.h"

namespace {

const char* const pszOptionsFile = SOURCE_DIR "/debian/busyscan.default";
const char* const pszSetpriv = "/usr/bin/setpriv";

// The uid that stands for the service's dynamic user: one that no account
// and no process on the machine has.
const uid_t uidDynamic = 61234;

// One NAME=value line into *penv, the value in double quotes or bare, as
// systemd reads an EnvironmentFile: only a line that starts with # or ; is
// a comment, and a value in quotes with more behind them is no quoted value.
void ReadEnvironmentLine(std::string str, std::map<std::string, std::string>* penv)
{
    str = Trimmed(str);
    size_t i = str.find('=');
    if (str.empty() || str[0] == '#' || str[0] == ';' || i == std::string::npos)
        return;
    std::string strValue = Trimmed(str.substr(i + 1));
    if (strValue.size() >= 2 && strValue.front() == '"' && strValue.back() == '"')
        strValue = strValue.substr(1, strValue.size() - 2);
    (*penv)[Trimmed(str.substr(0, i))] = strValue;
}

std::map<std::string, std::string> ReadEnvironmentFile(const char* pszFile)
{
    std::map<std::string, std::string> env;
    std::ifstream in(pszFile);
    for (std::string str; std::getline(in, str);)
        ReadEnvironmentLine(str, &env);
    return env;
}

// The examples that an operator would copy: the options file's commented
// BUSYSCAN_OPTS= lines with their "# " taken off, and the README's lines
// that set it.
std::vector<std::string> OptionExamples()
{
    std::vector<std::string> vec;
    std::ifstream inOptions(pszOptionsFile);
    for (std::string str; std::getline(inOptions, str);) {
        if (str.compare(0, 16, "# BUSYSCAN_OPTS=") == 0)
            vec.push_back(str.substr(2));
    }
    std::ifstream inReadme(SOURCE_DIR "/README.md");
    for (std::string str; std::getline(inReadme, str);) {
        if (str.compare(0, 14, "BUSYSCAN_OPTS=") == 0)
            vec.push_back(str);
    }
    return vec;
}

// ExecStart's words as systemd expands them: $NAME becomes the words of
// the variable's value, ${NAME} its whole value as one word.
std::vector<std::string> ExpandCommand(const std::string& strCommand, const std::map<std::string, std::string>& env)
{
    std::vector<std::string> vec;
    for (const std::string& strWord : Words(strCommand)) {
        bool fBraced = strWord.size() > 3 && strWord.compare(0, 2, "${") == 0 && strWord.back() == '}';
        bool fBare = !fBraced && strWord.size() > 1 && strWord[0] == '$';
        if (!fBraced && !fBare) {
            vec.push_back(strWord);
            continue;
        }
        std::string strName = fBraced ? strWord.substr(2, strWord.size() - 3) : strWord.substr(1);
        auto it = env.find(strName);
        std::string strValue = it == env.end() ? std::string() : it->second;
        if (fBraced) {
            vec.push_back(strValue);
            continue;
        }
        for (const std::string& str : Words(strValue))
            vec.push_back(str);
    }
    return vec;
}

// "CAP_BPF CAP_SYS_NICE" as setpriv takes it: "-all,+bpf,+sys_nice".
std::string SetprivCaps(const std::string& strCaps)
{
    std::string str = "-all";
    for (std::string strCap : Words(strCaps)) {
        if (strCap.compare(0, 4, "CAP_") == 0)
            strCap.erase(0, 4);
        for (char& ch : strCap)
            ch = (char)tolower((unsigned char)ch);
        str += ",+" + strCap;
    }
    return str;
}

int SignalNamed(const std::string& strName)
{
    const std::pair<const char*, int> aSignals[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGQUIT", SIGQUIT}, {"SIGHUP", SIGHUP}};
    for (const auto& pr : aSignals) {
        if (strName == pr.first)
            return pr.second;
    }
    return strName.empty() ? SIGTERM : 0;
}

// How systemd would take the service's end: exit status 0, or one of the
// signals that it counts as a clean end.
bool EndedCleanly(int iStatus)
{
    if (WIFEXITED(iStatus))
        return WEXITSTATUS(iStatus) == 0;
    return WIFSIGNALED(iStatus)
           && (WTERMSIG(iStatus) == SIGHUP || WTERMSIG(iStatus) == SIGINT || WTERMSIG(iStatus) == SIGTERM
               || WTERMSIG(iStatus) == SIGPIPE);
}

// The unit read and turned into the command line that starts it.
struct Service {
    UnitSettings settings;
    std::vector<std::string> vecCommand;    // ExecStart, expanded
    int iKillSignal = 0;
};

Service ReadService()
{
    Service svc;
    svc.settings = ReadServiceSection(pszUnitFile);
    std::map<std::string, std::string> env;
    if (Setting(svc.settings, "EnvironmentFile") == "-/etc/default/busyscan")
        env = ReadEnvironmentFile(pszOptionsFile);
    svc.vecCommand = ExpandCommand(Setting(svc.settings, "ExecStart"), env);
    svc.iKillSignal = SignalNamed(Setting(svc.settings, "KillSignal"));
    return svc;
}

// setpriv with the unit's user and rights, then the unit's command with
// the program copy in place of the installed one and the extra options
// that an operator would add to BUSYSCAN_OPTS.
std::vector<std::string> ServiceArgv(const Service& svc, const std::string& strProgram,
                                     const std::vector<std::string>& vecMoreOptions)
{
    std::string strId = std::to_string(uidDynamic);
    std::vector<std::string> vec = {pszSetpriv, "--reuid=" + strId, "--regid=" + strId, "--clear-groups"};
    std::string strAmbient = SetprivCaps(Setting(svc.settings, "AmbientCapabilities"));
    vec.push_back("--inh-caps=" + strAmbient);
    vec.push_back("--ambient-caps=" + strAmbient);
    vec.push_back("--bounding-set=" + SetprivCaps(Setting(svc.settings, "CapabilityBoundingSet")));
    if (Setting(svc.settings, "NoNewPrivileges") == "yes")
        vec.push_back("--no-new-privs");
    vec.push_back("--");
    vec.push_back(strProgram);
    vec.insert(vec.end(), svc.vecCommand.begin() + 1, svc.vecCommand.end());
    vec.insert(vec.end(), vecMoreOptions.begin(), vecMoreOptions.end());
    return vec;
}

// What the service needs of the machine to be run this way.
std::string WhyNotHere()
{
    if (!IsRoot())
        return "needs root to start the service under another user with capabilities";
    if (access(pszSetpriv, X_OK) != 0)
        return "needs setpriv (Debian package util-linux)";
    if (getpwuid(uidDynamic) != nullptr)
        return "uid " + std::to_string(uidDynamic) + " belongs to an account here";
    return std::string();
}

bool WaitFor(bool (*pfn)(pid_t), pid_t pid, long msec)
{
    auto tEnd = Clock::now() + std::chrono::milliseconds(msec);
    while (!pfn(pid)) {
        if (Clock::now() >= tEnd)
            return false;
        usleep(10000);
    }
    return true;
}

bool CatchesStop(pid_t pid)
{
    return CatchesSignal(pid, SIGINT);
}

// The watch runs on the main thread.
bool RunsRealTime(pid_t pid)
{
    return TaskPolicy(pid, pid) == SCHED_RR;
}

// How busyscan says, under -d, that it takes its snapshots: "iterator"
// for the kernel's task iterator, "/proc" for the walk of /proc, whatever
// the reason it gives; empty if it does not say.
std::string SnapshotPath(const std::vector<std::string>& vecLines)
{
    const std::string strSaid = "Snapshots come from ";
    for (const std::string& str : vecLines) {
        if (str.compare(0, strSaid.size(), strSaid) == 0)
            return str.compare(strSaid.size(), 5, "/proc") == 0 ? "/proc" : "iterator";
    }
    return std::string();
}

// The path that the build and this kernel give a watch with every right.
std::string SnapshotPathAsRoot(const std::string& strProgram)
{
    Launched root({strProgram, "-d"});
    std::vector<std::string> vecLines = root.ReadPasses(1, 60000);
    root.Stop(60000);
    return SnapshotPath(vecLines);
}

// Every example starts the service's command line: the watch runs until it
// is stopped, and says nothing of its options.
TEST(ServiceOptions, EveryExampleStartsTheWatchWithoutAUsageError)
{
    UnitSettings settings = ReadServiceSection(pszUnitFile);
    std::vector<std::string> vecExamples = OptionExamples();
    ASSERT_GE(vecExamples.size(), 2u) << "the options file and the README show examples";
    for (const std::string& strExample : vecExamples) {
        SCOPED_TRACE(strExample);
        std::map<std::string, std::string> env;
        ReadEnvironmentLine(strExample, &env);
        std::vector<std::string> vecCommand = ExpandCommand(Setting(settings, "ExecStart"), env);
        ASSERT_FALSE(vecCommand.empty());
        vecCommand[0] = BUSYSCAN_BIN;
        Launched busyscan(vecCommand);
        std::vector<std::string> vecLines = busyscan.ReadFor(1500);
        ASSERT_EQ(busyscan.WaitExit(0), -1) << "it ended: " << (vecLines.empty() ? "" : vecLines.back());
        int iStatus = busyscan.Interrupt(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;
    }
}

class ServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string strWhy = WhyNotHere();
        if (!strWhy.empty())
            GTEST_SKIP() << strWhy;
        svc = ReadService();
        ASSERT_FALSE(svc.vecCommand.empty()) << "no ExecStart in " << pszUnitFile;
        ASSERT_EQ(svc.vecCommand[0], "/usr/bin/busyscan");
        ASSERT_NE(svc.iKillSignal, 0) << Setting(svc.settings, "KillSignal");
        ASSERT_EQ(Setting(svc.settings, "DynamicUser"), "yes") << "the test stands in for a dynamic user";
    }

    Service svc;
};

TEST_F(ServiceTest, ReportsAnotherUsersBusyThreadByItsExecutableFromARealTimeThread)
{
    // The command name differs from the executable's, which the service
    // can read only with the right to trace other users' processes.
    ThreadHelper helper({"-s", "1", "-n", "spinning"});
    ASSERT_NE(helper.Pid(), 0);
    TID tidSpin = helper.Tids("spin").at(0);
    ProgramCopy copy(BUSYSCAN_BIN, "busyscan");
    Launched service(ServiceArgv(svc, copy.Path(), {"-d"}));

    ASSERT_TRUE(WaitFor(CatchesStop, service.Pid(), 30000)) << service.Errors(1000);
    EXPECT_TRUE(WaitFor(RunsRealTime, service.Pid(), 30000))
        << "policy " << TaskPolicy(service.Pid(), service.Pid()) << ", not SCHED_RR";
    std::vector<std::string> vecLines;
    bool fReported = false;
    for (auto tEnd = Clock::now() + std::chrono::seconds(60); !fReported && Clock::now() < tEnd;) {
        std::string str;
        if (!service.ReadLine(&str, 1000))
            continue;
        vecLines.push_back(str);
        ReportLine line;
        fReported = ParseReportLine(str, &line) && line.uTid == tidSpin;
        if (fReported) {
            EXPECT_EQ(line.uPid, (unsigned)helper.Pid());
            EXPECT_EQ(line.strName, "threadhelper") << str;
        }
    }
    EXPECT_TRUE(fReported) << "the spinning thread " << tidSpin << " was not reported";
    // Once set up, the service holds no capability on the iterator (where
    // the kernel lets it walk without one) and CAP_SYS_PTRACE alone on
    // /proc, from which it names executables.
    std::ifstream inStatus("/proc/" + std::to_string(service.Pid()) + "/status");
    std::map<std::string, std::string> status;
    for (std::string str; std::getline(inStatus, str);) {
        size_t i = str.find(':');
        if (i != std::string::npos)
            status[str.substr(0, i)] = Trimmed(str.substr(i + 1));
    }
    bool fIterator = SnapshotPath(vecLines) == "iterator";
    bool fKeepsBpf = false;
    for (const std::string& str : vecLines)
        fKeepsBpf = fKeepsBpf || str.find("Confined: capabilities kept: CAP_BPF;") == 0;
    std::string strKept = !fIterator ? "0000000000080000" : fKeepsBpf ? "0000008000000000" : "0000000000000000";
    for (const char* pszSet : {"CapEff", "CapPrm"})
        EXPECT_EQ(status[pszSet], strKept) << pszSet;
    for (const char* pszSet : {"CapInh", "CapAmb"})
        EXPECT_EQ(status[pszSet], "0000000000000000") << pszSet;
    EXPECT_EQ(status["Seccomp"], "2");
    // Where the build has the iterator and the kernel lets root load it,
    // the service's rights must be enough for it too.
    std::string strRootPath = SnapshotPathAsRoot(copy.Path());
    EXPECT_NE(strRootPath, "") << "busyscan -d did not say where its snapshots come from";
    EXPECT_EQ(SnapshotPath(vecLines), strRootPath);
    for (const std::string& str : vecLines)
        EXPECT_EQ(str.find("failed"), std::string::npos) << str;

    // Its lines are read to their end: under -d a machine whose threads
    // grow by thousands meanwhile (other work) fills the pipe with notes.
    kill(service.Pid(), svc.iKillSignal);
    service.ReadFor(60000);
    int iStatus = service.WaitExit(60000);
    ASSERT_NE(iStatus, -1) << "the stop signal did not end the service";
    EXPECT_TRUE(EndedCleanly(iStatus)) << "wait status " << iStatus;
    EXPECT_EQ(service.Unfinished(), "");
    EXPECT_EQ(service.Errors(1000), "");
}

// The journal may read slowly.  A stop that comes while the lines of a pass
// wait to be written must still leave only whole lines: here every thread
// is reported, the pass's lines are far more than the pipe holds, and the
// test reads nothing until the service has been stopped.
TEST_F(ServiceTest, StopsWithWholeLinesWhileAPassWaitsToBeWritten)
{
    ThreadHelper helper({"-k", "3000"});
    ASSERT_NE(helper.Pid(), 0);
    ProgramCopy copy(BUSYSCAN_BIN, "busyscan");
    Launched service(ServiceArgv(svc, copy.Path(), {"-c", "0", "-l", "100000"}));
    ASSERT_TRUE(WaitFor(CatchesStop, service.Pid(), 30000)) << service.Errors(1000);

    // The pipe's pages are filled a write at a time, so a full pipe may
    // hold a little less than its size; what no longer grows is full.
    int cbPipe = fcntl(service.OutputFd(), F_GETPIPE_SZ);
    int cbWaiting = 0, cbBefore = -1;
    for (auto tEnd = Clock::now() + std::chrono::seconds(10);
         (cbWaiting < cbPipe * 3 / 4 || cbWaiting != cbBefore) && Clock::now() < tEnd;) {
        cbBefore = cbWaiting;
        usleep(100000);
        ioctl(service.OutputFd(), FIONREAD, &cbWaiting);
    }
    ASSERT_GE(cbWaiting, cbPipe * 3 / 4) << "the pipe never filled";
    kill(service.Pid(), svc.iKillSignal);

    std::vector<std::string> vecLines = service.ReadFor(10000);
    int iStatus = service.WaitExit(60000);
    ASSERT_NE(iStatus, -1) << "the stop signal did not end the service";
    EXPECT_TRUE(EndedCleanly(iStatus)) << "wait status " << iStatus;
    EXPECT_EQ(service.Unfinished(), "") << "a half line at the end";
    ASSERT_GT(vecLines.size(), 3000u);
    for (const std::string& str : vecLines) {
        ReportLine line;
        ASSERT_TRUE(ParseReportLine(str, &line)) << str;
    }
}

}  // namespace
