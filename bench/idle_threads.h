// A child process with a given number of idle threads, for benchmarks of
// the snapshot on a machine with many threads.
#ifndef BUSYSCAN_BENCH_IDLE_THREADS_H
#define BUSYSCAN_BENCH_IDLE_THREADS_H

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

class IdleThreads {
public:
    // Returns once all cThreads threads run; Ok() tells whether they do.
    // Each thread needs a thread id and RLIMIT_NPROC room.
    explicit IdleThreads(unsigned cThreads)
    {
        int afd[2];
        if (cThreads == 0 || pipe(afd) != 0)
            return;
        pidChild = fork();
        if (pidChild == 0) {
            close(afd[0]);
            RunChild(cThreads, afd[1]);
        }
        close(afd[1]);
        char ch = 0;
        fOk = pidChild > 0 && read(afd[0], &ch, 1) == 1 && ch == 'y';
        close(afd[0]);
    }

    ~IdleThreads()
    {
        if (pidChild > 0) {
            kill(pidChild, SIGKILL);
            waitpid(pidChild, nullptr, 0);
        }
    }

    IdleThreads(const IdleThreads&) = delete;
    IdleThreads& operator=(const IdleThreads&) = delete;

    bool Ok() const { return fOk; }
    pid_t Pid() const { return pidChild; }

private:
    static void* Idle(void*)
    {
        for (;;)
            pause();
        return nullptr;
    }

    // The child holds no file of its parent's: the snapshot's kept files
    // would otherwise stay open in it.
    [[noreturn]] static void RunChild(unsigned cThreads, int fdReady)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        close_range(3, fdReady - 1, 0);
        close_range(fdReady + 1, ~0u, 0);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 32 * 1024);
        char ch = 'y';
        for (unsigned i = 0; i < cThreads; i++) {
            pthread_t thr;
            if (pthread_create(&thr, &attr, Idle, nullptr) != 0) {
                fprintf(stderr, "idle_threads: thread %u of %u cannot be started\n", i + 1, cThreads);
                ch = 'n';
                break;
            }
        }
        if (write(fdReady, &ch, 1) != 1 || ch != 'y')
            _exit(1);
        for (;;)
            pause();
    }

    pid_t pidChild = -1;
    bool fOk = false;
};

#endif
