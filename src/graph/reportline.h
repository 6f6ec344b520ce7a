// One report line of busyscan, taken apart: the time stamp, the thread's
// identity and the milliseconds it used in the interval.
//
//   [prefix]YYYY-MM-DD hh:mm:ss NAME PID pid TID tid TIME state
//
// where TIME is "n mSec" or "u: n s: n mSec".  The fields are found from
// the right, since a name may hold blanks; whatever stands before the
// first valid stamp (a journal's date, host and tag) is passed over.
#ifndef BUSYSCAN_GRAPH_REPORTLINE_H
#define BUSYSCAN_GRAPH_REPORTLINE_H

#include <cstdint>

#include "os2/os2types.h"

// The longest name kept; a longer one is cut there.
#define CCHNAMEMAX 255

struct REPORTLINE {
    int64_t llStamp;       // the stamp, in seconds since the epoch
    const char* pchName;   // points into the line; not terminated
    ULONG cchName;         // trailing blanks of the column dropped
    ULONG ulPid;
    ULONG ulTid;
    ULONG ulMsec;          // user and system time summed
    ULONG ulHost;          // the host that wrote it (fleet.h): 0 as parsed
};

// Takes apart one line, given without its line end.  False for anything
// that is not a whole report line; *pLine is then undefined.
bool ParseReportLine(const char* pchLine, ULONG cchLine, REPORTLINE* pLine);

// The stamp at pch, "YYYY-MM-DD hh:mm:ss", a local time of the reader's
// zone, as seconds since the epoch (localzone.h); false if the 19 bytes
// are no valid stamp.
bool ParseStamp(const char* pch, int64_t* pllStamp);

// Forgets the stamps read so far, after the zone was changed.
void ForgetStamps();

#endif
