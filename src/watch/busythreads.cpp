#include "watch/busythreads.h"

#include <cstdlib>
#include <cstring>

#include "msg/message.h"
#include "options.h"

bool AllocBusyThreads(BUSYTHREADS* pBusy, ULONG cEntries)
{
    *pBusy = BUSYTHREADS{nullptr, 0, 0};
    // A size that does not fit in a size_t counts as a failed allocation.
    size_t cb;
    void* p = nullptr;
    if (!__builtin_mul_overflow((size_t)cEntries, sizeof(BusyThread), &cb))
        p = malloc(cb);
    if (p == nullptr) {
        Runtime_Error("malloc BusyThreads");
        return false;
    }
    pBusy->pBusyThreads = static_cast<BusyThread*>(p);
    pBusy->cBusyThreadsAlloc = cEntries;
    return true;
}

void FreeBusyThreads(BUSYTHREADS* pBusy)
{
    free(pBusy->pBusyThreads);
    *pBusy = BUSYTHREADS{nullptr, 0, 0};
}

ULONG ThreadMetric(const ThreadInfo* pInfo)
{
    switch (Opt.eCountWhat) {
    case eCountSystem:
        return pInfo->ulSysTicks;
    case eCountUser:
        return pInfo->ulUserTicks;
    default:
        return pInfo->ulSysTicks + pInfo->ulUserTicks;
    }
}

// The first entry smaller than ulTicks, so that equal entries stay ahead.
// The list is in order, so a binary search finds it.
static ULONG InsertionPoint(const BUSYTHREADS* pBusy, ULONG ulTicks)
{
    ULONG iLow = 0, iHigh = pBusy->cBusyThreads;
    while (iLow < iHigh) {
        ULONG iMid = iLow + (iHigh - iLow) / 2;
        if (pBusy->pBusyThreads[iMid].ulTicks >= ulTicks)
            iLow = iMid + 1;
        else
            iHigh = iMid;
    }
    return iLow;
}

static void InsertBusyThread(BUSYTHREADS* pBusy, ULONG ulTicks, ULONG iThreadInfo)
{
    ULONG iAt = InsertionPoint(pBusy, ulTicks);
    if (iAt == pBusy->cBusyThreadsAlloc)
        return;         // a full list keeps its smallest entry
    if (pBusy->cBusyThreads < pBusy->cBusyThreadsAlloc)
        pBusy->cBusyThreads++;
    memmove(&pBusy->pBusyThreads[iAt + 1], &pBusy->pBusyThreads[iAt],
            (size_t)(pBusy->cBusyThreads - 1 - iAt) * sizeof(BusyThread));
    pBusy->pBusyThreads[iAt] = BusyThread{ulTicks, iThreadInfo};
}

void SelectBusyThreads(BUSYTHREADS* pBusy, const THREADTABLE* pTable, ULONG ulPass)
{
    pBusy->cBusyThreads = 0;
    for (ULONG i = 0; i < pTable->cThreadInfos; i++) {
        const ThreadInfo* pInfo = &pTable->pThreadInfos[i];
        if (pInfo->ulPassSeen != ulPass)
            continue;
        ULONG ulTicks = ThreadMetric(pInfo);
        if (ulTicks >= Opt.ulCutoff)
            InsertBusyThread(pBusy, ulTicks, i);
    }
}
