// The scripted stop handlers: recorded as "signal(N)" and installed for
// real, as the host installs them, so that a test can raise the signal.
#include <signal.h>

#include <string>

#include "os2/signals.h"
#include "scripted/script.h"

const int SIGBREAK_STANDIN = SIGQUIT;

void InstallStopHandler(int iSignal, void (*pfnHandler)(int))
{
    if (ScriptEnter("signal", "(" + std::to_string(iSignal) + ")") != 0)
        return;
    struct sigaction sa = {};
    sa.sa_handler = pfnHandler;
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(iSignal, &sa, nullptr);
}
