// The watch loop and its stop signal.
#include "watch/watch.h"

#include <ctime>

#include "options.h"
#include "os2/doscalls.h"
#include "os2/signals.h"
#include "watch/report.h"
#include "watch/sysstate.h"
#include "watch/watchframe.h"

volatile sig_atomic_t fStopRequested = 0;

// The signal is back at its default by now, so a second one ends the
// process at once.
void SignalHandler(int iSignal)
{
    if (iSignal == SIGINT || iSignal == SIGBREAK_STANDIN)
        fStopRequested = 1;
}

void RunPass(WATCHFRAME* pFrame)
{
    pFrame->timePass = std::time(nullptr);
    ULONG ulMsecBefore = QueryMsecCount();
    // A failed snapshot holds nothing to walk; the pass counts all the same.
    if (QuerySysState(QS_PROCESS | QS_MTE, pFrame->pSysState) != NO_ERROR) {
        pFrame->ulPass++;
        return;
    }
    ULONG ulMsecAfter = QueryMsecCount();
    // An abandoned pass keeps its number for the next try.
    if (!SizeThreadInfos(&pFrame->table, pFrame->pSysState))
        return;
    SetSampleTimes(&pFrame->table, ulMsecBefore, ulMsecAfter, pFrame->ulUsecPerTick);
    UpdateThreadInfos(&pFrame->table, pFrame->pSysState, pFrame->fOwnPid ? &pFrame->pidOwn : nullptr,
                      pFrame->ulPass);
    SelectBusyThreads(&pFrame->busy, &pFrame->table, pFrame->ulPass);
    ReportBusyThreads(&pFrame->busy, &pFrame->table, pFrame->pSysState, pFrame->ulUsecPerTick,
                      pFrame->timePass, &pFrame->cNameWidth);
    DropAbsentThreads(&pFrame->table, pFrame->pSysState, pFrame->ulPass);
    pFrame->ulPass++;
}

// Every pass, an abandoned one too, is followed by a full interval: trying
// again at once would spin at time-critical priority for as long as the
// cause lasts.  A stop is seen only here, at the start of a pass, so the
// pass under way finishes with its report lines.
void WatchThreads()
{
    WATCHFRAME frame;
    if (!SetUpWatch(&frame))
        return;
    while (!fStopRequested) {
        RunPass(&frame);
        DosSleep(Opt.ulIntervalMsec);
    }
    TearDownWatch(&frame);
}
