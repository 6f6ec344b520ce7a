#include "os2/linux/names/procname.h"

#include <cstring>

#include "os2/doscalls.h"
#include "os2/linux/names/modname.h"
#include "os2/linux/names/namebytes.h"
#include "os2/linux/procfs/threadstat.h"
#include "os2/linux/tables/modules.h"

static void TakeModule(HOSTPROCESS* pproc, PCSZ pszName)
{
    USHORT usHmte = ModuleAcquire(pszName);
    ModuleRelease(pproc->usHmte);
    pproc->usHmte = usHmte;
}

// A process keeps its pid across an exec, which renames it, even where
// the command names of the two programs agree in the 15 bytes the kernel
// keeps; a new process with an old pid has a new start time.  Otherwise
// the name stands.
void NameProcess(HOSTPROCESS* pproc, const STATFIELDS* pst, PCSZ pszExe)
{
    if (pproc->usHmte != 0 && pproc->ullStartTime == pst->ullStartTime
        && pproc->ulProgram == pst->ulProgram && strcmp(pproc->szComm, pst->szComm) == 0)
        return;
    CHAR szName[CCHMODNAME];
    ModuleNameOf(pproc->pid, pst, pszExe, szName, sizeof szName);
    TakeModule(pproc, szName);
    pproc->ullStartTime = pst->ullStartTime;
    pproc->ulProgram = pst->ulProgram;
    strcpy(pproc->szComm, pst->szComm);
}

APIRET NameKernelProcess(HOSTPROCESS* pproc, HOSTTHREAD* pthrd, const STATFIELDS* pst)
{
    STATFIELDS stLeader;
    bool fRead;
    APIRET rc = ReadThreadStat(pproc->pid, pthrd, &stLeader, &fRead);
    if (rc == NO_ERROR)
        NameProcess(pproc, fRead ? &stLeader : pst);
    return rc;
}

void NameProcessByExe(HOSTPROCESS* pproc, PCSZ pszExe)
{
    CHAR szName[CCHMODNAME];
    size_t cch = strlen(pszExe);
    if (cch > sizeof szName - 1)
        cch = sizeof szName - 1;
    memcpy(szName, pszExe, cch);
    szName[cch] = '\0';
    CleanName(szName);
    PCSZ pszNow = ModuleName(pproc->usHmte);
    if (pszNow == nullptr || strcmp(pszNow, szName) != 0)
        TakeModule(pproc, szName);
}
