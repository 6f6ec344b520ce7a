#include "os2/linux/snapshot/snappath.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/names/namebytes.h"
#include "os2/linux/notes/notes.h"
#include "os2/linux/procfs/procdir.h"
#include "os2/linux/taskiter/iterload.h"
#include "os2/linux/taskiter/iterwalk.h"
#include "os2/linux/taskiter/taskfigures.h"

static const char szPathVariable[] = "BUSYSCAN_SNAPSHOT";

static bool fChosen;
static SNAPPATH ePath = SNAPPATH_PROC;
static int fdLink = -1;
static int iErrnoRefused;       // why the iterator that was asked for is missing

// The iterator's ids are those of this process's pid namespace, and the
// names of its processes are read from /proc by them: a /proc of another
// namespace would name other processes.
static bool ProcIsOwnNamespace()
{
    char sz[16];
    ssize_t cch = readlinkat(fdProcDir, "self", sz, sizeof sz - 1);
    if (cch <= 0)
        return false;
    sz[cch] = '\0';
    return strtoul(sz, nullptr, 10) == (unsigned long)getpid();
}

static int LoadIterator(char* pszWhy, size_t cbWhy)
{
    if (fdLink >= 0)
        return 0;
    if (!ProcIsOwnNamespace()) {
        snprintf(pszWhy, cbWhy, "/proc belongs to another pid namespace than busyscan");
        return EXDEV;
    }
    fdLink = LoadTaskIterator(pszWhy, cbWhy);
    if (fdLink < 0)
        return errno != 0 ? errno : EINVAL;
    SetTaskTickLength();
    return 0;
}

// The reason comes from libbpf and the kernel: one line, cleaned as a
// name is, whatever they wrote.
static void MakeOneLine(char* psz)
{
    size_t cch = strlen(psz);
    while (cch > 0 && (psz[cch - 1] == '\n' || psz[cch - 1] == ' '))
        psz[--cch] = '\0';
    for (size_t i = 0; i < cch; i++) {
        if (psz[i] == '\n' || psz[i] == '\t')
            psz[i] = ' ';
    }
    CleanName(psz);
}

static void Choose()
{
    const char* pszAsked = getenv(szPathVariable);
    if (pszAsked != nullptr && strcmp(pszAsked, "proc") == 0) {
        HostNote("Snapshots come from /proc, as %s asks", szPathVariable);
        return;
    }
    bool fAsked = pszAsked != nullptr && strcmp(pszAsked, "iter") == 0;
    char szWhy[CCHITERWHY] = "";
    int iErrno = LoadIterator(szWhy, sizeof szWhy);
    MakeOneLine(szWhy);
    if (iErrno == 0)
        ePath = SNAPPATH_ITER;
    else if (fAsked)
        iErrnoRefused = iErrno;
    if (iErrno == 0)
        HostNote("Snapshots come from the kernel's task iterator");
    else if (fAsked)
        HostNote("The task iterator that %s asks for cannot be had: %s", szPathVariable, szWhy);
    else
        HostNote("Snapshots come from /proc: the task iterator cannot be had: %s", szWhy);
}

APIRET SetUpSnapshotPath()
{
    if (!fChosen) {
        fChosen = true;
        Choose();
    }
    return iErrnoRefused != 0 ? HostError(iErrnoRefused) : NO_ERROR;
}

SNAPPATH SnapshotPath()
{
    return ePath;
}

int TaskIteratorLink()
{
    return fdLink;
}

APIRET TakeSnapshotPath(SNAPPATH ePathNew, char* pszWhy, size_t cbWhy)
{
    fChosen = true;
    iErrnoRefused = 0;
    if (ePathNew == SNAPPATH_ITER) {
        int iErrno = LoadIterator(pszWhy, cbWhy);
        if (iErrno != 0) {
            MakeOneLine(pszWhy);
            return HostError(iErrno);
        }
    }
    ePath = ePathNew;
    return NO_ERROR;
}

void CloseSnapshotPath()
{
    if (fdLink >= 0)
        close(fdLink);
    fdLink = -1;
    ePath = SNAPPATH_PROC;
    fChosen = false;
    iErrnoRefused = 0;
    ForgetTaskRows();
}
