// The hosts of a log gathered from many machines, each with what the
// picture shows of it: its offset on the shared time axis, and in every
// time column its busiest thread's time in one pass (the fleet's rows).
//
// Memory is bounded: at most CHOSTSMAX hosts, each with fixed arrays by
// column, taken as it first appears.  The lines of hosts past the bound
// are all counted under one more entry, "(more hosts)", whose threads are
// then told apart by name and ids alone; the program says so.  Each host
// keeps the names of up to CHOSTKEYSMAX busiest threads for its cells'
// hovers; past that a cell names no thread.
#ifndef BUSYSCAN_GRAPH_FLEET_H
#define BUSYSCAN_GRAPH_FLEET_H

#include <cstdint>

#include "graph/jsonentry.h"
#include "graph/reportline.h"
#include "graph/timecolumns.h"
#include "os2/os2types.h"

#define CHOSTSMAX 2048
#define CHOSTKEYSMAX 254
#define CFILTERSMAX 64

// A thread as a cell of its host names it; its name is one of the fleet's.
struct HEATKEY {
    ULONG ulPid;
    ULONG ulTid;
    ULONG iName;            // in FLEET's names, + 1; 0 where they were full
};

// The names of the threads that cells name, each once: a fleet runs the
// same programs on many hosts.
#define CFLEETNAMESMAX 8192
#define CFLEETNAMESLOTS 16384

struct FLEETNAME {
    ULONG ulHash;
    ULONG cchName;
    char achName[CCHNAMEMAX];
};

struct FLEETHOST {
    char achName[CCHHOSTMAX];
    ULONG cchName;
    ULONG ulHash;
    int64_t llOffset;       // added to its stamps, once learned
    int64_t llLastStamp;    // of its line before, to tell its passes
    uint64_t ullMsec;       // of all its lines
    ULONG ulPeakMsec;       // its busiest thread's time in one pass
    ULONG* paulCellMsec;    // CCOLUMNSMAX, by column: the busiest line's time
    BYTE* pabCellKey;       //   and its thread, a key + 1, or 0 for none
    USHORT* pausPasses;     //   and this host's passes in the column
    HEATKEY* paKeys;        // CHOSTKEYSMAX
    ULONG cKeys;
};

struct FLEET {
    FLEETHOST* pHosts;      // CHOSTSMAX + 1, the last for the hosts past them
    ULONG cHosts;
    ULONG* piSlots;         // the hash index: host index + 1, or 0
    ULONG ulLastHost;       // the host of the line before, + 1, or 0
    FLEETNAME* pNames;      // CFLEETNAMESMAX
    ULONG cNames;
    ULONG* piNameSlots;     // CFLEETNAMESLOTS: name index + 1, or 0
    bool fMoreHosts;        // lines of hosts past CHOSTSMAX were read
    USHORT* pausPassesNoHost;   // CCOLUMNSMAX: the passes of lines that name no host
    bool fPlaced;           // some lines were placed by an absolute time
    int64_t llOffsetNoHost; // the offset of lines that name no host
    const char* apszFilter[CFILTERSMAX];    // -H: only these hosts, if any
    ULONG cFilter;
    bool afFilterMet[CFILTERSMAX];
};

bool InitFleet(FLEET* pFleet);
void FreeFleet(FLEET* pFleet);

// Adds a host to draw alone with the others so given; false past
// CFILTERSMAX.
bool AddHostFilter(FLEET* pFleet, const char* pszHost);

// The host's entry, + 1, added if new; 0 for a host that -H leaves out.
// pchHost null (a line that names none) gives 0 too, but is left out only
// where hosts were asked for: *pfDrawn tells.
ULONG FindHost(FLEET* pFleet, const char* pchHost, ULONG cchHost, bool* pfDrawn);

FLEETHOST* FleetHost(const FLEET* pFleet, ULONG ulHost);

// The entries in use, "(more hosts)" last where lines of it were read, and
// the one at i among them.
ULONG FleetHostCount(const FLEET* pFleet);
FLEETHOST* FleetHostAt(const FLEET* pFleet, ULONG i);

// The name of a cell's thread; null where the names were full.
const FLEETNAME* FleetName(const FLEET* pFleet, const HEATKEY* pKey);

// The stamp of a line of host ulHost (0: none) on the shared axis.  Where
// the line comes with an absolute time, the host's offset is learned from
// it: the difference rounded to a quarter of an hour, which is how zones
// differ, so that a pass's lines stay together whatever the delay of
// each.
int64_t PlaceStamp(FLEET* pFleet, ULONG ulHost, int64_t llStamp, bool fAbsolute, int64_t llAbsolute);

// Counts the line into its host's cell of column iColumn, and its host's
// passes there where it begins one (fNewPass).
void CountHostLine(FLEET* pFleet, const REPORTLINE* pLine, ULONG iColumn, bool fNewPass);

// The columns change: every host's arrays change with them.
void ShiftHosts(FLEET* pFleet, ULONG cColumns, ULONG cShift);
void MergeHosts(FLEET* pFleet, int64_t iFirst, ULONG cColumns);

// After the last line, where any line named a host: a column covers the
// passes of the writer that had the most in it, not those of all
// together (the lines that name no host are one writer).
void CountFleetPasses(const FLEET* pFleet, TIMECOLUMNS* pCols);

#endif
