// The system-state snapshot: the one buffer, the calls that fill it, and
// the walk over its process and thread records.
#ifndef BUSYSCAN_WATCH_SYSSTATE_H
#define BUSYSCAN_WATCH_SYSSTATE_H

#include "os2/doscalls.h"

// The snapshot buffer, committed and writable, or null after a reported
// failure.
PVOID AllocSysStateBuffer();

// Takes a snapshot of the given entities into pBuf; returns the call's
// return code, reported when non-zero.
APIRET QuerySysState(ULONG ulEntities, PVOID pBuf);

// One system value.  After a reported failure the value is 0.
ULONG QueryOneSysInfo(ULONG ulIndex);

// The system's count of milliseconds, or 0 when it cannot be had.
ULONG QueryMsecCount();

// The name of a module of the snapshot, or "unknown"; valid until the next
// snapshot.
const char* GetModuleName(USHORT hmte, PVOID pBuf);

// The walk: the global record, then the chain of process records, which
// ends at the first record that is not a process record.  A process's
// threads are pThrdRec[0] to pThrdRec[cTCB - 1].
QSGREC* SysStateGlobal(PVOID pBuf);
QSPREC* FirstProcess(PVOID pBuf);
QSPREC* NextProcess(const QSPREC* pProc);

#endif
