#include "watch/sysstate.h"

#include "msg/message.h"
#include "options.h"

PVOID AllocSysStateBuffer()
{
    PVOID pBuf = nullptr;
    APIRET rc = DosAllocMem(&pBuf, SysStateBlockSize(), PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR) {
        Dos_Error(rc, "DosAllocMem");
        return nullptr;
    }
    return pBuf;
}

APIRET QuerySysState(ULONG ulEntities, PVOID pBuf)
{
    APIRET rc = DosQuerySysState(ulEntities, 0, 0, 0, pBuf, SysStateQuerySize());
    if (Opt.cDebug != 0)
        WriteHostNotes();
    if (rc != NO_ERROR)
        Dos_Error(rc, "DosQuerySysState");
    return rc;
}

ULONG QueryOneSysInfo(ULONG ulIndex)
{
    // A failed query leaves 0, so that every figure derived from it reads 0
    // rather than something made up.
    ULONG ulValue = 0;
    APIRET rc = DosQuerySysInfo(ulIndex, ulIndex, &ulValue, sizeof ulValue);
    if (rc != NO_ERROR)
        Dos_Error(rc, "DosQuerySysInfo");
    return ulValue;
}

// The count only bounds what a thread can have used; without it the
// bound is off for the pass, which needs no report of its own.
ULONG QueryMsecCount()
{
    ULONG ulMsec = 0;
    if (DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &ulMsec, sizeof ulMsec) != NO_ERROR)
        return 0;
    return ulMsec;
}

const char* GetModuleName(USHORT hmte, PVOID pBuf)
{
    const QSPTRREC* pPtr = static_cast<const QSPTRREC*>(pBuf);
    for (const QSLREC* pLib = pPtr->pLibRec; pLib != nullptr; pLib = pLib->pNextRec) {
        if (pLib->hmte == hmte)
            return pLib->pName;
    }
    return "unknown";
}

QSGREC* SysStateGlobal(PVOID pBuf)
{
    return static_cast<QSPTRREC*>(pBuf)->pGlobalRec;
}

static QSPREC* ProcessOrNull(QSPREC* pProc)
{
    return pProc->RecType == QS_PROCESS ? pProc : nullptr;
}

QSPREC* FirstProcess(PVOID pBuf)
{
    return ProcessOrNull(static_cast<QSPTRREC*>(pBuf)->pProcRec);
}

// The next process record lies right behind the last thread record of this
// one, or at pThrdRec itself when the process has none.
QSPREC* NextProcess(const QSPREC* pProc)
{
    return ProcessOrNull(reinterpret_cast<QSPREC*>(pProc->pThrdRec + pProc->cTCB));
}
