// The watch loop.
#ifndef BUSYSCAN_WATCH_WATCH_H
#define BUSYSCAN_WATCH_WATCH_H

#include <csignal>

// Set by SignalHandler, read at the start of every pass; never reset.
extern volatile sig_atomic_t fStopRequested;

// Watches until a stop is requested, then releases what it holds.
void WatchThreads();

void SignalHandler(int iSignal);

#endif
