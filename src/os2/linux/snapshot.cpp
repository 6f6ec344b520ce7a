// DosQuerySysState: every process and thread of the system, and the
// modules of the processes, as chained records in the caller's buffer.
// They come from the kernel's task iterator where it could be loaded, else
// from a walk of /proc (snappath.h); both give the same records.
//
// A process record is followed by its thread records, the leader first;
// the record that ends the process chain follows the last of them, and
// the module records follow it.  Nothing is written past the size given.
// One thread at a time takes snapshots: what they keep between passes is
// the provider's own and unguarded.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "os2/doscalls.h"
#include "os2/linux/errors.h"
#include "os2/linux/iterwalk.h"
#include "os2/linux/modules.h"
#include "os2/linux/procdir.h"
#include "os2/linux/procname.h"
#include "os2/linux/proctable.h"
#include "os2/linux/snappath.h"
#include "os2/linux/snapwriter.h"
#include "os2/linux/threadwalk.h"

#define CBLISTING 32768

static char achProcListing[CBLISTING];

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
    APIRET rc = WriteThreads(pw, pproc, pprec, &st, &fRead);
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

// The walk of /proc: the processes as it lists them, each with its threads.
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
    APIRET rc = SnapshotPath() == SNAPPATH_ITER ? WriteIterProcesses(pw) : WriteProcesses(pw);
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
    if (rc == NO_ERROR)
        rc = SetUpSnapshotPath();
    if (rc != NO_ERROR)
        return rc;
    SNAPWRITER w = {static_cast<PCHAR>(pDataBuf), cbBuf, 0, 0};
    QSPTRREC* pptr = static_cast<QSPTRREC*>(Reserve(&w, Align8(sizeof(QSPTRREC))));
    QSGREC* pgrec = static_cast<QSGREC*>(Reserve(&w, Align8(sizeof(QSGREC))));
    if (pptr == nullptr || pgrec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    return WriteSnapshot(&w, EntityList, pptr, pgrec);
}
