// DosQuerySysState: every process and thread of the system, and the
// modules of the processes, as chained records in the caller's buffer.
// They come from the kernel's open-coded task walk or its task iterator
// where one could be loaded, else from a walk of /proc (snappath.h); all
// give the same records.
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
#include "os2/linux/errors/errors.h"
#include "os2/linux/procwalk/procwalk.h"
#include "os2/linux/records/snapwriter.h"
#include "os2/linux/snapshot/hostsetup.h"
#include "os2/linux/snapshot/snappath.h"
#include "os2/linux/tables/modules.h"
#include "os2/linux/tables/proctable.h"
#include "os2/linux/notes/notes.h"
#include "os2/linux/taskiter/iterwalk.h"
#include "os2/linux/taskwalk/walkload.h"
#include "os2/linux/taskwalk/walkwrite.h"

static APIRET EndProcessChain(SNAPWRITER* pw)
{
    QSPREC* pprec = static_cast<QSPREC*>(Reserve(pw, sizeof(QSPREC)));
    if (pprec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *pprec = {0, reinterpret_cast<QSTREC*>(pprec + 1), 0, 0, 0, 0};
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

static void BeginPass()
{
    BeginHostPass();
    ModuleBeginSnapshot();
}

// A pass that the walk's room cannot hold is taken again by the task
// iterator, as a new pass: what the first attempt met counts as unmet.
static APIRET WriteWalkOrIter(SNAPWRITER* pw, ULONG offProcs)
{
    bool fNoRoom = false;
    APIRET rc = WriteWalkProcesses(pw, TaskWalkProgram(), &fNoRoom);
    if (rc != NO_ERROR || !fNoRoom)
        return rc;
    static bool fNoted;
    if (!fNoted)
        HostNote("The walk's room of %lu bytes cannot hold a process of this system: such passes come from the "
                 "task iterator", (unsigned long)TaskWalkRoomSize());
    fNoted = true;
    if (TaskIteratorLink() < 0)
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    pw->cbUsed = offProcs;
    pw->cThrds = 0;
    BeginPass();
    return WriteIterProcesses(pw, TaskIteratorLink());
}

static APIRET WriteProcesses(SNAPWRITER* pw, ULONG offProcs)
{
    switch (SnapshotPath()) {
    case SNAPPATH_WALK:
        return WriteWalkOrIter(pw, offProcs);
    case SNAPPATH_ITER:
        return WriteIterProcesses(pw, TaskIteratorLink());
    default:
        return WriteProcWalk(pw);
    }
}

// The records of one pass.  A pass cut short by a failure forgets nothing,
// since it has not seen everything.
static APIRET WriteSnapshot(SNAPWRITER* pw, ULONG ulEntities, QSPTRREC* pptr, QSGREC* pgrec)
{
    ULONG offProcs = pw->cbUsed;
    BeginPass();
    APIRET rc = WriteProcesses(pw, offProcs);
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
    if (CheckRequest(EntityList, EntityLevel, pid, tid, pDataBuf) == NO_ERROR)
        ConfineOnce();
    if (rc != NO_ERROR)
        return rc;
    SNAPWRITER w = {static_cast<PCHAR>(pDataBuf), cbBuf, 0, 0};
    QSPTRREC* pptr = static_cast<QSPTRREC*>(Reserve(&w, Align8(sizeof(QSPTRREC))));
    QSGREC* pgrec = static_cast<QSGREC*>(Reserve(&w, Align8(sizeof(QSGREC))));
    if (pptr == nullptr || pgrec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    return WriteSnapshot(&w, EntityList, pptr, pgrec);
}
