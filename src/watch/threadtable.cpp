// The thread table: its growth, the matching of a snapshot's threads, the
// tick rules and the column widths.
#include "watch/threadtable.h"

#include <cstdlib>

#include "msg/message.h"
#include "options.h"
#include "watch/sysstate.h"

// A block of this many records or fewer is not made smaller.
#define CTHREADINFOSKEPT 64

void InitThreadTable(THREADTABLE* pTable)
{
    *pTable = THREADTABLE{nullptr, 0, 0, 9, 1, 9, 1, THREADINDEX{nullptr, 0}, 0, 0, NO_TICKS_LIMIT};
}

void FreeThreadTable(THREADTABLE* pTable)
{
    free(pTable->pThreadInfos);
    FreeThreadIndex(&pTable->index);
    InitThreadTable(pTable);
}

// The index grows first: if the records cannot follow, a larger index
// still serves the table as it is.
static bool ResizeThreadInfos(THREADTABLE* pTable, ULONG cRecords)
{
    if (!GrowThreadIndex(&pTable->index, pTable->pThreadInfos, pTable->cThreadInfos, cRecords))
        return false;
    void* p = realloc(pTable->pThreadInfos, (size_t)cRecords * sizeof(ThreadInfo));
    if (p == nullptr) {
        Runtime_Error("realloc ThreadsInfo");
        return false;
    }
    pTable->pThreadInfos = static_cast<ThreadInfo*>(p);
    pTable->cThreadInfosAlloc = cRecords;
    return true;
}

bool SizeThreadInfos(THREADTABLE* pTable, PVOID pSysState)
{
    ULONG cThrds = SysStateGlobal(pSysState)->cThrds;
    if (cThrds <= pTable->cThreadInfosAlloc)
        return true;
    if (cThrds > SysStateMaxThreads()) {
        Runtime_Error("QueryOneSysInfo claims %u threads", (unsigned)cThrds);
        return false;
    }
    return ResizeThreadInfos(pTable, cThrds);
}

static bool GrowThreadInfosByOne(THREADTABLE* pTable)
{
    ULONG cRecords = pTable->cThreadInfos + 1;
    if (Opt.cDebug != 0)
        WriteMessage("Expanding ThreadInfos array from %u to %u",
                     (unsigned)pTable->cThreadInfosAlloc, (unsigned)cRecords);
    return ResizeThreadInfos(pTable, cRecords);
}

static LONG PidWidth(ULONG ulPid)
{
    return ulPid >= 10000 ? 5 : ulPid >= 1000 ? 4 : ulPid >= 100 ? 3 : 2;
}

// Thread ids of 1000 and more widen their own line only.
static LONG TidWidth(ULONG ulTid)
{
    return ulTid >= 100 ? 3 : 2;
}

static void WidenColumns(THREADTABLE* pTable, ULONG ulPid, ULONG ulTid)
{
    if (ulPid > pTable->ulMaxPid) {
        pTable->ulMaxPid = ulPid;
        pTable->cPidWidth = PidWidth(ulPid);
    }
    if (ulTid > pTable->ulMaxTid) {
        pTable->ulMaxTid = ulTid;
        pTable->cTidWidth = TidWidth(ulTid);
    }
}

static ULONG AddThreadInfo(THREADTABLE* pTable, const QSPREC* pProc, const QSTREC* pThrd,
                           ULONG ulPass)
{
    if (pTable->cThreadInfos == pTable->cThreadInfosAlloc && !GrowThreadInfosByOne(pTable))
        return NO_THREADINFO;
    ULONG iThreadInfo = pTable->cThreadInfos;
    ThreadInfo* pInfo = &pTable->pThreadInfos[iThreadInfo];
    *pInfo = ThreadInfo{};
    pInfo->usHmte = pProc->hMte;
    pInfo->ulPid = pProc->pid;
    pInfo->ulTid = pThrd->tid;
    pInfo->ulSysTime = pThrd->systime;
    pInfo->ulUserTime = pThrd->usertime;
    pInfo->ulPassSeen = ulPass;
    pInfo->ulStartTime = pThrd->ulStartTime;
    pInfo->ulProgram = pProc->ulProgram;
    pTable->cThreadInfos++;
    IndexThreadInfo(&pTable->index, pTable->pThreadInfos, iThreadInfo);
    WidenColumns(pTable, pInfo->ulPid, pInfo->ulTid);
    return iThreadInfo;
}

// Ids are handed out again once a thread has ended; two known start times
// that differ tell the new thread from the old one.  An exec from any
// thread leaves one thread under the leader's ids and start time, with the
// past of whichever thread ran it: its samples start afresh.
static bool IsSameThread(const ThreadInfo* pInfo, const QSPREC* pProc, const QSTREC* pThrd)
{
    bool fSameStart = pInfo->ulStartTime == 0 || pThrd->ulStartTime == 0
        || pInfo->ulStartTime == pThrd->ulStartTime;
    bool fSameProgram = pInfo->ulProgram == 0 || pProc->ulProgram == 0 || pInfo->ulProgram == pProc->ulProgram;
    return fSameStart && fSameProgram;
}

// Snapshots list the threads in much the same order from pass to pass,
// and so does the table, so the record after the one matched last is
// tried before the index, whose slots lie scattered in memory.  While no
// record has been retired, a pair of ids is in one record only, and the
// record tried is the one the index would give.
static ULONG FindRecord(const THREADTABLE* pTable, PID pid, TID tid, ULONG iGuess)
{
    if (pTable->cRetired == 0 && iGuess < pTable->cThreadInfos) {
        const ThreadInfo* pInfo = &pTable->pThreadInfos[iGuess];
        if (pInfo->ulPid == pid && pInfo->ulTid == tid)
            return iGuess;
    }
    return FindThreadInfo(&pTable->index, pTable->pThreadInfos, pid, tid);
}

// The record of the thread, found or added; NO_THREADINFO when none could
// be added.
static ULONG MatchThreadInfo(THREADTABLE* pTable, const QSPREC* pProc, const QSTREC* pThrd,
                             ULONG ulPass, ULONG iGuess)
{
    ULONG iThreadInfo = FindRecord(pTable, pProc->pid, pThrd->tid, iGuess);
    if (iThreadInfo != NO_THREADINFO) {
        ThreadInfo* pInfo = &pTable->pThreadInfos[iThreadInfo];
        if (IsSameThread(pInfo, pProc, pThrd)) {
            pInfo->ulPassSeen = ulPass;
            if (pProc->ulProgram != 0)
                pInfo->ulProgram = pProc->ulProgram;
            // The process may run another program than when it was met.
            pInfo->usHmte = pProc->hMte;
            return iThreadInfo;
        }
        // The old thread's record is left unseen, so that it is dropped
        // after this pass; the new thread gets a record of its own, as a
        // thread met now.
        pInfo->ulPassSeen = ulPass - 1;
        pTable->cRetired++;
    }
    return AddThreadInfo(pTable, pProc, pThrd, ulPass);
}

// A count lower than the one before (a difference that is negative as a
// signed number) has started over, so all of it falls in this interval.
static ULONG TicksSince(ULONG ulNow, ULONG ulBefore)
{
    ULONG ulTicks = ulNow - ulBefore;
    return ulTicks >= 0x80000000u ? ulNow : ulTicks;
}

// System time counts in every state, as user time does: the threads that
// spend the most time in the kernel (in I/O loops, system call storms and
// lock contention) are those most likely to be asleep at the sample.
static void SampleThread(ThreadInfo* pInfo, const QSTREC* pThrd, ULONG ulTicksMax)
{
    pInfo->bState = pThrd->state;
    pInfo->ulSysTicks = TicksSince(pThrd->systime, pInfo->ulSysTime);
    pInfo->ulSysTime = pThrd->systime;
    pInfo->ulUserTicks = TicksSince(pThrd->usertime, pInfo->ulUserTime);
    pInfo->ulUserTime = pThrd->usertime;
    if (ulTicksMax != NO_TICKS_LIMIT && (unsigned long long)pInfo->ulSysTicks + pInfo->ulUserTicks > ulTicksMax) {
        pInfo->ulSysTicks = 0;
        pInfo->ulUserTicks = 0;
    }
}

void SetSampleTimes(THREADTABLE* pTable, ULONG ulMsecBefore, ULONG ulMsecAfter, ULONG ulUsecPerTick)
{
    pTable->ulTicksMax = NO_TICKS_LIMIT;
    if (pTable->ulMsecSampled != 0 && ulMsecAfter != 0 && ulUsecPerTick != 0) {
        // The counts wrap: the difference modulo 2^32 is the time between.
        unsigned long long ullMsec = (ULONG)(ulMsecAfter - pTable->ulMsecSampled);
        unsigned long long ullTicks = ullMsec * 1000 / ulUsecPerTick + 1;
        if (ullTicks < NO_TICKS_LIMIT)
            pTable->ulTicksMax = (ULONG)ullTicks;
    }
    pTable->ulMsecSampled = ulMsecBefore;
}

static void UpdateProcessThreads(THREADTABLE* pTable, const QSPREC* pProc, ULONG ulPass,
                                 ULONG* piGuess)
{
    for (ULONG i = 0; i < pProc->cTCB; i++) {
        const QSTREC* pThrd = &pProc->pThrdRec[i];
        if (pThrd->RecType != QS_THREAD) {
            Runtime_Error("Expected QS_THREAD");
            continue;
        }
        ULONG iThreadInfo = MatchThreadInfo(pTable, pProc, pThrd, ulPass, *piGuess);
        if (iThreadInfo == NO_THREADINFO)
            return;     // the table is full: the rest of this process is skipped
        SampleThread(&pTable->pThreadInfos[iThreadInfo], pThrd, pTable->ulTicksMax);
        *piGuess = iThreadInfo + 1;
    }
}

void UpdateThreadInfos(THREADTABLE* pTable, PVOID pSysState, const PID* ppidOwn, ULONG ulPass)
{
    ULONG iGuess = 0;
    for (QSPREC* pProc = FirstProcess(pSysState); pProc != nullptr; pProc = NextProcess(pProc)) {
        if (ppidOwn == nullptr || pProc->pid != *ppidOwn)
            UpdateProcessThreads(pTable, pProc, ulPass, &iGuess);
    }
}

// A block more than four times larger than both the records in use and
// the snapshot's thread count is cut to twice the larger of the two, so
// that the next pass does not have to grow it again.  A block that cannot
// be made smaller serves as it is.
static bool ShrinkThreadInfos(THREADTABLE* pTable, ULONG cThrds)
{
    ULONG cAlloc = pTable->cThreadInfosAlloc;
    ULONG cNeeded = cThrds > pTable->cThreadInfos ? cThrds : pTable->cThreadInfos;
    if (cAlloc <= CTHREADINFOSKEPT || cNeeded >= cAlloc / 4)
        return false;
    ULONG cRecords = cNeeded * 2 < CTHREADINFOSKEPT ? CTHREADINFOSKEPT : cNeeded * 2;
    void* p = realloc(pTable->pThreadInfos, (size_t)cRecords * sizeof(ThreadInfo));
    if (p == nullptr)
        return false;
    pTable->pThreadInfos = static_cast<ThreadInfo*>(p);
    pTable->cThreadInfosAlloc = cRecords;
    return true;
}

void DropAbsentThreads(THREADTABLE* pTable, PVOID pSysState, ULONG ulPass)
{
    ULONG cKept = 0;
    for (ULONG i = 0; i < pTable->cThreadInfos; i++) {
        if (pTable->pThreadInfos[i].ulPassSeen != ulPass)
            continue;
        if (cKept != i)
            pTable->pThreadInfos[cKept] = pTable->pThreadInfos[i];
        cKept++;
    }
    bool fDropped = cKept != pTable->cThreadInfos;
    pTable->cThreadInfos = cKept;
    pTable->cRetired = 0;
    if (ShrinkThreadInfos(pTable, SysStateGlobal(pSysState)->cThrds) || fDropped)
        RebuildThreadIndex(&pTable->index, pTable->pThreadInfos, cKept, pTable->cThreadInfosAlloc);
}
