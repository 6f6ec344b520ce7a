/*
 * Loads the walk's BPF program with a room map sized for it, maps that room read-only into this
 * process, and runs the program on a caller's context. LoadTaskWalk settles cbRoom first, because
 * SizeRoom reads it during the load, and sets the descriptors and the mapping only once everything
 * has succeeded. After that a caller runs the walk and reads its records straight from the shared
 * room. CloseTaskWalk resets this state, so a later load can start afresh with another size.
 */
#include "os2/linux/taskwalk/walkload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os2/linux/procfs/procdir.h"
#include "os2/linux/taskrec/taskrec.h"
#include "os2/linux/taskwalk/walkobject.h"

static const char szProgram[] = "WalkTasks";
static const char szRoomMap[] = "mapRoom";

static ULONG cbRoomAsked;
static ULONG cbRoom;
static int fdProgram = -1;
static int fdRoom = -1;
static const char* pchRoom;

void SetTaskWalkRoom(ULONG cb)
{
    cbRoomAsked = cb;
}

// A number that the kernel keeps under /proc/sys/kernel, or 0.
static unsigned long ReadKernelLimit(const char* pszName)
{
    // The path is relative to fdProcDir, and 11 is the length of this prefix. A name too long for
    // the buffer is cut.
    char szPath[64] = "sys/kernel/";
    size_t cch = 11;
    for (const char* pch = pszName; *pch != '\0' && cch < sizeof szPath - 1; pch++)
        szPath[cch++] = *pch;
    szPath[cch] = '\0';
    int fd = openat(fdProcDir, szPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char sz[32];
    ssize_t cb = read(fd, sz, sizeof sz - 1);
    close(fd);
    if (cb <= 0)
        return 0;
    // The read left one byte free for this terminator; strtoul then stops at the line end.
    sz[cb] = '\0';
    return strtoul(sz, nullptr, 10);
}

static ULONG RoundToPages(unsigned long long cb)
{
    unsigned long long cbPage = (unsigned long long)sysconf(_SC_PAGESIZE);
    // With pages of 4096 bytes, 65537 becomes 69632, which is 17 pages.
    return (ULONG)((cb + cbPage - 1) / cbPage * cbPage);
}

// No more tasks can be than the lower of the kernel's two limits.
static ULONG RoomFromLimits()
{
    unsigned long cTasks = ReadKernelLimit("pid_max");
    unsigned long cThreadsMax = ReadKernelLimit("threads-max");
    // A 0 means that a limit could not be read, so the other one decides: 32768 and 20000 give
    // 20000, and 0 and 20000 do too. If both are 0, the room gets its maximum size below.
    if (cTasks == 0 || (cThreadsMax != 0 && cThreadsMax < cTasks))
        cTasks = cThreadsMax;
    unsigned long long cb = (unsigned long long)cTasks * sizeof(TASKREC) + cTasks / 8 * sizeof(EXEREC);
    if (cTasks == 0 || cb > CBWALKROOMMAX)
        cb = CBWALKROOMMAX;
    return RoundToPages(cb < CBWALKROOMMIN ? CBWALKROOMMIN : cb);
}

// In the loader's child: the room's map and the program's bound on it.
static bool SizeRoom(struct bpf_object* pobj)
{
    struct bpf_map* pmapRoom = bpf_object__find_map_by_name(pobj, szRoomMap);
    struct bpf_map* pmapConst = bpf_object__find_map_by_name(pobj, ".rodata");
    size_t cbConst = 0;
    void* pvConst = pmapConst == nullptr ? nullptr : const_cast<void*>(bpf_map__initial_value(pmapConst, &cbConst));
    if (pmapRoom == nullptr || pvConst == nullptr || cbConst < sizeof(__u32)) {
        errno = ENOENT;
        return false;
    }
    __u32 cb = cbRoom;
    // The program's bound is the first word of its constants. It must be written before the load,
    // while they can still change, and must equal the map's value size set next.
    __builtin_memcpy(pvConst, &cb, sizeof cb);
    int iErr = bpf_map__set_value_size(pmapRoom, cb);
    if (iErr != 0)
        errno = -iErr;
    return iErr == 0;
}

int LoadTaskWalk(char* pszWhy, size_t cbWhy)
{
    // A loaded program keeps its room, so a size asked for now counts only after CloseTaskWalk.
    if (fdProgram >= 0)
        return 0;
    cbRoom = cbRoomAsked != 0 ? RoundToPages(cbRoomAsked) : RoomFromLimits();
    static const BPFLOAD load = {abTaskWalkObject, abTaskWalkObjectEnd, szProgram, false, szRoomMap, SizeRoom};
    int afd[2];
    int iErrno = LoadBpfProgram(&load, afd, pszWhy, cbWhy);
    if (iErrno != 0)
        return iErrno;
    void* pv = mmap(nullptr, cbRoom, PROT_READ, MAP_SHARED, afd[1], 0);
    if (pv == MAP_FAILED) {
        iErrno = errno;
        snprintf(pszWhy, cbWhy, "mapping the walk's room: %s", strerror(iErrno));
        // The statics are still unset here, so nothing else would close these two, and a later
        // call tries the load again.
        close(afd[0]);
        close(afd[1]);
        return iErrno;
    }
    fdProgram = afd[0];
    fdRoom = afd[1];
    pchRoom = static_cast<const char*>(pv);
    return 0;
}

int TaskWalkProgram()
{
    return fdProgram;
}

const char* TaskWalkRoom()
{
    return pchRoom;
}

ULONG TaskWalkRoomSize()
{
    return cbRoom;
}

int RunTaskWalk(int fd, TASKWALK* pwalk)
{
    // The context goes both ways: no separate output is given, and the caller finds the results in
    // *pwalk.
    LIBBPF_OPTS(bpf_test_run_opts, opts, .ctx_in = pwalk, .ctx_size_in = sizeof *pwalk);
    if (bpf_prog_test_run_opts(fd, &opts) != 0)
        return errno != 0 ? errno : EIO;
    // A nonzero result is the program's own and not an errno, hence the general error.
    return opts.retval == 0 ? 0 : EIO;
}

void CloseTaskWalk()
{
    // The length must be that of the mapping, so the room is unmapped before another load can
    // change cbRoom.
    if (pchRoom != nullptr)
        munmap(const_cast<char*>(pchRoom), cbRoom);
    pchRoom = nullptr;
    if (fdProgram >= 0)
        close(fdProgram);
    if (fdRoom >= 0)
        close(fdRoom);
    fdProgram = fdRoom = -1;
}
