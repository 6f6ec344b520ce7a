/*
 * Reads and reduces the process's capabilities by direct system calls, joining the kernel's two
 * 32-bit halves into one CAPSET and splitting it again to write. KeepOnlyCapabilities returns at
 * the first step that fails, and steps already taken stay in force.
 */
#include "os2/linux/confine/capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// The kernel's 64-bit capability sets, as two 32-bit halves.
static bool GetCaps(__user_cap_data_struct acd[2])
{
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &hdr, acd) == 0;
}

static CAPSET Join(__u32 ulLow, __u32 ulHigh)
{
    return (CAPSET)ulLow | (CAPSET)ulHigh << 32;
}

CAPSET EffectiveCapabilities()
{
    __user_cap_data_struct acd[2] = {};
    if (!GetCaps(acd))
        return 0;
    return Join(acd[0].effective, acd[1].effective);
}

// The bounding set limits what any later exec can gain; only a process
// with CAP_SETPCAP may lower it.
static void DropBounding(CAPSET keep, CAPSET held)
{
    if ((held & CAPBIT(CAP_SETPCAP)) == 0)
        return;
    for (int iCap = 0; iCap < 64; iCap++) {
        // Reading a number the kernel does not know gives -1, so looping to 64 is harmless.
        if ((keep & CAPBIT(iCap)) == 0 && prctl(PR_CAPBSET_READ, iCap, 0, 0, 0) == 1)
            prctl(PR_CAPBSET_DROP, iCap, 0, 0, 0);
    }
}

int KeepOnlyCapabilities(CAPSET keep)
{
    __user_cap_data_struct acd[2] = {};
    if (!GetCaps(acd))
        return errno;
    CAPSET held = Join(acd[0].effective, acd[1].effective);
    CAPSET kept = Join(acd[0].permitted, acd[1].permitted) & keep;
    // Must come before capset, which may take away the CAP_SETPCAP that this needs.
    DropBounding(keep, held);
    // EINVAL is let pass: a kernel without ambient capabilities has none to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return errno;
    __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct acdNew[2] = {};
    for (int i = 0; i < 2; i++) {
        __u32 ul = (__u32)(kept >> (32 * i));
        // Effective and permitted both become the kept half; inheritable becomes empty.
        acdNew[i] = {ul, ul, 0};
    }
    if (syscall(SYS_capset, &hdr, acdNew) != 0)
        return errno;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    return 0;
}

bool HasNoNewPrivileges()
{
    return prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
}
