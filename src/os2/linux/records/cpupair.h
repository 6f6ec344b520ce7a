// A thread's user and system time in nanoseconds, scaled so that they add
// up to its exact runtime, as the kernel's walks keep it from one record
// to the next.
#ifndef BUSYSCAN_OS2_LINUX_CPUPAIR_H
#define BUSYSCAN_OS2_LINUX_CPUPAIR_H

struct CPUPAIR {
    unsigned long long ullUtime;
    unsigned long long ullStime;
};

#endif
