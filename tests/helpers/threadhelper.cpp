// threadhelper: a process whose threads are in known states, for the tests.
//
//   threadhelper [-s N] [-b N] [-k N] [-n NAME]
//
//   -s N     N threads that spin on the processor (state R)
//   -b N     N threads blocked in pthread_cond_wait (state S, reported
//            once the kernel shows them so)
//   -k N     N idle threads, blocked likewise, on small stacks (for tests
//            that need thousands of threads)
//   -n NAME  the command name of the process and all its threads
//            (prctl PR_SET_NAME, cut to 15 bytes by the kernel), set before
//            any thread starts; e.g. "a b) c"
//
// Once every thread runs, it writes to standard output, one line each:
//   pid PID
//   tid TID main        the main thread, soon blocked reading standard input
//   tid TID spin        one line per thread, in the order of the options
//   tid TID block
//   tid TID idle
//   ready
// and flushes.  It then waits until standard input reaches its end, and
// exits with status 0; or until a signal ends it.  It also ends when the
// thread that started it ends (PR_SET_PDEATHSIG), so that a failed test
// leaves no helper behind.  Status 2 on a bad command line, 1 when a
// thread cannot be started.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

enum Role { eMain, eSpin, eBlock, eIdle };
const char* const apszRoles[] = {"main", "spin", "block", "idle"};

struct HelperThread {
    Role eRole;
    std::atomic<pid_t> tid{0};
};

pthread_mutex_t mtxNever = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t condNever = PTHREAD_COND_INITIALIZER;
volatile unsigned long ulSpins;

void* ThreadMain(void* pv)
{
    HelperThread* pht = static_cast<HelperThread*>(pv);
    pht->tid = gettid();
    if (pht->eRole == eSpin) {
        for (;;)
            ulSpins = ulSpins + 1;
    }
    pthread_mutex_lock(&mtxNever);
    for (;;)
        pthread_cond_wait(&condNever, &mtxNever);
    return nullptr;
}

unsigned long Count(const char* psz)
{
    char* pchEnd;
    unsigned long ul = strtoul(psz, &pchEnd, 10);
    if (*psz == '\0' || *pchEnd != '\0' || ul > 100000) {
        fprintf(stderr, "threadhelper: bad count %s\n", psz);
        exit(2);
    }
    return ul;
}

bool StartThread(HelperThread* pht)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    int iErr = pthread_create(&thread, &attr, ThreadMain, pht);
    pthread_attr_destroy(&attr);
    if (iErr != 0) {
        fprintf(stderr, "threadhelper: pthread_create: %s\n", strerror(iErr));
        return false;
    }
    pthread_detach(thread);
    return true;
}

// The state letter of one of this process's threads, or 0.
char ThreadState(pid_t tid)
{
    char szPath[64], ach[512];
    snprintf(szPath, sizeof szPath, "/proc/self/task/%d/stat", (int)tid);
    int fd = open(szPath, O_RDONLY);
    ssize_t cb = fd < 0 ? -1 : read(fd, ach, sizeof ach - 1);
    if (fd >= 0)
        close(fd);
    if (cb <= 0)
        return 0;
    ach[cb] = '\0';
    const char* pch = strrchr(ach, ')');
    return pch != nullptr && pch[1] == ' ' ? pch[2] : 0;
}

// A thread that has given its tid may not be asleep yet; a blocked thread
// is reported once the kernel shows it so.
void WaitUntilStarted(const std::vector<HelperThread>& vec)
{
    for (const HelperThread& ht : vec) {
        while (ht.tid == 0)
            usleep(1000);
        while (ht.eRole == eBlock && ThreadState(ht.tid) != 'S')
            usleep(1000);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    unsigned long acThreads[4] = {0, 0, 0, 0};
    int iOpt;
    while ((iOpt = getopt(argc, argv, "s:b:k:n:")) != -1) {
        switch (iOpt) {
        case 's': acThreads[eSpin] = Count(optarg); break;
        case 'b': acThreads[eBlock] = Count(optarg); break;
        case 'k': acThreads[eIdle] = Count(optarg); break;
        case 'n': prctl(PR_SET_NAME, optarg, 0, 0, 0); break;
        default: return 2;
        }
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    std::vector<HelperThread> vecThreads(acThreads[eSpin] + acThreads[eBlock] + acThreads[eIdle]);
    size_t i = 0;
    for (int eRole = eSpin; eRole <= eIdle; eRole++) {
        for (unsigned long n = 0; n < acThreads[eRole]; n++, i++) {
            vecThreads[i].eRole = (Role)eRole;
            if (!StartThread(&vecThreads[i]))
                return 1;
        }
    }
    WaitUntilStarted(vecThreads);
    printf("pid %d\ntid %d %s\n", (int)getpid(), (int)gettid(), apszRoles[eMain]);
    for (const HelperThread& ht : vecThreads)
        printf("tid %d %s\n", (int)ht.tid, apszRoles[ht.eRole]);
    printf("ready\n");
    fflush(stdout);
    char ach[256];
    while (read(STDIN_FILENO, ach, sizeof ach) > 0) {
    }
    return 0;
}
