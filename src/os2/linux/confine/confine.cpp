#include "os2/linux/confine/confine.h"

#include <linux/capability.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os2/linux/confine/capabilities.h"
#include "os2/linux/confine/filesandbox.h"
#include "os2/linux/confine/syscallfilter.h"
#include "os2/linux/notes/notes.h"
#include "os2/linux/taskiter/iterload.h"
#include "os2/linux/taskwalk/walkload.h"

// Whether the kernel's programs can be run with no capability at all:
// kernels before about 6.5 check CAP_BPF on every bpf(2) call while
// unprivileged BPF is off.  A short-lived child gives up everything and
// begins a walk of the iterator and runs the open-coded walk, as the watch
// would.
static bool WalksWithoutRights(const CONFINEDWALK* pwalk)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        TASKWALK walk = {};
        bool fWalks = KeepOnlyCapabilities(0) == 0 && (pwalk->fdLink < 0 || BeginTaskWalk(pwalk->fdLink) >= 0)
            && (pwalk->fdWalk < 0 || RunTaskWalk(pwalk->fdWalk, &walk) == 0);
        _exit(fWalks ? 0 : 1);
    }
    int iStatus = 0;
    while (waitpid(pid, &iStatus, 0) < 0) {
    }
    return WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}

static bool IsKernelWalk(const CONFINEDWALK* pwalk)
{
    return pwalk->fdLink >= 0 || pwalk->fdWalk >= 0;
}

// On the walk of /proc, the names of other users' executables come from
// their /proc/PID/exe, which takes the right to trace them; the kernel's
// walks give the names themselves, and need no right but, on an older
// kernel, CAP_BPF.
static CAPSET CapabilitiesKept(const CONFINEDWALK* pwalk)
{
    if (!IsKernelWalk(pwalk))
        return CAPBIT(CAP_SYS_PTRACE) & EffectiveCapabilities();
    if ((EffectiveCapabilities() & CAPBIT(CAP_BPF)) != 0 && !WalksWithoutRights(pwalk))
        return CAPBIT(CAP_BPF);
    return 0;
}

static void DescribeKept(CAPSET kept, char* psz, size_t cb)
{
    if (kept == 0)
        snprintf(psz, cb, "none");
    else if (kept == CAPBIT(CAP_SYS_PTRACE))
        snprintf(psz, cb, "CAP_SYS_PTRACE");
    else if (kept == CAPBIT(CAP_BPF))
        snprintf(psz, cb, "CAP_BPF");
    else
        snprintf(psz, cb, "CAP_BPF CAP_SYS_PTRACE");
}

// valgrind runs its own core in the process, which needs calls that no
// watch makes.
static bool UnderValgrind()
{
    const char* psz = getenv("LD_PRELOAD");
    return psz != nullptr && strstr(psz, "vgpreload") != nullptr;
}

void ConfineWatch(const CONFINEDWALK* pwalk)
{
    // What the C library reads the first time it is asked, read now.
    tzset();
    bool fKernel = IsKernelWalk(pwalk);
    CAPSET kept = CapabilitiesKept(pwalk);
    char szKept[64];
    DescribeKept(kept, szKept, sizeof szKept);
    int iErrno = KeepOnlyCapabilities(kept);
    if (iErrno != 0)
        snprintf(szKept, sizeof szKept, "all (%s)", strerror(iErrno));
    char szSandbox[CCHSANDBOXWHY + 32] = "";
    char szWhy[CCHSANDBOXWHY] = "";
    int iAbi = 0;
    // A process in a Landlock sandbox may not look into processes outside
    // it: their /proc/PID/exe cannot be read, whatever its rights, and the
    // walk of /proc names executables by them.
    if (!fKernel)
        snprintf(szWhy, sizeof szWhy, "it would hide the executables of processes outside it, which /proc names");
    else if (!HasNoNewPrivileges())
        snprintf(szWhy, sizeof szWhy, "no no-new-privileges");
    else
        iAbi = EnterFileSandbox(pwalk->fdProc, szWhy, sizeof szWhy);
    if (iAbi > 0)
        snprintf(szSandbox, sizeof szSandbox, "ABI %d", iAbi);
    else
        snprintf(szSandbox, sizeof szSandbox, "none: %s", szWhy);
    char szFilter[CCHFILTERWHY + 16] = "on";
    char szFilterWhy[CCHFILTERWHY] = "";
    if (UnderValgrind())
        snprintf(szFilter, sizeof szFilter, "off: under valgrind");
    else if (!LoadSyscallFilter(pwalk->fdLink >= 0, pwalk->fdWalk >= 0, szFilterWhy, sizeof szFilterWhy))
        snprintf(szFilter, sizeof szFilter, "off: %s", szFilterWhy);
    HostNote("Confined: capabilities kept: %s; system-call filter %s; Landlock %s", szKept, szFilter,
             szSandbox);
}
