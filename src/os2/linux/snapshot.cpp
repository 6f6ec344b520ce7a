// DosQuerySysState: every process and thread of the system, and the
// modules of the processes, as chained records in the caller's buffer.
//
// A process record is followed by its thread records, the leader first;
// the record that ends the process chain follows the last of them, and
// the module records follow it.  Nothing is written past the size given.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "os2/doscalls.h"
#include "os2/linux/errors.h"
#include "os2/linux/filebudget.h"
#include "os2/linux/modname.h"
#include "os2/linux/modules.h"
#include "os2/linux/procdir.h"
#include "os2/linux/proctable.h"
#include "os2/linux/threadstat.h"

#define CBLISTING 32768

// /proc is listed while each process's task directory is.
static char achProcListing[CBLISTING];
static char achTaskListing[CBLISTING];

struct SNAPWRITER {
    PCHAR pchBuf;
    ULONG cbBuf;
    ULONG cbUsed;
    ULONG cThrds;
};

static ULONG Align8(ULONG cb)
{
    return (cb + 7) & ~7u;
}

// Room for cb more bytes, or null when the buffer ends before them.
static void* Reserve(SNAPWRITER* pw, ULONG cb)
{
    if (cb > pw->cbBuf - pw->cbUsed)
        return nullptr;
    void* pv = pw->pchBuf + pw->cbUsed;
    pw->cbUsed += cb;
    return pv;
}

static UCHAR StateNumber(CHAR chState)
{
    switch (chState) {
    case 'R':
        return 5;   // running
    case 'S':
    case 'D':
    case 'I':
    case 'K':
        return 2;   // blocked
    case 'T':
    case 't':
        return 3;   // suspended
    case 'P':
        return 9;   // frozen
    case 'W':
        return 1;   // ready
    }
    return 0;       // void: Z, X and anything unknown
}

static APIRET AddThreadRecord(SNAPWRITER* pw, QSPREC* pprec, TID tid, const STATFIELDS* pst)
{
    QSTREC* ptrec = static_cast<QSTREC*>(Reserve(pw, sizeof(QSTREC)));
    if (ptrec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *ptrec = {QS_THREAD, tid, (ULONG)pst->ullStime, (ULONG)pst->ullUtime, (ULONG)pst->ullStartTime,
              StateNumber(pst->chState)};
    pprec->cTCB++;
    pw->cThrds++;
    return NO_ERROR;
}

// Reads thread tid of process pid and stamps it seen; *pfRead is false
// when it has gone.
static APIRET ReadThread(PID pid, TID tid, STATFIELDS* pst, bool* pfRead)
{
    HOSTTHREAD* pthrd = FindThread(tid);
    *pfRead = false;
    if (pthrd == nullptr)
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    APIRET rc = ReadThreadStat(pid, pthrd, pst, pfRead);
    if (*pfRead)
        pthrd->ulPassSeen = ulHostPass;
    return rc;
}

static APIRET WriteThread(SNAPWRITER* pw, QSPREC* pprec, TID tid)
{
    STATFIELDS st;
    bool fRead;
    APIRET rc = ReadThread(pprec->pid, tid, &st, &fRead);
    if (rc != NO_ERROR || !fRead)
        return rc;
    return AddThreadRecord(pw, pprec, tid, &st);
}

// Writes the threads listed in the task directory fd but the leader, which
// is written already.  *piErrno gets the errno value of a failed listing.
static APIRET WriteListedThreads(SNAPWRITER* pw, QSPREC* pprec, int fd, int* piErrno)
{
    IDLISTING lst;
    *piErrno = BeginIdListing(&lst, fd, achTaskListing, sizeof achTaskListing);
    ULONG tid;
    int iNext;
    while (*piErrno == 0 && (iNext = NextListedId(&lst, &tid)) != 0) {
        if (iNext < 0) {
            *piErrno = -iNext;
        } else if (tid != pprec->pid) {
            APIRET rc = WriteThread(pw, pprec, tid);
            if (rc != NO_ERROR)
                return rc;
        }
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
        rc = WriteListedThreads(pw, pprec, fd, &iErrno);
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

// A process keeps its pid across an exec, which renames it; a new process
// with an old pid has a new start time.  Otherwise the name stands.
static void NameProcess(HOSTPROCESS* pproc, const STATFIELDS* pst)
{
    if (pproc->usHmte != 0 && pproc->ullStartTime == pst->ullStartTime
        && strcmp(pproc->szComm, pst->szComm) == 0)
        return;
    CHAR szName[CCHMODNAME];
    ModuleNameOf(pproc->pid, pst, szName, sizeof szName);
    USHORT usHmte = ModuleAcquire(szName);
    ModuleRelease(pproc->usHmte);
    pproc->usHmte = usHmte;
    pproc->ullStartTime = pst->ullStartTime;
    strcpy(pproc->szComm, pst->szComm);
}

// A live leader that is the only thread leaves nothing else in the task
// directory, which is then not read.
static bool MayHaveOtherThreads(const STATFIELDS* pst)
{
    return pst->ullThreads != 1 || pst->chState == 'Z' || pst->chState == 'X';
}

static APIRET WriteProcess(SNAPWRITER* pw, PID pid)
{
    HOSTPROCESS* pproc = FindProcess(pid);
    if (pproc == nullptr)
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    ULONG cbStart = pw->cbUsed;
    QSPREC* pprec = static_cast<QSPREC*>(Reserve(pw, sizeof(QSPREC)));
    if (pprec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *pprec = {QS_PROCESS, reinterpret_cast<QSTREC*>(pprec + 1), pid, 0, 0};
    STATFIELDS st;
    bool fRead;
    APIRET rc = ReadThread(pid, pid, &st, &fRead);
    if (rc == NO_ERROR && fRead)
        rc = AddThreadRecord(pw, pprec, pid, &st);
    if (rc == NO_ERROR && fRead && MayHaveOtherThreads(&st))
        rc = WriteOtherThreads(pw, pproc, pprec);
    if (rc != NO_ERROR || !fRead) {
        pw->cbUsed = cbStart;   // a process that ended before it was read
        return rc;
    }
    pproc->ulPassSeen = ulHostPass;
    NameProcess(pproc, &st);
    pprec->hMte = pproc->usHmte;
    ModuleMarkNamed(pproc->usHmte);
    return NO_ERROR;
}

static APIRET WriteProcesses(SNAPWRITER* pw)
{
    IDLISTING lst;
    int iErrno = BeginIdListing(&lst, fdProcDir, achProcListing, sizeof achProcListing);
    if (iErrno != 0)
        return HostError(iErrno);
    ULONG pid;
    int iNext;
    while ((iNext = NextListedId(&lst, &pid)) > 0) {
        APIRET rc = WriteProcess(pw, pid);
        if (rc != NO_ERROR)
            return rc;
    }
    return iNext == 0 ? NO_ERROR : HostError(-iNext);
}

static APIRET EndProcessChain(SNAPWRITER* pw)
{
    QSPREC* pprec = static_cast<QSPREC*>(Reserve(pw, sizeof(QSPREC)));
    if (pprec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *pprec = {0, reinterpret_cast<QSTREC*>(pprec + 1), 0, 0, 0};
    return NO_ERROR;
}

static APIRET WriteModules(SNAPWRITER* pw, QSLREC** ppFirst)
{
    QSLREC** ppLink = ppFirst;
    for (ULONG i = 0; i < ModulesNamed(); i++) {
        USHORT usHmte = ModuleNamed(i);
        PCSZ pszName = ModuleName(usHmte);
        ULONG cb = (ULONG)strlen(pszName) + 1;
        QSLREC* plrec = static_cast<QSLREC*>(Reserve(pw, sizeof(QSLREC) + Align8(cb)));
        if (plrec == nullptr)
            return HostFail(ERROR_BUFFER_OVERFLOW);
        PCHAR pchName = reinterpret_cast<PCHAR>(plrec + 1);
        memcpy(pchName, pszName, cb);
        *plrec = {nullptr, usHmte, pchName};
        *ppLink = plrec;
        ppLink = &plrec->pNextRec;
    }
    return NO_ERROR;
}

// The records of one pass.  A pass cut short by a failure forgets nothing,
// since it has not seen everything.
static APIRET WriteSnapshot(SNAPWRITER* pw, ULONG ulEntities, QSPTRREC* pptr, QSGREC* pgrec)
{
    ULONG offProcs = pw->cbUsed;
    BeginHostPass();
    ModuleBeginSnapshot();
    APIRET rc = WriteProcesses(pw);
    if (rc != NO_ERROR)
        return rc;
    EndHostPass();
    if ((ulEntities & QS_PROCESS) == 0) {
        pw->cbUsed = offProcs;
        pw->cThrds = 0;
    }
    QSLREC* plrecFirst = nullptr;
    rc = EndProcessChain(pw);
    if (rc == NO_ERROR && (ulEntities & QS_MTE) != 0)
        rc = WriteModules(pw, &plrecFirst);
    if (rc != NO_ERROR)
        return rc;
    *pgrec = {pw->cThrds};
    *pptr = {pgrec, reinterpret_cast<QSPREC*>(pw->pchBuf + offProcs), plrecFirst};
    return NO_ERROR;
}

static APIRET CheckRequest(ULONG ulEntities, ULONG ulLevel, PID pid, TID tid, PVOID pBuf)
{
    if (ulEntities == 0 || (ulEntities & ~(QS_PROCESS | QS_MTE)) != 0 || ulLevel != 0 || pid != 0
        || tid != 0)
        return HostFail(ERROR_INVALID_PARAMETER);
    if (pBuf == nullptr)
        return HostFail(ERROR_INVALID_ADDRESS);
    if (reinterpret_cast<uintptr_t>(pBuf) % alignof(QSPREC) != 0)
        return HostFail(ERROR_INVALID_PARAMETER);
    return NO_ERROR;
}

APIRET DosQuerySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid, PVOID pDataBuf,
                        ULONG cbBuf)
{
    APIRET rc = CheckRequest(EntityList, EntityLevel, pid, tid, pDataBuf);
    if (rc == NO_ERROR)
        rc = HostSetUp();
    if (rc != NO_ERROR)
        return rc;
    SNAPWRITER w = {static_cast<PCHAR>(pDataBuf), cbBuf, 0, 0};
    QSPTRREC* pptr = static_cast<QSPTRREC*>(Reserve(&w, Align8(sizeof(QSPTRREC))));
    QSGREC* pgrec = static_cast<QSGREC*>(Reserve(&w, Align8(sizeof(QSGREC))));
    if (pptr == nullptr || pgrec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    return WriteSnapshot(&w, EntityList, pptr, pgrec);
}
