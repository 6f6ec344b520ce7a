// The open-coded walk of a build without libbpf or without clang's BPF
// target: there is none.
#include <cerrno>
#include <cstdio>

#include "os2/linux/taskwalk/walkload.h"

void SetTaskWalkRoom(ULONG) {}

int LoadTaskWalk(char* pszWhy, size_t cbWhy)
{
    snprintf(pszWhy, cbWhy, "busyscan was built without it");
    return ENOSYS;
}

int TaskWalkProgram()
{
    return -1;
}

const char* TaskWalkRoom()
{
    return nullptr;
}

ULONG TaskWalkRoomSize()
{
    return 0;
}

int RunTaskWalk(int, TASKWALK*)
{
    return ENOSYS;
}

void CloseTaskWalk() {}
