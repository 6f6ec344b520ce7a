// exechelper: a process whose second thread uses the processor and then
// runs exec, so that the kernel hands the leader's ids to that thread.
//
//   exechelper SECONDS PROGRAM [ARG...]
//   exechelper
//
// With a program: writes "pid PID", "tid TID" (the second thread) and
// "ready", one line each; the second thread spins for SECONDS of wall time
// and then runs PROGRAM with its arguments in place of the whole process.
// Without: sleeps until a signal ends it.  It ends too when the thread that
// started it ends (PR_SET_PDEATHSIG).
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double dSpinSeconds;
char** ppszProgram;

double Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void* SpinThenExec(void*)
{
    printf("tid %ld\nready\n", (long)syscall(SYS_gettid));
    fflush(stdout);
    volatile unsigned long ul = 0;
    for (double dEnd = Now() + dSpinSeconds; Now() < dEnd;)
        ul = ul + 1;
    execv(ppszProgram[0], ppszProgram);
    _exit(1);
}

}  // namespace

int main(int argc, char* argv[])
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 3) {
        for (;;)
            pause();
    }
    dSpinSeconds = atof(argv[1]);
    ppszProgram = argv + 2;
    printf("pid %ld\n", (long)getpid());
    fflush(stdout);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, SpinThenExec, nullptr) != 0)
        return 1;
    for (;;)
        pause();
}
