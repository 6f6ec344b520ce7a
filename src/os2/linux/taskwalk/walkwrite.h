// The processes and threads of a snapshot from the open-coded task walk.
#ifndef BUSYSCAN_OS2_LINUX_WALKWRITE_H
#define BUSYSCAN_OS2_LINUX_WALKWRITE_H

#include "os2/linux/records/snapwriter.h"

// Runs the walk and writes a process record for each process, followed by
// its thread records, the leader first, in the walk's own order: nothing
// is copied but into the snapshot.  *pfNoRoom is set, and the records
// written are not whole, when the room cannot hold what is left to walk
// (a process with more threads than it has room for); the pass must then
// be taken another way.  A failed run fails the snapshot.
APIRET WriteWalkProcesses(SNAPWRITER* pw, int fdProgram, bool* pfNoRoom);

// For the tests: how the last pass's walk went.
struct WALKPASS {
    ULONG cRuns;            // runs of the program
    bool fNoRoom;           // the room could not hold what was left
};
WALKPASS LastWalkPass();

#endif
