/* The records that the kernel's walks of the tasks hand to the snapshot,
 * one per task, as they cross from the BPF programs (taskfill.bpf.h) to
 * the reader (taskstream.h).  Both sides include this header, so it is C
 * and uses the kernel's fixed-size types.  Both walks write the same
 * stream of records: the task iterator through reads of its file, the
 * open-coded walk into memory that busyscan maps.
 *
 * The kernel does the least it can: it copies fields as they are, and the
 * reader does the arithmetic that /proc would do with them. */
#ifndef BUSYSCAN_OS2_LINUX_TASKREC_H
#define BUSYSCAN_OS2_LINUX_TASKREC_H

#include <linux/types.h>

/* The kinds of record, each a multiple of 8 bytes long.  A walk writes one
 * TASKREC_TASK per task, then one TASKREC_END; a stream without its end
 * record was cut short.  Before the task record of a process's leader, or
 * of a thread whose leader has ended, comes an EXEREC_EXE with the name
 * of the process's executable. */
#define TASKREC_TASK 0x5441534bu   /* "TASK" */
#define TASKREC_END 0x454e4421u    /* "END!" */
#define EXEREC_EXE 0x45584521u     /* "EXE!" */

#define CCHTASKCOMM 16
#define CCHEXENAME 256             /* a file name of 255 bytes at the most */

struct TASKREC {
    __u32 ulKind;
    __u32 ulSeq;            /* the records before this one in the walk */
    __u32 pid;              /* thread-group id, in the reader's pid namespace */
    __u32 tid;              /* thread id, in the same namespace */
    __u32 ulState;          /* the state field as the kernel keeps it */
    __u32 ulExitState;
    __u32 ulFlags;          /* the PF_ flags */
    __u32 ulExecId;         /* the task's count of execs, low 32 bits */
    __u64 ullUtime;         /* user and system time as the ticks sampled */
    __u64 ullStime;         /*   them, in nanoseconds */
    __u64 ullRuntime;       /* the exact runtime, in nanoseconds */
    __u64 ullPrevUtime;     /* the pair that /proc gave last, or 0 where */
    __u64 ullPrevStime;     /*   the kernel keeps none */
    __u64 ullStartTime;     /* nanoseconds from boot to the task's start */
    char achComm[CCHTASKCOMM];  /* terminated */
};

struct EXEREC {
    __u32 ulKind;
    __u32 ulSeq;            /* that of the task record it comes before */
    __u32 pid;              /* the process, as in its task record */
    __u32 ulPad;
    char achName[CCHEXENAME];   /* the last component of the executable's path, terminated */
};

#endif
