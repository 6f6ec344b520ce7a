// The walk gives the tasks in the order of their thread ids, the threads
// of a process among those of others.  So a first sweep takes each record
// as it is read into a row, with the thread's fields as /proc would give
// them, and counts the threads of its process; a second sweep lays the
// rows out process by process, each where its first row met it, the
// leader first and the other threads in the order of their ids.
#include "os2/linux/taskiter/iterwalk.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/tables/filebudget.h"
#include "os2/linux/tables/modules.h"
#include "os2/linux/tables/proctable.h"
#include "os2/linux/taskiter/iterload.h"
#include "os2/linux/taskrec/taskstream.h"
#include "os2/linux/taskrec/tasktake.h"

// The kernel fills at most eight pages per read of an iterator.
#define CBTASKREAD 32768
#define CROWSMIN 256

struct TASKROW {
    PID pid;
    QSTREC trec;
};

alignas(8) static char achTaskRead[CBTASKREAD];

static TASKROW* pRows;
static ULONG cRows;
static ULONG cRowsAlloc;

static bool ResizeRows(ULONG cAlloc)
{
    void* pv = realloc(pRows, cAlloc * sizeof(TASKROW));
    if (pv == nullptr)
        return false;
    pRows = static_cast<TASKROW*>(pv);
    cRowsAlloc = cAlloc;
    return true;
}

static APIRET AddRow(PID pid, TID tid, const STATFIELDS* pst)
{
    if (cRows == cRowsAlloc && !ResizeRows(cRowsAlloc == 0 ? CROWSMIN : cRowsAlloc * 2))
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    pRows[cRows++] = {pid, ThreadRecord(tid, pst)};
    return NO_ERROR;
}

// Memory follows the threads: rows used to a quarter are halved.
static void ShrinkRows()
{
    if (cRowsAlloc > CROWSMIN && cRows < cRowsAlloc / 4)
        ResizeRows(cRowsAlloc / 2);
}

void ForgetTaskRows()
{
    free(pRows);
    pRows = nullptr;
    cRows = 0;
    cRowsAlloc = 0;
}

// A task that this pass has met already is not taken twice, and one with
// no id in this namespace not at all.
static APIRET TakeTask(const TASKREC* prec, PCSZ pszExe)
{
    STATFIELDS st;
    HOSTPROCESS* pproc;
    APIRET rc = TakeTaskRecord(prec, pszExe, &st, &pproc);
    return rc != NO_ERROR || pproc == nullptr ? rc : AddRow(prec->pid, prec->tid, &st);
}

// The end record ends the walk.  The kernel's iterator does not stop
// there: a read after it goes on with the tasks that have begun since,
// under ids above the last one met.
static APIRET ReadTaskWalk(int fdWalk)
{
    TASKSTREAM ts;
    BeginTaskStream(&ts);
    while (!ts.fEnded) {
        ssize_t cb = read(fdWalk, achTaskRead, sizeof achTaskRead);
        if (cb < 0)
            return HostError(errno);
        if (cb == 0)
            break;
        FeedTaskStream(&ts, achTaskRead, (size_t)cb);
        for (const TASKREC* prec; (prec = NextTaskRecord(&ts)) != nullptr;) {
            APIRET rc = TakeTask(prec, ts.fExe ? ts.szExe : nullptr);
            if (rc != NO_ERROR)
                return rc;
        }
        if (ts.fBroken)
            break;
    }
    return TaskStreamWhole(&ts) ? NO_ERROR : HostFail(ERROR_INVALID_DATA);
}

static APIRET PlaceProcess(SNAPWRITER* pw, HOSTPROCESS* pproc)
{
    QSPREC* pprec = static_cast<QSPREC*>(Reserve(pw, sizeof(QSPREC) + pproc->cIterThreads * sizeof(QSTREC)));
    if (pprec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    QSTREC* ptrec = reinterpret_cast<QSTREC*>(pprec + 1);
    *pprec = {QS_PROCESS, ptrec, pproc->pid, pproc->usHmte, pproc->cIterThreads, pproc->ulProgram};
    pproc->offIterThreads = (ULONG)(reinterpret_cast<PCHAR>(ptrec) - pw->pchBuf);
    pproc->cIterPlaced = 1;     // the leader's place is kept
    ModuleMarkNamed(pproc->usHmte);
    return NO_ERROR;
}

// The threads of a process whose leader the walk did not meet are left
// out, as the walk of /proc leaves out a process that ended meanwhile.
static APIRET PlaceRow(SNAPWRITER* pw, const TASKROW* prow)
{
    HOSTPROCESS* pproc = FindProcess(prow->pid);
    if (pproc == nullptr || !pproc->fIterLeader)
        return NO_ERROR;
    if (pproc->offIterThreads == 0) {
        APIRET rc = PlaceProcess(pw, pproc);
        if (rc != NO_ERROR)
            return rc;
    }
    ULONG iSlot = prow->trec.tid == prow->pid ? 0 : pproc->cIterPlaced++;
    QSTREC* ptrec = reinterpret_cast<QSTREC*>(pw->pchBuf + pproc->offIterThreads) + iSlot;
    *ptrec = prow->trec;
    pw->cThrds++;
    return NO_ERROR;
}

// A walk needs a file of its own; out of files, the snapshot gives up kept
// ones until it has one, and keeps no more than it has then.
static int OpenTaskWalk(int fdLink)
{
    int fdWalk = BeginTaskWalk(fdLink);
    if (fdWalk >= 0 || !IsOutOfFiles(errno))
        return fdWalk;
    while (fdWalk < 0 && IsOutOfFiles(errno) && GiveUpKeptFile())
        fdWalk = BeginTaskWalk(fdLink);
    int iErrno = errno;
    LowerFileBudget();
    errno = iErrno;
    return fdWalk;
}

APIRET WriteIterProcesses(SNAPWRITER* pw, int fdLink)
{
    int fdWalk = OpenTaskWalk(fdLink);
    if (fdWalk < 0)
        return HostError(errno);
    cRows = 0;
    APIRET rc = ReadTaskWalk(fdWalk);
    close(fdWalk);
    for (ULONG i = 0; rc == NO_ERROR && i < cRows; i++)
        rc = PlaceRow(pw, &pRows[i]);
    ShrinkRows();
    return rc;
}
