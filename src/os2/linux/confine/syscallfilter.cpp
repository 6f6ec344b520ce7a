#include "os2/linux/confine/syscallfilter.h"

#include <fcntl.h>
#include <linux/bpf.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The names of the calls, looked up at set-up: the handler of a refused
// call may not allocate.
#define CSYSCALLNAMES 512
#define CCHSYSCALLNAME 24

static char aszNames[CSYSCALLNAMES][CCHSYSCALLNAME];

static void LearnNames()
{
    for (int i = 0; i < CSYSCALLNAMES; i++) {
        char* psz = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, i);
        if (psz != nullptr)
            snprintf(aszNames[i], CCHSYSCALLNAME, "%s", psz);
        free(psz);
    }
}

static size_t Append(char* pch, size_t off, const char* psz)
{
    size_t cch = strlen(psz);
    memcpy(pch + off, psz, cch);
    return off + cch;
}

// Only calls that are safe in a signal handler: the line is put together
// by hand and written at once.
static void OnRefusedCall(int, siginfo_t* psi, void*)
{
    char ach[160];
    char achNumber[12];
    int iCall = psi->si_syscall;
    unsigned u = iCall < 0 ? 0 : (unsigned)iCall;
    int i = sizeof achNumber;
    achNumber[--i] = '\0';
    do {
        achNumber[--i] = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    size_t off = Append(ach, 0, "busyscan: its system-call filter refused ");
    bool fNamed = iCall >= 0 && iCall < CSYSCALLNAMES && aszNames[iCall][0] != '\0';
    off = Append(ach, off, fNamed ? aszNames[iCall] : "system call ");
    if (!fNamed)
        off = Append(ach, off, achNumber + i);
    off = Append(ach, off, "; the watch ends\n");
    ssize_t cb = write(STDERR_FILENO, ach, off);
    (void)cb;
    _exit(EXIT_CALL_REFUSED);
}

static bool InstallRefusalHandler()
{
    struct sigaction sa = {};
    sa.sa_sigaction = OnRefusedCall;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGSYS, &sa, nullptr) == 0;
}

static int Allow(scmp_filter_ctx ctx, int iCall)
{
    return seccomp_rule_add(ctx, SCMP_ACT_ALLOW, iCall, 0);
}

// What every watch calls: reads of /proc and of the iterator, writes of
// its lines, memory, sleep, its own priority and limits, the end.
static const int aiPlainCalls[] = {
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(close), SCMP_SYS(lseek),
    SCMP_SYS(getdents64), SCMP_SYS(readlinkat), SCMP_SYS(newfstatat), SCMP_SYS(fstat),
    SCMP_SYS(fstatfs), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise),
    SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday),
    SCMP_SYS(restart_syscall), SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid),
    SCMP_SYS(gettid), SCMP_SYS(futex), SCMP_SYS(exit), SCMP_SYS(exit_group),
};

// Calls whose arguments are pinned: files opened for reading only, memory
// that never runs code, limits read (and the core limit that the first
// Ctrl+\ sets), signals and priorities of this process alone.
static int AddPinnedCalls(scmp_filter_ctx ctx, bool fIterator, bool fWalk)
{
    const scmp_datum_t ulWriting = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | 020000000;  // and O_TMPFILE
    pid_t pid = getpid();
    int rc = seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, ulWriting, 0));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                SCMP_A2(SCMP_CMP_EQ, 0));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                SCMP_A1(SCMP_CMP_EQ, RLIMIT_CORE));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)pid));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(kill), 1, SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)pid));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, TCGETS));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(sched_getattr), 1,
                                SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)syscall(SYS_gettid)));
    rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(sched_setattr), 1,
                                SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)syscall(SYS_gettid)));
    if (fIterator)
        rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(bpf), 1, SCMP_A0(SCMP_CMP_EQ, BPF_ITER_CREATE));
    if (fWalk)
        rc = rc ?: seccomp_rule_add(ctx, SCMP_ACT_ALLOW, SCMP_SYS(bpf), 1, SCMP_A0(SCMP_CMP_EQ, BPF_PROG_TEST_RUN));
    return rc;
}

// A build with the sanitizers runs their code in the process too.  Their
// leak check, which stops the world with ptrace(2) from a thread of its
// own, is left off in a watch that confines itself (the tests say so).
static int AddSanitizerCalls(scmp_filter_ctx ctx)
{
#ifdef BUSYSCAN_SANITIZED
    static const int aiCalls[] = {
        SCMP_SYS(sigaltstack), SCMP_SYS(sched_yield), SCMP_SYS(getrusage), SCMP_SYS(rt_sigaction),
        SCMP_SYS(getrlimit), SCMP_SYS(uname), SCMP_SYS(readlink), SCMP_SYS(prctl),
    };
    for (int iCall : aiCalls) {
        int rc = Allow(ctx, iCall);
        if (rc != 0)
            return rc;
    }
#else
    (void)ctx;
#endif
    return 0;
}

bool LoadSyscallFilter(bool fIterator, bool fWalk, char* pszWhy, unsigned cbWhy)
{
    LearnNames();
    if (!InstallRefusalHandler()) {
        snprintf(pszWhy, cbWhy, "no handler for SIGSYS: %s", strerror(errno));
        return false;
    }
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_TRAP);
    if (ctx == nullptr) {
        snprintf(pszWhy, cbWhy, "libseccomp cannot start a filter");
        return false;
    }
    int rc = 0;
    for (int iCall : aiPlainCalls)
        rc = rc ?: Allow(ctx, iCall);
    rc = rc ?: AddPinnedCalls(ctx, fIterator, fWalk);
    rc = rc ?: AddSanitizerCalls(ctx);
    rc = rc ?: seccomp_load(ctx);
    seccomp_release(ctx);
    if (rc != 0)
        snprintf(pszWhy, cbWhy, "%s", strerror(-rc));
    return rc == 0;
}
