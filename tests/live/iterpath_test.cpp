// The sources of a snapshot on this machine: each of the kernel's walks
// (its task iterator, its open-coded task walk) and the walk of /proc
// must show the same threads with the same ids, module names, states and
// ticks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "live/launch.h"
#include "live/livetest.h"
#include "os2/linux/taskiter/iterload.h"
#include "os2/linux/snapshot/hostsetup.h"
#include "os2/linux/taskwalk/walkload.h"
#include "os2/linux/taskwalk/walkwrite.h"

namespace {

struct ThreadSeen {
    PID pid;
    std::string strModule;
    UCHAR state;
    ULONG ulSys, ulUser, ulStart;
};

typedef std::map<TID, ThreadSeen> SeenThreads;

SeenThreads SeenIn(const LiveSnapshot& snap)
{
    SeenThreads seen;
    for (QSPREC* pProc = FirstProcess(snap.Buffer()); pProc != nullptr; pProc = NextProcess(pProc)) {
        for (ULONG i = 0; i < pProc->cTCB; i++) {
            const QSTREC* pThrd = &pProc->pThrdRec[i];
            seen[pThrd->tid] = {pProc->pid, snap.ModuleOf(pProc), pThrd->state, pThrd->systime,
                                pThrd->usertime, pThrd->ulStartTime};
        }
    }
    return seen;
}

// How often each thread has been put on a processor, and its runtime: a
// thread whose figures are the same at two moments has not run between
// them, and so cannot have changed its state or its name in between.
typedef std::map<TID, std::string> RunCounts;

RunCounts ReadRunCounts()
{
    RunCounts counts;
    DIR* pdirProc = opendir("/proc");
    for (struct dirent* pde; pdirProc != nullptr && (pde = readdir(pdirProc)) != nullptr;) {
        if (pde->d_name[0] < '1' || pde->d_name[0] > '9')
            continue;
        std::string strTask = std::string("/proc/") + pde->d_name + "/task/";
        DIR* pdirTask = opendir(strTask.c_str());
        for (struct dirent* pdeT; pdirTask != nullptr && (pdeT = readdir(pdirTask)) != nullptr;) {
            if (pdeT->d_name[0] == '.')
                continue;
            std::ifstream in(strTask + pdeT->d_name + "/schedstat");
            std::string str;
            if (std::getline(in, str))
                counts[(TID)std::stoul(pdeT->d_name)] = str;
        }
        if (pdirTask != nullptr)
            closedir(pdirTask);
    }
    if (pdirProc != nullptr)
        closedir(pdirProc);
    return counts;
}

std::string ReadLink(pid_t pid)
{
    char sz[4096];
    ssize_t cch = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), sz, sizeof sz);
    return cch <= 0 ? std::string() : std::string(sz, (size_t)cch);
}

ULONG Ticks(const ThreadSeen& t)
{
    return t.ulSys + t.ulUser;
}

const char* PathName(SNAPPATH ePath)
{
    return ePath == SNAPPATH_ITER ? "iterator" : ePath == SNAPPATH_WALK ? "walk" : "/proc";
}

// What BUSYSCAN_SNAPSHOT names the path by.
const char* PathAsked(SNAPPATH ePath)
{
    return ePath == SNAPPATH_ITER ? "iter" : ePath == SNAPPATH_WALK ? "walk" : "proc";
}

// What -d says of it.
const char* PathSaid(SNAPPATH ePath)
{
    return ePath == SNAPPATH_ITER ? "task iterator" : "open-coded task walk";
}

// Each test takes the kernel path of its parameter and /proc, and leaves
// the one it found.
class IterPath : public testing::TestWithParam<SNAPPATH> {
protected:
    void SetUp() override
    {
        ePathBefore = SnapshotPath();
        if (!IsRoot())
            GTEST_SKIP() << "needs root (or CAP_BPF and CAP_PERFMON) to load the kernel's programs";
        char szWhy[CCHITERWHY] = "";
        if (UseSnapshotPath(Kernel(), szWhy, sizeof szWhy) != NO_ERROR)
            GTEST_SKIP() << "the " << PathSaid(Kernel()) << " cannot be had here: " << szWhy;
    }

    static SNAPPATH Kernel()
    {
        return GetParam();
    }
    void TearDown() override
    {
        char szWhy[CCHITERWHY];
        UseSnapshotPath(ePathBefore, szWhy, sizeof szWhy);
    }

    SeenThreads Take(SNAPPATH ePath)
    {
        char szWhy[CCHITERWHY];
        EXPECT_EQ(UseSnapshotPath(ePath, szWhy, sizeof szWhy), NO_ERROR) << szWhy;
        EXPECT_EQ(snap.Take(), NO_ERROR) << PathName(ePath);
        return SeenIn(snap);
    }

    LiveSnapshot snap;
    SNAPPATH ePathBefore = SNAPPATH_PROC;
};

// Reads of the iterator before and after one of /proc: a thread in both
// iterator reads lived through the read of /proc, and its ticks there lie
// between, within the tick that each path's rounding may cost.  A thread
// that did not run meanwhile shows exactly the same in all three.
TEST_P(IterPath, BothPathsShowTheSameThreadsAtOneMoment)
{
    ThreadHelper helper({"-s", "1", "-b", "2", "-k", "50"});
    ASSERT_NE(helper.Pid(), 0);
    RunCounts countsBefore = ReadRunCounts();
    SeenThreads seenA = Take(Kernel());
    SeenThreads seenB = Take(SNAPPATH_PROC);
    SeenThreads seenC = Take(Kernel());
    RunCounts countsAfter = ReadRunCounts();
    size_t cBoth = 0, cQuiet = 0;
    for (const auto& [tid, ta] : seenA) {
        auto itC = seenC.find(tid);
        if (itC == seenC.end() || itC->second.ulStart != ta.ulStart)
            continue;   // it ended, or its id went to a new thread
        const ThreadSeen& tc = itC->second;
        auto itB = seenB.find(tid);
        ASSERT_NE(itB, seenB.end()) << "thread " << tid << " of " << ta.pid << " (" << ta.strModule << ")";
        const ThreadSeen& tb = itB->second;
        cBoth++;
        EXPECT_EQ(tb.pid, ta.pid) << tid;
        EXPECT_EQ(tb.ulStart, ta.ulStart) << tid;
        EXPECT_LE(Ticks(ta), Ticks(tb) + 1) << tid << " " << ta.strModule;
        EXPECT_LE(Ticks(tb), Ticks(tc) + 1) << tid << " " << ta.strModule;
        auto itBefore = countsBefore.find(tid);
        auto itAfter = countsAfter.find(tid);
        if (itBefore == countsBefore.end() || itAfter == countsAfter.end()
            || itBefore->second != itAfter->second || ta.state != tc.state)
            continue;
        cQuiet++;
        for (const ThreadSeen* pt : {&tb, &tc}) {
            EXPECT_EQ(pt->strModule, ta.strModule) << tid;
            EXPECT_EQ(pt->state, ta.state) << tid << " " << ta.strModule;
            EXPECT_EQ(pt->ulSys, ta.ulSys) << tid << " " << ta.strModule;
            EXPECT_EQ(pt->ulUser, ta.ulUser) << tid << " " << ta.strModule;
        }
    }
    EXPECT_GE(cBoth, helper.ThreadCount());
    EXPECT_GE(cQuiet, 50u) << "the helper's idle threads, at least, stay still";
    TID tidSpin = helper.Tids("spin").at(0);
    ASSERT_EQ(seenB.count(tidSpin), 1u);
    EXPECT_EQ(seenA[tidSpin].strModule, "threadhelper");
    EXPECT_LE(seenA[tidSpin].ulUser, seenB[tidSpin].ulUser + 1)
        << "a spinning thread's time is its user time";
    EXPECT_LE(seenB[tidSpin].ulUser, seenC[tidSpin].ulUser + 1);
}

// A child that has ended and that nobody has reaped yet.
class Zombie {
public:
    Zombie()
    {
        pid = fork();
        if (pid == 0)
            _exit(0);
        for (int i = 0; i < 200 && TaskStat(pid, pid).size() > 3 && TaskStat(pid, pid)[3] != "Z"; i++)
            usleep(5000);
    }
    ~Zombie() { waitpid(pid, nullptr, 0); }
    pid_t pid;
};

// A child whose leader has ended while another thread of it blocks on.
class LeaderGone {
public:
    LeaderGone()
    {
        int afd[2];
        if (pipe(afd) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(afd[1]);
            fdRead = afd[0];
            pthread_t thread;
            pthread_create(&thread, nullptr, BlockOnPipe, nullptr);
            syscall(SYS_exit, 0);
        }
        close(afd[0]);
        fdWrite = afd[1];
        for (int i = 0; i < 200 && TaskStat(pid, pid).size() > 3 && TaskStat(pid, pid)[3] != "Z"; i++)
            usleep(5000);
    }
    ~LeaderGone()
    {
        close(fdWrite);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;

private:
    static void* BlockOnPipe(void*)
    {
        char ch;
        ssize_t cb = read(fdRead, &ch, 1);
        _exit(cb < 0 ? 1 : 0);
    }
    static int fdRead;
    int fdWrite = -1;
};

int LeaderGone::fdRead = -1;

// Kernel threads, a zombie, a process whose leader has ended and one that
// runs exec between two snapshots: each is named and put in its state on
// the iterator's path as on the walk of /proc.
TEST_P(IterPath, NamesKernelThreadsZombiesAndAnExecAsProcDoes)
{
    Zombie zombie;
    LeaderGone leadergone;
    int afd[2];
    ASSERT_EQ(pipe(afd), 0);
    pid_t pidExec = fork();
    if (pidExec == 0) {
        char ch;
        close(afd[1]);
        if (read(afd[0], &ch, 1) == 1)
            execl("/bin/sleep", "sleep", "30", (char*)nullptr);
        _exit(1);
    }
    close(afd[0]);
    for (SNAPPATH ePath : {Kernel(), SNAPPATH_PROC}) {
        SCOPED_TRACE(PathName(ePath));
        SeenThreads seen = Take(ePath);
        ASSERT_EQ(seen.count(2), 1u);
        EXPECT_EQ(seen[2].strModule, "[kthreadd]");
        ASSERT_EQ(seen.count(zombie.pid), 1u);
        EXPECT_EQ(seen[zombie.pid].state, 0) << "void";
        EXPECT_EQ(seen[zombie.pid].strModule, "live_tests");
        ASSERT_EQ(seen.count(leadergone.pid), 1u);
        EXPECT_EQ(seen[leadergone.pid].state, 0);
        EXPECT_EQ(seen[leadergone.pid].strModule, "live_tests") << "named by the executable of its thread";
        EXPECT_EQ(seen[pidExec].strModule, "live_tests");
    }
    ASSERT_EQ(write(afd[1], "x", 1), 1);
    close(afd[1]);
    for (int i = 0; i < 400 && TaskStat(pidExec, pidExec).size() > 3 && ReadLink(pidExec) != "/bin/sleep"
         && ReadLink(pidExec) != "/usr/bin/sleep"; i++)
        usleep(5000);
    for (SNAPPATH ePath : {Kernel(), SNAPPATH_PROC}) {
        SCOPED_TRACE(PathName(ePath));
        SeenThreads seen = Take(ePath);
        EXPECT_EQ(seen[pidExec].strModule, "sleep") << "named again after exec";
    }
    kill(pidExec, SIGKILL);
    waitpid(pidExec, nullptr, 0);
}

// Runs a copy of /bin/sleep from a file that is then removed, or from a
// memfd; the pid, 0 on failure.
pid_t SleepFrom(bool fMemfd, const std::string& strCopy)
{
    std::ifstream in("/bin/sleep", std::ios::binary);
    std::string strProgram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int fd = fMemfd ? memfd_create("busyscan-memfd", MFD_CLOEXEC)
                    : open(strCopy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0 || write(fd, strProgram.data(), strProgram.size()) != (ssize_t)strProgram.size())
        return 0;
    if (!fMemfd)
        close(fd);
    pid_t pid = fork();
    if (pid == 0) {
        char* apsz[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        if (fMemfd)
            fexecve(fd, apsz, environ);
        else
            execv(strCopy.c_str(), apsz);
        _exit(127);
    }
    if (fMemfd)
        close(fd);
    for (int i = 0; i < 400 && ReadLink(pid).find(fMemfd ? "memfd:" : strCopy) == std::string::npos; i++)
        usleep(5000);
    if (!fMemfd)
        unlink(strCopy.c_str());
    return pid;
}

// An executable removed while it runs, and one run from a memfd, are named
// the same on both paths, as /proc's links name them.
TEST_P(IterPath, NamesRemovedAndMemfdExecutablesAsProcDoes)
{
    char szDir[] = "/tmp/busyscan-exe-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    pid_t pidRemoved = SleepFrom(false, std::string(szDir) + "/removed sleeper");
    pid_t pidMemfd = SleepFrom(true, "");
    ASSERT_NE(pidRemoved, 0);
    ASSERT_NE(pidMemfd, 0);
    for (SNAPPATH ePath : {Kernel(), SNAPPATH_PROC}) {
        SCOPED_TRACE(PathName(ePath));
        SeenThreads seen = Take(ePath);
        EXPECT_EQ(seen[pidRemoved].strModule, "removed sleeper");
        EXPECT_EQ(seen[pidMemfd].strModule, "memfd:busyscan-memfd");
    }
    for (pid_t pid : {pidRemoved, pidMemfd}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    rmdir(szDir);
}

// Without the rights to load the iterator, the program takes the walk of
// /proc and says why under -d; asked for the iterator, it fails every
// snapshot instead.  Nothing goes to standard error, libbpf's words
// included.
TEST_P(IterPath, AsNobodyTakesProcAndSaysWhy)
{
    LaunchOptions opt;
    opt.uid = 65534;
    for (bool fAsked : {false, true}) {
        std::vector<std::string> vecArgs{BUSYSCAN_BIN, "-d", "-c", "0"};
        if (fAsked)
            vecArgs.insert(vecArgs.begin(), {"/usr/bin/env", std::string("BUSYSCAN_SNAPSHOT=") + PathAsked(Kernel())});
        Launched busyscan(vecArgs, opt);
        // Two passes, so that a note said twice would show.
        std::vector<std::string> vecLines = busyscan.ReadUntil(
            [fAsked](const std::vector<std::string>& vec) {
                return fAsked ? std::count(vec.begin(), vec.end(), "DosQuerySysState failed") >= 2
                              : Launched::PassesBegun(vec) >= 2;
            },
            60000);
        int iStatus = busyscan.Stop(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
        EXPECT_EQ(busyscan.Errors(1000), "");
        std::string strSaid = fAsked ? std::string("The ") + PathSaid(Kernel())
                + " that BUSYSCAN_SNAPSHOT asks for cannot be had: "
                                     : "Snapshots come from /proc: the open-coded task walk and the task iterator "
                                       "cannot be had: ";
        size_t cSaid = 0, cFailed = 0, cReported = 0;
        for (const std::string& str : vecLines) {
            ReportLine line;
            if (str.rfind(strSaid, 0) == 0) {
                cSaid++;
                EXPECT_NE(str.find("Operation not permitted"), std::string::npos) << str;
            }
            cFailed += str == "DosQuerySysState failed";
            cReported += ParseReportLine(str, &line);
        }
        EXPECT_EQ(cSaid, 1u) << "said once";
        EXPECT_EQ(cFailed > 0, fAsked);
        EXPECT_EQ(cReported > 0, !fAsked);
    }
}

// Inside a new pid namespace with a /proc of its own the iterator walks
// that namespace's tasks under the ids that it gives them, as /proc there
// does: the helper beside the program tells its own ids as it sees them.
// Without a /proc of its own the program keeps to /proc.
TEST_P(IterPath, InsideANewPidNamespaceGivesItsIds)
{
    if (access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "unshare is not installed (Debian package util-linux)";
    char szHelperOut[] = "/tmp/busyscan-ns-XXXXXX";
    int fd = mkstemp(szHelperOut);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const char* pszPath : {PathAsked(Kernel()), "proc"}) {
        SCOPED_TRACE(pszPath);
        std::string strScript = std::string("sleep 30 | " HELPER_DIR "/threadhelper -s 1 >") + szHelperOut
            + " & BUSYSCAN_SNAPSHOT=" + pszPath + " exec " BUSYSCAN_BIN " -d -c 0 -l 50";
        Launched ns({"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh", "-c",
                     strScript});
        std::vector<std::string> vecLines = ns.ReadPasses(2, 60000);
        ASSERT_FALSE(vecLines.empty()) << ns.Errors(0);
        EXPECT_EQ(vecLines[0], std::string(pszPath) != "proc"
                                   ? std::string("Snapshots come from the kernel's ") + PathSaid(Kernel())
                                   : std::string("Snapshots come from /proc, as BUSYSCAN_SNAPSHOT asks"));
        unsigned uPid = 0, uSpin = 0;
        std::ifstream in(szHelperOut);
        for (std::string str; std::getline(in, str);) {
            sscanf(str.c_str(), "pid %u", &uPid);
            sscanf(str.c_str(), "tid %u spin", &uSpin);
        }
        ASSERT_NE(uSpin, 0u) << "the helper did not start";
        size_t cSpinLines = 0;
        for (const std::string& str : vecLines) {
            ReportLine line;
            if (!ParseReportLine(str, &line))
                continue;
            EXPECT_LT(line.uPid, 10u) << str;
            EXPECT_NE(line.strName.front(), '[') << "no kernel thread is in the namespace: " << str;
            if (line.strName == "threadhelper") {
                EXPECT_EQ(line.uPid, uPid) << str;
            }
            cSpinLines += line.uPid == uPid && line.uTid == uSpin && line.strState == "running";
        }
        EXPECT_GE(cSpinLines, 1u) << "the spinning helper is reported";
    }
    unlink(szHelperOut);
    // With the /proc of the namespace above, the iterator's ids would name
    // other processes there.
    Launched ns({"/usr/bin/unshare", "--pid", "--fork", "--kill-child", BUSYSCAN_BIN, "-d"});
    std::string strFirst;
    ASSERT_TRUE(ns.ReadLine(&strFirst, 60000));
    EXPECT_EQ(strFirst, "Snapshots come from /proc: the open-coded task walk and the task iterator cannot be had: "
                        "/proc belongs to another pid namespace than busyscan");
}

// A walk whose room holds a few processes at a time runs again from where
// it stopped; one whose room cannot hold a process leaves the pass to the
// iterator.  Either way every thread that lived through the pass is in
// it, once: reads of the iterator before and after tell which did.
TEST(WalkRoom, ASmallRoomLosesNoThread)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs root (or CAP_BPF and CAP_PERFMON) to load the kernel's programs";
    SNAPPATH ePathBefore = SnapshotPath();
    std::vector<std::unique_ptr<ThreadHelper>> vecHelpers;
    for (int i = 0; i < 12; i++)
        vecHelpers.push_back(std::make_unique<ThreadHelper>(std::vector<std::string>{"-k", "20"}));
    ThreadHelper helperLarge({"-k", "100"});
    ASSERT_NE(helperLarge.Pid(), 0);
    struct {
        ULONG cbRoom;
        bool fNoRoom;
    } aCases[] = {{16384, false}, {8192, true}};
    LiveSnapshot snap;
    char szWhy[CCHITERWHY] = "";
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.cbRoom);
        CloseSnapshotPath();
        SetTaskWalkRoom(c.cbRoom);
        ASSERT_EQ(UseSnapshotPath(SNAPPATH_ITER, szWhy, sizeof szWhy), NO_ERROR) << szWhy;
        ASSERT_EQ(snap.Take(), NO_ERROR);
        SeenThreads seenBefore = SeenIn(snap);
        ASSERT_EQ(UseSnapshotPath(SNAPPATH_WALK, szWhy, sizeof szWhy), NO_ERROR) << szWhy;
        ASSERT_EQ(snap.Take(), NO_ERROR);
        SeenThreads seenWalk = SeenIn(snap);
        WALKPASS pass = LastWalkPass();
        size_t cRecords = 0;
        for (QSPREC* pProc = FirstProcess(snap.Buffer()); pProc != nullptr; pProc = NextProcess(pProc))
            cRecords += pProc->cTCB;
        ASSERT_EQ(UseSnapshotPath(SNAPPATH_ITER, szWhy, sizeof szWhy), NO_ERROR) << szWhy;
        ASSERT_EQ(snap.Take(), NO_ERROR);
        SeenThreads seenAfter = SeenIn(snap);
        EXPECT_EQ(cRecords, seenWalk.size()) << "no thread twice";
        size_t cLived = 0;
        for (const auto& [tid, t] : seenBefore) {
            auto itAfter = seenAfter.find(tid);
            if (itAfter == seenAfter.end() || itAfter->second.ulStart != t.ulStart)
                continue;
            cLived++;
            auto itWalk = seenWalk.find(tid);
            EXPECT_TRUE(itWalk != seenWalk.end() && itWalk->second.pid == t.pid) << "thread " << tid << " lost";
        }
        EXPECT_GT(cLived, 12u * 21 + 101);
        if (c.fNoRoom) {
            EXPECT_TRUE(pass.fNoRoom) << "a process of 101 threads does not fit";
        } else if (!pass.fNoRoom) {
            EXPECT_GE(pass.cRuns, 2u) << "the room holds less than the machine";
        }
    }
    SetTaskWalkRoom(0);
    CloseSnapshotPath();
    UseSnapshotPath(ePathBefore, szWhy, sizeof szWhy);
}

INSTANTIATE_TEST_SUITE_P(Kernel, IterPath, testing::Values(SNAPPATH_ITER, SNAPPATH_WALK),
                         [](const testing::TestParamInfo<SNAPPATH>& info) {
                             return std::string(PathAsked(info.param));
                         });

}  // namespace
