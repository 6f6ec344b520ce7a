/*
 * Writes the picture as SVG text, straight to the stream, from the counted graph and the bands
 * computed from it. WriteSvg works out the heights first, since the root element states them, and
 * then writes header, fleet rows, value axis, bands, time axis and legend in that order. Bands are
 * stacked, each on the sum of those before it, and the index cBands stands for the other threads,
 * which come last. What lies below the fleet rows is shifted down as one group, so its coordinates
 * are the same with and without them. Write errors stay on the stream for the caller to ask for.
 */
#include "graph/svgwriter.h"

#include <cstring>

#include "graph/civiltime.h"
#include "graph/fleetrows.h"
#include "graph/localzone.h"
#include "graph/xmltext.h"

// Paul Tol's "muted" scheme: nine colours told apart also by readers with
// a colour vision deficiency, ordered so that neighbours contrast.
const char* const apszPalette[CPALETTE] = {
    "#332288", "#DDCC77", "#117733", "#CC6677", "#88CCEE",
    "#882255", "#44AA99", "#999933", "#AA4499",
};
const char* const pszOtherColour = "#BBBBBB";

#define CCHNAMESHOWN 40
#define CCHHOSTSHOWN 24
// The width reckoned for one character of the legend's monospace font. Text cannot be measured
// here, so the legend's columns are placed by character counts times this.
#define CXMONOCHAR 7.3
#define YFLEETROWS 56

const char* BandColour(ULONG iBand)
{
    // With more bands than colours the palette starts again from its first colour.
    return apszPalette[iBand % CPALETTE];
}

// Takes the smallest step of 5, 10, 20, 25 or 50, times a power of ten, of which five reach dMax,
// and returns the multiple of it that covers dMax. For 130, five steps of 25 give only 125, so the
// step is 50; two steps fall short, and the top is 150. At least two steps are kept, so a dMax of
// 0 gives a top of 10 and YOfValue never divides by zero.
double AxisTop(double dMax, double* pdStep)
{
    static const double adSteps[] = {5, 10, 20, 25, 50};
    double dScale = 1;
    for (;;) {
        for (double dStep : adSteps) {
            if (dMax <= 5 * dStep * dScale) {
                *pdStep = dStep * dScale;
                ULONG cSteps = (ULONG)(dMax / *pdStep);
                if (cSteps * *pdStep < dMax)
                    cSteps++;
                return (cSteps < 2 ? 2 : cSteps) * *pdStep;
            }
        }
        dScale *= 10;
    }
}

static double YOfValue(double dValue, double dTop)
{
    // SVG's y grows downwards, so dTop lands on YPLOT and 0 on the bottom edge, YPLOT + CYPLOT.
    return YPLOT + CYPLOT * (1 - dValue / dTop);
}

static double XOfColumn(const GRAPH* pGraph, ULONG iColumn)
{
    // The left edge of the column; an index of cColumns gives the right edge of the plot, which
    // closes the last column.
    return XPLOT + (double)CXPLOT * iColumn / pGraph->cols.cColumns;
}

// A lower bound (fFloor) has its tenths of a second cut, never rounded
// up, so that it stays one.
static void FormatCpuTime(char* psz, size_t cb, uint64_t ullMsec, bool fFloor = false)
{
    // As a lower bound 59999 ms reads "59.9 s", where the rounding of %.1f would make it "60.0 s".
    // The longer forms divide integers and so cut in either case.
    if (ullMsec < 60000 && fFloor)
        snprintf(psz, cb, "%u.%u s", (unsigned)(ullMsec / 1000), (unsigned)(ullMsec / 100 % 10));
    else if (ullMsec < 60000)
        snprintf(psz, cb, "%.1f s", ullMsec / 1000.0);
    else if (ullMsec < 3600000)
        snprintf(psz, cb, "%u min %02u s", (unsigned)(ullMsec / 60000), (unsigned)(ullMsec / 1000 % 60));
    else
        snprintf(psz, cb, "%llu h %02u min", (unsigned long long)(ullMsec / 3600000),
                 (unsigned)(ullMsec / 60000 % 60));
}

static void FormatStamp(char* psz, size_t cb, int64_t llStamp)
{
    CIVILTIME ct;
    LocalFromEpoch(llStamp, &ct);
    snprintf(psz, cb, "%04d-%02u-%02u %02u:%02u:%02u", (int)ct.lYear, (unsigned)ct.ulMonth, (unsigned)ct.ulDay,
             (unsigned)ct.ulHour, (unsigned)ct.ulMinute, (unsigned)ct.ulSecond);
}

static void WriteBackground(FILE* hFile, ULONG cyPicture)
{
    fprintf(hFile, "<rect width=\"%u\" height=\"%u\" fill=\"#FFFFFF\"/>\n", (unsigned)CXPICTURE,
            (unsigned)cyPicture);
}

// The hosts' stamps are placed on the reader's time axis, which the
// picture names by its offset from UTC at the log's start.
static void WriteZoneNote(FILE* hFile, int64_t llStamp)
{
    CIVILTIME ct;
    LocalFromEpoch(llStamp, &ct);
    // The local time read as if it were UTC lies ahead of the true second by the zone's offset:
    // 3600 in a zone one hour east. The sign is written apart, so hours and minutes come from the
    // absolute value: -12600 gives "-03:30".
    int64_t llOffset = EpochFromUtc(&ct) - llStamp;
    int64_t llAbs = llOffset < 0 ? -llOffset : llOffset;
    fprintf(hFile, "; times in the reader's local time, UTC%c%02u:%02u", llOffset < 0 ? '-' : '+',
            (unsigned)(llAbs / 3600), (unsigned)(llAbs / 60 % 60));
}

static void WriteHeader(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG cyPicture)
{
    fprintf(hFile,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%u\" height=\"%u\" viewBox=\"0 0 %u %u\" "
            "font-family=\"sans-serif\" font-size=\"12\">\n",
            (unsigned)CXPICTURE, (unsigned)cyPicture, (unsigned)CXPICTURE, (unsigned)cyPicture);
    // The document's title comes first, where viewers look for it.
    if (pGraph->cLines == 0) {
        // Without lines there is no time span to name, so the header ends here with a message in
        // place of the plot.
        fprintf(hFile, "<title>busyscan-graph: no report lines</title>\n");
        WriteBackground(hFile, cyPicture);
        fprintf(hFile, "<text x=\"%u\" y=\"40\" font-size=\"16\">No busyscan report lines were read.</text>\n",
                (unsigned)XPLOT);
        return;
    }
    char szFirst[32], szLast[32];
    FormatStamp(szFirst, sizeof szFirst, pBands->llFirstStamp);
    FormatStamp(szLast, sizeof szLast, pBands->llLastStamp);
    fprintf(hFile, "<title>busyscan-graph: busiest threads from %s to %s</title>\n", szFirst, szLast);
    WriteBackground(hFile, cyPicture);
    fprintf(hFile, "<text x=\"%u\" y=\"28\" font-size=\"16\" font-weight=\"bold\">Busiest threads, %s to %s</text>\n",
            (unsigned)XPLOT, szFirst, szLast);
    // This text element stays open, for WriteZoneNote to add to the same line; it is closed in
    // either case below.
    fprintf(hFile,
            "<text x=\"%u\" y=\"48\" fill=\"#444444\">interval %u s, %llu report lines; processor time as a "
            "percentage of one processor",
            (unsigned)XPLOT, (unsigned)pBands->ulInterval, (unsigned long long)pGraph->cLines);
    if (IsFleet(pGraph) || pGraph->fleet.fPlaced)
        WriteZoneNote(hFile, pBands->llFirstStamp);
    fputs("</text>\n", hFile);
}

static void WriteValueAxis(FILE* hFile, double dTop, double dStep)
{
    fprintf(hFile, "<g stroke=\"#DDDDDD\" stroke-width=\"1\">\n");
    // Half a step of slack keeps the top line when the repeated sums end a little above dTop, and
    // is too little to let in one more step.
    for (double d = 0; d <= dTop + dStep / 2; d += dStep)
        fprintf(hFile, "<line x1=\"%u\" y1=\"%.1f\" x2=\"%u\" y2=\"%.1f\"/>\n", (unsigned)XPLOT, YOfValue(d, dTop),
                (unsigned)(XPLOT + CXPLOT), YOfValue(d, dTop));
    fprintf(hFile, "</g>\n<g text-anchor=\"end\" fill=\"#444444\">\n");
    for (double d = 0; d <= dTop + dStep / 2; d += dStep)
        fprintf(hFile, "<text x=\"%u\" y=\"%.1f\">%g %%</text>\n", (unsigned)(XPLOT - 6), YOfValue(d, dTop) + 4, d);
    fprintf(hFile, "</g>\n");
}

static double BandBase(const BANDS* pBands, ULONG iBand, ULONG iColumn)
{
    // For iBand equal to cBands this is the sum of all the named bands, on which the other threads
    // stand.
    double dBase = 0;
    for (ULONG j = 0; j < iBand; j++)
        dBase += pBands->aBands[j].adValues[iColumn];
    return dBase;
}

// One edge of a band over the columns from iFrom towards iTo (either way),
// as steps: a vertical line only where the height changes.
static void WriteEdge(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG iBand, LONG iFrom, LONG iTo,
                      bool fTop, double dTop)
{
    LONG iStep = iFrom <= iTo ? 1 : -1;
    double yBefore = -1;
    for (LONG i = iFrom;; i += iStep) {
        double dValue = BandBase(pBands, iBand, (ULONG)i) + (fTop ? pBands->aBands[iBand].adValues[i] : 0);
        double y = YOfValue(dValue, dTop);
        // The side of the column met first: its left edge on the way right, its right edge, i + 1,
        // on the way back.
        double xNear = XOfColumn(pGraph, (ULONG)(iStep > 0 ? i : i + 1));
        // The top edge opens the outline with M, and the bottom edge joins it with L. For heights
        // 10, 10, 30 in columns 2 to 4 the top starts at the left of column 2, goes level to the
        // left of column 4, rises there, and ends at the right of column 4.
        if (i == iFrom)
            fprintf(hFile, "%s%.1f %.1f", fTop ? "M" : "L", xNear, y);
        else if (y != yBefore)
            fprintf(hFile, "H%.1fV%.1f", xNear, y);
        yBefore = y;
        // Tested after the column is drawn, so iTo is included, and a run back to column 0 ends
        // without passing it.
        if (i == iTo) {
            fprintf(hFile, "H%.1f", XOfColumn(pGraph, (ULONG)(iStep > 0 ? i + 1 : i)));
            return;
        }
    }
}

// One run of drawn columns of a band, as a closed outline: its top from
// left to right, then its bottom back.
static void WriteRun(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG iBand, ULONG iStart, ULONG iEnd,
                     double dTop)
{
    // iEnd is one past the run's last column, hence the - 1. The top must come first, since it
    // alone starts a new outline.
    WriteEdge(hFile, pGraph, pBands, iBand, (LONG)iStart, (LONG)iEnd - 1, true, dTop);
    WriteEdge(hFile, pGraph, pBands, iBand, (LONG)iEnd - 1, (LONG)iStart, false, dTop);
    fputs("Z", hFile);
}

static void WriteBandName(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG iBand, ULONG cCharsMax)
{
    // The band of the other threads stands for no single thread, so it is named before iThread
    // would be used as an index.
    if (iBand == pBands->cBands) {
        fputs("other threads", hFile);
        return;
    }
    const GRAPHTHREAD* pThread = &pGraph->totals.pThreads[pBands->aBands[iBand].iThread];
    // The limit also tells the two uses apart: a tooltip passes CCHNAMEMAX and gets the long host
    // name, the legend the short one.
    WriteHostOfThread(hFile, pGraph, pThread, cCharsMax >= CCHNAMEMAX ? CCHHOSTMAX : CCHHOSTSHOWN);
    WriteXmlText(hFile, pThread->achName, pThread->cchName, cCharsMax);
}

static void FormatTotal(char* psz, size_t cb, const BAND* pBand)
{
    char szTime[48];
    // A total with a possible error is a lower bound, so it is marked "at least" and its tenths
    // are cut, not rounded.
    bool fAtLeast = pBand->ullErrorMsec != 0;
    FormatCpuTime(szTime, sizeof szTime, pBand->ullMsec, fAtLeast);
    snprintf(psz, cb, "%s%s", fAtLeast ? "at least " : "", szTime);
}

static void WriteBandTitle(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG iBand)
{
    const BAND* pBand = &pBands->aBands[iBand];
    char szTotal[64];
    FormatTotal(szTotal, sizeof szTotal, pBand);
    fputs("<title>", hFile);
    WriteBandName(hFile, pGraph, pBands, iBand, CCHNAMEMAX);
    if (iBand < pBands->cBands) {
        const GRAPHTHREAD* pThread = &pGraph->totals.pThreads[pBand->iThread];
        fprintf(hFile, " PID %u TID %u", (unsigned)pThread->ulPid, (unsigned)pThread->ulTid);
    }
    fprintf(hFile, ": total %s, peak %.1f %%</title>", szTotal, pBand->dPeak);
}

static void WriteBand(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG iBand, double dTop)
{
    const char* pszColour = iBand == pBands->cBands ? pszOtherColour : BandColour(iBand);
    // All runs of a band share one path, so they have one colour and one title, which browsers
    // show as a tooltip.
    fprintf(hFile, "<path class=\"band\" fill=\"%s\" d=\"", pszColour);
    ULONG cColumns = pGraph->cols.cColumns;
    for (ULONG i = 0; i < cColumns;) {
        if (!pBands->afDrawn[i]) {
            i++;
            continue;
        }
        ULONG iEnd = i + 1;
        // A run ends at a column that is not drawn and also before one that starts a new run. With
        // columns 0, 1, 3 and 4 drawn and a run start at 4, the runs are 0 to 1, 3 alone and 4
        // alone.
        while (iEnd < cColumns && pBands->afDrawn[iEnd] && !pBands->afRunStart[iEnd])
            iEnd++;
        WriteRun(hFile, pGraph, pBands, iBand, i, iEnd, dTop);
        i = iEnd;
    }
    fputs("\">", hFile);
    WriteBandTitle(hFile, pGraph, pBands, iBand);
    fputs("</path>\n", hFile);
}

static bool HasOther(const BANDS* pBands)
{
    // The height, the drawing and the legend all ask this, so a row is reserved exactly when one
    // is written.
    return OtherBand(pBands)->ullMsec != 0;
}

// Label steps in seconds, from ten seconds to four weeks.
static const int64_t allTickSteps[] = {
    10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200,
    86400, 172800, 604800, 1209600, 2419200,
};

static int64_t TickStep(int64_t llSpan)
{
    for (int64_t llStep : allTickSteps) {
        // The first step that fits the span at most ten times wins: a day of 86400 s holds 12
        // steps of two hours but 8 of three, so labels stand every three hours.
        if (llSpan / llStep <= 10)
            return llStep;
    }
    // Longer spans take whole multiples of four weeks, where 24192000 is ten such steps. A span of
    // 30000000 s gives a factor of 2, a label every eight weeks.
    return allTickSteps[sizeof allTickSteps / sizeof allTickSteps[0] - 1] * (llSpan / 24192000 + 1);
}

static void WriteTick(FILE* hFile, double x, const CIVILTIME* pct, int64_t llStep, bool fDate)
{
    ULONG yAxis = YPLOT + CYPLOT;
    fprintf(hFile, "<line x1=\"%.1f\" y1=\"%u\" x2=\"%.1f\" y2=\"%u\" stroke=\"#444444\"/>\n", x,
            (unsigned)yAxis, x, (unsigned)(yAxis + 5));
    ULONG yText = yAxis + 18;
    // From a step of one day on, the time is left out and a date moves up into its row.
    if (llStep < SECONDS_PER_DAY) {
        if (llStep < 60)
            fprintf(hFile, "<text x=\"%.1f\" y=\"%u\">%02u:%02u:%02u</text>\n", x, (unsigned)yText,
                    (unsigned)pct->ulHour, (unsigned)pct->ulMinute, (unsigned)pct->ulSecond);
        else
            fprintf(hFile, "<text x=\"%.1f\" y=\"%u\">%02u:%02u</text>\n", x, (unsigned)yText,
                    (unsigned)pct->ulHour, (unsigned)pct->ulMinute);
        yText += 15;
    }
    if (fDate)
        fprintf(hFile, "<text x=\"%.1f\" y=\"%u\">%04d-%02u-%02u</text>\n", x, (unsigned)yText, (int)pct->lYear,
                (unsigned)pct->ulMonth, (unsigned)pct->ulDay);
}

// Labels at whole multiples of the step in the local time of the start
// (the reader's zone, which is the log's); the date shows under the first
// label and wherever it changes.  Past a change of summer time the labels
// keep their spacing and tell the local time they stand at.
static void WriteTimeAxis(FILE* hFile, const GRAPH* pGraph)
{
    int64_t llStart = ColumnStart(&pGraph->cols, 0);
    int64_t llSpan = pGraph->cols.llWidth * pGraph->cols.cColumns;
    int64_t llStep = TickStep(llSpan);
    CIVILTIME ctStart;
    LocalFromEpoch(llStart, &ctStart);
    int64_t llOffset = SecondsFromCivil(&ctStart) - llStart;
    // Rounds down in local time and shifts the result back. With an offset of 3600, a step of six
    // hours and a start at 07:30 local time this gives 06:00, which is before the plot, so the
    // first label is 12:00. Rounded without the offset, labels would stand at 01:00, 07:00 and so
    // on.
    int64_t llTick = (llStart + llOffset) / llStep * llStep - llOffset;
    if (llTick < llStart)
        llTick += llStep;
    fprintf(hFile, "<line x1=\"%u\" y1=\"%u\" x2=\"%u\" y2=\"%u\" stroke=\"#444444\"/>\n", (unsigned)XPLOT,
            (unsigned)(YPLOT + CYPLOT), (unsigned)(XPLOT + CXPLOT), (unsigned)(YPLOT + CYPLOT));
    fprintf(hFile, "<g text-anchor=\"middle\" fill=\"#444444\">\n");
    LONG lDayBefore = -1;
    // A label exactly on the plot's right edge is still drawn.
    for (; llTick <= llStart + llSpan; llTick += llStep) {
        CIVILTIME ct;
        LocalFromEpoch(llTick, &ct);
        LONG lDay = (LONG)(DaysFromCivil(ct.lYear, ct.ulMonth, ct.ulDay));
        double x = XPLOT + (double)CXPLOT * (llTick - llStart) / llSpan;
        WriteTick(hFile, x, &ct, llStep, lDay != lDayBefore);
        lDayBefore = lDay;
    }
    fprintf(hFile, "</g>\n");
}

static void WriteLegendRow(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG iBand, ULONG y,
                           ULONG cchNames)
{
    const BAND* pBand = &pBands->aBands[iBand];
    const char* pszColour = iBand == pBands->cBands ? pszOtherColour : BandColour(iBand);
    // y is the text's baseline; the square reaches from 11 above it to 3 below.
    fprintf(hFile, "<rect x=\"%u\" y=\"%u\" width=\"14\" height=\"14\" fill=\"%s\"/>\n", (unsigned)XPLOT,
            (unsigned)(y - 11), pszColour);
    fprintf(hFile, "<text x=\"%u\" y=\"%u\">", (unsigned)(XPLOT + 22), (unsigned)y);
    WriteBandName(hFile, pGraph, pBands, iBand, CCHNAMESHOWN);
    fputs("</text>\n", hFile);
    // Every row gets the same cchNames, so the columns line up two characters behind the longest
    // name. Totals and peaks are right-aligned, ending 46 and 62 characters further on.
    double x = XPLOT + 22 + CXMONOCHAR * (cchNames + 2);
    if (iBand < pBands->cBands) {
        const GRAPHTHREAD* pThread = &pGraph->totals.pThreads[pBand->iThread];
        fprintf(hFile, "<text x=\"%.1f\" y=\"%u\">PID %u TID %u</text>\n", x, (unsigned)y,
                (unsigned)pThread->ulPid, (unsigned)pThread->ulTid);
    }
    char szTotal[64];
    FormatTotal(szTotal, sizeof szTotal, pBand);
    fprintf(hFile, "<text x=\"%.1f\" y=\"%u\" text-anchor=\"end\">total %s</text>\n", x + CXMONOCHAR * 46,
            (unsigned)y, szTotal);
    fprintf(hFile, "<text x=\"%.1f\" y=\"%u\" text-anchor=\"end\">peak %.1f %%</text>\n", x + CXMONOCHAR * 62,
            (unsigned)y, pBand->dPeak);
}

static ULONG LongestName(const GRAPH* pGraph, const BANDS* pBands)
{
    ULONG cchLongest = 13;   // "other threads"
    for (ULONG i = 0; i < pBands->cBands; i++) {
        const GRAPHTHREAD* pThread = &pGraph->totals.pThreads[pBands->aBands[i].iThread];
        ULONG cch = CountXmlChars(pThread->achName, pThread->cchName);
        const FLEETHOST* pHost = FleetHost(&pGraph->fleet, pThread->ulHost);
        if (IsFleet(pGraph) && pHost != nullptr) {
            ULONG cchHost = CountXmlChars(pHost->achName, pHost->cchName);
            // A host that is too long counts as the characters shown and one for the mark of the
            // cut; two more separate it from the name.
            cch += (cchHost > CCHHOSTSHOWN ? CCHHOSTSHOWN + 1 : cchHost) + 2;
        }
        if (cch > cchLongest)
            cchLongest = cch;
    }
    // The most a row can need: 41 characters for a cut name, and with a fleet 27 more for the
    // host, 68 in all.
    ULONG cchMost = CCHNAMESHOWN + 1 + (IsFleet(pGraph) ? CCHHOSTSHOWN + 3 : 0);
    return cchLongest > cchMost ? cchMost : cchLongest;
}

// The legend lists the busiest band first, the other threads last.
static void WriteLegend(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands, ULONG yFirst)
{
    ULONG cchNames = LongestName(pGraph, pBands);
    fprintf(hFile, "<g font-family=\"monospace\" fill=\"#222222\">\n");
    ULONG y = yFirst;
    for (ULONG i = 0; i < pBands->cBands; i++, y += CYLEGENDROW)
        WriteLegendRow(hFile, pGraph, pBands, i, y, cchNames);
    if (HasOther(pBands))
        WriteLegendRow(hFile, pGraph, pBands, pBands->cBands, y, cchNames);
    fprintf(hFile, "</g>\n");
}

void WriteSvg(FILE* hFile, const GRAPH* pGraph, const BANDS* pBands)
{
    ULONG cRows = pBands->cBands + (HasOther(pBands) ? 1 : 0);
    // Counted without the fleet rows, as the legend lies in the shifted group; only the picture's
    // height adds cyFleet.
    ULONG yLegend = YPLOT + CYPLOT + 60;
    ULONG cyFleet = pGraph->cLines == 0 ? 0 : FleetRowsHeight(pGraph);
    ULONG cyPicture = pGraph->cLines == 0 ? 80 : yLegend + cRows * CYLEGENDROW + 10 + cyFleet;
    WriteHeader(hFile, pGraph, pBands, cyPicture);
    if (cyFleet != 0) {
        WriteFleetRows(hFile, pGraph, pBands, YFLEETROWS);
        fprintf(hFile, "<g transform=\"translate(0 %u)\">\n", (unsigned)cyFleet);
    }
    if (pGraph->cLines != 0) {
        double dStep;
        // Axis and bands must share this dTop, or the bands would not match the labels beside
        // them.
        double dTop = AxisTop(pBands->dMax, &dStep);
        WriteValueAxis(hFile, dTop, dStep);
        for (ULONG i = 0; i < pBands->cBands; i++)
            WriteBand(hFile, pGraph, pBands, i, dTop);
        if (HasOther(pBands))
            WriteBand(hFile, pGraph, pBands, pBands->cBands, dTop);
        WriteTimeAxis(hFile, pGraph);
        WriteLegend(hFile, pGraph, pBands, yLegend);
    }
    if (cyFleet != 0)
        fputs("</g>\n", hFile);
    fputs("</svg>\n", hFile);
}
