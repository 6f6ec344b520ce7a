// The options record, filled from the command line and read by the rest.
#ifndef BUSYSCAN_OPTIONS_H
#define BUSYSCAN_OPTIONS_H

#include <cstdint>

#include "os2/os2types.h"

enum CountWhat : int8_t {
    eCountAll = 0,          // system and user ticks summed
    eCountSystem = 1,
    eCountUser = 2,
    eCountBoth = 3          // ranked by the sum, shown apart
};

enum Action : int8_t {
    eActionNone = 0,
    eActionWatch = 1
};

struct OPTIONS {
    LONG cDebug;
    ULONG ulIntervalMsec;
    ULONG ulCutoff;
    ULONG ulLimit;
    CountWhat eCountWhat;
    Action eAction;
};

#define OPT_DEFAULTS { 0, 1000, 5, 5, eCountAll, eActionNone }

extern OPTIONS Opt;

// The program's display name, set once by ParseArgs.
#define CCHPROGNAME 260
extern char szProgName[CCHPROGNAME];

// Exit statuses.
#define EXIT_WATCHED 0
#define EXIT_VERSION 0
#define EXIT_USAGE 255

#endif
