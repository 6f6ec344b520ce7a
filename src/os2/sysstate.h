// The system-state snapshot: the records that DosQuerySysState writes into
// the caller's buffer, and the limits that the provider sets on a snapshot.
//
// Only the fields that the watcher reads are declared.  Records chain by
// pointers into the same buffer; thread records lie one after another and
// are walked by sizeof(QSTREC).
#ifndef BUSYSCAN_OS2_SYSSTATE_H
#define BUSYSCAN_OS2_SYSSTATE_H

#include "os2/os2types.h"

// Entity flags of DosQuerySysState, and the record types in the snapshot.
#define QS_PROCESS 0x0001
#define QS_MTE 0x0004
#define QS_THREAD 0x0100

// Indexes of DosQuerySysInfo: the milliseconds the system has counted
// (they wrap after 49 days), and the tick length in tenths of a
// millisecond.
#define QSV_MS_COUNT 14
#define QSV_TIMER_INTERVAL 22

struct QSTREC;
struct QSLREC;

struct QSGREC {
    ULONG cThrds;           // thread records in this snapshot
};

struct alignas(8) QSTREC {  // a process record may follow the last one
    ULONG RecType;          // QS_THREAD
    TID tid;
    ULONG systime;          // cumulative system ticks
    ULONG usertime;         // cumulative user ticks
    ULONG ulStartTime;      // when the thread began, in ticks since boot; 0 if unknown
    UCHAR state;            // thread state number
};

struct QSPREC {
    ULONG RecType;          // QS_PROCESS
    QSTREC* pThrdRec;       // the first of cTCB thread records
    PID pid;
    USHORT hMte;            // module handle of the process's executable
    ULONG cTCB;             // thread records of this process
    ULONG ulProgram;        // the program it runs: another value after each exec;
                            //   0 if unknown
};

struct QSLREC {
    QSLREC* pNextRec;       // null after the last module record
    USHORT hmte;
    const CHAR* pName;      // zero-terminated; may hold a path
};

struct QSPTRREC {
    QSGREC* pGlobalRec;
    QSPREC* pProcRec;
    QSLREC* pLibRec;
};

// A snapshot's limits belong to the provider: the size of the block to
// allocate, the bytes of it offered to DosQuerySysState, and the most
// threads a snapshot can hold.  Each is fixed for the run.
ULONG SysStateBlockSize();
ULONG SysStateQuerySize();
ULONG SysStateMaxThreads();

#endif
