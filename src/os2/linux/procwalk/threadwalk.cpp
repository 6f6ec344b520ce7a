// A process's threads are found in three ways, the cheapest that is sure
// first.  A live leader that counts one thread is the only one.  When
// the threads of the last pass can all still be read and the leader
// counts as many, they are all there are: a thread that ended fails its
// read, and a new one would raise the count.  Otherwise, or when a thread
// is new to the process, the task directory lists them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/tables/filebudget.h"
#include "os2/linux/procfs/procdir.h"
#include "os2/linux/procfs/threadstat.h"
#include "os2/linux/procwalk/threadwalk.h"

#define CBLISTING 32768

// /proc is listed meanwhile, through a buffer of its own.
static char achTaskListing[CBLISTING];

// Reads thread tid of pproc and stamps it seen: *pfRead is false when it
// has gone, or when this pass has seen it already, as another process's.
static APIRET ReadThread(HOSTPROCESS* pproc, TID tid, STATFIELDS* pst, bool* pfRead)
{
    HOSTTHREAD* pthrd = FindThread(tid);
    *pfRead = false;
    if (pthrd == nullptr)
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    if (pthrd->ulPassSeen == ulHostPass)
        return NO_ERROR;
    APIRET rc = ReadThreadStat(pproc->pid, pthrd, pst, pfRead);
    if (*pfRead)
        pthrd->ulPassSeen = ulHostPass;
    return rc;
}

static APIRET AddThread(SNAPWRITER* pw, HOSTPROCESS* pproc, QSPREC* pprec, TID tid, const STATFIELDS* pst)
{
    if (!NoteNewThread(pproc, tid))
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    return AddThreadRecord(pw, pprec, tid, pst);
}

static APIRET WriteThread(SNAPWRITER* pw, HOSTPROCESS* pproc, QSPREC* pprec, TID tid, bool* pfRead)
{
    STATFIELDS st;
    APIRET rc = ReadThread(pproc, tid, &st, pfRead);
    if (rc != NO_ERROR || !*pfRead)
        return rc;
    return AddThread(pw, pproc, pprec, tid, &st);
}

// The threads of the last pass but the leader; *pfAll is false when one of
// them could not be read.
static APIRET WriteKnownThreads(SNAPWRITER* pw, HOSTPROCESS* pproc, QSPREC* pprec, bool* pfAll)
{
    *pfAll = true;
    for (ULONG i = 1; i < pproc->cKnown; i++) {
        bool fRead;
        APIRET rc = WriteThread(pw, pproc, pprec, KnownThread(pproc->iKnown + i), &fRead);
        if (rc != NO_ERROR)
            return rc;
        *pfAll = *pfAll && fRead;
    }
    return NO_ERROR;
}

// The threads listed in the task directory fd that are not written yet.
// *piErrno gets the errno value of a failed listing.
static APIRET WriteListedThreads(SNAPWRITER* pw, HOSTPROCESS* pproc, QSPREC* pprec, int fd, int* piErrno)
{
    IDLISTING lst;
    *piErrno = BeginIdListing(&lst, fd, achTaskListing, sizeof achTaskListing);
    ULONG tid;
    int iNext;
    while (*piErrno == 0 && (iNext = NextListedId(&lst, &tid)) != 0) {
        bool fRead;
        APIRET rc = iNext < 0 ? NO_ERROR : WriteThread(pw, pproc, pprec, tid, &fRead);
        if (rc != NO_ERROR)
            return rc;
        if (iNext < 0)
            *piErrno = -iNext;
    }
    return NO_ERROR;
}

// The task directory of a process, kept or opened now; -1 when the process
// has ended or on a failure, which *prc gets.
static int OpenTaskDir(HOSTPROCESS* pproc, APIRET* prc)
{
    if (pproc->fdTask >= 0)
        return pproc->fdTask;
    CHAR szPath[CCHPROCPATH];
    ProcessPath(szPath, pproc->pid, "task");
    int fd = OpenProcFile(szPath, O_DIRECTORY);
    if (fd < 0 && !IsGone(errno))
        *prc = HostError(errno);
    return fd;
}

static void DoneWithTaskDir(HOSTPROCESS* pproc, int fd, bool fFailed)
{
    if (fd == pproc->fdTask) {
        if (fFailed)
            CloseKeptFile(&pproc->fdTask);
    } else if (!fFailed && MayKeepFile()) {
        KeepFile(&pproc->fdTask, fd);
    } else {
        close(fd);
    }
}

// A kept directory of a process that has ended fails at its first read;
// the pid may have been given to a new process since, whose directory is
// then opened afresh.
static APIRET WriteOtherThreads(SNAPWRITER* pw, HOSTPROCESS* pproc, QSPREC* pprec)
{
    for (int iTry = 0; iTry < 2; iTry++) {
        bool fKept = pproc->fdTask >= 0;
        APIRET rc = NO_ERROR;
        int fd = OpenTaskDir(pproc, &rc);
        if (fd < 0)
            return rc;
        ULONG cTCB = pprec->cTCB;
        int iErrno = 0;
        rc = WriteListedThreads(pw, pproc, pprec, fd, &iErrno);
        DoneWithTaskDir(pproc, fd, iErrno != 0);
        if (rc != NO_ERROR || iErrno == 0)
            return rc;
        if (!IsGone(iErrno))
            return HostError(iErrno);
        if (!fKept || pprec->cTCB != cTCB)
            return NO_ERROR;    // it ended while it was listed
    }
    return NO_ERROR;
}

static bool IsLiveLeader(const STATFIELDS* pst)
{
    return pst->chState != 'Z' && pst->chState != 'X';
}

static bool KnowsAllThreads(const HOSTPROCESS* pproc, const STATFIELDS* pst)
{
    return IsLiveLeader(pst) && pproc->cKnown != 0 && pst->ullThreads == pproc->cKnown
        && KnownThread(pproc->iKnown) == pproc->pid;
}

APIRET WriteThreads(SNAPWRITER* pw, HOSTPROCESS* pproc, QSPREC* pprec, STATFIELDS* pst, bool* pfRead)
{
    BeginNewThreads(pproc);
    APIRET rc = ReadThread(pproc, pproc->pid, pst, pfRead);
    if (rc != NO_ERROR || !*pfRead)
        return rc;
    rc = AddThread(pw, pproc, pprec, pproc->pid, pst);
    if (rc != NO_ERROR || (IsLiveLeader(pst) && pst->ullThreads == 1))
        return rc;
    bool fAll = false;
    if (KnowsAllThreads(pproc, pst))
        rc = WriteKnownThreads(pw, pproc, pprec, &fAll);
    if (rc == NO_ERROR && !fAll)
        rc = WriteOtherThreads(pw, pproc, pprec);
    return rc;
}
