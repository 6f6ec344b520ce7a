// The report lines of a pass, one per busy thread, on standard output.
#ifndef BUSYSCAN_WATCH_REPORT_H
#define BUSYSCAN_WATCH_REPORT_H

#include <ctime>

#include "os2/os2types.h"
#include "watch/busythreads.h"
#include "watch/threadtable.h"

#define CTHREADSTATENAMES 12
extern const char* const ThreadStateNames[CTHREADSTATENAMES];

// The name of a state number; "unknown" beyond the table.
const char* ThreadStateName(BYTE bState);

// Prints a line for each entry of the list, stamped with the local time of
// timePass, and flushes standard output once if it printed any.  Module
// names come from pSysState; *pcNameWidth grows to the longest name met.
void ReportBusyThreads(const BUSYTHREADS* pBusy, const THREADTABLE* pTable, PVOID pSysState,
                       ULONG ulUsecPerTick, time_t timePass, LONG* pcNameWidth);

#endif
