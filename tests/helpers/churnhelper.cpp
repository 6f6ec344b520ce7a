// Creates and ends threads and processes as fast as it can, for a watch to
// follow while the ids it watches come and go and are handed out again.
//
//   churnhelper SECONDS
//
// First line, once its long-lived threads run:
//   pid P spinner S tids T1 T2 ...
// S is a thread that spins the whole time; T1 ... are every thread of this
// process that lives longer than a moment.  Every other thread of this
// process, and every child process, lives well under a tenth of a second,
// so no watch that samples once a second can see one in two samples.  Last
// line, when the time is up:
//   threads N processes M seconds S
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> fStop{false};
std::atomic<unsigned long> cThreads{0};
std::atomic<unsigned long> cProcesses{0};
std::atomic<int> cStarted{0};

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Burns processor time until the clock has moved on by dSeconds, so that
// short-lived threads and processes have ticks of their own.
void Spin(double dSeconds)
{
    double dEnd = Now() + dSeconds;
    while (Now() < dEnd) {
    }
}

long OwnTid()
{
    return syscall(SYS_gettid);
}

void* EndAtOnce(void*)
{
    return nullptr;
}

void* SpinBriefly(void*)
{
    Spin(0.03);
    return nullptr;
}

// Threads that end at once, one after another: this spends the most ids.
void ChurnThreads()
{
    while (!fStop) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, EndAtOnce, nullptr) == 0) {
            pthread_join(thread, nullptr);
            cThreads++;
        }
    }
}

pid_t StartSpinningChild()
{
    pid_t pid = fork();
    if (pid == 0) {
        Spin(0.03);
        _exit(0);
    }
    return pid;
}

// Threads and a child process that spin for 30 ms, a few at a time.
void ChurnSpinners()
{
    while (!fStop) {
        pthread_t athread[3];
        int c = 0;
        for (pthread_t& thread : athread) {
            if (pthread_create(&thread, nullptr, SpinBriefly, nullptr) == 0)
                c++;
        }
        pid_t pid = StartSpinningChild();
        for (int i = 0; i < c; i++)
            pthread_join(athread[i], nullptr);
        cThreads += c;
        if (pid > 0 && waitpid(pid, nullptr, 0) == pid)
            cProcesses++;
    }
}

// Child processes that end at once.  A child that only ends needs no copy
// of this process, so vfork serves.
void ChurnProcesses()
{
    while (!fStop) {
        pid_t pid = vfork();
        if (pid == 0)
            _exit(0);
        if (pid > 0 && waitpid(pid, nullptr, 0) == pid)
            cProcesses++;
    }
}

void SpinAlways()
{
    while (!fStop) {
    }
}

// Runs fn on a thread of its own, after telling its id.
void Start(std::vector<std::thread>& vecThreads, std::vector<long>& vecTids, void (*fn)())
{
    std::atomic<long> tid{0};
    vecThreads.emplace_back([&tid, fn] {
        tid = OwnTid();
        fn();
    });
    while (tid == 0)
        std::this_thread::yield();
    vecTids.push_back(tid);
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: churnhelper SECONDS\n");
        return 2;
    }
    double dSeconds = atof(argv[1]);
    std::vector<std::thread> vecThreads;
    std::vector<long> vecTids{OwnTid()};
    Start(vecThreads, vecTids, SpinAlways);
    Start(vecThreads, vecTids, ChurnThreads);
    Start(vecThreads, vecTids, ChurnSpinners);
    Start(vecThreads, vecTids, ChurnProcesses);
    printf("pid %ld spinner %ld tids", (long)getpid(), vecTids[1]);
    for (long tid : vecTids)
        printf(" %ld", tid);
    printf("\n");
    fflush(stdout);

    double dStart = Now();
    while (Now() - dStart < dSeconds)
        usleep(10000);
    fStop = true;
    for (std::thread& thread : vecThreads)
        thread.join();
    printf("threads %lu processes %lu seconds %.1f\n", cThreads.load(), cProcesses.load(),
           Now() - dStart);
    return 0;
}
