// The processor time of one snapshot of this machine, and of one whole
// pass of the watch, per thread, on each source of snapshots (the walk of
// /proc and the kernel's task iterator), beside the floor of the walk: a
// bare loop that opens, reads and closes every thread's stat file.  With
// 1,000, 5,000 and 20,000 idle threads alive beyond what the machine runs.
//
// Each measure is one row of aMeasures; its counters are its CPU time per
// thread ("<name>_us") and its ratio to the floor ("<name>/floor"); the
// iterator's pass is also set against the walk's ("pass_iter/pass_proc").
// Without the rights to load the iterator (or in a build without it) its
// rows are left out.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "idle_threads.h"
#include "wholepass.h"
#include "os2/doscalls.h"
#include "os2/linux/taskiter/iterload.h"
#include "os2/linux/snapshot/hostsetup.h"
#include "watch/sysstate.h"

namespace {

PVOID pSnapshot;
WholePass* apWholePass[2];      // by path
bool fIterator;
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

struct Measure {
    const char* pszName;
    bool (*pfnRun)();
    double (*pfnThreads)();     // the threads it goes over
    SNAPPATH ePath;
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
    {"floor", OpenReadClose, FloorThreads, SNAPPATH_PROC},
    {"snapshot_proc", TakeSnapshot, SnapshotThreads, SNAPPATH_PROC},
    {"pass_proc", RunWholePass, WholePassThreads, SNAPPATH_PROC},
    {"snapshot_iter", TakeSnapshot, SnapshotThreads, SNAPPATH_ITER},
    {"pass_iter", RunWholePass, WholePassThreads, SNAPPATH_ITER},
};
const size_t cMeasures = sizeof aMeasures / sizeof aMeasures[0];

bool Measured(const Measure& m)
{
    return m.ePath == SNAPPATH_PROC || fIterator;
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
    if (fIterator)
        state.counters["pass_iter/pass_proc"] = adUs[4] / adUs[2];
    state.counters["threads"] = SnapshotThreads();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_MB"] = (double)ru.ru_maxrss / 1024.0;
}

BENCHMARK(BM_SnapshotPerThread)->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    if (DosAllocMem(&pSnapshot, SysStateBlockSize(), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR)
        return 1;
    char szWhy[CCHITERWHY] = "";
    fIterator = UseSnapshotPath(SNAPPATH_ITER, szWhy, sizeof szWhy) == NO_ERROR;
    if (!fIterator)
        printf("The task iterator cannot be had, so it is not measured: %s\n", szWhy);
    WholePass wholepassProc, wholepassIter;
    if (!wholepassProc.Ok() || !wholepassIter.Ok())
        return 1;
    apWholePass[SNAPPATH_PROC] = &wholepassProc;
    apWholePass[SNAPPATH_ITER] = &wholepassIter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DosFreeMem(pSnapshot);
    return 0;
}
