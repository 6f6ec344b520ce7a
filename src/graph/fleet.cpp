/*
 * Keeps what each host of a gathered log contributes: a clock offset, a total, and for each time
 * column its busiest thread and its pass count. A line's host is first looked up by FindHost,
 * whose number (index + 1, with 0 for none) PlaceStamp and CountHostLine then take. When the
 * columns move or merge, ShiftHosts and MergeHosts must be called with the same figures, or the
 * cells no longer match their columns. CountFleetPasses runs last and writes the pass counts back
 * into the shared columns.
 */
#include "graph/fleet.h"

#include <cstdlib>
#include <cstring>

#include "graph/samebytes.h"

// A power of two, as the probing masks with CSLOTS - 1. It is also well above CHOSTSMAX, so a
// probe always meets an empty slot and ends.
#define CSLOTS 8192
#define SECONDS_PER_ZONE_STEP 900

static ULONG HashName(const char* pch, ULONG cch)
{
    uint64_t ull = 0xCBF29CE484222325ull;
    for (ULONG i = 0; i < cch; i++)
        ull = (ull ^ (BYTE)pch[i]) * 0x100000001B3ull;
    // The slot masks keep only low bits, so the upper half is folded into them.
    return (ULONG)(ull >> 32) ^ (ULONG)ull;
}

// The fleet is overwritten, not freed, so it must hold no arrays on entry. When an allocation
// fails, what was taken is released and the fleet is left zeroed.
bool InitFleet(FLEET* pFleet)
{
    memset(pFleet, 0, sizeof *pFleet);
    pFleet->pHosts = static_cast<FLEETHOST*>(calloc(CHOSTSMAX + 1, sizeof(FLEETHOST)));
    pFleet->piSlots = static_cast<ULONG*>(calloc(CSLOTS, sizeof(ULONG)));
    pFleet->pausPassesNoHost = static_cast<USHORT*>(calloc(CCOLUMNSMAX, sizeof(USHORT)));
    pFleet->pNames = static_cast<FLEETNAME*>(calloc(CFLEETNAMESMAX, sizeof(FLEETNAME)));
    pFleet->piNameSlots = static_cast<ULONG*>(calloc(CFLEETNAMESLOTS, sizeof(ULONG)));
    if (pFleet->pHosts == nullptr || pFleet->piSlots == nullptr || pFleet->pausPassesNoHost == nullptr
        || pFleet->pNames == nullptr || pFleet->piNameSlots == nullptr) {
        FreeFleet(pFleet);
        return false;
    }
    return true;
}

static void FreeHost(FLEETHOST* pHost)
{
    free(pHost->paulCellMsec);
    free(pHost->pabCellKey);
    free(pHost->pausPasses);
    free(pHost->paKeys);
}

void FreeFleet(FLEET* pFleet)
{
    if (pFleet->pHosts != nullptr) {
        // The bound is inclusive because of the extra entry for further hosts. Entries never
        // started are still zero from calloc, and free ignores null.
        for (ULONG i = 0; i <= CHOSTSMAX; i++)
            FreeHost(&pFleet->pHosts[i]);
    }
    free(pFleet->pHosts);
    free(pFleet->piSlots);
    free(pFleet->pausPassesNoHost);
    free(pFleet->pNames);
    free(pFleet->piNameSlots);
    memset(pFleet, 0, sizeof *pFleet);
}

bool AddHostFilter(FLEET* pFleet, const char* pszHost)
{
    if (pFleet->cFilter == CFILTERSMAX)
        return false;
    // Only the pointer is kept, so the string must outlive the fleet.
    pFleet->apszFilter[pFleet->cFilter++] = pszHost;
    return true;
}

// With no filter each host passes. Otherwise the whole name must match, and the filter that
// matched is marked as met.
static bool IsAsked(FLEET* pFleet, const char* pchHost, ULONG cchHost)
{
    if (pFleet->cFilter == 0)
        return true;
    for (ULONG i = 0; i < pFleet->cFilter; i++) {
        const char* psz = pFleet->apszFilter[i];
        if (strlen(psz) == cchHost && memcmp(psz, pchHost, cchHost) == 0) {
            pFleet->afFilterMet[i] = true;
            return true;
        }
    }
    return false;
}

// Sets up a zeroed entry with its column arrays. On failure the entry is zeroed again, so
// FreeFleet does not release the same arrays twice.
static bool StartHost(FLEETHOST* pHost, const char* pchHost, ULONG cchHost, ULONG ulHash)
{
    pHost->paulCellMsec = static_cast<ULONG*>(calloc(CCOLUMNSMAX, sizeof(ULONG)));
    pHost->pabCellKey = static_cast<BYTE*>(calloc(CCOLUMNSMAX, sizeof(BYTE)));
    pHost->pausPasses = static_cast<USHORT*>(calloc(CCOLUMNSMAX, sizeof(USHORT)));
    pHost->paKeys = static_cast<HEATKEY*>(calloc(CHOSTKEYSMAX, sizeof(HEATKEY)));
    if (pHost->paulCellMsec == nullptr || pHost->pabCellKey == nullptr || pHost->pausPasses == nullptr
        || pHost->paKeys == nullptr) {
        FreeHost(pHost);
        memset(pHost, 0, sizeof *pHost);
        return false;
    }
    ULONG cch = cchHost > CCHHOSTMAX ? CCHHOSTMAX : cchHost;
    memcpy(pHost->achName, pchHost, cch);
    pHost->cchName = cch;
    pHost->ulHash = ulHash;
    // No line has been read yet, so the lowest value stands for the stamp before.
    pHost->llLastStamp = INT64_MIN;
    return true;
}

// The entry past the last, for hosts past CHOSTSMAX, once.
static ULONG MoreHosts(FLEET* pFleet)
{
    static const char szMore[] = "(more hosts)";
    FLEETHOST* pHost = &pFleet->pHosts[CHOSTSMAX];
    // Started on first use and reused afterwards. If its arrays can't be allocated the result is
    // 0, and the line counts as one that names no host.
    if (!pFleet->fMoreHosts && !StartHost(pHost, szMore, sizeof szMore - 1, 0))
        return 0;
    pFleet->fMoreHosts = true;
    return CHOSTSMAX + 1;
}

static ULONG FindHostByName(FLEET* pFleet, const char* pchHost, ULONG cch);

ULONG FindHost(FLEET* pFleet, const char* pchHost, ULONG cchHost, bool* pfDrawn)
{
    if (pchHost == nullptr) {
        *pfDrawn = pFleet->cFilter == 0;
        return 0;
    }
    *pfDrawn = IsAsked(pFleet, pchHost, cchHost);
    if (!*pfDrawn)
        return 0;
    // The cut comes after the filter, which compares the full name. Hosts that agree in their
    // first CCHHOSTMAX characters share one entry.
    ULONG cch = cchHost > CCHHOSTMAX ? CCHHOSTMAX : cchHost;
    // A host writes the lines of a pass together.
    const FLEETHOST* pLast = FleetHost(pFleet, pFleet->ulLastHost);
    if (pLast != nullptr && pLast->cchName == cch && SameBytes(pLast->achName, pchHost, cch))
        return pFleet->ulLastHost;
    pFleet->ulLastHost = FindHostByName(pFleet, pchHost, cch);
    return pFleet->ulLastHost;
}

// Probes slot after slot from the hash. Nothing is ever removed, so the first empty slot proves
// the name is new, and iSlot then stays there for the insertion below.
static ULONG FindHostByName(FLEET* pFleet, const char* pchHost, ULONG cch)
{
    ULONG ulHash = HashName(pchHost, cch);
    ULONG iSlot = ulHash & (CSLOTS - 1);
    for (;; iSlot = (iSlot + 1) & (CSLOTS - 1)) {
        ULONG ulSlot = pFleet->piSlots[iSlot];
        if (ulSlot == 0)
            break;
        const FLEETHOST* pHost = &pFleet->pHosts[ulSlot - 1];
        if (pHost->ulHash == ulHash && pHost->cchName == cch && SameBytes(pHost->achName, pchHost, cch))
            return ulSlot;
    }
    if (pFleet->cHosts == CHOSTSMAX)
        return MoreHosts(pFleet);
    FLEETHOST* pHost = &pFleet->pHosts[pFleet->cHosts];
    // cHosts and the slot are untouched when this fails, so the host's next line tries again.
    if (!StartHost(pHost, pchHost, cch, ulHash))
        return MoreHosts(pFleet);
    pFleet->piSlots[iSlot] = ++pFleet->cHosts;
    return pFleet->cHosts;
}

FLEETHOST* FleetHost(const FLEET* pFleet, ULONG ulHost)
{
    return ulHost == 0 ? nullptr : &pFleet->pHosts[ulHost - 1];
}

static int64_t RoundToZoneStep(int64_t ll)
{
    // Rounds to the nearest 900 seconds. The sign is handled apart because division truncates
    // toward zero: 3590 gives 4040 / 900 = 4 steps, or 3600, and -3590 gives -3600.
    int64_t llHalf = SECONDS_PER_ZONE_STEP / 2;
    int64_t llSteps = ll >= 0 ? (ll + llHalf) / SECONDS_PER_ZONE_STEP : -((-ll + llHalf) / SECONDS_PER_ZONE_STEP);
    return llSteps * SECONDS_PER_ZONE_STEP;
}

int64_t PlaceStamp(FLEET* pFleet, ULONG ulHost, int64_t llStamp, bool fAbsolute, int64_t llAbsolute)
{
    FLEETHOST* pHost = FleetHost(pFleet, ulHost);
    int64_t* pllOffset = pHost == nullptr ? &pFleet->llOffsetNoHost : &pHost->llOffset;
    // The offset stays for later lines that have no absolute time. For stamp 36000 and absolute
    // time 28810, the difference -7190 rounds to -7200, and the line is placed at 28800.
    if (fAbsolute) {
        *pllOffset = RoundToZoneStep(llAbsolute - llStamp);
        pFleet->fPlaced = true;
    }
    return llStamp + *pllOffset;
}

// The name's index among the fleet's, + 1; 0 once they are full.
static ULONG NameOf(FLEET* pFleet, const char* pchName, ULONG cchName)
{
    // Works like FindHostByName, with its own table. CFLEETNAMESLOTS is twice CFLEETNAMESMAX, so
    // empty slots remain and the probe ends.
    ULONG ulHash = HashName(pchName, cchName);
    ULONG iSlot = ulHash & (CFLEETNAMESLOTS - 1);
    for (;; iSlot = (iSlot + 1) & (CFLEETNAMESLOTS - 1)) {
        ULONG ulSlot = pFleet->piNameSlots[iSlot];
        if (ulSlot == 0)
            break;
        const FLEETNAME* pName = &pFleet->pNames[ulSlot - 1];
        if (pName->ulHash == ulHash && pName->cchName == cchName && memcmp(pName->achName, pchName, cchName) == 0)
            return ulSlot;
    }
    if (pFleet->cNames == CFLEETNAMESMAX)
        return 0;
    FLEETNAME* pName = &pFleet->pNames[pFleet->cNames];
    pName->ulHash = ulHash;
    pName->cchName = cchName;
    // cchName must not exceed CCHNAMEMAX, the size of the array.
    memcpy(pName->achName, pchName, cchName);
    pFleet->piNameSlots[iSlot] = ++pFleet->cNames;
    return pFleet->cNames;
}

const FLEETNAME* FleetName(const FLEET* pFleet, const HEATKEY* pKey)
{
    return pKey->iName == 0 ? nullptr : &pFleet->pNames[pKey->iName - 1];
}

// The key of the line's thread among its host's, + 1; 0 once they are
// full.
static BYTE KeyOf(FLEET* pFleet, FLEETHOST* pHost, const REPORTLINE* pLine)
{
    // Once the names are full, new ones all get 0, and such threads are told apart by their ids
    // alone.
    ULONG iName = NameOf(pFleet, pLine->pchName, pLine->cchName);
    for (ULONG i = 0; i < pHost->cKeys; i++) {
        const HEATKEY* pKey = &pHost->paKeys[i];
        if (pKey->ulPid == pLine->ulPid && pKey->ulTid == pLine->ulTid && pKey->iName == iName)
            return (BYTE)(i + 1);
    }
    // CHOSTKEYSMAX is 254, so index + 1 fits a BYTE and 0 stays free for "none".
    if (pHost->cKeys == CHOSTKEYSMAX)
        return 0;
    pHost->paKeys[pHost->cKeys++] = {pLine->ulPid, pLine->ulTid, iName};
    return (BYTE)pHost->cKeys;
}

static void CountPass(USHORT* pus)
{
    // Stops at the largest USHORT; wrapping to 0 would make the column look as if it held no pass.
    if (*pus != 0xFFFF)
        (*pus)++;
}

void CountHostLine(FLEET* pFleet, const REPORTLINE* pLine, ULONG iColumn, bool fNewPass)
{
    FLEETHOST* pHost = FleetHost(pFleet, pLine->ulHost);
    if (pHost == nullptr) {
        if (fNewPass)
            CountPass(&pFleet->pausPassesNoHost[iColumn]);
        return;
    }
    pHost->ullMsec += pLine->ulMsec;
    // Read before the pass is counted. Otherwise the first line of a column would look like a
    // later one, and with 0 ms it would return below without leaving its thread in the cell.
    bool fMet = pHost->pausPasses[iColumn] != 0;
    if (fNewPass)
        CountPass(&pHost->pausPasses[iColumn]);
    // On a tie the earlier thread stays. Returning here also saves the host's limited keys for
    // threads that lead a cell at some time.
    if (fMet && pLine->ulMsec <= pHost->paulCellMsec[iColumn])
        return;
    pHost->paulCellMsec[iColumn] = pLine->ulMsec;
    pHost->pabCellKey[iColumn] = KeyOf(pFleet, pHost, pLine);
    // No cell exceeds the peak, so a line that returned above could not have raised it.
    if (pLine->ulMsec > pHost->ulPeakMsec)
        pHost->ulPeakMsec = pLine->ulMsec;
}

ULONG FleetHostCount(const FLEET* pFleet)
{
    return pFleet->cHosts + (pFleet->fMoreHosts ? 1 : 0);
}

FLEETHOST* FleetHostAt(const FLEET* pFleet, ULONG i)
{
    // i must be below FleetHostCount; the index just past the named hosts gives the extra entry.
    return i < pFleet->cHosts ? &pFleet->pHosts[i] : &pFleet->pHosts[CHOSTSMAX];
}

// Moves the cells right by cShift and clears the columns opened at the left. cColumns + cShift
// must not exceed CCOLUMNSMAX. The ranges may overlap, hence memmove.
void ShiftHosts(FLEET* pFleet, ULONG cColumns, ULONG cShift)
{
    memmove(&pFleet->pausPassesNoHost[cShift], &pFleet->pausPassesNoHost[0], cColumns * sizeof(USHORT));
    memset(&pFleet->pausPassesNoHost[0], 0, cShift * sizeof(USHORT));
    for (ULONG i = 0; i < FleetHostCount(pFleet); i++) {
        FLEETHOST* pHost = FleetHostAt(pFleet, i);
        memmove(&pHost->paulCellMsec[cShift], &pHost->paulCellMsec[0], cColumns * sizeof(ULONG));
        memset(&pHost->paulCellMsec[0], 0, cShift * sizeof(ULONG));
        memmove(&pHost->pabCellKey[cShift], &pHost->pabCellKey[0], cColumns);
        memset(&pHost->pabCellKey[0], 0, cShift);
        memmove(&pHost->pausPasses[cShift], &pHost->pausPasses[0], cColumns * sizeof(USHORT));
        memset(&pHost->pausPasses[0], 0, cShift * sizeof(USHORT));
    }
}

// As the columns merge pairwise: the busier cell of a pair stays, with its
// thread; the passes add up.
static void MergePasses(USHORT* paus, int64_t iFirst, ULONG cColumns)
{
    // iFirst is the running number of column 0, and pairs begin at even numbers. With iFirst 5,
    // columns 5, 6 and 7 go to 2, 3 and 3, which are indexes 0, 1 and 1.
    int64_t iFirstMerged = iFirst >> 1;
    for (ULONG i = 0; i < cColumns; i++) {
        ULONG iTo = (ULONG)(((iFirst + i) >> 1) - iFirstMerged);
        ULONG c = paus[i];
        // iTo is never above i, so merging in place overwrites nothing unread. It may equal i, so
        // the cell is cleared before the sum is taken, or it would count twice.
        paus[i] = 0;
        c += paus[iTo];
        paus[iTo] = (USHORT)(c > 0xFFFF ? 0xFFFF : c);
    }
}

void MergeHosts(FLEET* pFleet, int64_t iFirst, ULONG cColumns)
{
    MergePasses(pFleet->pausPassesNoHost, iFirst, cColumns);
    int64_t iFirstMerged = iFirst >> 1;
    for (ULONG h = 0; h < FleetHostCount(pFleet); h++) {
        FLEETHOST* pHost = FleetHostAt(pFleet, h);
        for (ULONG i = 0; i < cColumns; i++) {
            ULONG iTo = (ULONG)(((iFirst + i) >> 1) - iFirstMerged);
            ULONG ulMsec = pHost->paulCellMsec[i];
            BYTE bKey = pHost->pabCellKey[i];
            ULONG cPasses = pHost->pausPasses[i];
            pHost->paulCellMsec[i] = 0;
            pHost->pabCellKey[i] = 0;
            pHost->pausPasses[i] = 0;
            // An empty cell never replaces anything. The first cell with passes is taken even at 0
            // ms, so that its thread is kept; after that only a larger time wins.
            if (cPasses != 0 && (pHost->pausPasses[iTo] == 0 || ulMsec > pHost->paulCellMsec[iTo])) {
                pHost->paulCellMsec[iTo] = ulMsec;
                pHost->pabCellKey[iTo] = bKey;
            }
            cPasses += pHost->pausPasses[iTo];
            pHost->pausPasses[iTo] = (USHORT)(cPasses > 0xFFFF ? 0xFFFF : cPasses);
        }
    }
}

void CountFleetPasses(const FLEET* pFleet, TIMECOLUMNS* pCols)
{
    // With no host entries the columns keep the pass counts they have.
    if (FleetHostCount(pFleet) == 0)
        return;
    for (ULONG i = 0; i < pCols->cColumns; i++) {
        // ComputeBands divides a column's time by passes times the interval. Two hosts with 60
        // passes each over the same time cover 60 intervals; counting 120 would halve the
        // percentages.
        ULONG cMost = pFleet->pausPassesNoHost[i];
        for (ULONG h = 0; h < FleetHostCount(pFleet); h++) {
            ULONG c = FleetHostAt(pFleet, h)->pausPasses[i];
            cMost = c > cMost ? c : cMost;
        }
        if (cMost != 0)
            pCols->aColumns[i].cPasses = cMost;
    }
}
