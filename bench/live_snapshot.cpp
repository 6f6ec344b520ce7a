// The processor time of one snapshot of this machine, and of one whole
// pass of the watch, per thread, beside the floor: a bare loop that opens,
// reads and closes every thread's stat file.  With 1,000, 5,000 and 20,000 idle threads alive beyond what the
// machine runs.
//
// Each measure is one row of aMeasures; its counters are its CPU time per
// thread ("<name>_us") and its ratio to the floor ("<name>/floor").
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
#include "watch/sysstate.h"

namespace {

PVOID pSnapshot;
WholePass* pWholePass;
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
};

double SnapshotThreads()
{
    return (double)SysStateGlobal(pSnapshot)->cThrds;
}

bool RunWholePass()
{
    return pWholePass->Run();
}

double WholePassThreads()
{
    return pWholePass->Threads();
}

double FloorThreads()
{
    return (double)vecStatPaths.size();
}

// The floor comes first: the others are set against it.  The benchmark's
// own time is that of the last.
const Measure aMeasures[] = {
    {"floor", OpenReadClose, FloorThreads},
    {"snapshot", TakeSnapshot, SnapshotThreads},
    {"pass", RunWholePass, WholePassThreads},
};
const size_t cMeasures = sizeof aMeasures / sizeof aMeasures[0];

void BM_SnapshotPerThread(benchmark::State& state)
{
    IdleThreads idle((unsigned)state.range(0));
    if (!idle.Ok()) {
        state.SkipWithError("the idle threads cannot be started");
        return;
    }
    ListStatPaths();
    for (const Measure& m : aMeasures)
        m.pfnRun();     // the files a snapshot keeps are opened once, not per pass
    double adSeconds[cMeasures] = {};
    for (auto _ : state) {
        double dSeconds = 0;
        for (size_t i = 0; i < cMeasures; i++) {
            double dStart = ThreadCpuSeconds();
            if (!aMeasures[i].pfnRun()) {
                state.SkipWithError(aMeasures[i].pszName);
                return;
            }
            dSeconds = ThreadCpuSeconds() - dStart;
            adSeconds[i] += dSeconds;
        }
        state.SetIterationTime(dSeconds);   // of the last measure
    }
    double dFloorUs = adSeconds[0] * 1e6 / (double)state.iterations() / FloorThreads();
    for (size_t i = 0; i < cMeasures; i++) {
        double dUs = adSeconds[i] * 1e6 / (double)state.iterations() / aMeasures[i].pfnThreads();
        state.counters[std::string(aMeasures[i].pszName) + "_us"] = dUs;
        if (i > 0)
            state.counters[std::string(aMeasures[i].pszName) + "/floor"] = dUs / dFloorUs;
    }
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
    WholePass wholepass;
    if (!wholepass.Ok())
        return 1;
    pWholePass = &wholepass;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DosFreeMem(pSnapshot);
    return 0;
}
