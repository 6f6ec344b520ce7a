// A process in a state that a watch must take in its stride.
//
//   hostilehelper MODE NAME
//
// Gives its threads the command name NAME (any bytes; the kernel keeps 15)
// and then, by MODE:
//   spin        one thread spins, the first waits for ever;
//   leaderexit  one thread spins, the first ends, so that the process's
//               leader is a zombie while the process runs on;
//   exit        spins for 0.2 s, then the process ends; a zombie until
//               its parent waits for it.
// Writes "pid P spinner T" once the spinning has begun (T 0 for exit).
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::atomic<long> tidSpinner{0};

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

void* Spin(void*)
{
    tidSpinner = syscall(SYS_gettid);
    for (;;) {
    }
    return nullptr;
}

void Tell(long tid)
{
    printf("pid %ld spinner %ld\n", (long)getpid(), tid);
    fflush(stdout);
}

void StartSpinner()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Spin, nullptr) != 0)
        _exit(1);
    while (tidSpinner == 0)
        usleep(1000);
    Tell(tidSpinner);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        fprintf(stderr, "usage: hostilehelper spin|leaderexit|exit NAME\n");
        return 2;
    }
    prctl(PR_SET_NAME, argv[2]);
    if (strcmp(argv[1], "exit") == 0) {
        Tell(0);
        double dEnd = Now() + 0.2;
        while (Now() < dEnd) {
        }
        return 0;
    }
    StartSpinner();
    if (strcmp(argv[1], "leaderexit") == 0)
        pthread_exit(nullptr);
    for (;;)
        pause();
}
