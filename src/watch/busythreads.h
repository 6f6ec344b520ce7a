// The busiest threads of one pass, largest metric first.
#ifndef BUSYSCAN_WATCH_BUSYTHREADS_H
#define BUSYSCAN_WATCH_BUSYTHREADS_H

#include "os2/os2types.h"
#include "watch/threadtable.h"

struct BusyThread {
    ULONG ulTicks;          // the metric of Opt.eCountWhat
    ULONG iThreadInfo;      // valid only within the pass
};

struct BUSYTHREADS {
    BusyThread* pBusyThreads;
    ULONG cBusyThreads;     // in use
    ULONG cBusyThreadsAlloc;
};

// cEntries entries, or false after reporting "malloc BusyThreads".
bool AllocBusyThreads(BUSYTHREADS* pBusy, ULONG cEntries);
void FreeBusyThreads(BUSYTHREADS* pBusy);

// The ticks that Opt.eCountWhat counts for a record.
ULONG ThreadMetric(const ThreadInfo* pInfo);

// Fills the list with the records seen in pass ulPass whose metric reaches
// Opt.ulCutoff: the largest first, and the record met first among equals.
void SelectBusyThreads(BUSYTHREADS* pBusy, const THREADTABLE* pTable, ULONG ulPass);

#endif
