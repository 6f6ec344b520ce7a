// A task record of the kernel's iterator turned into the fields that a
// thread's stat text gives, by the rules by which /proc makes that text.
#ifndef BUSYSCAN_OS2_LINUX_TASKFIGURES_H
#define BUSYSCAN_OS2_LINUX_TASKFIGURES_H

#include "os2/linux/records/cpupair.h"
#include "os2/linux/records/statparse.h"
#include "os2/linux/taskrec/taskrec.h"

// The kernel's cputime_adjust: the sampled pair scaled to the runtime,
// neither half below the pair given the last time, which *pprev keeps.
void AdjustCpuPair(CPUPAIR* pprev, unsigned long long ullUtime, unsigned long long ullStime,
                   unsigned long long ullRuntime);

// The letter of a state as /proc shows it, from the state and exit state
// fields.
CHAR TaskStateLetter(ULONG ulState, ULONG ulExitState);

// Nanoseconds in clock ticks, as /proc counts them; once, at set-up.
void SetTaskTickLength();
unsigned long long TaskTicks(unsigned long long ullNsec);

// The fields of *prec as its stat text would give them, its times adjusted
// from the pair *pprev of the thread's last record (zeros for a thread
// new to the snapshot).  The thread count is not known and is left 0.
void TaskStatFields(const TASKREC* prec, CPUPAIR* pprev, STATFIELDS* pst);

#endif
