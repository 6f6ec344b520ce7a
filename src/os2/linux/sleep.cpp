// DosSleep.
#include <sched.h>
#include <time.h>

#include <cerrno>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"

// A handled signal ends the sleep early, so that a stop request is seen
// at once; one that is not handled does not.  0 gives up the rest of the
// time slice.
APIRET DosSleep(ULONG msec)
{
    if (msec == 0) {
        sched_yield();
        return NO_ERROR;
    }
    struct timespec ts = {(time_t)(msec / 1000), (long)(msec % 1000) * 1000000L};
    if (nanosleep(&ts, nullptr) != 0)
        return HostError(errno);
    return NO_ERROR;
}
