/*
 * Opens /proc before the first snapshot, registers the tear-down for exit, and passes the
 * snapshot's descriptors to the confinement. An open fdProcDir marks the set-up as done, so a
 * failed one is tried again at the next call. Confinement waits for both HostConfineAfterSetUp and
 * a snapshot request.
 */
#include "os2/linux/snapshot/hostsetup.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os2/doscalls.h"
#include "os2/hostconfine.h"
#include "os2/linux/confine/confine.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/notes/notes.h"
#include "os2/linux/procfs/procdir.h"
#include "os2/linux/snapshot/snappath.h"
#include "os2/linux/tables/filebudget.h"
#include "os2/linux/tables/modules.h"
#include "os2/linux/tables/proctable.h"
#include "os2/linux/taskwalk/walkload.h"

// What the snapshots kept is given back when the process ends, so that
// the program leaves nothing allocated and no file open behind it.
static void HostTearDown()
{
    CloseSnapshotPath();
    ForgetAllHostEntries();
    ModuleFreeAll();
    CloseProcDir();
}

// Said once for each cause, however often the set-up is tried again.
static void NoteNoProc(int iErrno)
{
    static int iErrnoNoted;
    if (iErrno == iErrnoNoted)
        return;
    iErrnoNoted = iErrno;
    if (iErrno == ENOENT || iErrno == ENOMEDIUM)
        HostNote("No snapshots: the proc file system is not mounted at /proc");
    else
        HostNote("No snapshots: /proc cannot be opened: %s", strerror(iErrno));
}

APIRET HostSetUp()
{
    static bool fTearDownSet = false;
    if (fdProcDir >= 0)
        return NO_ERROR;
    RaiseFileLimit();
    int iErrno = OpenProcDir();
    if (iErrno != 0) {
        NoteNoProc(iErrno);
        // ENOMEDIUM becomes ENOENT, so both forms of an unmounted /proc give the caller one code.
        return HostError(iErrno == ENOMEDIUM ? ENOENT : iErrno);
    }
    // atexit returns 0 on success, so the flag records only a handler that was really registered.
    if (!fTearDownSet)
        fTearDownSet = atexit(HostTearDown) == 0;
    return NO_ERROR;
}

APIRET UseSnapshotPath(SNAPPATH ePath, char* pszWhy, size_t cbWhy)
{
    APIRET rc = HostSetUp();
    return rc != NO_ERROR ? rc : TakeSnapshotPath(ePath, pszWhy, cbWhy);
}

static bool fConfineAsked;
static bool fConfined;

void HostConfineAfterSetUp()
{
    fConfineAsked = true;
}

void ConfineOnce()
{
    if (!fConfineAsked || fConfined)
        return;
    // Set before the attempt, so ConfineWatch runs at most once.
    fConfined = true;
    SNAPPATH ePath = SnapshotPath();
    // The walk's path passes the iterator's link too, its fallback for a pass without room; on the
    // /proc path both are -1.
    CONFINEDWALK walk = {ePath != SNAPPATH_PROC ? TaskIteratorLink() : -1,
                         ePath == SNAPPATH_WALK ? TaskWalkProgram() : -1, fdProcDir};
    ConfineWatch(&walk);
}
