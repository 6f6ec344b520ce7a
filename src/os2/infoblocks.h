// The thread and process information blocks of DosGetInfoBlocks.
#ifndef BUSYSCAN_OS2_INFOBLOCKS_H
#define BUSYSCAN_OS2_INFOBLOCKS_H

#include "os2/os2types.h"

struct TIB2 {
    TID tib2_ultid;
    ULONG tib2_ulpri;       // class in bits 8 to 11, level in bits 0 to 7
};

struct TIB {
    TIB2* tib_ptib2;
};

struct PIB {
    PID pib_ulpid;
};

#endif
