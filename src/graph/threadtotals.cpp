/*
 * Adds up the milliseconds of report lines per thread in a table of fixed size, with a row of time
 * columns for each thread. A line is hashed and looked up in an open-addressed index, and its
 * thread is added if absent. Once the table is full, a newcomer takes over the entry with the
 * smallest count, found at the root of a min-heap. Slots, heap and rows all refer to a thread by
 * its index, so a replacement must free the old slot before the entry is renamed.
 */
#include "graph/threadtotals.h"

#include <cstdlib>
#include <cstring>

#include "graph/samebytes.h"

bool InitThreadTotals(THREADTOTALS* pTotals, ULONG cThreadsMax)
{
    // Nulls the pointers first, so that FreeThreadTotals can release a partly allocated table when
    // one of the allocations fails.
    memset(pTotals, 0, sizeof *pTotals);
    pTotals->cThreadsMax = cThreadsMax;
    // A power of two lets a mask stand for the modulo, and twice the threads leaves at least half
    // the slots empty, which ends every probe: 8 threads get 16 slots, 9 get 32.
    pTotals->cSlots = 16;
    while (pTotals->cSlots < 2 * cThreadsMax)
        pTotals->cSlots *= 2;
    // calloc leaves the pages untouched until used, so the memory a log
    // takes grows with its threads up to the fixed bound.
    pTotals->pThreads = static_cast<GRAPHTHREAD*>(calloc(cThreadsMax, sizeof(GRAPHTHREAD)));
    pTotals->paulSeries = static_cast<ULONG*>(calloc((size_t)cThreadsMax * CCOLUMNSMAX, sizeof(ULONG)));
    pTotals->piSlots = static_cast<ULONG*>(calloc(pTotals->cSlots, sizeof(ULONG)));
    pTotals->piHeap = static_cast<ULONG*>(calloc(cThreadsMax, sizeof(ULONG)));
    if (pTotals->pThreads == nullptr || pTotals->paulSeries == nullptr || pTotals->piSlots == nullptr ||
        pTotals->piHeap == nullptr) {
        FreeThreadTotals(pTotals);
        return false;
    }
    return true;
}

void FreeThreadTotals(THREADTOTALS* pTotals)
{
    free(pTotals->pThreads);
    free(pTotals->paulSeries);
    free(pTotals->piSlots);
    free(pTotals->piHeap);
    memset(pTotals, 0, sizeof *pTotals);
}

ULONG* ThreadSeries(const THREADTOTALS* pTotals, ULONG iThread)
{
    return &pTotals->paulSeries[(size_t)iThread * CCOLUMNSMAX];
}

uint64_t ThreadCount(const GRAPHTHREAD* pThread)
{
    return pThread->ullMsec + pThread->ullErrorMsec;
}

// FNV-1a over the name, then the host and both ids mixed in by a
// multiplication whose high bits take part in the slot.
static ULONG HashThread(const REPORTLINE* pLine)
{
    uint64_t ull = 0xCBF29CE484222325ull ^ pLine->ulHost;
    for (ULONG i = 0; i < pLine->cchName; i++)
        ull = (ull ^ (BYTE)pLine->pchName[i]) * 0x100000001B3ull;
    ull ^= ((uint64_t)pLine->ulPid << 32) | pLine->ulTid;
    ull *= 0x9E3779B97F4A7C15ull;
    return (ULONG)(ull >> 32);
}

static bool IsThread(const GRAPHTHREAD* pThread, const REPORTLINE* pLine, ULONG ulHash)
{
    return pThread->ulHash == ulHash && pThread->ulPid == pLine->ulPid && pThread->ulTid == pLine->ulTid &&
           pThread->ulHost == pLine->ulHost &&
           pThread->cchName == pLine->cchName && SameBytes(pThread->achName, pLine->pchName, pLine->cchName);
}

// The slot that holds the thread, or the empty slot where it would go.
static ULONG ProbeSlot(const THREADTOTALS* pTotals, const REPORTLINE* pLine, ULONG ulHash)
{
    ULONG iSlot = ulHash & (pTotals->cSlots - 1);
    for (;; iSlot = (iSlot + 1) & (pTotals->cSlots - 1)) {
        ULONG ulSlot = pTotals->piSlots[iSlot];
        if (ulSlot == 0 || IsThread(&pTotals->pThreads[ulSlot - 1], pLine, ulHash))
            return iSlot;
    }
}

// Linear probing keeps no tombstones: the entries after the freed slot
// that could have gone into it are moved back.
static void FreeSlotOf(THREADTOTALS* pTotals, ULONG iThread)
{
    ULONG ulMask = pTotals->cSlots - 1;
    ULONG iSlot = pTotals->pThreads[iThread].ulHash & ulMask;
    // Starts from the stored hash, so this must run while the entry still carries the old thread's
    // hash.
    while (pTotals->piSlots[iSlot] != iThread + 1)
        iSlot = (iSlot + 1) & ulMask;
    ULONG iNext = iSlot;
    for (;;) {
        pTotals->piSlots[iSlot] = 0;
        for (;;) {
            iNext = (iNext + 1) & ulMask;
            ULONG ulNext = pTotals->piSlots[iNext];
            if (ulNext == 0)
                return;
            ULONG iHome = pTotals->pThreads[ulNext - 1].ulHash & ulMask;
            // The entry may move back unless its home lies after the hole,
            // counting round the table.
            bool fStays = iSlot <= iNext ? (iSlot < iHome && iHome <= iNext) : (iSlot < iHome || iHome <= iNext);
            // With the hole at 15 of 16 slots and the next entry at 0, an entry of home 15 moves
            // back, since a probe for it would stop at the hole; one of home 0 stays, as its probe
            // starts past the hole.
            if (!fStays) {
                pTotals->piSlots[iSlot] = ulNext;
                // The moved entry leaves a hole of its own, so the search goes on from there until
                // an empty slot ends the run.
                iSlot = iNext;
                break;
            }
        }
    }
}

static void SwapHeap(THREADTOTALS* pTotals, ULONG iHeap1, ULONG iHeap2)
{
    ULONG iThread1 = pTotals->piHeap[iHeap1];
    ULONG iThread2 = pTotals->piHeap[iHeap2];
    pTotals->piHeap[iHeap1] = iThread2;
    pTotals->piHeap[iHeap2] = iThread1;
    // Keeps iHeap the inverse of piHeap, by which CountThreadLine finds a thread's place without a
    // search.
    pTotals->pThreads[iThread2].iHeap = iHeap1;
    pTotals->pThreads[iThread1].iHeap = iHeap2;
}

static uint64_t HeapCount(const THREADTOTALS* pTotals, ULONG iHeap)
{
    return ThreadCount(&pTotals->pThreads[pTotals->piHeap[iHeap]]);
}

// A count only grows, so a thread only ever moves down the heap.
static void SiftDown(THREADTOTALS* pTotals, ULONG iHeap)
{
    ULONG cHeap = pTotals->cThreads;
    for (;;) {
        ULONG iLeast = iHeap;
        ULONG iLeft = 2 * iHeap + 1;
        if (iLeft < cHeap && HeapCount(pTotals, iLeft) < HeapCount(pTotals, iLeast))
            iLeast = iLeft;
        if (iLeft + 1 < cHeap && HeapCount(pTotals, iLeft + 1) < HeapCount(pTotals, iLeast))
            iLeast = iLeft + 1;
        if (iLeast == iHeap)
            return;
        SwapHeap(pTotals, iHeap, iLeast);
        iHeap = iLeast;
    }
}

static void BuildHeap(THREADTOTALS* pTotals)
{
    for (ULONG i = 0; i < pTotals->cThreads; i++) {
        pTotals->piHeap[i] = i;
        pTotals->pThreads[i].iHeap = i;
    }
    // Sifts the parents from the last one up, so that the subtrees below are heaps already: with 5
    // threads i takes 1, then 0.
    for (ULONG i = pTotals->cThreads / 2; i-- > 0;)
        SiftDown(pTotals, i);
    pTotals->fHeap = true;
}

static void NameThread(GRAPHTHREAD* pThread, const REPORTLINE* pLine, ULONG ulHash)
{
    pThread->ulHost = pLine->ulHost;
    pThread->ulPid = pLine->ulPid;
    pThread->ulTid = pLine->ulTid;
    pThread->ulHash = ulHash;
    pThread->cchName = pLine->cchName;
    memcpy(pThread->achName, pLine->pchName, pLine->cchName);
}

// The thread of the smallest count gives its place to the new one, which
// starts from that count.
static ULONG ReplaceLeastThread(THREADTOTALS* pTotals)
{
    if (!pTotals->fHeap)
        BuildHeap(pTotals);
    ULONG iThread = pTotals->piHeap[0];
    GRAPHTHREAD* pThread = &pTotals->pThreads[iThread];
    FreeSlotOf(pTotals, iThread);
    // The whole old count is carried over before ullMsec is cleared: 20 ms counted plus 10 taken
    // over become 0 and 30. The count stays 30, so the heap order holds until CountThreadLine adds
    // the line's time and sifts.
    pThread->ullErrorMsec = ThreadCount(pThread);
    pThread->ullMsec = 0;
    memset(ThreadSeries(pTotals, iThread), 0, CCOLUMNSMAX * sizeof(ULONG));
    pTotals->cReplaced++;
    return iThread;
}

static ULONG AddThread(THREADTOTALS* pTotals, const REPORTLINE* pLine, ULONG ulHash, ULONG iSlot)
{
    ULONG iThread;
    if (pTotals->cThreads < pTotals->cThreadsMax) {
        iThread = pTotals->cThreads++;
    } else {
        iThread = ReplaceLeastThread(pTotals);
        // Freeing the slot may have moved others into the one found.
        iSlot = ProbeSlot(pTotals, pLine, ulHash);
    }
    NameThread(&pTotals->pThreads[iThread], pLine, ulHash);
    pTotals->piSlots[iSlot] = iThread + 1;
    return iThread;
}

void CountThreadLine(THREADTOTALS* pTotals, const REPORTLINE* pLine, ULONG iColumn)
{
    ULONG ulHash = HashThread(pLine);
    ULONG iSlot = ProbeSlot(pTotals, pLine, ulHash);
    ULONG ulSlot = pTotals->piSlots[iSlot];
    ULONG iThread = ulSlot != 0 ? ulSlot - 1 : AddThread(pTotals, pLine, ulHash, iSlot);
    GRAPHTHREAD* pThread = &pTotals->pThreads[iThread];
    pThread->ullMsec += pLine->ulMsec;
    // iColumn must be below CCOLUMNSMAX, or the index leaves this thread's row. The cell stops at
    // 0xFFFFFFFF instead of wrapping, and the test subtracts so that it cannot overflow itself.
    ULONG* pul = &ThreadSeries(pTotals, iThread)[iColumn];
    *pul = *pul > 0xFFFFFFFFu - pLine->ulMsec ? 0xFFFFFFFFu : *pul + pLine->ulMsec;
    // Before the heap is built no order is needed; after that each added time must be sifted at
    // once, or the root might no longer be the least.
    if (pTotals->fHeap)
        SiftDown(pTotals, pThread->iHeap);
}

static int CompareNames(const GRAPHTHREAD* p1, const GRAPHTHREAD* p2)
{
    ULONG cch = p1->cchName < p2->cchName ? p1->cchName : p2->cchName;
    int i = memcmp(p1->achName, p2->achName, cch);
    if (i != 0)
        return i;
    return p1->cchName < p2->cchName ? -1 : p1->cchName > p2->cchName ? 1 : 0;
}

// Distinct threads differ in name, host or an id, so no two tie and the ranking does not depend on
// their places in the table.
static bool RanksBefore(const GRAPHTHREAD* p1, const GRAPHTHREAD* p2)
{
    if (ThreadCount(p1) != ThreadCount(p2))
        return ThreadCount(p1) > ThreadCount(p2);
    int iName = CompareNames(p1, p2);
    if (iName != 0)
        return iName < 0;
    if (p1->ulHost != p2->ulHost)
        return p1->ulHost < p2->ulHost;
    return p1->ulPid != p2->ulPid ? p1->ulPid < p2->ulPid : p1->ulTid < p2->ulTid;
}

// An insertion into a short sorted list: cTop is small.
ULONG TopThreads(const THREADTOTALS* pTotals, ULONG* aiTop, ULONG cTop)
{
    ULONG cFound = 0;
    for (ULONG iThread = 0; iThread < pTotals->cThreads; iThread++) {
        const GRAPHTHREAD* pThread = &pTotals->pThreads[iThread];
        // When the list is full, i starts one past its end, so the last entry is dropped rather
        // than shifted. With cTop 3 and counts 90, 70, 50, a new 80 passes 50 and 70 and leaves
        // 90, 80, 70.
        ULONG i = cFound < cTop ? cFound++ : cTop;
        while (i > 0 && RanksBefore(pThread, &pTotals->pThreads[aiTop[i - 1]])) {
            if (i < cTop)
                aiTop[i] = aiTop[i - 1];
            i--;
        }
        if (i < cTop)
            aiTop[i] = iThread;
    }
    return cFound;
}
