// The index beside the thread table: open addressing with linear probing
// on the pair of ids.
#ifndef BUSYSCAN_WATCH_THREADINDEX_H
#define BUSYSCAN_WATCH_THREADINDEX_H

#include "os2/os2types.h"

struct ThreadInfo;

// No record.
#define NO_THREADINFO 0xFFFFFFFFu

// A slot holds a record index plus one, or 0 when empty.  There are
// always at least twice as many slots as records allocated, so a probe
// ends soon.
struct THREADINDEX {
    ULONG* pulSlots;
    ULONG cSlots;           // a power of two, or 0 before the first record
};

// pThreadInfos gives the ids of the records that the slots name.

// The record with the pair of ids, or NO_THREADINFO.
ULONG FindThreadInfo(const THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, PID pid, TID tid);

// Enters a record; it takes the slot of an earlier record with its ids.
void IndexThreadInfo(THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, ULONG iThreadInfo);

// Makes room for cCapacity records, keeping the first cThreadInfos; false
// after reporting that the slots cannot be had.
bool GrowThreadIndex(THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, ULONG cThreadInfos,
                     ULONG cCapacity);

// Enters the first cThreadInfos records anew, after they have moved.
void RebuildThreadIndex(THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, ULONG cThreadInfos,
                        ULONG cCapacity);

void FreeThreadIndex(THREADINDEX* pIndex);

#endif
