// The platform calls that the watcher and the message path make.
//
// Every call returns 0 on success, else a return code of os2errors.h.
// The provider behind them is chosen by the build.
#ifndef BUSYSCAN_OS2_DOSCALLS_H
#define BUSYSCAN_OS2_DOSCALLS_H

#include "os2/infoblocks.h"
#include "os2/os2errors.h"
#include "os2/os2types.h"
#include "os2/sysstate.h"

// Flags of DosAllocMem.
#define PAG_READ 0x0001
#define PAG_WRITE 0x0002
#define PAG_EXECUTE 0x0004
#define PAG_COMMIT 0x0010

// Scopes, classes and levels of DosSetPriority.
#define PRTYS_PROCESS 0
#define PRTYS_PROCESSTREE 1
#define PRTYS_THREAD 2

#define PRTYC_NOCHANGE 0
#define PRTYC_IDLETIME 1
#define PRTYC_REGULAR 2
#define PRTYC_TIMECRITICAL 3
#define PRTYC_FOREGROUNDSERVER 4

#define PRTYD_MINIMUM (-31)
#define PRTYD_MAXIMUM 31

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);
APIRET DosQuerySysState(ULONG EntityList, ULONG EntityLevel, PID pid, TID tid,
                        PVOID pDataBuf, ULONG cbBuf);
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);
APIRET DosGetInfoBlocks(TIB** pptib, PIB** pppib);
APIRET DosSetPriority(ULONG ulScope, ULONG ulClass, LONG lDelta, ULONG ulId);
APIRET DosSleep(ULONG msec);
APIRET DosErrClass(ULONG code, PULONG pClass, PULONG pAction, PULONG pLocus);

// The message services: message msgnumber of the message file pszFile,
// with cTable insertion strings, into pBuf of cbBuf bytes.  *pcbMsg gets
// the bytes placed; the text is not zero-terminated.
APIRET DosGetMessage(PCHAR* pTable, ULONG cTable, PCHAR pBuf, ULONG cbBuf,
                     ULONG msgnumber, PCSZ pszFile, PULONG pcbMsg);

#endif
