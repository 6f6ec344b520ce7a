// threadhelper: a process whose threads are in known states, for the tests.
//
//   threadhelper [-s N] [-b N] [-k N] [-c N] [-f N] [-n NAME]
//
//   -s N     N threads that spin on the processor (state R)
//   -b N     N threads blocked in pthread_cond_wait (state S, reported
//            once the kernel shows them so)
//   -k N     N idle threads, blocked likewise, on small stacks (for tests
//            that need thousands of threads)
//   -c N     N threads that start and join short-lived threads, one after
//            another, without pause
//   -f N     N threads that fork and reap short-lived processes, one after
//            another, without pause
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
//   tid TID churn
//   tid TID fork
//   ready
// and flushes.  Then it reads commands from standard input, one a line:
//   replace             ends the last started blocked thread and starts a
//                       new one; writes "gone TID", "tid TID block", "ready"
// It exits with status 0 when standard input reaches its end, or when a
// signal ends it.  It also ends when the thread that started it ends
// (PR_SET_PDEATHSIG), so that a failed test leaves no helper behind.
// Status 2 on a bad command line, 1 when a thread cannot be started.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

enum Role { eMain, eSpin, eBlock, eIdle, eChurn, eFork, cRoles };
const char* const apszRoles[] = {"main", "spin", "block", "idle", "churn", "fork"};

struct HelperThread {
    explicit HelperThread(Role e) : eRole(e) {}
    Role eRole;
    pthread_t thread = {};
    std::atomic<pid_t> tid{0};
    std::atomic<bool> fEnd{false};
};

pthread_mutex_t mtxWait = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t condWait = PTHREAD_COND_INITIALIZER;
volatile unsigned long ulSpins;

void* ShortLived(void*)
{
    return nullptr;
}

void Spin()
{
    for (;;)
        ulSpins = ulSpins + 1;
}

void StartAndJoinThreads()
{
    for (;;) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, ShortLived, nullptr) == 0)
            pthread_join(thread, nullptr);
    }
}

void ForkAndReap()
{
    for (;;) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
}

void BlockUntilEnded(HelperThread* pht)
{
    pthread_mutex_lock(&mtxWait);
    while (!pht->fEnd)
        pthread_cond_wait(&condWait, &mtxWait);
    pthread_mutex_unlock(&mtxWait);
}

void* ThreadMain(void* pv)
{
    HelperThread* pht = static_cast<HelperThread*>(pv);
    pht->tid = gettid();
    switch (pht->eRole) {
    case eSpin: Spin(); break;
    case eChurn: StartAndJoinThreads(); break;
    case eFork: ForkAndReap(); break;
    default: BlockUntilEnded(pht); break;
    }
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
void WaitUntilStarted(const HelperThread& ht)
{
    while (ht.tid == 0)
        usleep(1000);
    while (ht.eRole == eBlock && ThreadState(ht.tid) != 'S')
        usleep(1000);
}

bool StartThread(HelperThread* pht)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    int iErr = pthread_create(&pht->thread, &attr, ThreadMain, pht);
    pthread_attr_destroy(&attr);
    if (iErr != 0)
        fprintf(stderr, "threadhelper: pthread_create: %s\n", strerror(iErr));
    return iErr == 0;
}

void PrintThread(const HelperThread& ht)
{
    printf("tid %d %s\n", (int)ht.tid, apszRoles[ht.eRole]);
}

HelperThread* LastBlocked(std::deque<HelperThread>& dq)
{
    for (auto it = dq.rbegin(); it != dq.rend(); ++it) {
        if (it->eRole == eBlock && !it->fEnd)
            return &*it;
    }
    return nullptr;
}

void ReplaceBlockedThread(std::deque<HelperThread>& dq)
{
    HelperThread* pht = LastBlocked(dq);
    if (pht != nullptr) {
        pthread_mutex_lock(&mtxWait);
        pht->fEnd = true;
        pthread_cond_broadcast(&condWait);
        pthread_mutex_unlock(&mtxWait);
        pthread_join(pht->thread, nullptr);
        printf("gone %d\n", (int)pht->tid);
    }
    dq.emplace_back(eBlock);
    if (!StartThread(&dq.back()))
        exit(1);
    WaitUntilStarted(dq.back());
    PrintThread(dq.back());
    printf("ready\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    unsigned long acThreads[cRoles] = {};
    int iOpt;
    while ((iOpt = getopt(argc, argv, "s:b:k:c:f:n:")) != -1) {
        switch (iOpt) {
        case 's': acThreads[eSpin] = Count(optarg); break;
        case 'b': acThreads[eBlock] = Count(optarg); break;
        case 'k': acThreads[eIdle] = Count(optarg); break;
        case 'c': acThreads[eChurn] = Count(optarg); break;
        case 'f': acThreads[eFork] = Count(optarg); break;
        case 'n': prctl(PR_SET_NAME, optarg, 0, 0, 0); break;
        default: return 2;
        }
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    std::deque<HelperThread> dqThreads;
    for (int eRole = eSpin; eRole < cRoles; eRole++) {
        for (unsigned long n = 0; n < acThreads[eRole]; n++) {
            dqThreads.emplace_back((Role)eRole);
            if (!StartThread(&dqThreads.back()))
                return 1;
        }
    }
    for (const HelperThread& ht : dqThreads)
        WaitUntilStarted(ht);
    printf("pid %d\ntid %d %s\n", (int)getpid(), (int)gettid(), apszRoles[eMain]);
    for (const HelperThread& ht : dqThreads)
        PrintThread(ht);
    printf("ready\n");
    fflush(stdout);
    char szLine[64];
    while (fgets(szLine, sizeof szLine, stdin) != nullptr) {
        if (strcmp(szLine, "replace\n") == 0)
            ReplaceBlockedThread(dqThreads);
    }
    return 0;
}
