// A run that fills the room, or takes its time, says where the first
// process that it left out began; the next run walks the processes that began from then on.
// The kernel stamps a task's start just before it puts the task on its
// list, and two forks may stamp in one order and join the list in the
// other.  So the next run also walks the processes that began up to a
// second before, where they come after the last process that the run
// before wrote, or after the first that it left out; should both have
// ended meanwhile, it is run again to walk all of them.  A task that a
// run before had met is not taken twice.
#include "os2/linux/taskwalk/walkwrite.h"

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/tables/modules.h"
#include "os2/linux/tables/proctable.h"
#include "os2/linux/taskrec/taskstream.h"
#include "os2/linux/taskrec/tasktake.h"
#include "os2/linux/taskwalk/walkload.h"

#define NSECRUNOVERLAP 1000000000ull

static WALKPASS passLast;

WALKPASS LastWalkPass()
{
    return passLast;
}

// The process whose records are being written.
struct PLACING {
    QSPREC* pprec;          // null before the first
    PID pid;
};

static void EndProcess(PLACING* ppl)
{
    if (ppl->pprec == nullptr)
        return;
    HOSTPROCESS* pproc = FindProcess(ppl->pid);
    if (pproc != nullptr) {
        ppl->pprec->hMte = pproc->usHmte;
        ppl->pprec->ulProgram = pproc->ulProgram;
        ModuleMarkNamed(pproc->usHmte);
    }
    ppl->pprec = nullptr;
}

static APIRET BeginProcess(SNAPWRITER* pw, PLACING* ppl, PID pid)
{
    EndProcess(ppl);
    QSPREC* pprec = static_cast<QSPREC*>(Reserve(pw, sizeof(QSPREC)));
    if (pprec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *pprec = {QS_PROCESS, reinterpret_cast<QSTREC*>(pprec + 1), pid, 0, 0, 0};
    ppl->pprec = pprec;
    ppl->pid = pid;
    return NO_ERROR;
}

// A thread whose leader this pass did not take before it is left out, as
// the walk of /proc leaves out a process that ended meanwhile.
static APIRET PlaceTask(SNAPWRITER* pw, PLACING* ppl, const TASKREC* prec, PCSZ pszExe)
{
    STATFIELDS st;
    HOSTPROCESS* pproc;
    APIRET rc = TakeTaskRecord(prec, pszExe, &st, &pproc);
    if (rc != NO_ERROR || pproc == nullptr)
        return rc;
    if (prec->tid == prec->pid)
        rc = BeginProcess(pw, ppl, prec->pid);
    else if (ppl->pprec == nullptr || ppl->pid != prec->pid)
        return NO_ERROR;
    if (rc != NO_ERROR)
        return rc;
    QSTREC* ptrec = static_cast<QSTREC*>(Reserve(pw, sizeof(QSTREC)));
    if (ptrec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *ptrec = ThreadRecord(prec->tid, &st);
    ppl->pprec->cTCB++;
    pw->cThrds++;
    return NO_ERROR;
}

// The records of one run, where the room holds them; *pcTasks counts
// those read.
static APIRET TakeRun(SNAPWRITER* pw, PLACING* ppl, ULONG cbUsed, ULONG* pcTasks)
{
    if (cbUsed > TaskWalkRoomSize())
        return HostFail(ERROR_INVALID_DATA);
    TASKSTREAM ts;
    BeginTaskStream(&ts);
    FeedTaskStream(&ts, TaskWalkRoom(), cbUsed);
    for (const TASKREC* prec; (prec = NextTaskRecord(&ts)) != nullptr;) {
        APIRET rc = PlaceTask(pw, ppl, prec, ts.fExe ? ts.szExe : nullptr);
        if (rc != NO_ERROR)
            return rc;
    }
    *pcTasks = ts.cTasks;
    return TaskStreamWhole(&ts) ? NO_ERROR : HostFail(ERROR_INVALID_DATA);
}

// Each run must get further than the one before: one that stops where
// the last stopped, or meets no task, has no room for what is left.
static bool MadeNoProgress(const TASKWALK* pwalk, ULONG cTasks, bool fFirst, unsigned long long ullStopped)
{
    return cTasks == 0 || (!fFirst && pwalk->markNext.ullStart <= ullStopped);
}

static TASKWALK NextRun(const TASKWALK* pwalk)
{
    TASKWALK walk = {};
    walk.ullFromStart = pwalk->markNext.ullStart;
    walk.ullWindow = NSECRUNOVERLAP;
    walk.amark[0] = pwalk->markLast;
    walk.amark[1] = pwalk->markNext;
    return walk;
}

APIRET WriteWalkProcesses(SNAPWRITER* pw, int fdProgram, bool* pfNoRoom)
{
    *pfNoRoom = false;
    passLast = {0, false};
    PLACING pl = {nullptr, 0};
    TASKWALK walk = {};
    unsigned long long ullStopped = 0;
    for (bool fFirst = true;; fFirst = false) {
        TASKWALK walkAsked = walk;
        int iErrno = RunTaskWalk(fdProgram, &walk);
        passLast.cRuns++;
        if (iErrno == 0 && !fFirst && !walk.fMarkMet && !walk.fInclusive) {
            walk = walkAsked;
            walk.fInclusive = 1;
            iErrno = RunTaskWalk(fdProgram, &walk);
            passLast.cRuns++;
        }
        if (iErrno != 0)
            return HostError(iErrno);
        ULONG cTasks = 0;
        APIRET rc = TakeRun(pw, &pl, walk.cbUsed, &cTasks);
        if (rc != NO_ERROR)
            return rc;
        if (!walk.fStopped)
            break;
        if (MadeNoProgress(&walk, cTasks, fFirst, ullStopped)) {
            *pfNoRoom = passLast.fNoRoom = true;
            return NO_ERROR;
        }
        ullStopped = walk.markNext.ullStart;
        walk = NextRun(&walk);
    }
    EndProcess(&pl);
    return NO_ERROR;
}
