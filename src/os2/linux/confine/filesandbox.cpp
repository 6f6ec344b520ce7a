/*
 * Confines the calling thread with Landlock through raw system calls. EnterFileSandbox asks the
 * kernel for its ABI, and CreateRuleset turns that number into the set of rights to handle. A
 * right that is handled but granted by no rule is denied, so the single rule for fdProc leaves
 * only reading beneath it. The ruleset takes effect at landlock_restrict_self, and failure at an
 * earlier step leaves the thread unconfined.
 */
#include "os2/linux/confine/filesandbox.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The kernel's Landlock interface (landlock(7)); the system's headers may
// be older than the kernel, so its numbers are written here.
#define LANDLOCK_CREATE_RULESET_VERSION_FLAG (1u << 0)
#define LANDLOCK_RULE_PATH_BENEATH_TYPE 1

#define ACCESS_FS_READ_FILE (1ull << 2)
#define ACCESS_FS_READ_DIR (1ull << 3)
#define ACCESS_FS_ABI1 ((1ull << 13) - 1)   // execute to make_sym
#define ACCESS_FS_REFER (1ull << 13)        // ABI 2
#define ACCESS_FS_TRUNCATE (1ull << 14)     // ABI 3
#define ACCESS_FS_IOCTL_DEV (1ull << 15)    // ABI 5
#define ACCESS_NET_BIND_TCP (1ull << 0)     // ABI 4
#define ACCESS_NET_CONNECT_TCP (1ull << 1)
#define SCOPE_ABSTRACT_UNIX_SOCKET (1ull << 0)  // ABI 6
#define SCOPE_SIGNAL (1ull << 1)

struct RULESETATTR {
    uint64_t ullHandledFs;
    uint64_t ullHandledNet;
    uint64_t ullScoped;
};

// The kernel reads this layout without padding: 12 bytes, where natural alignment would make 16.
struct __attribute__((packed)) PATHBENEATH {
    uint64_t ullAllowed;
    int32_t fdParent;
};

// The kernel refuses a ruleset that names rights it does not know, so each is added only from its
// own ABI on. ABI 3 gives bits 0 to 14.
static uint64_t HandledFs(int iAbi)
{
    uint64_t ull = ACCESS_FS_ABI1;
    if (iAbi >= 2)
        ull |= ACCESS_FS_REFER;
    if (iAbi >= 3)
        ull |= ACCESS_FS_TRUNCATE;
    if (iAbi >= 5)
        ull |= ACCESS_FS_IOCTL_DEV;
    return ull;
}

// The ruleset's size tells the kernel which of its fields the caller knows.
static int CreateRuleset(int iAbi)
{
    RULESETATTR attr = {HandledFs(iAbi), 0, 0};
    // Grows with the ABI: 8 bytes up to ABI 3, 16 for 4 and 5, 24 from 6.
    size_t cb = sizeof attr.ullHandledFs;
    if (iAbi >= 4) {
        attr.ullHandledNet = ACCESS_NET_BIND_TCP | ACCESS_NET_CONNECT_TCP;
        cb += sizeof attr.ullHandledNet;
    }
    if (iAbi >= 6) {
        attr.ullScoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
        cb += sizeof attr.ullScoped;
    }
    return (int)syscall(SYS_landlock_create_ruleset, &attr, cb, 0);
}

// Returns 0 so that a caller can pass it on as its own result; errno must still be that of the
// failed step.
static int Fail(char* pszWhy, unsigned cbWhy, const char* pszStep)
{
    snprintf(pszWhy, cbWhy, "%s: %s", pszStep, strerror(errno));
    return 0;
}

int EnterFileSandbox(int fdProc, char* pszWhy, unsigned cbWhy)
{
    int iAbi = (int)syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION_FLAG);
    if (iAbi <= 0) {
        snprintf(pszWhy, cbWhy, "the kernel has no Landlock (%s)", strerror(errno));
        return 0;
    }
    if (fdProc < 0) {
        snprintf(pszWhy, cbWhy, "/proc is not open");
        return 0;
    }
    int fdRuleset = CreateRuleset(iAbi);
    if (fdRuleset < 0)
        return Fail(pszWhy, cbWhy, "landlock_create_ruleset");
    PATHBENEATH rule = {ACCESS_FS_READ_FILE | ACCESS_FS_READ_DIR, fdProc};
    int iAbiTaken = iAbi;
    if (syscall(SYS_landlock_add_rule, fdRuleset, LANDLOCK_RULE_PATH_BENEATH_TYPE, &rule, 0) != 0)
        iAbiTaken = Fail(pszWhy, cbWhy, "landlock_add_rule");
    else if (syscall(SYS_landlock_restrict_self, fdRuleset, 0) != 0)
        iAbiTaken = Fail(pszWhy, cbWhy, "landlock_restrict_self");
    // Closed only after Fail has put errno into words; a restriction already entered outlives the
    // descriptor.
    close(fdRuleset);
    return iAbiTaken;
}
