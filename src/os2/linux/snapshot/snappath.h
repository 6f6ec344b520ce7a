// Where the snapshots come from: the kernel's open-coded task walk where
// it can be loaded (Linux 6.7 on), else the kernel's task iterator (5.8
// on), else the walk of /proc.  The path is chosen once, at the first
// snapshot, and kept for the run.  On the walk's path the iterator is
// loaded too, where it can be, for a pass that the walk's room cannot
// hold.
//
// The environment variable BUSYSCAN_SNAPSHOT may ask for one: "proc" for
// the walk of /proc, "iter" for the iterator, "walk" for the open-coded
// walk; a kernel path that is asked for and cannot be had gives no
// snapshot at all.
#ifndef BUSYSCAN_OS2_LINUX_SNAPPATH_H
#define BUSYSCAN_OS2_LINUX_SNAPPATH_H

#include <cstddef>

#include "os2/os2types.h"

enum SNAPPATH {
    SNAPPATH_PROC,
    SNAPPATH_ITER,
    SNAPPATH_WALK,
};

// Chooses the path, once, and says which under -d, with the reason why
// a kernel path was not taken.  When a kernel path was asked for and
// cannot be had, every call fails with the same code.
APIRET SetUpSnapshotPath();

SNAPPATH SnapshotPath();

// The iterator's link, or -1 where it is not loaded.
int TaskIteratorLink();

// Takes ePath from the next snapshot on, in place of the choice, loading
// its program if it is not loaded yet.  0, or the failure's code with the
// reason in pszWhy.
APIRET TakeSnapshotPath(SNAPPATH ePath, char* pszWhy, size_t cbWhy);

// Closes the kernel's programs and forgets the choice.
void CloseSnapshotPath();

#endif
