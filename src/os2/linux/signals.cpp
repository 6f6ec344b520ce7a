// The stop handlers on Linux: sigaction with SA_RESETHAND, and without
// SA_RESTART so that a sleep in progress returns early.
#include "os2/signals.h"

#include <signal.h>

const int SIGBREAK_STANDIN = SIGQUIT;

void EndOnBrokenPipe()
{
    signal(SIGPIPE, SIG_DFL);
}

void InstallStopHandler(int iSignal, void (*pfnHandler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = pfnHandler;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(iSignal, &sa, nullptr);
}
