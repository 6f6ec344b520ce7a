// The /proc directory: opened once, and the numbered entries of it and of
// its task directories listed without allocating.
#ifndef BUSYSCAN_OS2_LINUX_PROCDIR_H
#define BUSYSCAN_OS2_LINUX_PROCDIR_H

#include <cstddef>

#include "os2/os2types.h"

// /proc, open from set-up on; the other files are opened relative to it.
extern int fdProcDir;

// Opens /proc, unless it is open: 0, or the errno value of the failure,
// ENOMEDIUM where /proc holds another file system than proc.
int OpenProcDir();
void CloseProcDir();

struct IDLISTING {
    int fd;
    char* pchBuf;
    size_t cbBuf;
    size_t cbData;          // bytes of entries in the buffer
    size_t off;             // of the next entry in it
};

// Lists the directory fd from its start, through the caller's buffer.
// 0, or the errno value of the failure.
int BeginIdListing(IDLISTING* plst, int fd, char* pchBuf, size_t cbBuf);

// The next entry whose name is a process or thread id, in *pid: 1 when
// there is one, 0 at the end, else minus the errno value of the failure.
int NextListedId(IDLISTING* plst, ULONG* pid);

// Paths relative to /proc: "PID/name" (name at most 8 characters) and
// "PID/task/TID/stat".
#define CCHPROCPATH 40
void ProcessPath(CHAR szPath[CCHPROCPATH], PID pid, const char* pszName);
void ThreadStatPath(CHAR szPath[CCHPROCPATH], PID pid, TID tid);

#endif
