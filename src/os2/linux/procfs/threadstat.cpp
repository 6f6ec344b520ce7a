#include "os2/linux/procfs/threadstat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/tables/filebudget.h"
#include "os2/linux/procfs/procdir.h"

// A stat text is about 300 bytes and cannot reach 1100: 52 fields of at
// most 20 digits and a name of at most 64 bytes.
#define CBSTATTEXT 2048

static char achStat[CBSTATTEXT];

// A thread that ended is gone; one whose pid was taken by another after it
// ended, too; and with /proc mounted to hide others' processes, one of
// another user cannot be read and is left out like one that ended.
bool IsGone(int iErrno)
{
    return iErrno == ENOENT || iErrno == ESRCH || iErrno == EACCES;
}

// Out of files, the snapshot gives up kept ones until the file opens, and
// keeps no more than it has then.
int OpenProcFile(const char* pszPath, int fFlags)
{
    int fd = openat(fdProcDir, pszPath, fFlags | O_RDONLY | O_CLOEXEC);
    if (fd >= 0 || !IsOutOfFiles(errno))
        return fd;
    while (fd < 0 && IsOutOfFiles(errno) && GiveUpKeptFile())
        fd = openat(fdProcDir, pszPath, fFlags | O_RDONLY | O_CLOEXEC);
    int iErrno = errno;
    LowerFileBudget();
    errno = iErrno;
    return fd;
}

// Reads the kept file of a thread: the count of bytes, or -1 with the
// file closed when the thread it names has ended.
static ssize_t ReadKeptStat(HOSTTHREAD* pthrd, APIRET* prc)
{
    ssize_t cb = pread(pthrd->fdStat, achStat, sizeof achStat, 0);
    if (cb >= 0)
        return cb;
    if (errno == ESRCH)
        CloseKeptFile(&pthrd->fdStat);
    else
        *prc = HostError(errno);
    return -1;
}

// Opens and reads a thread's stat file, and keeps it when the budget
// allows: the count of bytes, or -1 when the thread has gone or on a
// failure, which *prc gets.
static ssize_t ReadNewStat(PID pid, HOSTTHREAD* pthrd, APIRET* prc)
{
    CHAR szPath[CCHPROCPATH];
    ThreadStatPath(szPath, pid, pthrd->tid);
    int fd = OpenProcFile(szPath, 0);
    if (fd < 0) {
        if (!IsGone(errno))
            *prc = HostError(errno);
        return -1;
    }
    ssize_t cb = pread(fd, achStat, sizeof achStat, 0);
    int iErrno = errno;
    if (cb >= 0 && MayKeepFile())
        KeepFile(&pthrd->fdStat, fd);
    else
        close(fd);
    if (cb < 0 && !IsGone(iErrno))
        *prc = HostError(iErrno);
    return cb;
}

APIRET ReadThreadStat(PID pid, HOSTTHREAD* pthrd, STATFIELDS* pst, bool* pfRead)
{
    APIRET rc = NO_ERROR;
    ssize_t cb = -1;
    *pfRead = false;
    if (pthrd->fdStat >= 0)
        cb = ReadKeptStat(pthrd, &rc);
    // A kept file whose thread has ended is tried once more afresh: the id
    // may have been given to a new thread.
    if (cb < 0 && rc == NO_ERROR)
        cb = ReadNewStat(pid, pthrd, &rc);
    if (cb < 0)
        return rc;
    if (!ParseStat(achStat, (size_t)cb, pst))
        return HostFail(ERROR_INVALID_DATA);
    *pfRead = true;
    return NO_ERROR;
}
