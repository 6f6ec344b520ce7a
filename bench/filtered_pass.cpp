// What the watch's own system-call filter costs: whole passes on this
// machine, with 5,000 idle threads alive beyond what it runs, first
// without the filter and then, in the same process, with it.  Printed side
// by side, as CPU time per thread of the snapshot; the filter lies on every
// system call of a pass, so this is where a cost would show.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "idle_threads.h"
#include "os2/linux/confine/syscallfilter.h"
#include "os2/linux/snapshot/snappath.h"
#include "wholepass.h"

namespace {

const int cPasses = 40;

double ThreadCpuSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// The median CPU time of a pass, in microseconds per thread.
double MedianPass(WholePass* pPass)
{
    std::vector<double> vec;
    for (int i = 0; i < cPasses; i++) {
        double d = ThreadCpuSeconds();
        if (!pPass->RunAsIs())
            return -1;
        vec.push_back((ThreadCpuSeconds() - d) * 1e6 / pPass->Threads());
    }
    std::sort(vec.begin(), vec.end());
    return vec[vec.size() / 2];
}

// In a child, which the filter then holds: the two medians, written to fd.
void MeasureBoth(int fd)
{
    int fdNull = open("/dev/null", O_WRONLY);
    dup2(fdNull, STDOUT_FILENO);
    WholePass pass;
    double adMedian[2] = {-1, -1};
    char szWhy[CCHFILTERWHY] = "";
    if (pass.Ok() && pass.RunAsIs()) {
        adMedian[0] = MedianPass(&pass);
        if (LoadSyscallFilter(SnapshotPath() != SNAPPATH_PROC, SnapshotPath() == SNAPPATH_WALK, szWhy, sizeof szWhy))
            adMedian[1] = MedianPass(&pass);
    }
    char sz[256];
    int cch = snprintf(sz, sizeof sz, "%.4f %.4f %.0f %s\n", adMedian[0], adMedian[1], pass.Threads(), szWhy);
    ssize_t cb = write(fd, sz, (size_t)cch);
    _exit(cb == cch ? 0 : 1);
}

}  // namespace

int main()
{
    IdleThreads idle(5000);
    int afd[2];
    if (!idle.Ok() || pipe(afd) != 0)
        return 1;
    pid_t pid = fork();
    if (pid == 0)
        MeasureBoth(afd[1]);
    close(afd[1]);
    char sz[256] = "";
    ssize_t cb = read(afd[0], sz, sizeof sz - 1);
    waitpid(pid, nullptr, 0);
    double dPlain = -1, dFiltered = -1, dThreads = 0;
    if (cb <= 0 || sscanf(sz, "%lf %lf %lf", &dPlain, &dFiltered, &dThreads) != 3 || dPlain <= 0) {
        printf("no measure: %s\n", sz);
        return 1;
    }
    if (dFiltered <= 0) {
        printf("whole pass, %.0f threads: %.3f us per thread; no filter here: %s", dThreads, dPlain, sz);
        return 0;
    }
    printf("whole pass, %.0f threads, median of %d: without the filter %.3f us per thread, with it %.3f us "
           "(%.2f times)\n",
           dThreads, cPasses, dPlain, dFiltered, dFiltered / dPlain);
    return 0;
}
