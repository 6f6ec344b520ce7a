#include "os2/linux/tables/proctable.h"

#include <cstdlib>

#include "os2/linux/tables/filebudget.h"
#include "os2/linux/tables/idtable.h"
#include "os2/linux/tables/modules.h"

#define CENTRIESMIN 64

ULONG ulHostPass;

static HOSTTHREAD* pThreads;
static ULONG cThreads;
static ULONG cThreadsAlloc;
static IDTABLE tabThreads;

// The threads of each process, of the last complete pass and of the one
// under way; the two lists change places at the end of a pass.
static TID* aptidLists[2];
static ULONG acListAlloc[2];
static int iListNew;
static ULONG cNewThreads;

static HOSTPROCESS* pProcs;
static ULONG cProcs;
static ULONG cProcsAlloc;
static IDTABLE tabProcs;

static bool ResizeEntries(void** ppv, ULONG* pcAlloc, ULONG cAlloc, size_t cbEntry)
{
    void* pv = realloc(*ppv, cAlloc * cbEntry);
    if (pv == nullptr)
        return false;
    *ppv = pv;
    *pcAlloc = cAlloc;
    return true;
}

static bool MakeRoom(void** ppv, ULONG* pcAlloc, ULONG cUsed, size_t cbEntry)
{
    if (cUsed < *pcAlloc)
        return true;
    return ResizeEntries(ppv, pcAlloc, *pcAlloc == 0 ? CENTRIESMIN : *pcAlloc * 2, cbEntry);
}

// Memory follows the live entries: a table used to a quarter is halved.
// A failed shrink keeps the table as it was.
static void ShrinkEntries(void** ppv, ULONG* pcAlloc, ULONG cUsed, size_t cbEntry)
{
    if (*pcAlloc > CENTRIESMIN && cUsed < *pcAlloc / 4)
        ResizeEntries(ppv, pcAlloc, *pcAlloc / 2, cbEntry);
}

TID KnownThread(ULONG i)
{
    return aptidLists[1 - iListNew][i];
}

void BeginNewThreads(HOSTPROCESS* pproc)
{
    pproc->iNew = cNewThreads;
    pproc->cNew = 0;
}

bool NoteNewThread(HOSTPROCESS* pproc, TID tid)
{
    if (!MakeRoom(reinterpret_cast<void**>(&aptidLists[iListNew]), &acListAlloc[iListNew], cNewThreads,
                  sizeof(TID)))
        return false;
    aptidLists[iListNew][cNewThreads++] = tid;
    pproc->cNew++;
    return true;
}

// Each pass meets the threads in much the order of the last, and the
// entries keep the order in which they were first met, but where one was
// forgotten; so the entry after the one found last is tried before the
// index.
static ULONG iThreadNext;

HOSTTHREAD* FindThread(TID tid)
{
    ULONG i = iThreadNext;
    if ((i < cThreads && pThreads[i].tid == tid) || IdTableFind(&tabThreads, tid, &i)) {
        iThreadNext = i + 1;
        return &pThreads[i];
    }
    iThreadNext = cThreads + 1;
    if (!MakeRoom(reinterpret_cast<void**>(&pThreads), &cThreadsAlloc, cThreads, sizeof *pThreads)
        || !IdTablePut(&tabThreads, tid, cThreads))
        return nullptr;
    pThreads[cThreads] = {tid, -1, 0, 0, {0, 0}};
    return &pThreads[cThreads++];
}

HOSTPROCESS* FindProcess(PID pid)
{
    ULONG i;
    if (IdTableFind(&tabProcs, pid, &i))
        return &pProcs[i];
    if (!MakeRoom(reinterpret_cast<void**>(&pProcs), &cProcsAlloc, cProcs, sizeof *pProcs)
        || !IdTablePut(&tabProcs, pid, cProcs))
        return nullptr;
    pProcs[cProcs] = HOSTPROCESS{};
    pProcs[cProcs].pid = pid;
    pProcs[cProcs].fdTask = -1;
    return &pProcs[cProcs++];
}

// The last entry takes the place of the one forgotten.
static void ForgetThread(ULONG i)
{
    CloseKeptFile(&pThreads[i].fdStat);
    IdTableRemove(&tabThreads, pThreads[i].tid);
    if (i != --cThreads) {
        pThreads[i] = pThreads[cThreads];
        IdTablePut(&tabThreads, pThreads[i].tid, i);
    }
}

static void ForgetProcess(ULONG i)
{
    CloseKeptFile(&pProcs[i].fdTask);
    ModuleRelease(pProcs[i].usHmte);
    IdTableRemove(&tabProcs, pProcs[i].pid);
    if (i != --cProcs) {
        pProcs[i] = pProcs[cProcs];
        IdTablePut(&tabProcs, pProcs[i].pid, i);
    }
}

void EndHostPass()
{
    for (ULONG i = 0; i < cThreads;) {
        if (pThreads[i].ulPassSeen != ulHostPass)
            ForgetThread(i);
        else
            i++;
    }
    for (ULONG i = 0; i < cProcs;) {
        if (pProcs[i].ulPassSeen != ulHostPass) {
            ForgetProcess(i);
        } else {
            pProcs[i].iKnown = pProcs[i].iNew;
            pProcs[i].cKnown = pProcs[i].cNew;
            i++;
        }
    }
    iListNew = 1 - iListNew;
    ShrinkEntries(reinterpret_cast<void**>(&aptidLists[iListNew]), &acListAlloc[iListNew], cNewThreads,
                  sizeof(TID));
    cNewThreads = 0;
    ShrinkEntries(reinterpret_cast<void**>(&pThreads), &cThreadsAlloc, cThreads, sizeof *pThreads);
    ShrinkEntries(reinterpret_cast<void**>(&pProcs), &cProcsAlloc, cProcs, sizeof *pProcs);
}

// After the budget has been lowered, threads give up their files first,
// the last met first; they are read afresh each pass from then on.
static void CloseFilesOverBudget()
{
    for (ULONG i = cThreads; i > 0 && HostKeptFiles() > HostFileBudget(); i--)
        CloseKeptFile(&pThreads[i - 1].fdStat);
    for (ULONG i = cProcs; i > 0 && HostKeptFiles() > HostFileBudget(); i--)
        CloseKeptFile(&pProcs[i - 1].fdTask);
}

bool GiveUpKeptFile()
{
    for (ULONG i = cThreads; i > 0; i--) {
        if (pThreads[i - 1].fdStat >= 0) {
            CloseKeptFile(&pThreads[i - 1].fdStat);
            return true;
        }
    }
    return false;
}

void BeginHostPass()
{
    ulHostPass++;
    iThreadNext = 0;
    cNewThreads = 0;
    RefreshFileBudget();
    CloseFilesOverBudget();
}

void ForgetAllHostEntries()
{
    while (cThreads > 0)
        ForgetThread(cThreads - 1);
    while (cProcs > 0)
        ForgetProcess(cProcs - 1);
    for (int i = 0; i < 2; i++) {
        free(aptidLists[i]);
        aptidLists[i] = nullptr;
        acListAlloc[i] = 0;
    }
    cNewThreads = 0;
    free(pThreads);
    pThreads = nullptr;
    cThreadsAlloc = 0;
    free(pProcs);
    pProcs = nullptr;
    cProcsAlloc = 0;
    IdTableFree(&tabThreads);
    IdTableFree(&tabProcs);
}
