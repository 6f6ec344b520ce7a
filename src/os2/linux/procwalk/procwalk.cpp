// The walk of /proc: the processes as it lists them, each with its
// threads, each named after its leader.
#include "os2/linux/procwalk/procwalk.h"

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/names/procname.h"
#include "os2/linux/procfs/procdir.h"
#include "os2/linux/procwalk/threadwalk.h"
#include "os2/linux/tables/modules.h"
#include "os2/linux/tables/proctable.h"

#define CBLISTING 32768

static char achProcListing[CBLISTING];

static APIRET WriteProcess(SNAPWRITER* pw, PID pid)
{
    HOSTPROCESS* pproc = FindProcess(pid);
    if (pproc == nullptr)
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    // Taken before the process record is reserved, so that going back to it drops that record too.
    ULONG cbStart = pw->cbUsed;
    QSPREC* pprec = static_cast<QSPREC*>(Reserve(pw, sizeof(QSPREC)));
    if (pprec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *pprec = {QS_PROCESS, reinterpret_cast<QSTREC*>(pprec + 1), pid, 0, 0, 0};
    STATFIELDS st;
    bool fRead;
    // Nothing else may be reserved before this call: the record already points at pprec + 1 for
    // its first thread.
    APIRET rc = WriteThreads(pw, pproc, pprec, &st, &fRead);
    // With fRead false the leader was not read, so cThrds has counted no thread and needs no going
    // back; NO_ERROR lets the walk go on to the next pid.
    if (rc != NO_ERROR || !fRead) {
        pw->cbUsed = cbStart;   // a process that ended before it was read
        return rc;
    }
    pproc->ulPassSeen = ulHostPass;
    // Must come before usHmte is copied and marked below, as it may change the module.
    NameProcess(pproc, &st);
    pprec->hMte = pproc->usHmte;
    pprec->ulProgram = st.ulProgram;
    ModuleMarkNamed(pproc->usHmte);
    return NO_ERROR;
}

APIRET WriteProcWalk(SNAPWRITER* pw)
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
    // Zero is the end of the listing; -2 becomes HostError(2).
    return iNext == 0 ? NO_ERROR : HostError(-iNext);
}
