// What the watch holds from set-up to teardown, and the steps that the
// watch loop runs on it.
#ifndef BUSYSCAN_WATCH_WATCHFRAME_H
#define BUSYSCAN_WATCH_WATCHFRAME_H

#include <ctime>

#include "os2/os2types.h"
#include "watch/busythreads.h"
#include "watch/threadtable.h"

struct WATCHFRAME {
    PVOID pSysState;        // the snapshot buffer, or null
    THREADTABLE table;
    BUSYTHREADS busy;
    LONG cNameWidth;        // the module-name column; never narrowed
    ULONG ulPass;           // the current pass, from 0
    ULONG ulUsecPerTick;
    bool fOwnPid;
    PID pidOwn;             // the process left out of the watch
    bool fSavedPriority;
    ULONG ulSavedPriority;  // class in bits 8 to 11, level in bits 0 to 7
    time_t timePass;
};

// Sets the watch up; false, with nothing held, when the busy list cannot
// be allocated.
bool SetUpWatch(WATCHFRAME* pFrame);

// One pass: snapshot, table, selection and report lines.
void RunPass(WATCHFRAME* pFrame);

// Gives back the saved priority and releases what the watch holds.
void TearDownWatch(WATCHFRAME* pFrame);

#endif
