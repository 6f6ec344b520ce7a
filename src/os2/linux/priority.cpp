// DosSetPriority, and the mapping between OS/2 priorities and the
// kernel's scheduling of a thread.
//
// The mapping is one to one, so that a priority read back from a thread
// puts it back exactly where it was:
//   idle-time class    SCHED_IDLE, level 19 - nice (0 to 39)
//   regular class      SCHED_OTHER at nice 0 to 19, level 19 - nice (0 to 19)
//   foreground server  SCHED_OTHER at nice -1 to -20, level -1 - nice (0 to 19)
//   time-critical      SCHED_RR, level real-time priority - 1 (0 to 98)
// Bit 7 of a level picks the second policy of a class: SCHED_BATCH beside
// SCHED_IDLE, SCHED_FIFO beside SCHED_RR.  So time-critical level 31 is
// real-time priority 32: above every thread of the fair classes, below
// the kernel's threaded interrupts (50) and its migration threads (99).
// A real-time thread keeps its nice value while it is one.  A deadline
// thread shows as time-critical level 98, and a level given back to it
// makes it a round-robin one.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"
#include "os2/linux/priority.h"

#define LEVEL_VARIANT 0x80

// The kernel's struct sched_attr of sched_setattr(2): glibc does not
// declare it here, and the kernel's header clashes with glibc's sched.h.
// The deadline fields are read, never set.
struct SCHEDATTR {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};

struct CLASSLEVEL {
    ULONG ulClass;
    ULONG ulLevel;          // with LEVEL_VARIANT
};

static int LevelMaximum(ULONG ulClass)
{
    switch (ulClass) {
    case PRTYC_IDLETIME:
        return 39;
    case PRTYC_REGULAR:
    case PRTYC_FOREGROUNDSERVER:
        return 19;
    case PRTYC_TIMECRITICAL:
        return 98;
    }
    return -1;
}

static bool HasVariant(ULONG ulClass)
{
    return ulClass == PRTYC_IDLETIME || ulClass == PRTYC_TIMECRITICAL;
}

static bool IsValidLevel(ULONG ulClass, LONG lLevel)
{
    if (lLevel < 0 || lLevel > 0xFF)
        return false;
    if ((lLevel & LEVEL_VARIANT) && !HasVariant(ulClass))
        return false;
    return (lLevel & ~LEVEL_VARIANT) <= LevelMaximum(ulClass);
}

static CLASSLEVEL FairClassLevel(int iNice)
{
    if (iNice < 0)
        return {PRTYC_FOREGROUNDSERVER, (ULONG)(-1 - iNice)};
    return {PRTYC_REGULAR, (ULONG)(19 - iNice)};
}

// A deadline thread has no class of its own; it shows as the highest
// time-critical level, which is what it runs above.
static CLASSLEVEL ClassLevelOf(const SCHEDATTR* pattr)
{
    switch (pattr->sched_policy) {
    case SCHED_IDLE:
        return {PRTYC_IDLETIME, (ULONG)(19 - pattr->sched_nice)};
    case SCHED_BATCH:
        return {PRTYC_IDLETIME, (ULONG)(19 - pattr->sched_nice) | LEVEL_VARIANT};
    case SCHED_RR:
        return {PRTYC_TIMECRITICAL, pattr->sched_priority - 1};
    case SCHED_FIFO:
        return {PRTYC_TIMECRITICAL, (pattr->sched_priority - 1) | LEVEL_VARIANT};
    case SCHED_DEADLINE:
        return {PRTYC_TIMECRITICAL, 98};
    }
    return FairClassLevel(pattr->sched_nice);
}

static SCHEDATTR SchedOf(CLASSLEVEL cl)
{
    SCHEDATTR attr = {};
    attr.size = sizeof attr;
    bool fVariant = (cl.ulLevel & LEVEL_VARIANT) != 0;
    int iLevel = (int)(cl.ulLevel & ~LEVEL_VARIANT);
    switch (cl.ulClass) {
    case PRTYC_IDLETIME:
        attr.sched_policy = fVariant ? SCHED_BATCH : SCHED_IDLE;
        attr.sched_nice = 19 - iLevel;
        break;
    case PRTYC_REGULAR:
        attr.sched_policy = SCHED_OTHER;
        attr.sched_nice = 19 - iLevel;
        break;
    case PRTYC_FOREGROUNDSERVER:
        attr.sched_policy = SCHED_OTHER;
        attr.sched_nice = -1 - iLevel;
        break;
    case PRTYC_TIMECRITICAL:
        attr.sched_policy = fVariant ? SCHED_FIFO : SCHED_RR;
        attr.sched_priority = (ULONG)iLevel + 1;
        break;
    }
    return attr;
}

static APIRET QueryClassLevel(pid_t tid, CLASSLEVEL* pcl)
{
    SCHEDATTR attr = {};
    if (syscall(SYS_sched_getattr, tid, &attr, sizeof attr, 0) != 0)
        return HostError(errno);
    *pcl = ClassLevelOf(&attr);
    return NO_ERROR;
}

APIRET QueryThreadPriority(pid_t tid, PULONG pulPri)
{
    CLASSLEVEL cl = {PRTYC_REGULAR, 0};
    APIRET rc = QueryClassLevel(tid, &cl);
    if (rc == NO_ERROR)
        *pulPri = (cl.ulClass << 8) | cl.ulLevel;
    return rc;
}

// The kernel takes a nice value with the policy only for SCHED_OTHER and
// SCHED_BATCH; an idle thread gets its own afterwards.
static APIRET ApplyClassLevel(pid_t tid, CLASSLEVEL cl)
{
    SCHEDATTR attr = SchedOf(cl);
    if (syscall(SYS_sched_setattr, tid, &attr, 0) != 0)
        return HostError(errno);
    if (attr.sched_policy == SCHED_IDLE && setpriority(PRIO_PROCESS, (id_t)tid, attr.sched_nice) != 0)
        return HostError(errno);
    return NO_ERROR;
}

// With a class, the level change is the new level of the class; without
// one it moves the current level, within the class.
static APIRET NewClassLevel(pid_t tid, ULONG ulClass, LONG lDelta, CLASSLEVEL* pcl)
{
    if (ulClass != PRTYC_NOCHANGE) {
        if (LevelMaximum(ulClass) < 0)
            return HostFail(ERROR_INVALID_PCLASS);
        if (!IsValidLevel(ulClass, lDelta))
            return HostFail(ERROR_INVALID_PDELTA);
        *pcl = {ulClass, (ULONG)lDelta};
        return NO_ERROR;
    }
    if (lDelta < PRTYD_MINIMUM || lDelta > PRTYD_MAXIMUM)
        return HostFail(ERROR_INVALID_PDELTA);
    APIRET rc = QueryClassLevel(tid, pcl);
    if (rc != NO_ERROR)
        return rc;
    LONG lLevel = (LONG)(pcl->ulLevel & ~LEVEL_VARIANT) + lDelta;
    LONG lMax = LevelMaximum(pcl->ulClass);
    lLevel = lLevel < 0 ? 0 : lLevel > lMax ? lMax : lLevel;
    pcl->ulLevel = (pcl->ulLevel & LEVEL_VARIANT) | (ULONG)lLevel;
    return NO_ERROR;
}

// Thread 0 is the calling thread; any other id must be one of this
// process's threads.
static APIRET ThreadOfProcess(ULONG ulId, pid_t* ptid)
{
    if (ulId == 0) {
        *ptid = gettid();
        return NO_ERROR;
    }
    if (ulId > 0x7FFFFFFF || tgkill(getpid(), (pid_t)ulId, 0) != 0)
        return HostFail(ERROR_INVALID_THREADID);
    *ptid = (pid_t)ulId;
    return NO_ERROR;
}

APIRET DosSetPriority(ULONG ulScope, ULONG ulClass, LONG lDelta, ULONG ulId)
{
    if (ulScope != PRTYS_THREAD)
        return HostFail(ERROR_INVALID_SCOPE);
    pid_t tid = 0;
    APIRET rc = ThreadOfProcess(ulId, &tid);
    CLASSLEVEL cl = {PRTYC_REGULAR, 0};
    if (rc == NO_ERROR)
        rc = NewClassLevel(tid, ulClass, lDelta, &cl);
    if (rc == NO_ERROR)
        rc = ApplyClassLevel(tid, cl);
    return rc;
}
