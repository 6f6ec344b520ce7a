/* The context of one run of the open-coded task walk, which busyscan
 * hands to the program in taskwalk.bpf.c and reads back after the run.
 * C, for both sides. */
#ifndef BUSYSCAN_OS2_LINUX_TASKWALK_H
#define BUSYSCAN_OS2_LINUX_TASKWALK_H

#include <linux/types.h>

/* The bytes of the walk's room, the least it is given: its records, the
 * end record last. */
#define CBWALKROOMMIN 65536u

/* How long a run may hold its processor: a run that has taken this long
 * ends before the next process, as one whose room is full does. */
#define NSECWALKRUN 4000000ull

/* The processes that the run before met last, by the kernel's own ids
 * and their leaders' start: the last it wrote and the first it left out. */
struct WALKMARK {
    __u64 ullStart;
    __u32 ulPid;
    __u32 ulPad;
};

struct TASKWALK {
    /* In: the processes to walk, those whose leader began at or after
     * ullFromStart, and those that began up to ullWindow before it and
     * come after a mark in the kernel's list (or anywhere, where
     * fInclusive). */
    __u64 ullFromStart;
    __u64 ullWindow;
    struct WALKMARK amark[2];
    __u32 fInclusive;
    /* Out: whether a mark was met; the bytes of records written; and,
     * when the run ended before the walk did (fStopped: its room was
     * full, or its time up), the marks for the next run. */
    __u32 fMarkMet;
    __u32 cbUsed;
    __u32 fStopped;
    struct WALKMARK markLast;
    struct WALKMARK markNext;
};

#endif
