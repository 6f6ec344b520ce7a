// Fuzz target: busyscan-graph's reading of report lines.
//
// Three kinds of input, chosen by the first byte:
//   raw         the bytes behind it are one line, given in a block of
//               exactly its size so that any read past its end is caught;
//               an accepted line's name must lie within it;
//   structured  the bytes make up a report line as busyscan writes it,
//               behind a journal-like prefix: a name of any bytes but the
//               line end, any ids and times, in either time text.  The
//               parser must accept it and give back exactly those fields;
//   whole log   the bytes are a log, counted into a graph of a small table
//               of threads and drawn; every millisecond must be in a band.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "graph/bands.h"
#include "graph/graph.h"
#include "graph/reportline.h"
#include "graph/svgwriter.h"

namespace {

void Fail(const char* pszWhat, const std::string& strLine)
{
    fprintf(stderr, "%s: line of %zu bytes:\n%s\n", pszWhat, strLine.size(), strLine.c_str());
    abort();
}

void CheckRaw(const uint8_t* pb, size_t cb)
{
    char* pch = cb == 0 ? nullptr : static_cast<char*>(malloc(cb));
    if (cb != 0)
        memcpy(pch, pb, cb);
    REPORTLINE line;
    if (ParseReportLine(pch, (ULONG)cb, &line) &&
        (line.pchName < pch || line.pchName + line.cchName > pch + cb || line.cchName > CCHNAMEMAX))
        Fail("name outside the line", std::string(reinterpret_cast<const char*>(pb), cb));
    free(pch);
}

void CheckStructured(FuzzedDataProvider* pfdp)
{
    std::string strPrefix = pfdp->ConsumeBool() ? "Dec 22 21:14:03 host busyscan[812]: " : "";
    char szStamp[32];
    snprintf(szStamp, sizeof szStamp, "%04u-%02u-%02u %02u:%02u:%02u", pfdp->ConsumeIntegralInRange(0u, 9999u),
             pfdp->ConsumeIntegralInRange(1u, 12u), pfdp->ConsumeIntegralInRange(1u, 28u),
             pfdp->ConsumeIntegralInRange(0u, 23u), pfdp->ConsumeIntegralInRange(0u, 59u),
             pfdp->ConsumeIntegralInRange(0u, 60u));
    ULONG ulPid = pfdp->ConsumeIntegral<ULONG>(), ulTid = pfdp->ConsumeIntegral<ULONG>();
    ULONG ulUser = pfdp->ConsumeIntegral<ULONG>() >> 1, ulSys = pfdp->ConsumeIntegral<ULONG>() >> 1;
    bool fApart = pfdp->ConsumeBool();
    int cWidth = pfdp->ConsumeIntegralInRange(0, 40);
    std::string strName = pfdp->ConsumeRandomLengthString(CCHNAMEMAX);
    for (char& ch : strName) {
        if (ch == '\n')
            ch = 'n';
    }
    while (!strName.empty() && strName.back() == ' ')
        strName.pop_back();
    char szTime[64];
    if (fApart)
        snprintf(szTime, sizeof szTime, "u: %3u s: %3u mSec", (unsigned)ulUser, (unsigned)ulSys);
    else
        snprintf(szTime, sizeof szTime, "%3u mSec", (unsigned)(ulUser + ulSys));
    char szTail[128];
    snprintf(szTail, sizeof szTail, " PID %*u TID %*u %s running", cWidth % 11, (unsigned)ulPid, cWidth / 4,
             (unsigned)ulTid, szTime);
    std::string strPadded = strName;
    if ((int)strPadded.size() < cWidth)
        strPadded.append((size_t)cWidth - strPadded.size(), ' ');
    std::string strLine = strPrefix + szStamp + " " + strPadded + szTail;
    REPORTLINE line;
    if (!ParseReportLine(strLine.data(), (ULONG)strLine.size(), &line))
        Fail("refused", strLine);
    if (std::string(line.pchName, line.cchName) != strName || line.ulPid != ulPid || line.ulTid != ulTid ||
        line.ulMsec != ulUser + ulSys)
        Fail("fields differ", strLine);
}

void CheckWholeLog(const uint8_t* pb, size_t cb)
{
    static GRAPH graph;
    static BANDS bands;
    if (!InitGraph(&graph, 8))
        abort();
    const char* pch = reinterpret_cast<const char*>(pb);
    size_t i = 0;
    while (i < cb) {
        const char* pchEnd = static_cast<const char*>(memchr(pch + i, '\n', cb - i));
        size_t iEnd = pchEnd == nullptr ? cb : (size_t)(pchEnd - pch);
        CountLine(&graph, pch + i, (ULONG)(iEnd - i));
        i = iEnd + 1;
    }
    FinishGraph(&graph);
    ComputeBands(&graph, 3, &bands);
    uint64_t ullAll = 0, ullBands = 0;
    for (ULONG iColumn = 0; iColumn < graph.cols.cColumns; iColumn++)
        ullAll += graph.cols.aColumns[iColumn].ullMsec;
    for (ULONG iBand = 0; iBand <= bands.cBands; iBand++)
        ullBands += bands.aBands[iBand].ullMsec;
    if (ullAll != ullBands || graph.cols.cColumns > CCOLUMNSMAX)
        abort();
    static FILE* hNull = fopen("/dev/null", "w");
    WriteSvg(hNull, &graph, &bands);
    FreeGraph(&graph);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb)
{
    if (cb == 0)
        return 0;
    if (pb[0] % 3 == 0) {
        CheckRaw(pb + 1, cb - 1);
    } else if (pb[0] % 3 == 1) {
        FuzzedDataProvider fdp(pb + 1, cb - 1);
        CheckStructured(&fdp);
    } else {
        CheckWholeLog(pb + 1, cb - 1);
    }
    return 0;
}
