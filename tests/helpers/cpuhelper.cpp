// cpuhelper: threads that use the processor in known shares of user and
// system time, for the tests that hold the program's figures against the
// kernel's.
//
//   cpuhelper
//
// Starts four threads and writes, one line each, then flushes:
//   pid PID
//   tid TID user        spins in user space without pause
//   tid TID halfuser    spins for 10 ms of its own processor time, then
//                       sleeps for 10 ms, over and over
//   tid TID system      reads /dev/zero into a 64 KiB buffer without pause:
//                       the kernel clears the buffer, so the time is the
//                       kernel's
//   tid TID halfsystem  reads likewise for 10 ms of its own processor time,
//                       then sleeps for 10 ms, over and over: mostly asleep
//                       or in a system call when it is looked at
//   ready
// It runs until a signal ends it, or the thread that started it ends
// (PR_SET_PDEATHSIG).  Status 1 when /dev/zero or a thread cannot be had.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

enum Role { eUser, eHalfUser, eSystem, eHalfSystem, cRoles };
const char* const apszRoles[] = {"user", "halfuser", "system", "halfsystem"};

std::atomic<long> atidRole[cRoles];
int fdZero = -1;

// The thread's own processor time in nanoseconds.
long long ThreadNsec()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void ReadZero()
{
    static thread_local char ach[65536];
    if (read(fdZero, ach, sizeof ach) < 0)
        _exit(1);
}

// Spins for nsec of the thread's processor time, in user space or in
// system calls.  The thread's clock is read by a system call of its own,
// so user spinning reads it only about once a millisecond.
void Work(bool fSystem, long long nsec)
{
    long long nsecEnd = ThreadNsec() + nsec;
    volatile unsigned long ulSpin = 0;
    while (ThreadNsec() < nsecEnd) {
        if (fSystem) {
            ReadZero();
        } else {
            for (int i = 0; i < 1000000; i++)
                ulSpin = ulSpin + 1;
        }
    }
}

void* Run(void* pv)
{
    Role eRole = static_cast<Role>(reinterpret_cast<long>(pv));
    atidRole[eRole] = syscall(SYS_gettid);
    bool fSystem = eRole == eSystem || eRole == eHalfSystem;
    bool fHalf = eRole == eHalfUser || eRole == eHalfSystem;
    const timespec tsSleep = {0, 10 * 1000 * 1000};
    for (;;) {
        Work(fSystem, 10 * 1000 * 1000);
        if (fHalf)
            nanosleep(&tsSleep, nullptr);
    }
    return nullptr;
}

}  // namespace

int main()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    fdZero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    if (fdZero < 0)
        return 1;
    for (long i = 0; i < cRoles; i++) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, Run, reinterpret_cast<void*>(i)) != 0)
            return 1;
    }
    printf("pid %ld\n", (long)getpid());
    for (int i = 0; i < cRoles; i++) {
        while (atidRole[i] == 0)
            usleep(1000);
        printf("tid %ld %s\n", atidRole[i].load(), apszRoles[i]);
    }
    printf("ready\n");
    fflush(stdout);
    for (;;)
        pause();
}
