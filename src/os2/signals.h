// Stop handlers for the interrupt signal and the break signal.
//
// Installing one needs more than the standard library's signal(): the
// handler must run once, with the signal back at its default, and must cut
// a sleep short.  The provider does the installing.
#ifndef BUSYSCAN_OS2_SIGNALS_H
#define BUSYSCAN_OS2_SIGNALS_H

// The signal that stands for Ctrl+Break, which the host lacks; the provider
// names it (on Linux SIGQUIT, Ctrl+\ on a terminal).
extern const int SIGBREAK_STANDIN;

// Installs pfnHandler for iSignal.  The signal is reset to its default just
// before the handler runs, so that the handler sees it once and a second
// one takes the default action at once; an interrupted sleep is not
// resumed, but an interrupted write of output is.  Nothing is reported.
void InstallStopHandler(int iSignal, void (*pfnHandler)(int));

// Makes a write to a pipe that nobody reads end the process, as it does
// for other command-line tools, also when whoever started the program
// ignored that signal.
void EndOnBrokenPipe();

#endif
