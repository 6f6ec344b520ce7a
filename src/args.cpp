#include "args.h"

#include <cstdint>
#include <cstring>

#include "argsource.h"
#include "getopt.h"
#include "options.h"
#include "usage.h"

#define OPTION_LETTERS ":c:dhi:l:suVw?"
#define DEFAULT_PROGNAME "busyscan"
#define MSEC_PER_SEC 1000u

// Only a backslash separates the name from its directory.  The name loses
// its last extension and its upper-case ASCII letters.
static void SetProgName(const char* pszArg0)
{
    const char* pchSlash = strrchr(pszArg0, '\\');
    const char* pszName = pchSlash != nullptr ? pchSlash + 1 : DEFAULT_PROGNAME;
    size_t cch = strlen(pszName);
    if (cch > CCHPROGNAME - 1)
        cch = CCHPROGNAME - 1;
    memcpy(szProgName, pszName, cch);
    szProgName[cch] = '\0';
    char* pchDot = strrchr(szProgName, '.');
    if (pchDot != nullptr)
        *pchDot = '\0';
    for (char* pch = szProgName; *pch != '\0'; pch++)
        if (*pch >= 'A' && *pch <= 'Z')
            *pch = (char)(*pch - 'A' + 'a');
}

static bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// The value of the digits that begin psz; whatever follows them does not
// count.  Fails for a text that begins otherwise and for a value beyond 32
// bits.
static bool ParseNumber(const char* psz, ULONG* pul)
{
    if (!IsDigit(*psz))
        return false;
    ULONG ul = 0;
    for (; IsDigit(*psz); psz++) {
        ULONG ulDigit = (ULONG)(*psz - '0');
        if (ul > (UINT32_MAX - ulDigit) / 10)
            return false;
        ul = ul * 10 + ulDigit;
    }
    *pul = ul;
    return true;
}

static void SetCutoff(char* pszArg)
{
    if (!ParseNumber(pszArg, &Opt.ulCutoff))
        UsageError("cutoff %s must be a non-negative integer.", pszArg);
}

// Seconds, kept as milliseconds; too many to count in milliseconds is no
// interval either.
static void SetInterval(char* pszArg)
{
    ULONG ulSeconds;
    if (!ParseNumber(pszArg, &ulSeconds))
        UsageError("interval %s must be a positive integer.", pszArg);
    if (ulSeconds == 0)
        UsageError("check interval must be non-zero.");
    if (ulSeconds > UINT32_MAX / MSEC_PER_SEC)
        UsageError("interval %s must be a positive integer.", pszArg);
    Opt.ulIntervalMsec = ulSeconds * MSEC_PER_SEC;
}

static void SetLimit(char* pszArg)
{
    if (!ParseNumber(pszArg, &Opt.ulLimit))
        UsageError("limit %s must be a positive integer.", pszArg);
    if (Opt.ulLimit == 0)
        UsageError("Report limit must be non-zero.");
}

// The first of -s and -u picks its own kind of time; any later one both.
static void CountTime(CountWhat eCountWhat)
{
    Opt.eCountWhat = Opt.eCountWhat == eCountAll ? eCountWhat : eCountBoth;
}

static void RejectLetter(int iLetter)
{
    if (iLetter == '?')
        ShowUsage();
    UsageError("Option %c unexpected.", iLetter);
}

static void TakeOption(int iResult)
{
    switch (iResult) {
    case 'c': SetCutoff(OptScan::optarg); break;
    case 'd': Opt.cDebug++; break;
    case 'h': ShowUsage();
    case 'i': SetInterval(OptScan::optarg); break;
    case 'l': SetLimit(OptScan::optarg); break;
    case 's': CountTime(eCountSystem); break;
    case 'u': CountTime(eCountUser); break;
    case 'V': ShowVersion();
    case 'w': Opt.eAction = eActionWatch; break;
    case '?': RejectLetter(OptScan::optopt); break;
    // An argument missing at the end of the command line.
    case ':':
    default: UsageError("Option %c unexpected.", iResult);
    }
}

// No argument may follow the options, nor come out of a response file.
static void RejectArguments(int argc, char* argv[])
{
    const char* pszArg = GetNextArg(argc, argv);
    if (pszArg == nullptr)
        return;
    if (*pszArg == '\0')
        UsageError("Null argument unexpected.");
    UsageError("Argument unexpected.");
}

void ParseArgs(int argc, char* argv[])
{
    if (argc > 0 && argv[0] != nullptr)
        SetProgName(argv[0]);
    int iResult;
    while ((iResult = OptScan::getopt(argc, argv, OPTION_LETTERS)) != -1)
        TakeOption(iResult);
    if (Opt.eAction == eActionNone)
        Opt.eAction = eActionWatch;
    RejectArguments(argc, argv);
}
