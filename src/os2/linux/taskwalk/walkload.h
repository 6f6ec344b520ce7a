// Loading the open-coded task walk, mapping its room, and running it.
#ifndef BUSYSCAN_OS2_LINUX_WALKLOAD_H
#define BUSYSCAN_OS2_LINUX_WALKLOAD_H

#include <cstddef>

#include "os2/linux/taskrec/bpfload.h"
#include "os2/linux/taskwalk/taskwalk.h"
#include "os2/os2types.h"

// The room holds the records of as many tasks as the kernel allows, the
// lower of its pid and thread limits, with a name record for every eighth
// of them, and at most this much: a machine with more tasks is walked in
// several runs, each bounded by the room.
#define CBWALKROOMMAX (8u << 20)

// For the tests: the room's size at the next load, in bytes; 0 sizes it
// from the kernel's limits.
void SetTaskWalkRoom(ULONG cb);

// Loads the program and maps its room, once.  0, or the failure's errno
// with the reason in pszWhy.
int LoadTaskWalk(char* pszWhy, size_t cbWhy);

// The program, for a run; -1 when it is not loaded.
int TaskWalkProgram();

// The room as the last run left it, and its size.
const char* TaskWalkRoom();
ULONG TaskWalkRoomSize();

// One run of the program on *pwalk: 0, or the failure's errno.
int RunTaskWalk(int fdProgram, TASKWALK* pwalk);

// Unmaps the room and closes the program.
void CloseTaskWalk();

#endif
