// The built program's figures held against the kernel's own: for threads
// that use the processor in user and in system time, all the time or half
// of it, the milliseconds summed over several passes in each counting mode
// must be what the kernel counted for the same passes.
//
// The sum of a thread's figures over passes first+1 to last is the change
// of its cumulative times between the samples of passes first and last.
// The helper is stopped around those two samples, so that its times stand
// still from before the sample until the test has read them from /proc:
// the kernel's change over the window is then the program's, and only the
// rounding of each pass's ticks to milliseconds may tell them apart.  The
// kernel's own times split its runtime counter (schedstat) into user and
// system time, so their sum must follow the runtime.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launch.h"

namespace {

const char* const apszRoles[] = {"user", "halfuser", "system", "halfsystem"};

struct KernelTimes {
    unsigned long long ullUtime = 0, ullStime = 0;     // clock ticks
    unsigned long long ullRuntime = 0;                 // nanoseconds
};

KernelTimes ReadKernelTimes(pid_t pid, pid_t tid)
{
    KernelTimes k;
    std::vector<std::string> vec = TaskStat(pid, tid);
    if (vec.size() > 15) {
        k.ullUtime = std::stoull(vec[14]);
        k.ullStime = std::stoull(vec[15]);
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    in >> k.ullRuntime;
    return k;
}

// The milliseconds that the program reported for a thread, summed.
struct Reported {
    unsigned long long ullTotal = 0, ullUser = 0, ullSystem = 0;
};

// Takes the time text of a report line: "n mSec" or "u: n s: n mSec".
bool ParseFigures(const std::string& str, unsigned* puPid, unsigned* puTid, Reported* pr)
{
    size_t i = str.rfind(" PID ");
    unsigned uPid, uTid, uUser, uSystem;
    int cch = 0;
    if (i == std::string::npos || sscanf(str.c_str() + i, " PID %u TID %u %n", &uPid, &uTid, &cch) != 2)
        return false;
    const char* pszTime = str.c_str() + i + cch;
    *puPid = uPid;
    *puTid = uTid;
    if (sscanf(pszTime, "u: %u s: %u mSec", &uUser, &uSystem) == 2) {
        *pr = {uUser + (unsigned long long)uSystem, uUser, uSystem};
        return true;
    }
    unsigned uMsec;
    if (sscanf(pszTime, "%u mSec", &uMsec) != 1)
        return false;
    *pr = {uMsec, 0, 0};
    return true;
}

struct FidelityHelper {
    std::unique_ptr<Launched> pLaunched;
    pid_t pid = 0;
    std::map<std::string, pid_t> mapTids;

    bool Start()
    {
        pLaunched.reset(new Launched({HELPER_DIR "/cpuhelper"}));
        std::string str;
        char szRole[16];
        long l;
        while (pLaunched->ReadLine(&str, 5000) && str != "ready") {
            if (sscanf(str.c_str(), "pid %ld", &l) == 1)
                pid = (pid_t)l;
            else if (sscanf(str.c_str(), "tid %ld %15s", &l, szRole) == 2)
                mapTids[szRole] = (pid_t)l;
        }
        return str == "ready" && pid != 0 && mapTids.size() == 4;
    }

    // Stops every thread and waits until the kernel shows them stopped,
    // ten seconds at the most on a loaded machine.
    bool Stop()
    {
        kill(pid, SIGSTOP);
        for (int i = 0; i < 5000; i++) {
            bool fAll = true;
            for (const auto& pr : mapTids) {
                std::vector<std::string> vec = TaskStat(pid, pr.second);
                fAll = fAll && vec.size() > 3 && vec[3] == "T";
            }
            if (fAll)
                return true;
            usleep(2000);
        }
        return false;
    }

    void Continue() { kill(pid, SIGCONT); }

    std::map<pid_t, KernelTimes> Times() const
    {
        std::map<pid_t, KernelTimes> map;
        for (const auto& pr : mapTids)
            map[pr.second] = ReadKernelTimes(pid, pr.second);
        return map;
    }
};

// Reads one pass's lines, up to those of all the helper's threads, and
// adds their figures to *pmap when it is given.  A pass comes within an
// interval and its own time, which under the sanitizers on two loaded
// cores can be some seconds; a minute is the bound.
bool ReadPass(Launched* pbusyscan, const FidelityHelper& helper, std::map<pid_t, Reported>* pmap)
{
    std::map<pid_t, bool> mapSeen;
    std::string str;
    auto tEnd = Clock::now() + std::chrono::seconds(60);
    while (mapSeen.size() < helper.mapTids.size() && Clock::now() < tEnd
           && pbusyscan->ReadLine(&str, 60000)) {
        unsigned uPid, uTid;
        Reported r;
        if (!ParseFigures(str, &uPid, &uTid, &r) || uPid != (unsigned)helper.pid)
            continue;
        for (const auto& pr : helper.mapTids) {
            if ((unsigned)pr.second != uTid)
                continue;
            EXPECT_FALSE(mapSeen[pr.second]) << "two lines in a pass for " << pr.first;
            mapSeen[pr.second] = true;
            if (pmap != nullptr) {
                (*pmap)[pr.second].ullTotal += r.ullTotal;
                (*pmap)[pr.second].ullUser += r.ullUser;
                (*pmap)[pr.second].ullSystem += r.ullSystem;
            }
        }
    }
    return mapSeen.size() == helper.mapTids.size();
}

// Stops the helper and reads two passes: the sample of the first may have
// come before the stop, but the second's came after the first's lines,
// so while the helper stood still, and its times are read before it goes
// on.  No timing is assumed, however slow the machine.
bool ReadStoppedPass(Launched* pbusyscan, FidelityHelper* phelper, std::map<pid_t, Reported>* pmap,
                     std::map<pid_t, KernelTimes>* pmapTimes)
{
    bool fRead = phelper->Stop() && ReadPass(pbusyscan, *phelper, pmap)
        && ReadPass(pbusyscan, *phelper, pmap);
    *pmapTimes = phelper->Times();
    phelper->Continue();
    return fRead;
}

struct Mode {
    const char* pszWhat;
    std::vector<std::string> vecFlags;
    bool fUser, fSystem;        // counted
};

const int cCountedPasses = 3;

TEST(FidelityLive, FiguresOfEveryModeAreTheKernelsForTheSamePasses)
{
    FidelityHelper helper;
    ASSERT_TRUE(helper.Start());
    const long msecPerTick = 1000 / sysconf(_SC_CLK_TCK);
    const Mode aModes[] = {
        {"all time", {}, true, true},
        {"-u", {"-u"}, true, false},
        {"-s", {"-s"}, false, true},
        {"-s -u", {"-s", "-u"}, true, true},
    };
    for (const Mode& m : aModes) {
        SCOPED_TRACE(m.pszWhat);
        std::vector<std::string> vecArgs = {BUSYSCAN_BIN, "-i", "1", "-c", "0", "-l", "100000"};
        vecArgs.insert(vecArgs.end(), m.vecFlags.begin(), m.vecFlags.end());
        Launched busyscan(vecArgs);
        std::map<pid_t, Reported> mapReported;
        std::map<pid_t, KernelTimes> mapFirst, mapLast;
        ASSERT_TRUE(ReadPass(&busyscan, helper, nullptr)) << "the first lines";
        ASSERT_TRUE(ReadStoppedPass(&busyscan, &helper, nullptr, &mapFirst));
        for (int i = 1; i < cCountedPasses; i++)
            ASSERT_TRUE(ReadPass(&busyscan, helper, &mapReported));
        ASSERT_TRUE(ReadStoppedPass(&busyscan, &helper, &mapReported, &mapLast));
        // Its lines are read to their end, so that a full pipe does not
        // hold it.
        kill(busyscan.Pid(), SIGINT);
        busyscan.ReadFor(5000);
        int iStatus = busyscan.WaitExit(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "wait status " << iStatus;

        for (const auto& pr : helper.mapTids) {
            SCOPED_TRACE(pr.first);
            const KernelTimes& k0 = mapFirst[pr.second];
            const KernelTimes& k1 = mapLast[pr.second];
            long long msecUser = (long long)(k1.ullUtime - k0.ullUtime) * msecPerTick;
            long long msecSystem = (long long)(k1.ullStime - k0.ullStime) * msecPerTick;
            long long msecRuntime = (long long)((k1.ullRuntime - k0.ullRuntime) / 1000000);
            const Reported& r = mapReported[pr.second];
            long long msecKernel = (m.fUser ? msecUser : 0) + (m.fSystem ? msecSystem : 0);
            // Each pass rounds its ticks to milliseconds once; the last
            // stopped read counts two passes.
            long long msecMargin = (cCountedPasses + 2) * msecPerTick;
            EXPECT_NEAR((long long)r.ullTotal, msecKernel, msecMargin)
                << "kernel: user " << msecUser << " system " << msecSystem << " ms";
            if (m.fUser && m.fSystem && !m.vecFlags.empty()) {
                EXPECT_NEAR((long long)r.ullUser, msecUser, msecMargin);
                EXPECT_NEAR((long long)r.ullSystem, msecSystem, msecMargin);
            }
            // The kernel's user and system times are its runtime split,
            // each cut to whole ticks.
            EXPECT_NEAR(msecUser + msecSystem, msecRuntime, msecRuntime * 3 / 100 + 2 * msecPerTick);
            if (m.fUser && m.fSystem) {
                EXPECT_NEAR((long long)r.ullTotal, msecRuntime, msecRuntime * 3 / 100 + msecMargin);
            }
            bool fSystemRole = pr.first == "system" || pr.first == "halfsystem";
            EXPECT_GT(fSystemRole ? msecSystem : msecUser, fSystemRole ? msecUser : msecSystem)
                << "the helper's thread spends its time where it should";
        }
    }
}

}  // namespace
