// DosGetInfoBlocks: the blocks of the calling thread and of the process.
#include <unistd.h>

#include "os2/doscalls.h"
#include "os2/linux/priority.h"

static thread_local TIB2 tib2;
static thread_local TIB tib;
static PIB pib;

// The blocks are filled afresh on every call, since the thread's priority
// may have changed since the last one.
APIRET DosGetInfoBlocks(TIB** pptib, PIB** pppib)
{
    tib2.tib2_ultid = (TID)gettid();
    APIRET rc = QueryThreadPriority(0, &tib2.tib2_ulpri);
    if (rc != NO_ERROR)
        return rc;
    tib.tib_ptib2 = &tib2;
    pib.pib_ulpid = (PID)getpid();
    if (pptib != nullptr)
        *pptib = &tib;
    if (pppib != nullptr)
        *pppib = &pib;
    return NO_ERROR;
}
