// The command line of busyscan-graph:
//
//   busyscan-graph [-o FILE] [-n COUNT] [-H HOST]... [-h] [FILE...]
#ifndef BUSYSCAN_GRAPH_GRAPHARGS_H
#define BUSYSCAN_GRAPH_GRAPHARGS_H

#include "os2/os2types.h"

#define CBANDSDEFAULT 8
#define EXIT_GRAPH_USAGE 2
#define CHOSTSASKEDMAX 64

struct GRAPHARGS {
    const char* pszOutput;     // null: standard output
    ULONG cBands;
    const char* apszHosts[CHOSTSASKEDMAX];  // -H: draw only these hosts
    ULONG cHosts;
    char** ppszFiles;          // none: standard input
    int cFiles;
    bool fHelp;
};

// False after a usage error, whose message is in szError.
bool ParseGraphArgs(int argc, char* argv[], GRAPHARGS* pArgs, char* pszError, ULONG cbError);

extern const char szGraphUsage[];

#endif
