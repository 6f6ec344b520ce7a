// The fields of a thread's stat text (/proc/PID/task/TID/stat) that the
// snapshot takes.
#ifndef BUSYSCAN_OS2_LINUX_STATPARSE_H
#define BUSYSCAN_OS2_LINUX_STATPARSE_H

#include <cstddef>

#include "os2/os2types.h"

// A command name of the kernel with its terminator: kernel workers name
// themselves with up to 63 characters; a longer one is cut.
#define CCHCOMM 65

// Set by the kernel in the flags of a kernel thread.
#define PF_KTHREAD 0x00200000u

struct STATFIELDS {
    CHAR szComm[CCHCOMM];           // (2) comm, without its parentheses
    CHAR chState;                   // (3) state
    ULONG ulFlags;                  // (9) flags
    unsigned long long ullUtime;    // (14) utime, in clock ticks
    unsigned long long ullStime;    // (15) stime, in clock ticks
    unsigned long long ullThreads;  // (20) num_threads
    unsigned long long ullStartTime;  // (22) starttime, in clock ticks since boot
    ULONG ulProgram;                // what tells one exec from the next; 0 if unknown
};

// Parses the cb bytes at pch, which need not be terminated, into *pst.
// Returns false, leaving *pst undefined, on anything that is not such a
// text.
bool ParseStat(const char* pch, size_t cb, STATFIELDS* pst);

#endif
