// DosQuerySysInfo: the two system values the host gives, its count of
// milliseconds and the length of its clock tick.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"

// The unit of the thread times in /proc, in tenths of a millisecond.
static APIRET QueryTimerInterval(PULONG pul)
{
    errno = 0;
    long lTicksPerSec = sysconf(_SC_CLK_TCK);
    if (lTicksPerSec <= 0)
        return errno != 0 ? HostError(errno) : HostFail(ERROR_GEN_FAILURE);
    *pul = (ULONG)((10000 + lTicksPerSec / 2) / lTicksPerSec);
    return NO_ERROR;
}

// The milliseconds since boot that a thread could run: the clock stands
// still while the machine sleeps, as the threads' times do.  They wrap in
// 32 bits.
static APIRET QueryMsecCount(PULONG pul)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return HostError(errno);
    *pul = (ULONG)((unsigned long long)ts.tv_sec * 1000 + (unsigned long long)ts.tv_nsec / 1000000);
    return NO_ERROR;
}

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf)
{
    if (iStart != iLast || (iStart != QSV_TIMER_INTERVAL && iStart != QSV_MS_COUNT))
        return HostFail(ERROR_INVALID_PARAMETER);
    if (pBuf == nullptr)
        return HostFail(ERROR_INVALID_ADDRESS);
    if (cbBuf < sizeof(ULONG))
        return HostFail(ERROR_BUFFER_OVERFLOW);
    if (iStart == QSV_MS_COUNT)
        return QueryMsecCount(static_cast<PULONG>(pBuf));
    return QueryTimerInterval(static_cast<PULONG>(pBuf));
}
