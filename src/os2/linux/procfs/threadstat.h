// Reading a thread's stat file, kept open between passes where the file
// budget allows.
#ifndef BUSYSCAN_OS2_LINUX_THREADSTAT_H
#define BUSYSCAN_OS2_LINUX_THREADSTAT_H

#include "os2/linux/tables/proctable.h"
#include "os2/linux/records/statparse.h"

// Reads thread pthrd of process pid into *pst and sets *pfRead.  A thread
// that has ended, or that this process may not see, leaves *pfRead false
// and returns 0.
APIRET ReadThreadStat(PID pid, HOSTTHREAD* pthrd, STATFIELDS* pst, bool* pfRead);

// Opens a file or directory relative to /proc; on running out of files,
// lowers the file budget.  -1 with errno set on failure.
int OpenProcFile(const char* pszPath, int fFlags);

// Whether an errno value of an open or read means that the process or
// thread is not there (any longer) for this process to read.
bool IsGone(int iErrno);

#endif
