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
#include "os2/linux/taskrec/taskfigures.h"
#include "os2/linux/taskwalk/walkload.h"

static const char szPathVariable[] = "BUSYSCAN_SNAPSHOT";

static bool fChosen;
static SNAPPATH ePath = SNAPPATH_PROC;
static int fdLink = -1;
static int iErrnoRefused;       // why the kernel path that was asked for is missing

// The kernel's ids are those of this process's pid namespace, and the
// names of kernel threads are read from /proc by them: a /proc of another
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

// Loads the program of a kernel path: 0, or the failure's errno with the
// reason in pszWhy.
static int LoadKernelPath(SNAPPATH ePathLoaded, char* pszWhy, size_t cbWhy)
{
    if (!ProcIsOwnNamespace()) {
        snprintf(pszWhy, cbWhy, "/proc belongs to another pid namespace than busyscan");
        return EXDEV;
    }
    if (ePathLoaded == SNAPPATH_WALK) {
        int iErrno = LoadTaskWalk(pszWhy, cbWhy);
        if (iErrno == 0)
            SetTaskTickLength();
        return iErrno;
    }
    if (fdLink >= 0)
        return 0;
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

static const char* PathName(SNAPPATH ePathNamed)
{
    return ePathNamed == SNAPPATH_WALK ? "open-coded task walk" : "task iterator";
}

// Loads a kernel path: 0, or the failure's errno with its reason, made
// one line, in pszWhy.
static int TryKernelPath(SNAPPATH ePathTried, char* pszWhy, size_t cbWhy)
{
    int iErrno = LoadKernelPath(ePathTried, pszWhy, cbWhy);
    MakeOneLine(pszWhy);
    return iErrno;
}

// The walk's path keeps the iterator for a pass that its room cannot
// hold; without it such a pass fails.
static void LoadFallback()
{
    char szWhy[CCHITERWHY] = "";
    if (TryKernelPath(SNAPPATH_ITER, szWhy, sizeof szWhy) != 0)
        HostNote("The task iterator cannot be had for a pass that the walk's room cannot hold: %s", szWhy);
}

// A kernel path that was asked for is the only one tried: without it
// there are no snapshots.
static void TakeAskedPath(SNAPPATH ePathAsked)
{
    char szWhy[CCHITERWHY] = "";
    int iErrno = TryKernelPath(ePathAsked, szWhy, sizeof szWhy);
    if (iErrno != 0) {
        iErrnoRefused = iErrno;
        HostNote("The %s that %s asks for cannot be had: %s", PathName(ePathAsked), szPathVariable, szWhy);
        return;
    }
    ePath = ePathAsked;
    HostNote("Snapshots come from the kernel's %s", PathName(ePath));
    if (ePath == SNAPPATH_WALK)
        LoadFallback();
}

// The open-coded walk, else the iterator, else /proc, said in one line
// with the reasons why the paths before it cannot be had.
static void ChooseKernelPath()
{
    char szWhyWalk[CCHITERWHY] = "";
    if (TryKernelPath(SNAPPATH_WALK, szWhyWalk, sizeof szWhyWalk) == 0) {
        ePath = SNAPPATH_WALK;
        HostNote("Snapshots come from the kernel's %s", PathName(ePath));
        LoadFallback();
        return;
    }
    char szWhyIter[CCHITERWHY] = "";
    if (TryKernelPath(SNAPPATH_ITER, szWhyIter, sizeof szWhyIter) == 0) {
        ePath = SNAPPATH_ITER;
        HostNote("Snapshots come from the kernel's task iterator: the open-coded task walk cannot be had: %s",
                 szWhyWalk);
    } else if (strcmp(szWhyWalk, szWhyIter) == 0) {
        HostNote("Snapshots come from /proc: the open-coded task walk and the task iterator cannot be had: %s",
                 szWhyIter);
    } else {
        HostNote("Snapshots come from /proc: the open-coded task walk cannot be had: %s; the task iterator cannot "
                 "be had: %s", szWhyWalk, szWhyIter);
    }
}

static void Choose()
{
    const char* pszAsked = getenv(szPathVariable);
    if (pszAsked != nullptr && strcmp(pszAsked, "proc") == 0)
        HostNote("Snapshots come from /proc, as %s asks", szPathVariable);
    else if (pszAsked != nullptr && strcmp(pszAsked, "walk") == 0)
        TakeAskedPath(SNAPPATH_WALK);
    else if (pszAsked != nullptr && strcmp(pszAsked, "iter") == 0)
        TakeAskedPath(SNAPPATH_ITER);
    else
        ChooseKernelPath();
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
    if (ePathNew != SNAPPATH_PROC) {
        int iErrno = TryKernelPath(ePathNew, pszWhy, cbWhy);
        if (iErrno != 0)
            return HostError(iErrno);
    }
    if (ePathNew == SNAPPATH_WALK)
        LoadFallback();
    ePath = ePathNew;
    return NO_ERROR;
}

void CloseSnapshotPath()
{
    if (fdLink >= 0)
        close(fdLink);
    fdLink = -1;
    CloseTaskWalk();
    ePath = SNAPPATH_PROC;
    fChosen = false;
    iErrnoRefused = 0;
    ForgetTaskRows();
}
