// DosAllocMem and DosFreeMem on private anonymous mappings.
#include <sys/mman.h>

#include <cerrno>
#include <mutex>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"

#define PAG_VALID (PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_COMMIT)

// The blocks handed out, so that DosFreeMem knows their sizes and can
// refuse an address that is no block.
#define CMEMBLOCKS 64

struct MEMBLOCK {
    PVOID pb;
    size_t cb;
};

static MEMBLOCK aBlocks[CMEMBLOCKS];
static std::mutex mtxBlocks;

static int Protection(ULONG flag)
{
    if ((flag & PAG_COMMIT) == 0)
        return PROT_NONE;   // reserved, not yet usable
    return ((flag & PAG_READ) ? PROT_READ : 0) | ((flag & PAG_WRITE) ? PROT_WRITE : 0)
        | ((flag & PAG_EXECUTE) ? PROT_EXEC : 0);
}

static MEMBLOCK* FindBlock(PVOID pb)
{
    for (MEMBLOCK& blk : aBlocks) {
        if (blk.pb == pb)
            return &blk;
    }
    return nullptr;
}

// The kernel commits the pages as they are first touched; MAP_NORESERVE
// keeps a large block, of which a snapshot fills only the start, from
// being charged against the system's commit limit in full.
APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag)
{
    if (ppb == nullptr)
        return HostFail(ERROR_INVALID_ADDRESS);
    if (cb == 0 || (flag & ~PAG_VALID) != 0 || (flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE)) == 0)
        return HostFail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> lock(mtxBlocks);
    MEMBLOCK* pblk = FindBlock(nullptr);
    if (pblk == nullptr)
        return HostFail(ERROR_NOT_ENOUGH_MEMORY);
    PVOID pb = mmap(nullptr, cb, Protection(flag), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pb == MAP_FAILED)
        return HostError(errno);
    *pblk = {pb, cb};
    *ppb = pb;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID pb)
{
    std::lock_guard<std::mutex> lock(mtxBlocks);
    MEMBLOCK* pblk = pb == nullptr ? nullptr : FindBlock(pb);
    if (pblk == nullptr)
        return HostFail(ERROR_INVALID_ADDRESS);
    if (munmap(pblk->pb, pblk->cb) != 0)
        return HostError(errno);
    *pblk = {nullptr, 0};
    return NO_ERROR;
}
