// The stop handlers on Linux: sigaction with SA_RESETHAND and SA_RESTART.
// A write of report lines that waits on a full pipe, a stalled terminal or
// a slow journal goes on after the handler, so that no line is cut short
// or lost; a sleep in progress returns early all the same, since nanosleep
// is never resumed after a handler (signal(7)).
#include "os2/signals.h"

#include <signal.h>
#include <sys/resource.h>

const int SIGBREAK_STANDIN = SIGQUIT;

// The default action of SIGQUIT writes a core file: a second Ctrl+\ must
// end the program at once, as a second Ctrl+C does, and write nothing.  So
// the first one takes away the right to write a core before the program's
// handler runs.
static void (*pfnBreakHandler)(int);

static void OnFirstBreak(int iSignal)
{
    struct rlimit rl = {0, 0};
    setrlimit(RLIMIT_CORE, &rl);
    pfnBreakHandler(iSignal);
}

void EndOnBrokenPipe()
{
    signal(SIGPIPE, SIG_DFL);
}

void InstallStopHandler(int iSignal, void (*pfnHandler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = pfnHandler;
    if (iSignal == SIGBREAK_STANDIN) {
        pfnBreakHandler = pfnHandler;
        sa.sa_handler = OnFirstBreak;
    }
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(iSignal, &sa, nullptr);
}
