#include "os2/linux/procfs/procdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int fdProcDir = -1;

// A /proc that is not the proc file system (a tmpfs over it, an empty
// mount point) would list no process at all: a snapshot must fail rather
// than show an empty machine.
int OpenProcDir()
{
    if (fdProcDir >= 0)
        return 0;
    int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct statfs sfs;
    if (fstatfs(fd, &sfs) != 0 || sfs.f_type != PROC_SUPER_MAGIC) {
        close(fd);
        return ENOMEDIUM;
    }
    fdProcDir = fd;
    return 0;
}

void CloseProcDir()
{
    if (fdProcDir >= 0)
        close(fdProcDir);
    fdProcDir = -1;
}

int BeginIdListing(IDLISTING* plst, int fd, char* pchBuf, size_t cbBuf)
{
    *plst = {fd, pchBuf, cbBuf, 0, 0};
    return lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

// An id is 1 to 10 digits and fits 32 bits; "." and the other names of
// /proc are not ids.
static bool ParseId(const char* psz, ULONG* pid)
{
    unsigned long long ull = 0;
    size_t cch = 0;
    for (; psz[cch] >= '0' && psz[cch] <= '9' && cch < 11; cch++)
        ull = ull * 10 + (unsigned)(psz[cch] - '0');
    if (cch == 0 || psz[cch] != '\0' || ull == 0 || ull > 0xFFFFFFFFu)
        return false;
    *pid = (ULONG)ull;
    return true;
}

int NextListedId(IDLISTING* plst, ULONG* pid)
{
    for (;;) {
        if (plst->off >= plst->cbData) {
            ssize_t cb = getdents64(plst->fd, plst->pchBuf, plst->cbBuf);
            if (cb <= 0)
                return cb == 0 ? 0 : -errno;
            plst->cbData = (size_t)cb;
            plst->off = 0;
        }
        const struct dirent64* pde = reinterpret_cast<const struct dirent64*>(plst->pchBuf + plst->off);
        plst->off += pde->d_reclen;
        if (ParseId(pde->d_name, pid))
            return 1;
    }
}

static char* AppendNumber(char* pch, ULONG ul)
{
    char ach[10];
    int cch = 0;
    do {
        ach[cch++] = (char)('0' + ul % 10);
        ul /= 10;
    } while (ul != 0);
    while (cch > 0)
        *pch++ = ach[--cch];
    return pch;
}

static char* AppendText(char* pch, const char* psz)
{
    size_t cch = strlen(psz);
    memcpy(pch, psz, cch + 1);
    return pch + cch;
}

void ProcessPath(CHAR szPath[CCHPROCPATH], PID pid, const char* pszName)
{
    char* pch = AppendNumber(szPath, pid);
    *pch++ = '/';
    AppendText(pch, pszName);
}

void ThreadStatPath(CHAR szPath[CCHPROCPATH], PID pid, TID tid)
{
    char* pch = AppendNumber(szPath, pid);
    pch = AppendText(pch, "/task/");
    pch = AppendNumber(pch, tid);
    AppendText(pch, "/stat");
}
