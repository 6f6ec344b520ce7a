/*
 * Hands out the caller's buffer from front to back and turns parsed stat fields into thread
 * records in it. The used size and the counts move on only when a record fits, so a failed one
 * leaves them as they were.
 */
#include "os2/linux/records/snapwriter.h"

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"

ULONG Align8(ULONG cb)
{
    // 13 gives 20, cut to 16; 16 stays 16.
    return (cb + 7) & ~7u;
}

void* Reserve(SNAPWRITER* pw, ULONG cb)
{
    // Compared by subtraction because cbUsed + cb could wrap; this relies on cbUsed never
    // exceeding cbBuf.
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

QSTREC ThreadRecord(TID tid, const STATFIELDS* pst)
{
    return {QS_THREAD, tid, (ULONG)pst->ullStime, (ULONG)pst->ullUtime, (ULONG)pst->ullStartTime,
            StateNumber(pst->chState)};
}

APIRET AddThreadRecord(SNAPWRITER* pw, QSPREC* pprec, TID tid, const STATFIELDS* pst)
{
    QSTREC* ptrec = static_cast<QSTREC*>(Reserve(pw, sizeof(QSTREC)));
    if (ptrec == nullptr)
        return HostFail(ERROR_BUFFER_OVERFLOW);
    *ptrec = ThreadRecord(tid, pst);
    pprec->cTCB++;
    pw->cThrds++;
    return NO_ERROR;
}
