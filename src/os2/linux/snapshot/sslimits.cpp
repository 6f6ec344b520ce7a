// The limits of a snapshot on this host, taken from the kernel once.
#include <fcntl.h>
#include <unistd.h>

#include "os2/linux/tables/modules.h"
#include "os2/sysstate.h"

// The kernel's own ceiling on pid_max, where its files cannot be read.
#define CIDSMAX 4194304u

static ULONG cMaxThreads;

static ULONG ReadKernelNumber(const char* pszPath, ULONG ulDefault)
{
    int fd = open(pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ulDefault;
    char ach[32];
    ssize_t cb = read(fd, ach, sizeof ach);
    close(fd);
    unsigned long long ull = 0;
    ssize_t i = 0;
    for (; i < cb && ach[i] >= '0' && ach[i] <= '9' && ull <= 0xFFFFFFFFu; i++)
        ull = ull * 10 + (unsigned)(ach[i] - '0');
    return i == 0 || ull == 0 || ull > 0xFFFFFFFFu ? ulDefault : (ULONG)ull;
}

// The worst case: every thread a process of its own, every process with
// a module of its own, to the most handles there are.
static unsigned long long BlockSizeFor(ULONG cThreads)
{
    unsigned long long cModules = cThreads < CMODULESMAX ? cThreads : CMODULESMAX;
    return 8 * 4 + (unsigned long long)cThreads * (sizeof(QSPREC) + sizeof(QSTREC)) + sizeof(QSPREC)
        + cModules * (sizeof(QSLREC) + CCHMODNAME);
}

// The system can hold no more threads than threads-max, and has no more
// thread ids than pid_max.  The block must stay within 32 bits.
ULONG SysStateMaxThreads()
{
    if (cMaxThreads != 0)
        return cMaxThreads;
    ULONG cThreads = ReadKernelNumber("/proc/sys/kernel/threads-max", CIDSMAX);
    ULONG cIds = ReadKernelNumber("/proc/sys/kernel/pid_max", CIDSMAX);
    if (cIds < cThreads)
        cThreads = cIds;
    while (BlockSizeFor(cThreads) > 0xFFFF0000u)
        cThreads /= 2;
    cMaxThreads = cThreads;
    return cMaxThreads;
}

ULONG SysStateBlockSize()
{
    return (ULONG)BlockSizeFor(SysStateMaxThreads());
}

ULONG SysStateQuerySize()
{
    return SysStateBlockSize();
}
