// What the provider of the platform calls has to tell about how it serves
// them (where its snapshots come from, and why), for the program to show
// under -d.  A note waits until the program takes it.
#ifndef BUSYSCAN_OS2_HOSTNOTES_H
#define BUSYSCAN_OS2_HOSTNOTES_H

#include "os2/os2types.h"

// The oldest note not yet taken, one line without its line end, into
// pszNote (cut to cbNote bytes with its terminator); false when there is
// none.
bool HostTakeNote(PSZ pszNote, ULONG cbNote);

#endif
