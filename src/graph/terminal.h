// Whether standard error is a terminal, so that progress may go there.
// The one question this program asks of the platform beyond the standard
// library; terminal.cpp answers it with POSIX isatty.
#ifndef BUSYSCAN_GRAPH_TERMINAL_H
#define BUSYSCAN_GRAPH_TERMINAL_H

bool StandardErrorIsTerminal();

#endif
