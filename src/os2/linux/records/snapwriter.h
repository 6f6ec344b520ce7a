// Writing the records of a snapshot into the caller's buffer, never past
// the size given.
#ifndef BUSYSCAN_OS2_LINUX_SNAPWRITER_H
#define BUSYSCAN_OS2_LINUX_SNAPWRITER_H

#include "os2/linux/records/statparse.h"
#include "os2/sysstate.h"

struct SNAPWRITER {
    PCHAR pchBuf;
    ULONG cbBuf;
    ULONG cbUsed;
    ULONG cThrds;           // thread records written
};

ULONG Align8(ULONG cb);

// Room for cb more bytes, or null when the buffer ends before them.
void* Reserve(SNAPWRITER* pw, ULONG cb);

// The record of thread tid with the fields *pst of its stat text.
QSTREC ThreadRecord(TID tid, const STATFIELDS* pst);

// The record of thread tid behind those of process *pprec; fails with
// ERROR_BUFFER_OVERFLOW.
APIRET AddThreadRecord(SNAPWRITER* pw, QSPREC* pprec, TID tid, const STATFIELDS* pst);

#endif
