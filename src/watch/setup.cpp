// Setting the watch up and tearing it down, each in its fixed order.
#include <csignal>

#include "msg/message.h"
#include "options.h"
#include "os2/doscalls.h"
#include "os2/signals.h"
#include "watch/sysstate.h"
#include "watch/watch.h"
#include "watch/watchframe.h"

// Takes the watch frame from raw memory to a working state and back. SetUpWatch fills it, notes
// the process id and current priority, installs the stop handlers and raises the thread's priority
// last. TearDownWatch puts the noted priority back before it releases the memory.
static void InitFrame(WATCHFRAME* pFrame, PVOID pSysState)
{
    *pFrame = WATCHFRAME{};
    pFrame->pSysState = pSysState;
    InitThreadTable(&pFrame->table);
}

static void FreeSysState(PVOID pSysState)
{
    if (pSysState == nullptr)
        return;
    APIRET rc = DosFreeMem(pSysState);
    if (rc != NO_ERROR)
        Dos_Error(rc, "DosFreeMem");
}

static void GetOwnProcess(WATCHFRAME* pFrame)
{
    TIB* ptib = nullptr;
    PIB* ppib = nullptr;
    APIRET rc = DosGetInfoBlocks(&ptib, &ppib);
    if (rc != NO_ERROR) {
        Dos_Error(rc, "DosGetInfoBlocks");
        return;
    }
    // Both flags stay false on failure: the watch then covers its own process too, and teardown
    // leaves the priority alone.
    pFrame->fOwnPid = true;
    pFrame->pidOwn = ppib->pib_ulpid;
    pFrame->fSavedPriority = true;
    pFrame->ulSavedPriority = ptib->tib_ptib2->tib2_ulpri;
}

static void SetThreadPriority(ULONG ulClass, LONG lLevel)
{
    APIRET rc = DosSetPriority(PRTYS_THREAD, ulClass, lLevel, 0);
    if (rc != NO_ERROR)
        Dos_Error(rc, "DosSetPriority");
}

bool SetUpWatch(WATCHFRAME* pFrame)
{
    InitFrame(pFrame, AllocSysStateBuffer());
    if (!AllocBusyThreads(&pFrame->busy, Opt.ulLimit)) {
        // Nothing else runs; the buffer is not left behind.
        FreeSysState(pFrame->pSysState);
        pFrame->pSysState = nullptr;
        return false;
    }
    // The interval is in tenths of a millisecond, so 100 gives 10000 microseconds. A failed query
    // gives 0, which turns the tick limit off in SetSampleTimes.
    pFrame->ulUsecPerTick = QueryOneSysInfo(QSV_TIMER_INTERVAL) * 100;
    // Must precede the raise below, or teardown would restore the raised priority.
    GetOwnProcess(pFrame);
    InstallStopHandler(SIGBREAK_STANDIN, SignalHandler);
    InstallStopHandler(SIGINT, SignalHandler);
    SetThreadPriority(PRTYC_TIMECRITICAL, PRTYD_MAXIMUM);
    return true;
}

void TearDownWatch(WATCHFRAME* pFrame)
{
    // A saved 0x021F splits into class 2 and level 31.
    if (pFrame->fSavedPriority)
        SetThreadPriority((pFrame->ulSavedPriority >> 8) & 0xF, (LONG)(pFrame->ulSavedPriority & 0xFF));
    FreeThreadTable(&pFrame->table);
    FreeBusyThreads(&pFrame->busy);
    FreeSysState(pFrame->pSysState);
    pFrame->pSysState = nullptr;
}
