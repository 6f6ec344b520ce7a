#include "os2/linux/taskrec/tasktake.h"

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/names/procname.h"
#include "os2/linux/taskrec/taskfigures.h"

static void CountThread(HOSTPROCESS* pproc)
{
    if (pproc->ulPassSeen != ulHostPass) {
        pproc->ulPassSeen = ulHostPass;
        pproc->cIterThreads = 0;
        pproc->fIterLeader = false;
        pproc->offIterThreads = 0;
        pproc->cIterPlaced = 0;
        BeginNewThreads(pproc);     // the walk of /proc keeps no list from here
    }
    pproc->cIterThreads++;
}

// A kernel thread is named as /proc names it: by a name that may be longer
// than the record's and, for a workqueue worker, tells the work it last
// did.  That name changes only while the thread runs, so it is read again
// only from a thread that has run since it was named.
static APIRET NameKernelThread(HOSTPROCESS* pproc, HOSTTHREAD* pthrd, const TASKREC* prec,
                               const STATFIELDS* pst)
{
    if (pproc->usHmte != 0 && pproc->ullStartTime == pst->ullStartTime
        && pproc->ullNamedRuntime == prec->ullRuntime)
        return NO_ERROR;
    APIRET rc = NameKernelProcess(pproc, pthrd, pst);
    if (rc == NO_ERROR)
        pproc->ullNamedRuntime = prec->ullRuntime;
    return rc;
}

static APIRET NameLeader(HOSTPROCESS* pproc, HOSTTHREAD* pthrd, const TASKREC* prec, const STATFIELDS* pst,
                         PCSZ pszExe)
{
    pproc->fIterLeader = true;
    if ((pst->ulFlags & PF_KTHREAD) != 0)
        return NameKernelThread(pproc, pthrd, prec, pst);
    NameProcess(pproc, pst, pszExe);
    return NO_ERROR;
}

// The kernel names the executable before the leader, or, where the leader
// has ended, before a thread that is left.
APIRET TakeTaskRecord(const TASKREC* prec, PCSZ pszExe, STATFIELDS* pst, HOSTPROCESS** ppproc)
{
    *ppproc = nullptr;
    if (prec->pid == 0 || prec->tid == 0)
        return NO_ERROR;
    HOSTTHREAD* pthrd = FindThread(prec->tid);
    HOSTPROCESS* pproc = pthrd == nullptr ? nullptr : FindProcess(prec->pid);
    if (pproc == nullptr)
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    if (pthrd->ulPassSeen == ulHostPass)
        return NO_ERROR;
    if (pthrd->ullStartNsec != prec->ullStartTime) {
        pthrd->ullStartNsec = prec->ullStartTime;   // a new thread with this id
        pthrd->cpu = {0, 0};
    }
    TaskStatFields(prec, &pthrd->cpu, pst);
    pthrd->ulPassSeen = ulHostPass;
    CountThread(pproc);
    if (prec->tid == prec->pid) {
        APIRET rc = NameLeader(pproc, pthrd, prec, pst, pszExe);
        if (rc != NO_ERROR)
            return rc;
    } else if (pszExe != nullptr) {
        NameProcessByExe(pproc, pszExe);
    }
    *ppproc = pproc;
    return NO_ERROR;
}
