// DosQuerySysInfo: the one system value the host gives, the length of its
// clock tick.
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

APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf)
{
    if (iStart != QSV_TIMER_INTERVAL || iLast != QSV_TIMER_INTERVAL)
        return HostFail(ERROR_INVALID_PARAMETER);
    if (pBuf == nullptr)
        return HostFail(ERROR_INVALID_ADDRESS);
    if (cbBuf < sizeof(ULONG))
        return HostFail(ERROR_BUFFER_OVERFLOW);
    return QueryTimerInterval(static_cast<PULONG>(pBuf));
}
