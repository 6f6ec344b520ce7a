// The cost of one whole pass on this machine (snapshot, table, selection,
// report lines to /dev/null), per thread of the snapshot, with extra idle
// threads alive in another process; and the peak resident size of the
// program itself while it watches that many threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "options.h"
#include "os2/doscalls.h"
#include "watch/sysstate.h"
#include "watch/watchframe.h"

namespace {

// A process that holds cThreads idle threads until it is killed.
class IdleThreads {
public:
    explicit IdleThreads(long cThreads)
    {
        int afd[2];
        if (pipe(afd) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(afd[0]);
            HoldThreads(cThreads, afd[1]);
        }
        close(afd[1]);
        char ch;
        m_fReady = read(afd[0], &ch, 1) == 1;
        close(afd[0]);
    }
    ~IdleThreads()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    IdleThreads(const IdleThreads&) = delete;
    IdleThreads& operator=(const IdleThreads&) = delete;

    bool Ready() const { return m_fReady; }

private:
    static void* Idle(void*)
    {
        for (;;)
            pause();
        return nullptr;
    }

    [[noreturn]] static void HoldThreads(long cThreads, int fdReady)
    {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, PTHREAD_STACK_MIN > 65536 ? PTHREAD_STACK_MIN : 65536);
        for (long i = 0; i < cThreads; i++) {
            pthread_t thread;
            if (pthread_create(&thread, &attr, Idle, nullptr) != 0)
                _exit(1);
        }
        if (write(fdReady, "r", 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }

    pid_t m_pid = -1;
    bool m_fReady = false;
};

// The watch's frame as SetUpWatch leaves it, without the change of
// priority and the handlers, which a benchmark has no use for.
bool OpenFrame(WATCHFRAME* pFrame)
{
    *pFrame = WATCHFRAME{};
    pFrame->pSysState = AllocSysStateBuffer();
    InitThreadTable(&pFrame->table);
    if (!AllocBusyThreads(&pFrame->busy, Opt.ulLimit))
        return false;
    pFrame->ulUsecPerTick = QueryOneSysInfo(QSV_TIMER_INTERVAL) * 100;
    TIB* ptib;
    PIB* ppib;
    if (DosGetInfoBlocks(&ptib, &ppib) == NO_ERROR) {
        pFrame->fOwnPid = true;
        pFrame->pidOwn = ppib->pib_ulpid;
    }
    return pFrame->pSysState != nullptr;
}

void CloseFrame(WATCHFRAME* pFrame)
{
    FreeThreadTable(&pFrame->table);
    FreeBusyThreads(&pFrame->busy);
    if (pFrame->pSysState != nullptr)
        DosFreeMem(pFrame->pSysState);
}

// Report lines go to /dev/null while it lives; the benchmark's own
// output, written after, is not touched.
class QuietStdout {
public:
    QuietStdout()
    {
        fflush(stdout);
        m_fdSaved = dup(STDOUT_FILENO);
        int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, STDOUT_FILENO);
        close(fdNull);
    }
    ~QuietStdout()
    {
        fflush(stdout);
        dup2(m_fdSaved, STDOUT_FILENO);
        close(m_fdSaved);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_fdSaved;
};

void BM_WholePass(benchmark::State& state)
{
    IdleThreads idle(state.range(0));
    WATCHFRAME frame;
    if (!idle.Ready() || !OpenFrame(&frame)) {
        state.SkipWithError("no idle threads or no frame");
        return;
    }
    ULONG cThrds = 0;
    {
        QuietStdout quiet;
        RunPass(&frame);
        for (auto _ : state)
            RunPass(&frame);
        cThrds = SysStateGlobal(frame.pSysState)->cThrds;
    }
    state.counters["threads"] = cThrds;
    state.counters["per_thread"] = benchmark::Counter((double)cThrds * (double)state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    CloseFrame(&frame);
}

// The program, beside this benchmark's own program.
std::string ProgramPath()
{
    char szSelf[PATH_MAX];
    ssize_t cch = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (cch <= 0)
        return "";
    std::string str(szSelf, (size_t)cch);
    return str.substr(0, str.rfind('/')) + "/../busyscan";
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

// Runs the program for a few passes and reads its high-water mark.
void BM_ProgramPeakRss(benchmark::State& state)
{
    IdleThreads idle(state.range(0));
    std::string strProgram = ProgramPath();
    long cKb = -1;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int fdNull = open("/dev/null", O_WRONLY);
            dup2(fdNull, STDOUT_FILENO);
            execl(strProgram.c_str(), strProgram.c_str(), (char*)nullptr);
            _exit(127);
        }
        usleep(3500 * 1000);
        cKb = PeakRssKb(pid);
        kill(pid, SIGINT);
        waitpid(pid, nullptr, 0);
    }
    if (!idle.Ready() || cKb < 0)
        state.SkipWithError("the program did not run");
    state.counters["peak_rss_kB"] = (double)cKb;
}

}  // namespace

BENCHMARK(BM_WholePass)->Arg(0)->Arg(1000)->Arg(3000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgramPeakRss)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
