#include "os2/linux/taskrec/taskfigures.h"

#include <unistd.h>

#include <cstring>

// The state bits that /proc reports; the others are left out.
#define TASK_REPORT 0x7fu
#define TASK_UNINTERRUPTIBLE 0x0002u
#define TASK_NOLOAD 0x0400u
#define TASK_IDLE (TASK_UNINTERRUPTIBLE | TASK_NOLOAD)
#define TASK_REPORT_IDLE 0x80u
// A sleep on a real-time lock, and a frozen task: both shown as disk sleep.
// Kernels before 6.1 use neither bit for a state.
#define TASK_RTLOCK_WAIT 0x1000u
#define TASK_FROZEN 0x8000u

// Shown for the highest report bit set, from none (running) up.
static const char achStateLetters[] = "RSDTtXZPI";

static unsigned long long ullNsecPerTick = 10000000;

// A product of 128 bits, so that no runtime overflows it; the kernel's
// mul_u64_u64_div_u64 is exact on this architecture, and so is this.
static unsigned long long ScaleTime(unsigned long long ullStime, unsigned long long ullRuntime,
                                    unsigned long long ullTotal)
{
    return (unsigned long long)((unsigned __int128)ullStime * ullRuntime / ullTotal);
}

void AdjustCpuPair(CPUPAIR* pprev, unsigned long long ullUtime, unsigned long long ullStime,
                   unsigned long long ullRuntime)
{
    // A runtime at or below the last pair's sum changes nothing: the pair
    // given already accounts for it.
    if (pprev->ullStime + pprev->ullUtime >= ullRuntime)
        return;
    // Without ticks of one kind all of the runtime is the other's.
    unsigned long long ullS;
    if (ullStime == 0)
        ullS = 0;
    else if (ullUtime == 0)
        ullS = ullRuntime;
    else
        ullS = ScaleTime(ullStime, ullRuntime, ullStime + ullUtime);
    if (ullS > ullRuntime)
        ullS = ullRuntime;
    // Neither half goes back: the sum grows, so one of them can always
    // take the whole growth.
    if (ullS < pprev->ullStime)
        ullS = pprev->ullStime;
    unsigned long long ullU = ullRuntime - ullS;
    if (ullU < pprev->ullUtime) {
        ullU = pprev->ullUtime;
        ullS = ullRuntime - ullU;
    }
    *pprev = {ullU, ullS};
}

static int HighestBit(ULONG ul)
{
    int i = 0;
    for (; ul != 0; ul >>= 1)
        i++;
    return i;
}

CHAR TaskStateLetter(ULONG ulState, ULONG ulExitState)
{
    ULONG ulReport = (ulState | ulExitState) & TASK_REPORT;
    if ((ulState & TASK_IDLE) == TASK_IDLE)
        ulReport = TASK_REPORT_IDLE;
    if ((ulState & (TASK_RTLOCK_WAIT | TASK_FROZEN)) != 0)
        ulReport = TASK_UNINTERRUPTIBLE;
    return achStateLetters[HighestBit(ulReport)];
}

// The kernel's USER_HZ, which the auxiliary vector hands to every process.
void SetTaskTickLength()
{
    long lTicksPerSec = sysconf(_SC_CLK_TCK);
    if (lTicksPerSec > 0)
        ullNsecPerTick = 1000000000ull / (unsigned long long)lTicksPerSec;
}

unsigned long long TaskTicks(unsigned long long ullNsec)
{
    return ullNsec / ullNsecPerTick;
}

// The pair that /proc showed last is taken where it is at or ahead of the
// thread's own in both halves: it is then what /proc would show now, and
// no half goes back from what this snapshot gave before.
static void AdjustTimes(const TASKREC* prec, CPUPAIR* pprev)
{
    if (prec->ullPrevUtime >= pprev->ullUtime && prec->ullPrevStime >= pprev->ullStime)
        *pprev = {prec->ullPrevUtime, prec->ullPrevStime};
    AdjustCpuPair(pprev, prec->ullUtime, prec->ullStime, prec->ullRuntime);
}

void TaskStatFields(const TASKREC* prec, CPUPAIR* pprev, STATFIELDS* pst)
{
    size_t cchComm = strnlen(prec->achComm, sizeof prec->achComm);
    memcpy(pst->szComm, prec->achComm, cchComm);
    pst->szComm[cchComm] = '\0';
    pst->chState = TaskStateLetter(prec->ulState, prec->ulExitState);
    pst->ulFlags = prec->ulFlags;
    AdjustTimes(prec, pprev);
    pst->ullUtime = TaskTicks(pprev->ullUtime);
    pst->ullStime = TaskTicks(pprev->ullStime);
    pst->ullThreads = 0;
    pst->ullStartTime = TaskTicks(prec->ullStartTime);
    // Every exec counts one more; a count of 0 must not read as unknown.
    pst->ulProgram = prec->ulExecId + 1 != 0 ? prec->ulExecId + 1 : 1;
}
