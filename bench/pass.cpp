// The cost of one whole pass on this machine (snapshot, table, selection,
// report lines to /dev/null), per thread of the snapshot, with extra idle
// threads alive in another process; and the peak resident size of the
// program itself while it watches that many threads, on each source of
// snapshots.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "idle_threads.h"
#include "programpath.h"
#include "wholepass.h"

namespace {

void BM_WholePass(benchmark::State& state)
{
    IdleThreads idle((unsigned)state.range(0));
    WholePass pass;
    if ((state.range(0) != 0 && !idle.Ok()) || !pass.Ok() || !pass.Run()) {
        state.SkipWithError("no idle threads, no frame or no snapshot");
        return;
    }
    for (auto _ : state) {
        if (!pass.Run()) {
            state.SkipWithError("a pass did not go through");
            return;
        }
    }
    state.counters["threads"] = pass.Threads();
    state.counters["per_thread"] = benchmark::Counter(pass.Threads() * (double)state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

long PeakRssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string str; std::getline(in, str);) {
        if (str.rfind("VmHWM:", 0) == 0)
            return std::atol(str.c_str() + 6);
    }
    return -1;
}

// Runs the program for a few passes and reads its high-water mark, on the
// walk of /proc (second argument 0), the kernel's task iterator (1) or
// its open-coded task walk (2).
void BM_ProgramPeakRss(benchmark::State& state)
{
    static const char* const apszPaths[] = {"proc", "iter", "walk"};
    const char* pszPath = apszPaths[state.range(1)];
    IdleThreads idle((unsigned)state.range(0));
    std::string strProgram = ProgramPath("busyscan");
    long cKb = -1;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int fdNull = open("/dev/null", O_WRONLY);
            dup2(fdNull, STDOUT_FILENO);
            setenv("BUSYSCAN_SNAPSHOT", pszPath, 1);
            execl(strProgram.c_str(), strProgram.c_str(), (char*)nullptr);
            _exit(127);
        }
        usleep(3500 * 1000);
        cKb = PeakRssKb(pid);
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
    }
    if (!idle.Ok() || cKb < 0)
        state.SkipWithError("the program did not run");
    state.counters["peak_rss_kB"] = (double)cKb;
}

}  // namespace

BENCHMARK(BM_WholePass)->Arg(0)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramPeakRss)->Args({20000, 0})->Args({20000, 1})->Args({20000, 2})->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
