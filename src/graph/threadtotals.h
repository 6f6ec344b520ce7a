// The threads of the log, in a table of fixed capacity, each with its
// milliseconds in every time column.
//
// A thread is its host, module name, process id and thread id together.  While
// the log has no more distinct threads than the table holds, every total
// and every series is exact.  Beyond that the table keeps the heaviest
// hitters (the "space-saving" scheme): a new thread takes the place of the
// thread of the smallest count, and starts from that count, which it keeps
// apart as the most it may have been overcounted by.  A thread that used
// more than 1/capacity of all the time of the log is thus always in the
// table, and any thread's series holds exactly its time since it last came
// in; the time of threads put out is still counted in the columns' sums.
#ifndef BUSYSCAN_GRAPH_THREADTOTALS_H
#define BUSYSCAN_GRAPH_THREADTOTALS_H

#include <cstdint>

#include "graph/reportline.h"
#include "graph/timecolumns.h"
#include "os2/os2types.h"

#define CTHREADSMAX 8192

struct GRAPHTHREAD {
    uint64_t ullMsec;      // counted since it came in: the sum of its series
    uint64_t ullErrorMsec; // the count it took over when it came in
    ULONG ulHost;          // as the report line gives it
    ULONG ulPid;
    ULONG ulTid;
    ULONG ulHash;
    ULONG iHeap;           // its place in the heap, once there is one
    ULONG cchName;
    char achName[CCHNAMEMAX];
};

struct THREADTOTALS {
    GRAPHTHREAD* pThreads;
    ULONG* paulSeries;     // CCOLUMNSMAX per thread, by thread index
    ULONG cThreads;        // in use, from index 0
    ULONG cThreadsMax;
    ULONG* piSlots;        // the hash index: thread index + 1, or 0
    ULONG cSlots;          // a power of two, at least twice cThreadsMax
    ULONG* piHeap;         // thread indexes, the smallest count first
    bool fHeap;            // built when the table first fills
    uint64_t cReplaced;    // threads put out to make room
};

// An empty table for at most cThreadsMax threads (1 to CTHREADSMAX);
// false if its memory cannot be allocated.
bool InitThreadTotals(THREADTOTALS* pTotals, ULONG cThreadsMax);
void FreeThreadTotals(THREADTOTALS* pTotals);

// Counts the line's milliseconds to its thread in column iColumn; the
// thread comes into the table if it is not there.
void CountThreadLine(THREADTOTALS* pTotals, const REPORTLINE* pLine, ULONG iColumn);

ULONG* ThreadSeries(const THREADTOTALS* pTotals, ULONG iThread);

// The count the table ranks a thread by: its time, plus what it took over.
uint64_t ThreadCount(const GRAPHTHREAD* pThread);

// Fills aiTop with the indexes of the cTop threads of the largest counts,
// largest first; ties go by name, process id and thread id.  Returns how
// many there are, at most cTop.
ULONG TopThreads(const THREADTOTALS* pTotals, ULONG* aiTop, ULONG cTop);

#endif
