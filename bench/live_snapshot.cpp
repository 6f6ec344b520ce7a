// The processor time of one snapshot of this machine, and of one whole
// pass of the watch, per thread, on each source of snapshots (the walk of
// /proc, the kernel's task iterator and its open-coded task walk), beside
// the floor of each: for /proc a bare loop that opens, reads and closes
// every thread's stat file, for the iterator a walk of an iterator
// program that writes nothing.  And the processor time of one refresh of
// top -H, per thread.  With 1,000, 5,000 and 20,000 idle threads alive
// beyond what the machine runs.
//
// Each measure is one row of aMeasures; its counters are its CPU time per
// thread ("<name>_us") and its ratio to the /proc floor ("<name>/floor");
// the iterator's pass is set against its empty walk
// ("pass_iter/iter_empty"), and each pass against top -H
// ("<pass>/top_H").  Without the rights to load a kernel path (or in a
// build without it) its rows are left out.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "idle_threads.h"
#include "wholepass.h"
#include "os2/doscalls.h"
#include "os2/linux/snapshot/hostsetup.h"
#include "os2/linux/taskiter/iterload.h"
#include "os2/linux/taskrec/bpfload.h"
#include "watch/sysstate.h"

#ifdef EMPTY_ITER_OBJECT
asm(".section .rodata\n"
    ".balign 8\n"
    "abEmptyIterObject:\n"
    ".incbin \"" EMPTY_ITER_OBJECT "\"\n"
    "abEmptyIterObjectEnd:\n"
    ".previous\n");
extern "C" const unsigned char abEmptyIterObject[];
extern "C" const unsigned char abEmptyIterObjectEnd[];
#endif

namespace {

PVOID pSnapshot;
WholePass* apWholePass[3];      // by path
bool afPath[3];                 // the paths that can be had, by path
int fdEmptyLink = -1;
double cEmptyTasks;
std::vector<std::string> vecStatPaths;

double ThreadCpuSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// The stat file of every thread there is now.
void ListStatPaths()
{
    vecStatPaths.clear();
    DIR* pdirProc = opendir("/proc");
    for (struct dirent* pde; pdirProc != nullptr && (pde = readdir(pdirProc)) != nullptr;) {
        if (pde->d_name[0] < '1' || pde->d_name[0] > '9')
            continue;
        std::string strTask = std::string("/proc/") + pde->d_name + "/task/";
        DIR* pdirTask = opendir(strTask.c_str());
        for (struct dirent* pdeT; pdirTask != nullptr && (pdeT = readdir(pdirTask)) != nullptr;) {
            if (pdeT->d_name[0] != '.')
                vecStatPaths.push_back(strTask + pdeT->d_name + "/stat");
        }
        if (pdirTask != nullptr)
            closedir(pdirTask);
    }
    if (pdirProc != nullptr)
        closedir(pdirProc);
}

bool TakeSnapshot()
{
    return DosQuerySysState(QS_PROCESS | QS_MTE, 0, 0, 0, pSnapshot, SysStateQuerySize()) == NO_ERROR;
}

bool OpenReadClose()
{
    char ach[2048];
    for (const std::string& str : vecStatPaths) {
        int fd = open(str.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        benchmark::DoNotOptimize(read(fd, ach, sizeof ach));
        close(fd);
    }
    return true;
}

// A walk of the empty iterator, read to its end.
bool WalkEmptyIterator()
{
    int fd = BeginTaskWalk(fdEmptyLink);
    if (fd < 0)
        return false;
    char ach[4096];
    while (read(fd, ach, sizeof ach) > 0) {
    }
    close(fd);
    return true;
}

double EmptyIteratorTasks()
{
    return cEmptyTasks;
}

struct Measure {
    const char* pszName;
    bool (*pfnRun)();
    double (*pfnThreads)();     // the threads it goes over
    SNAPPATH ePath;
    bool fEmptyIterator;        // it walks the empty iterator
};

double SnapshotThreads()
{
    return (double)SysStateGlobal(pSnapshot)->cThrds;
}

bool RunWholePass()
{
    return apWholePass[SnapshotPath()]->Run();
}

double WholePassThreads()
{
    return apWholePass[SnapshotPath()]->Threads();
}

double FloorThreads()
{
    return (double)vecStatPaths.size();
}

// The floor comes first: the others are set against it.  The benchmark's
// own time is that of all of them.
const Measure aMeasures[] = {
    {"floor", OpenReadClose, FloorThreads, SNAPPATH_PROC, false},
    {"snapshot_proc", TakeSnapshot, SnapshotThreads, SNAPPATH_PROC, false},
    {"pass_proc", RunWholePass, WholePassThreads, SNAPPATH_PROC, false},
    {"iter_empty", WalkEmptyIterator, EmptyIteratorTasks, SNAPPATH_ITER, true},
    {"snapshot_iter", TakeSnapshot, SnapshotThreads, SNAPPATH_ITER, false},
    {"pass_iter", RunWholePass, WholePassThreads, SNAPPATH_ITER, false},
    {"snapshot_walk", TakeSnapshot, SnapshotThreads, SNAPPATH_WALK, false},
    {"pass_walk", RunWholePass, WholePassThreads, SNAPPATH_WALK, false},
};
const size_t cMeasures = sizeof aMeasures / sizeof aMeasures[0];
const size_t iPassProc = 2, iIterEmpty = 3, iPassIter = 5, iPassWalk = 7;

bool Measured(const Measure& m)
{
    return afPath[m.ePath] && (!m.fEmptyIterator || fdEmptyLink >= 0);
}

double ChildCpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The processor time of top -H in batch mode for cRefreshes refreshes,
// or a negative figure when it cannot be run.
double TopSeconds(int cRefreshes)
{
    double dBefore = ChildCpuSeconds();
    pid_t pid = fork();
    if (pid == 0) {
        int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, STDOUT_FILENO);
        dup2(fdNull, STDERR_FILENO);
        std::string strRefreshes = std::to_string(cRefreshes);
        execlp("top", "top", "-H", "-b", "-d", "0.1", "-n", strRefreshes.c_str(), (char*)nullptr);
        _exit(127);
    }
    int iStatus = 0;
    if (pid < 0 || waitpid(pid, &iStatus, 0) != pid || !WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0)
        return -1;
    return ChildCpuSeconds() - dBefore;
}

// One refresh of top -H, per thread: its start-up is what one refresh
// costs less than six; 0 where top cannot be run.
double TopRefreshUs(double cThreads)
{
    double dOne = TopSeconds(1), dSix = TopSeconds(6);
    if (dOne < 0 || dSix < 0 || cThreads <= 0)
        return 0;
    return (dSix - dOne) / 5 * 1e6 / cThreads;
}

bool RunMeasure(const Measure& m)
{
    char szWhy[CCHITERWHY];
    return UseSnapshotPath(m.ePath, szWhy, sizeof szWhy) == NO_ERROR && m.pfnRun();
}

void BM_SnapshotPerThread(benchmark::State& state)
{
    IdleThreads idle((unsigned)state.range(0));
    if (!idle.Ok()) {
        state.SkipWithError("the idle threads cannot be started");
        return;
    }
    ListStatPaths();
    cEmptyTasks = (double)vecStatPaths.size();
    for (const Measure& m : aMeasures) {
        if (Measured(m))
            RunMeasure(m);      // the files a snapshot keeps are opened once, not per pass
    }
    double adSeconds[cMeasures] = {};
    double adThreads[cMeasures] = {};
    for (auto _ : state) {
        double dSeconds = 0;
        for (size_t i = 0; i < cMeasures; i++) {
            if (!Measured(aMeasures[i]))
                continue;
            double dStart = ThreadCpuSeconds();
            if (!RunMeasure(aMeasures[i])) {
                state.SkipWithError(aMeasures[i].pszName);
                return;
            }
            double dMeasure = ThreadCpuSeconds() - dStart;
            adSeconds[i] += dMeasure;
            dSeconds += dMeasure;
            adThreads[i] = aMeasures[i].pfnThreads();
        }
        state.SetIterationTime(dSeconds);
    }
    double adUs[cMeasures] = {};
    for (size_t i = 0; i < cMeasures; i++) {
        if (!Measured(aMeasures[i]))
            continue;
        adUs[i] = adSeconds[i] * 1e6 / (double)state.iterations() / adThreads[i];
        state.counters[std::string(aMeasures[i].pszName) + "_us"] = adUs[i];
        if (i > 0)
            state.counters[std::string(aMeasures[i].pszName) + "/floor"] = adUs[i] / adUs[0];
    }
    if (Measured(aMeasures[iIterEmpty]) && Measured(aMeasures[iPassIter]))
        state.counters["pass_iter/iter_empty"] = adUs[iPassIter] / adUs[iIterEmpty];
    double dTopUs = TopRefreshUs(FloorThreads());
    if (dTopUs > 0) {
        state.counters["top_H_us"] = dTopUs;
        for (size_t i : {iPassProc, iPassIter, iPassWalk}) {
            if (Measured(aMeasures[i]))
                state.counters[std::string(aMeasures[i].pszName) + "/top_H"] = adUs[i] / dTopUs;
        }
    }
    state.counters["threads"] = SnapshotThreads();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_MB"] = (double)ru.ru_maxrss / 1024.0;
}

BENCHMARK(BM_SnapshotPerThread)->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

// The empty iterator, where the build has the kernel's programs.
void LoadEmptyIterator()
{
#ifdef EMPTY_ITER_OBJECT
    static const BPFLOAD load = {abEmptyIterObject, abEmptyIterObjectEnd, "WalkNothing", true, nullptr, nullptr};
    int afd[2];
    char szWhy[CCHBPFWHY] = "";
    if (LoadBpfProgram(&load, afd, szWhy, sizeof szWhy) == 0)
        fdEmptyLink = afd[0];
    else
        printf("The empty iterator cannot be had, so it is not measured: %s\n", szWhy);
#endif
}

int main(int argc, char** argv)
{
    if (DosAllocMem(&pSnapshot, SysStateBlockSize(), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR)
        return 1;
    afPath[SNAPPATH_PROC] = true;
    for (SNAPPATH ePath : {SNAPPATH_ITER, SNAPPATH_WALK}) {
        char szWhy[CCHITERWHY] = "";
        afPath[ePath] = UseSnapshotPath(ePath, szWhy, sizeof szWhy) == NO_ERROR;
        if (!afPath[ePath])
            printf("The kernel's %s cannot be had, so it is not measured: %s\n",
                   ePath == SNAPPATH_ITER ? "task iterator" : "open-coded task walk", szWhy);
    }
    LoadEmptyIterator();
    WholePass wholepassProc, wholepassIter, wholepassWalk;
    if (!wholepassProc.Ok() || !wholepassIter.Ok() || !wholepassWalk.Ok())
        return 1;
    apWholePass[SNAPPATH_PROC] = &wholepassProc;
    apWholePass[SNAPPATH_ITER] = &wholepassIter;
    apWholePass[SNAPPATH_WALK] = &wholepassWalk;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (fdEmptyLink >= 0)
        close(fdEmptyLink);
    DosFreeMem(pSnapshot);
    return 0;
}
