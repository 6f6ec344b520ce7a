/*
 * Draws a fleet's hosts as rows of coloured cells in SVG, one row per host with the busiest first,
 * and a colour key below. WriteFleetRows sorts the hosts and hands each row to WriteCells with a
 * function that gives the cell of a column. WriteCells joins like neighbours into runs, and
 * WriteRun writes each run as one rectangle with a hover text. Hosts beyond CFLEETROWS share one
 * last row that shows the busiest of them in each column. FleetRowsHeight must reserve the same
 * space that WriteFleetRows fills.
 */
#include "graph/fleetrows.h"

#include <algorithm>
#include <cstring>

#include "graph/civiltime.h"
#include "graph/localzone.h"
#include "graph/svgwriter.h"
#include "graph/xmltext.h"

// Row labels are cut to this many characters; the hover text allows up to CCHHOSTMAX.
#define CCHHOSTSHOWN 11
#define CYKEY 30

// ColorBrewer's "YlOrRd", light to dark: read as more by every reader.
static const char* const apszHeat[] = {
    "#FFFFCC", "#FFEDA0", "#FED976", "#FEB24C", "#FD8D3C", "#FC4E2A", "#E31A1C", "#B10026",
};
#define CHEAT (sizeof apszHeat / sizeof apszHeat[0])

// What one row shows in one column. The key counts only within pHost's own key list, so the two
// must stay together.
struct CELL {
    const FLEETHOST* pHost; // null where no host wrote a line in the column
    ULONG ulMsec;
    BYTE bKey;
};

ULONG FleetRowsHeight(const GRAPH* pGraph)
{
    if (!IsFleet(pGraph))
        return 0;
    // The 20 is the caption's height, which WriteFleetRows adds to y. Hosts past CFLEETROWS add a
    // single row, however many they are.
    ULONG cHosts = FleetHostCount(&pGraph->fleet);
    ULONG cRows = cHosts > CFLEETROWS ? CFLEETROWS + 1 : cHosts;
    return 20 + cRows * CYFLEETROW + CYKEY;
}

// Orders by peak, then by total time, then by name, so that equal hosts still come out in a fixed
// order. Where one name begins another, the shorter goes first: "web1" before "web10".
static bool BusierHost(const FLEETHOST* p1, const FLEETHOST* p2)
{
    if (p1->ulPeakMsec != p2->ulPeakMsec)
        return p1->ulPeakMsec > p2->ulPeakMsec;
    if (p1->ullMsec != p2->ullMsec)
        return p1->ullMsec > p2->ullMsec;
    ULONG cch = std::min(p1->cchName, p2->cchName);
    int i = memcmp(p1->achName, p2->achName, cch);
    return i != 0 ? i < 0 : p1->cchName < p2->cchName;
}

static double Percent(ULONG ulMsec, ULONG ulInterval)
{
    // ulInterval is in seconds: 1500 ms in a pass of 5 seconds gives 30. A late pass can hold more
    // time than one interval, so the result is cut at 100.
    double d = ulMsec * 100.0 / (ulInterval * 1000.0);
    return d > 100 ? 100 : d;
}

static ULONG HeatOf(double dPercent)
{
    // With eight colours, 30 % gives 2.4 and so index 2. Exactly 100 % would give 8, one past the
    // end, and is put into the last colour.
    ULONG i = (ULONG)(dPercent * CHEAT / 100);
    return i >= CHEAT ? CHEAT - 1 : i;
}

static CELL CellOf(const FLEETHOST* pHost, ULONG iColumn)
{
    // The pass count decides, not the time: a host that wrote a line of 0 ms still gets a cell, in
    // the lightest colour.
    if (pHost->pausPasses[iColumn] == 0)
        return {nullptr, 0, 0};
    return {pHost, pHost->paulCellMsec[iColumn], pHost->pabCellKey[iColumn]};
}

// The cell of the row that sums up the hosts from iFrom on: the busiest.
static CELL RestCell(const FLEETHOST* const* apHosts, ULONG iFrom, ULONG cHosts, ULONG iColumn)
{
    CELL cell = {nullptr, 0, 0};
    for (ULONG i = iFrom; i < cHosts; i++) {
        CELL c = CellOf(apHosts[i], iColumn);
        // The first host present is taken even at 0 ms. On a tie the earlier one stays, which is
        // the busier by the sort.
        if (c.pHost != nullptr && (cell.pHost == nullptr || c.ulMsec > cell.ulMsec))
            cell = c;
    }
    return cell;
}

static void WriteStamp(FILE* hFile, int64_t llStamp)
{
    CIVILTIME ct;
    LocalFromEpoch(llStamp, &ct);
    fprintf(hFile, "%04d-%02u-%02u %02u:%02u:%02u", (int)ct.lYear, (unsigned)ct.ulMonth, (unsigned)ct.ulDay,
            (unsigned)ct.ulHour, (unsigned)ct.ulMinute, (unsigned)ct.ulSecond);
}

// Compares colours, not times, so small changes don't split a run. The host is compared too,
// because in the row of remaining hosts it can change from column to column.
static bool SameRun(const CELL& c1, const CELL& c2, ULONG ulInterval)
{
    return c1.pHost == c2.pHost && c1.bKey == c2.bKey
        && HeatOf(Percent(c1.ulMsec, ulInterval)) == HeatOf(Percent(c2.ulMsec, ulInterval));
}

// One run of cells of one host, one thread and one colour, as one
// rectangle whose hover names them.
static void WriteRun(FILE* hFile, const GRAPH* pGraph, const CELL& cell, ULONG iStart, ULONG iEnd, ULONG ulPeak,
                     ULONG ulInterval, ULONG y)
{
    // Both edges come from one formula on column indexes, so a run ends exactly where an adjoining
    // one starts. iEnd is exclusive, and the hover's end time is therefore the start of column
    // iEnd.
    double x1 = XPLOT + (double)CXPLOT * iStart / pGraph->cols.cColumns;
    double x2 = XPLOT + (double)CXPLOT * iEnd / pGraph->cols.cColumns;
    // The peak has the same colour as the run's other cells, since SameRun admitted no others.
    double dPercent = Percent(ulPeak, ulInterval);
    fprintf(hFile, "<rect class=\"host\" x=\"%.1f\" y=\"%u\" width=\"%.1f\" height=\"%u\" fill=\"%s\"><title>",
            x1, (unsigned)y, x2 - x1, (unsigned)(CYFLEETROW - 1), apszHeat[HeatOf(dPercent)]);
    WriteXmlText(hFile, cell.pHost->achName, cell.pHost->cchName, CCHHOSTMAX);
    fputs(", ", hFile);
    WriteStamp(hFile, ColumnStart(&pGraph->cols, iStart));
    fputs(" to ", hFile);
    WriteStamp(hFile, ColumnStart(&pGraph->cols, iEnd));
    fputs(": ", hFile);
    // Key 0 means the host's keys were full. A key may also lack a name, where the fleet's names
    // were full; then only the ids are written.
    const HEATKEY* pKey = cell.bKey == 0 ? nullptr : &cell.pHost->paKeys[cell.bKey - 1];
    const FLEETNAME* pName = pKey == nullptr ? nullptr : FleetName(&pGraph->fleet, pKey);
    if (pKey != nullptr) {
        if (pName != nullptr)
            WriteXmlText(hFile, pName->achName, pName->cchName, CCHNAMEMAX);
        fprintf(hFile, "%sPID %u TID %u", pName != nullptr ? " " : "", (unsigned)pKey->ulPid, (unsigned)pKey->ulTid);
    } else {
        fputs("its busiest thread", hFile);
    }
    fprintf(hFile, ", %.1f %% in its busiest pass</title></rect>\n", dPercent);
}

// A row's cells, by the function that gives them.
template <typename FN>
static void WriteCells(FILE* hFile, const GRAPH* pGraph, ULONG ulInterval, ULONG y, FN fnCell)
{
    ULONG cColumns = pGraph->cols.cColumns;
    // i moves inside the loop, by one over an empty column or to the end of the run just written.
    for (ULONG i = 0; i < cColumns;) {
        CELL cell = fnCell(i);
        if (cell.pHost == nullptr) {
            i++;
            continue;
        }
        ULONG iEnd = i + 1, ulPeak = cell.ulMsec;
        // c is assigned in the condition, before the body reads it. Each cell is compared with the
        // run's first one, not with its neighbour.
        for (CELL c; iEnd < cColumns && SameRun(c = fnCell(iEnd), cell, ulInterval); iEnd++)
            ulPeak = std::max(ulPeak, c.ulMsec);
        WriteRun(hFile, pGraph, cell, i, iEnd, ulPeak, ulInterval, y);
        i = iEnd;
    }
}

static void WriteRowLabel(FILE* hFile, const char* pch, ULONG cch, ULONG y)
{
    fprintf(hFile, "<text x=\"%u\" y=\"%u\" text-anchor=\"end\" font-size=\"10\">", (unsigned)(XPLOT - 4),
            (unsigned)(y + CYFLEETROW - 2));
    WriteXmlText(hFile, pch, cch, CCHHOSTSHOWN);
    fputs("</text>\n", hFile);
}

static void WriteKey(FILE* hFile, ULONG y)
{
    fprintf(hFile, "<g font-size=\"10\" fill=\"#444444\">\n");
    for (ULONG i = 0; i < CHEAT; i++) {
        ULONG x = XPLOT + i * 60;
        fprintf(hFile, "<rect x=\"%u\" y=\"%u\" width=\"14\" height=\"10\" fill=\"%s\"/>", (unsigned)x,
                (unsigned)(y + 4), apszHeat[i]);
        // Integer division rounds the lower bounds down: the second colour starts at 12.5 % and is
        // labelled 12.
        fprintf(hFile, "<text x=\"%u\" y=\"%u\">%u %%+</text>\n", (unsigned)(x + 18), (unsigned)(y + 13),
                (unsigned)(i * 100 / CHEAT));
    }
    fprintf(hFile, "</g>\n");
}

void WriteFleetRows(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG y)
{
    const FLEET* pFleet = &pGraph->fleet;
    ULONG cHosts = FleetHostCount(pFleet);
    // Static storage lets the lambda for the last row use the array without capturing it. It also
    // means that two calls must not run at the same time.
    static const FLEETHOST* apHosts[CHOSTSMAX + 1];
    for (ULONG i = 0; i < cHosts; i++)
        apHosts[i] = FleetHostAt(pFleet, i);
    std::sort(apHosts, apHosts + cHosts, BusierHost);
    ULONG cRows = std::min(cHosts, (ULONG)CFLEETROWS);
    fprintf(hFile, "<text x=\"%u\" y=\"%u\" fill=\"#444444\">%u hosts, the busiest first: each cell the share of one "
            "processor that the host's busiest thread took in its busiest pass</text>\n",
            (unsigned)XPLOT, (unsigned)(y + 12), (unsigned)cHosts);
    y += 20;
    ULONG ulInterval = pBands->ulInterval;
    for (ULONG r = 0; r < cRows; r++, y += CYFLEETROW) {
        const FLEETHOST* pHost = apHosts[r];
        WriteRowLabel(hFile, pHost->achName, pHost->cchName, y);
        WriteCells(hFile, pGraph, ulInterval, y, [pHost](ULONG i) { return CellOf(pHost, i); });
    }
    if (cHosts > cRows) {
        char szRest[48];
        // The text is short enough for szRest, so the returned length is the label's true length.
        int cch = snprintf(szRest, sizeof szRest, "%u more", (unsigned)(cHosts - cRows));
        WriteRowLabel(hFile, szRest, (ULONG)cch, y);
        WriteCells(hFile, pGraph, ulInterval, y,
                   [cRows, cHosts](ULONG i) { return RestCell(apHosts, cRows, cHosts, i); });
        y += CYFLEETROW;
    }
    WriteKey(hFile, y);
}

// Writes the host's name and a colon as a prefix for a thread's label, or nothing where the graph
// is no fleet or the thread has no host.
void WriteHostOfThread(FILE* hFile, const GRAPH* pGraph, const GRAPHTHREAD* pThread, ULONG cCharsMax)
{
    const FLEETHOST* pHost = FleetHost(&pGraph->fleet, pThread->ulHost);
    if (!IsFleet(pGraph) || pHost == nullptr)
        return;
    WriteXmlText(hFile, pHost->achName, pHost->cchName, cCharsMax);
    fputs(": ", hFile);
}
