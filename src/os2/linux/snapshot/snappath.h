// Where the snapshots come from: the kernel's task iterator where it can
// be loaded, else the walk of /proc.  The path is chosen once, at the
// first snapshot, and kept for the run; no snapshot switches it.
//
// The environment variable BUSYSCAN_SNAPSHOT may ask for one: "proc" for
// the walk of /proc, "iter" for the iterator or no snapshot at all.
#ifndef BUSYSCAN_OS2_LINUX_SNAPPATH_H
#define BUSYSCAN_OS2_LINUX_SNAPPATH_H

#include <cstddef>

#include "os2/os2types.h"

enum SNAPPATH {
    SNAPPATH_PROC,
    SNAPPATH_ITER,
};

// Chooses the path, once, and says which under -d, with the reason why
// the iterator was not taken.  When the iterator was asked for and cannot
// be had, every call fails with the same code.
APIRET SetUpSnapshotPath();

SNAPPATH SnapshotPath();

// The iterator's link, on its path.
int TaskIteratorLink();

// Takes ePath from the next snapshot on, in place of the choice, loading
// the iterator if it is not loaded yet.  0, or the failure's code with the
// reason in pszWhy.
APIRET TakeSnapshotPath(SNAPPATH ePath, char* pszWhy, size_t cbWhy);

// Closes the iterator and forgets the choice.
void CloseSnapshotPath();

#endif
