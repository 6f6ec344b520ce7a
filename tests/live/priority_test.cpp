// The calling thread's priority: read back, raised to the time-critical
// class, and given back exactly; refused without the right to raise it.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "live/livetest.h"

namespace {

// Checks DosSetPriority and DosGetInfoBlocks against the Linux scheduler: the tests set or read
// policy, real-time priority and nice value by system calls and compare them with a priority word,
// which has the class from bit 8 up and the level in the low byte. Successful changes are made on
// a thread started for the case, and rights are dropped in a child process, so the test runner
// keeps its own scheduling and rights.
struct Scheduling {
    int iPolicy;
    int iRtPriority;
    int iNice;

    bool operator==(const Scheduling& s) const
    {
        return iPolicy == s.iPolicy && iRtPriority == s.iRtPriority && iNice == s.iNice;
    }
};

std::ostream& operator<<(std::ostream& os, const Scheduling& s)
{
    return os << "policy " << s.iPolicy << " rt " << s.iRtPriority << " nice " << s.iNice;
}

// Id 0 means the calling thread for the sched calls. Nice values belong to single threads on
// Linux, so getpriority gets the tid; the pid would name the main thread.
Scheduling CurrentScheduling()
{
    struct sched_param sp = {};
    sched_getparam(0, &sp);
    return {sched_getscheduler(0), sp.sched_priority, getpriority(PRIO_PROCESS, (id_t)gettid())};
}

// The priority must suit the policy or the kernel refuses it: 0 for SCHED_OTHER, SCHED_BATCH and
// SCHED_IDLE, 1 to 99 for SCHED_RR and SCHED_FIFO.
bool SetScheduling(const Scheduling& s)
{
    struct sched_param sp = {};
    sp.sched_priority = s.iRtPriority;
    return setpriority(PRIO_PROCESS, (id_t)gettid(), s.iNice) == 0 && sched_setscheduler(0, s.iPolicy, &sp) == 0;
}

// Returns 0xFFFFFFFF when the query fails, which callers must tell from a priority word.
ULONG CurrentPriority()
{
    TIB* ptib = nullptr;
    PIB* ppib = nullptr;
    if (DosGetInfoBlocks(&ptib, &ppib) != NO_ERROR)
        return 0xFFFFFFFF;
    return ptib->tib_ptib2->tib2_ulpri;
}

// What the watch does: save, raise, give back.  Runs on a thread of its
// own, whose scheduling is its own.
void RaiseAndRestore(const Scheduling& sStart)
{
    ASSERT_TRUE(SetScheduling(sStart)) << sStart;
    ULONG ulSaved = CurrentPriority();
    ASSERT_NE(ulSaved, 0xFFFFFFFF);
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, PRTYD_MAXIMUM, 0), 0u);
    // Level 31 of the time-critical class shows as SCHED_RR priority 32, and the nice value stays
    // as it was.
    EXPECT_EQ(CurrentScheduling(), (Scheduling{SCHED_RR, 32, sStart.iNice}));
    EXPECT_EQ(CurrentPriority(), (ULONG)(PRTYC_TIMECRITICAL << 8 | 31));
    // Takes the saved word apart again: nice 5 reads as regular level 14, so the class goes in
    // from bits 8 to 11 and 14 as the delta.
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, (ulSaved >> 8) & 0xF, (LONG)(ulSaved & 0xFF), 0), 0u);
    // The policy counts too: SCHED_BATCH coming back as SCHED_OTHER with the same nice value would
    // fail.
    EXPECT_EQ(CurrentScheduling(), sStart);
    EXPECT_EQ(CurrentPriority(), ulSaved);
}

TEST(Priority, RaisesToRealTimeAndGivesTheSavedSchedulingBack)
{
    if (!IsRoot())
        GTEST_SKIP() << "needs the right to raise priorities";
    // The last start is already the raised state, so there the raise changes nothing and the
    // restore must still work.
    const Scheduling aStarts[] = {
        {SCHED_OTHER, 0, 5},
        {SCHED_OTHER, 0, 0},
        {SCHED_OTHER, 0, -20},
        {SCHED_OTHER, 0, 19},
        {SCHED_BATCH, 0, -3},
        {SCHED_IDLE, 0, 7},
        {SCHED_RR, 10, 2},
        {SCHED_FIFO, 99, 0},
        {SCHED_RR, 32, 0},
    };
    for (const Scheduling& s : aStarts) {
        SCOPED_TRACE(testing::Message() << s);
        std::thread thr(RaiseAndRestore, s);
        thr.join();
    }
}

TEST(Priority, ShowsRegularThreadsByTheirNiceValue)
{
    // From nice 0 up the level is 19 minus the nice value. Below 0 the class changes and the level
    // is -1 minus the nice value, so -20 gives 19.
    struct Case {
        int iNice;
        ULONG ulPri;
    } aCases[] = {
        {0, PRTYC_REGULAR << 8 | 19},
        {19, PRTYC_REGULAR << 8 | 0},
        {-1, PRTYC_FOREGROUNDSERVER << 8 | 0},
        {-20, PRTYC_FOREGROUNDSERVER << 8 | 19},
    };
    for (const Case& c : aCases) {
        std::thread thr([&c] {
            if (setpriority(PRIO_PROCESS, (id_t)gettid(), c.iNice) != 0)
                return;     // lowering needs no right, raising does
            EXPECT_EQ(CurrentPriority(), c.ulPri) << c.iNice;
        });
        thr.join();
    }
}

TEST(Priority, RefusesScopesClassesLevelsAndThreadsItDoesNotKnow)
{
    // Each row has one bad argument, so the code returned must name that one. With a class given
    // the delta is a level counted from 0, so -1 is refused, and 20 is the first level past the
    // regular class.
    struct Case {
        ULONG ulScope, ulClass;
        LONG lDelta;
        ULONG ulId;
        APIRET rc;
    } aCases[] = {
        {PRTYS_PROCESS, PRTYC_REGULAR, 0, 0, ERROR_INVALID_SCOPE},
        {7, PRTYC_REGULAR, 0, 0, ERROR_INVALID_SCOPE},
        {PRTYS_THREAD, 5, 0, 0, ERROR_INVALID_PCLASS},
        {PRTYS_THREAD, PRTYC_TIMECRITICAL, 99, 0, ERROR_INVALID_PDELTA},
        {PRTYS_THREAD, PRTYC_TIMECRITICAL, -1, 0, ERROR_INVALID_PDELTA},
        {PRTYS_THREAD, PRTYC_REGULAR, 20, 0, ERROR_INVALID_PDELTA},
        {PRTYS_THREAD, PRTYC_REGULAR, 0x80, 0, ERROR_INVALID_PDELTA},
        {PRTYS_THREAD, PRTYC_NOCHANGE, 32, 0, ERROR_INVALID_PDELTA},
        {PRTYS_THREAD, PRTYC_NOCHANGE, 0, 1, ERROR_INVALID_THREADID},
        {PRTYS_THREAD, PRTYC_NOCHANGE, 0, 0xFFFFFFFF, ERROR_INVALID_THREADID},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(DosSetPriority(c.ulScope, c.ulClass, c.lDelta, c.ulId), c.rc)
            << c.ulScope << " " << c.ulClass << " " << c.lDelta << " " << c.ulId;
    }
}

// Without the class, the change moves the level within the class.
TEST(Priority, MovesTheLevelWithinItsClass)
{
    std::thread thr([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, (id_t)gettid(), 10), 0);
        // Nice 10 is level 9; three less is level 6, which is nice 13.
        ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -3, 0), 0u);
        EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)gettid()), 13);
        // Level 6 less 31 would be -25; it stops at 0, which is nice 19, and the call still
        // succeeds.
        ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -31, 0), 0u);
        EXPECT_EQ(getpriority(PRIO_PROCESS, (id_t)gettid()), 19);
        EXPECT_EQ(CurrentPriority(), (ULONG)(PRTYC_REGULAR << 8 | 0));
    });
    thr.join();
}

// Drops CAP_SYS_NICE from this (forked) process, keeping root's uid.
bool DropNiceCapability()
{
    // Version 3 of this interface carries 64 capability bits in two elements, hence the array;
    // CAP_SYS_NICE lies in the first. Reading the sets before changing them keeps the other
    // capabilities.
    struct __user_cap_header_struct hdr = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct aData[2] = {};
    if (syscall(SYS_capget, &hdr, aData) != 0)
        return false;
    aData[0].effective &= ~(1u << CAP_SYS_NICE);
    aData[0].permitted &= ~(1u << CAP_SYS_NICE);
    return syscall(SYS_capset, &hdr, aData) == 0;
}

// The group ids go first, because giving up uid 0 also takes away the right to change them.
bool BecomeNobody()
{
    return setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
}

// RLIMIT_RTPRIO is 0 here, so without the capability nothing grants a
// real-time policy.
TEST(Priority, RaiseWithoutTheRightFailsWithAccessDenied)
{
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &rl), 0);
    if (IsRoot() && rl.rlim_cur != 0)
        GTEST_SKIP() << "RLIMIT_RTPRIO grants real-time priorities here";
    // EXPECT_EXIT runs its block in a child, so the second way starts with full rights again.
    // Status 2 means the rights could not be dropped, 3 an unexpected return code. Without root
    // nothing is dropped and the user's own rights are tested.
    for (bool (*pfnDrop)() : {DropNiceCapability, BecomeNobody}) {
        EXPECT_EXIT(
            {
                if (IsRoot() && !pfnDrop())
                    _exit(2);
                APIRET rc = DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, PRTYD_MAXIMUM, 0);
                _exit(rc == ERROR_ACCESS_DENIED ? 0 : 3);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(Priority, InfoBlocksNameThisProcessAndThread)
{
    TIB* ptib = nullptr;
    PIB* ppib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&ptib, &ppib), 0u);
    EXPECT_EQ(ppib->pib_ulpid, (PID)getpid());
    EXPECT_EQ(ptib->tib_ptib2->tib2_ultid, (TID)gettid());
}

}  // namespace
