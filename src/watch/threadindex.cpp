#include "watch/threadindex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "msg/message.h"
#include "watch/threadtable.h"

// The most slots an index may have; twice this would not fit in a ULONG.
#define CSLOTSMAX 0x80000000u

// Fibonacci hashing of both ids: the high half of the product mixes every
// bit of the key, which matters when ids are handed out in sequence.
static ULONG HomeSlot(const THREADINDEX* pIndex, PID pid, TID tid)
{
    uint64_t ullKey = ((uint64_t)pid << 32) | tid;
    return (ULONG)((ullKey * 0x9E3779B97F4A7C15ull) >> 32) & (pIndex->cSlots - 1);
}

// The slot that holds the pair, or the empty slot where it would go.
static ULONG ProbeSlot(const THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, PID pid, TID tid)
{
    ULONG iSlot = HomeSlot(pIndex, pid, tid);
    for (;; iSlot = (iSlot + 1) & (pIndex->cSlots - 1)) {
        ULONG ulSlot = pIndex->pulSlots[iSlot];
        if (ulSlot == 0)
            return iSlot;
        const ThreadInfo* pInfo = &pThreadInfos[ulSlot - 1];
        if (pInfo->ulPid == pid && pInfo->ulTid == tid)
            return iSlot;
    }
}

// The slots that cCapacity records need: a power of two, at least twice
// cCapacity; 0 when that is more than an index may have.
static ULONG SlotsFor(ULONG cCapacity)
{
    ULONG cSlots = 16;
    while (cSlots < CSLOTSMAX && cSlots / 2 < cCapacity)
        cSlots *= 2;
    return cSlots / 2 < cCapacity ? 0 : cSlots;
}

static void IndexAll(THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, ULONG cThreadInfos)
{
    for (ULONG i = 0; i < cThreadInfos; i++)
        IndexThreadInfo(pIndex, pThreadInfos, i);
}

// Empty slots, or null.
static ULONG* AllocSlots(ULONG cSlots)
{
    return cSlots == 0 ? nullptr : static_cast<ULONG*>(calloc(cSlots, sizeof(ULONG)));
}

static void UseSlots(THREADINDEX* pIndex, ULONG* pulSlots, ULONG cSlots)
{
    free(pIndex->pulSlots);
    pIndex->pulSlots = pulSlots;
    pIndex->cSlots = cSlots;
}

ULONG FindThreadInfo(const THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, PID pid, TID tid)
{
    if (pIndex->cSlots == 0)
        return NO_THREADINFO;
    ULONG ulSlot = pIndex->pulSlots[ProbeSlot(pIndex, pThreadInfos, pid, tid)];
    return ulSlot == 0 ? NO_THREADINFO : ulSlot - 1;
}

// A record that takes over a pair of ids from a record still in the table
// takes over its slot too.
void IndexThreadInfo(THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, ULONG iThreadInfo)
{
    const ThreadInfo* pInfo = &pThreadInfos[iThreadInfo];
    pIndex->pulSlots[ProbeSlot(pIndex, pThreadInfos, pInfo->ulPid, pInfo->ulTid)] = iThreadInfo + 1;
}

bool GrowThreadIndex(THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, ULONG cThreadInfos,
                     ULONG cCapacity)
{
    ULONG cSlots = SlotsFor(cCapacity);
    if (cSlots != 0 && cSlots <= pIndex->cSlots)
        return true;
    ULONG* pulSlots = AllocSlots(cSlots);
    if (pulSlots == nullptr) {
        Runtime_Error("calloc ThreadIndex");
        return false;
    }
    UseSlots(pIndex, pulSlots, cSlots);
    IndexAll(pIndex, pThreadInfos, cThreadInfos);
    return true;
}

// An index much larger than the table is given back where a smaller block
// can be had; otherwise the one at hand serves.
void RebuildThreadIndex(THREADINDEX* pIndex, const ThreadInfo* pThreadInfos, ULONG cThreadInfos,
                        ULONG cCapacity)
{
    ULONG cSlots = SlotsFor(cCapacity);
    ULONG* pulSlots = cSlots != 0 && cSlots < pIndex->cSlots ? AllocSlots(cSlots) : nullptr;
    if (pulSlots != nullptr)
        UseSlots(pIndex, pulSlots, cSlots);
    else if (pIndex->cSlots != 0)
        memset(pIndex->pulSlots, 0, (size_t)pIndex->cSlots * sizeof(ULONG));
    IndexAll(pIndex, pThreadInfos, cThreadInfos);
}

void FreeThreadIndex(THREADINDEX* pIndex)
{
    free(pIndex->pulSlots);
    pIndex->pulSlots = nullptr;
    pIndex->cSlots = 0;
}
