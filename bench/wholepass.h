// One whole pass of the watch on this machine, for the benchmarks: the
// snapshot, the table, the selection and the report lines, which go to
// /dev/null.  The frame is the watch's, without the change of priority and
// the handlers, which a benchmark has no use for.
#ifndef BUSYSCAN_BENCH_WHOLEPASS_H
#define BUSYSCAN_BENCH_WHOLEPASS_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "options.h"
#include "os2/doscalls.h"
#include "watch/sysstate.h"
#include "watch/watchframe.h"

class WholePass {
public:
    WholePass()
    {
        frame = WATCHFRAME{};
        frame.pSysState = AllocSysStateBuffer();
        InitThreadTable(&frame.table);
        fOk = frame.pSysState != nullptr && AllocBusyThreads(&frame.busy, Opt.ulLimit);
        frame.ulUsecPerTick = QueryOneSysInfo(QSV_TIMER_INTERVAL) * 100;
        TIB* ptib;
        PIB* ppib;
        if (DosGetInfoBlocks(&ptib, &ppib) == NO_ERROR) {
            frame.fOwnPid = true;
            frame.pidOwn = ppib->pib_ulpid;
        }
        fdNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        fdStdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    }
    ~WholePass()
    {
        TearDownWatch(&frame);
        close(fdNull);
        close(fdStdout);
    }
    WholePass(const WholePass&) = delete;
    WholePass& operator=(const WholePass&) = delete;

    bool Ok() const { return fOk && fdNull >= 0 && fdStdout >= 0; }

    // One pass, with standard output on /dev/null meanwhile; false when its
    // snapshot failed.
    bool Run()
    {
        ULONG ulPass = frame.ulPass;
        fflush(stdout);
        dup2(fdNull, STDOUT_FILENO);
        RunPass(&frame);
        fflush(stdout);
        dup2(fdStdout, STDOUT_FILENO);
        // After a pass that went through, every record bears its number.
        return frame.ulPass != ulPass && frame.table.cThreadInfos != 0 &&
               frame.table.pThreadInfos[0].ulPassSeen == ulPass;
    }

    // One pass with standard output as it is (put on /dev/null by the
    // caller), for a process that may not move its files about.
    bool RunAsIs()
    {
        ULONG ulPass = frame.ulPass;
        RunPass(&frame);
        fflush(stdout);
        return frame.ulPass != ulPass && frame.table.cThreadInfos != 0;
    }

    // The threads of the last snapshot.
    double Threads() const { return (double)SysStateGlobal(frame.pSysState)->cThrds; }

private:
    WATCHFRAME frame;
    bool fOk = false;
    int fdNull = -1;
    int fdStdout = -1;
};

#endif
