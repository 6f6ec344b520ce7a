// The host provider with nothing of the program above it: one snapshot
// through its calls alone, which must hold this process.  Linking this at
// all shows that the provider needs nothing of the program's logic.
#include <cstdio>
#include <unistd.h>

#include "os2/doscalls.h"
#include "os2/hostnotes.h"

int main()
{
    PVOID pBuf = nullptr;
    APIRET rc = DosAllocMem(&pBuf, SysStateBlockSize(), PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc == NO_ERROR)
        rc = DosQuerySysState(QS_PROCESS | QS_MTE, 0, 0, 0, pBuf, SysStateQuerySize());
    CHAR szNote[512];
    while (HostTakeNote(szNote, sizeof szNote))
        printf("note: %s\n", szNote);
    if (rc != NO_ERROR) {
        printf("snapshot failed: %u\n", (unsigned)rc);
        return 1;
    }
    bool fSelf = false;
    const QSPTRREC* pptr = static_cast<const QSPTRREC*>(pBuf);
    for (const QSPREC* p = pptr->pProcRec; p->RecType == QS_PROCESS;
         p = reinterpret_cast<const QSPREC*>(p->pThrdRec + p->cTCB))
        fSelf = fSelf || p->pid == (PID)getpid();
    printf("%u threads, this process %s\n", (unsigned)pptr->pGlobalRec->cThrds, fSelf ? "seen" : "missing");
    DosFreeMem(pBuf);
    return fSelf ? 0 : 1;
}
