// The thread table: one record for each thread of the latest snapshot,
// with its ticks of the last interval, and the widths of the PID and TID
// columns of the report.
//
// Records are found by their pair of ids through an index beside the
// table, and refer to each other by index only.  Records of threads that
// were absent from a snapshot are dropped after that pass; the records that
// stay keep their order, which is the order in which they were first met.
#ifndef BUSYSCAN_WATCH_THREADTABLE_H
#define BUSYSCAN_WATCH_THREADTABLE_H

#include "os2/os2types.h"
#include "watch/threadindex.h"

struct ThreadInfo {
    ULONG ulPid;
    ULONG ulTid;
    ULONG ulSysTime;        // cumulative system ticks at the last sample
    ULONG ulUserTime;       // cumulative user ticks at the last sample
    ULONG ulSysTicks;       // system ticks of the interval that ended with it
    ULONG ulUserTicks;
    ULONG ulPassSeen;       // the pass that last saw the thread
    ULONG ulStartTime;      // thread start in ticks since boot; 0 if unknown
    ULONG ulProgram;        // the program its process ran when last known; 0 if unknown
    USHORT usHmte;          // module of the owning process, as last seen
    BYTE bState;
};

// No wall time known: no limit on a thread's ticks.
#define NO_TICKS_LIMIT 0xFFFFFFFFu

struct THREADTABLE {
    ThreadInfo* pThreadInfos;
    ULONG cThreadInfos;     // records in use, from index 0
    ULONG cThreadInfosAlloc;
    ULONG ulMaxPid;         // the largest ids recorded, and their columns
    LONG cPidWidth;
    ULONG ulMaxTid;
    LONG cTidWidth;
    THREADINDEX index;
    ULONG cRetired;         // records whose ids a new thread took, until the drop
    ULONG ulMsecSampled;    // the system's milliseconds before the last snapshot; 0 if unknown
    ULONG ulTicksMax;       // the most ticks a thread can have used since its last sample
};

// An empty table, with no block, the widths 1 and the largest ids 9.
void InitThreadTable(THREADTABLE* pTable);
void FreeThreadTable(THREADTABLE* pTable);

// Makes room for the threads that the snapshot claims.  False abandons the
// pass: more threads than the platform can hold, or a table that cannot
// grow, both reported.
bool SizeThreadInfos(THREADTABLE* pTable, PVOID pSysState);

// The system's milliseconds before and after the snapshot of this pass
// (0 if unknown): no thread can have used more processor time since its
// last sample than the wall time from before the last snapshot to after
// this one, plus a tick for the rounding of the two samples.  A thread
// that shows more (a thread that ran exec and took over the leader's ids
// brings its own past along) starts afresh, as a thread met now.
void SetSampleTimes(THREADTABLE* pTable, ULONG ulMsecBefore, ULONG ulMsecAfter, ULONG ulUsecPerTick);

// Matches or adds a record for every thread of the snapshot, except those
// of the process ppidOwn names (none when it is null), stamps them with
// ulPass and counts their ticks since their last sample.
void UpdateThreadInfos(THREADTABLE* pTable, PVOID pSysState, const PID* ppidOwn, ULONG ulPass);

// Drops the records that pass ulPass, on the snapshot in pSysState, did not
// see, and gives back room that neither the records nor the snapshot need.
// Record indexes change, so this comes after the pass's report.
void DropAbsentThreads(THREADTABLE* pTable, PVOID pSysState, ULONG ulPass);

#endif
