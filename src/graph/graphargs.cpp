/*
 * Walks argv once, turning options into fields of GRAPHARGS and packing the file names at the
 * front of argv. TakeOption handles one option and, through OptionValue, may move the loop's index
 * past a value in the next argument. What is stored are pointers to argv's strings, not copies, so
 * those strings must outlive the GRAPHARGS.
 */
#include "graph/graphargs.h"

#include <cstdio>
#include <cstring>

#include "graph/bands.h"

const char szGraphUsage[] = "usage: busyscan-graph [-o FILE] [-n COUNT] [-H HOST]... [-h] [FILE...]\n";

static bool ParseCount(const char* psz, ULONG* pul)
{
    ULONG ul = 0;
    if (*psz == '\0')
        return false;
    for (; *psz != '\0'; psz++) {
        // Testing ul before the multiplication stops a long run of digits before it can overflow;
        // the test at the end catches a last digit that takes it past CBANDSMAX.
        if (*psz < '0' || *psz > '9' || ul > CBANDSMAX)
            return false;
        ul = ul * 10 + (ULONG)(*psz - '0');
    }
    *pul = ul;
    return ul <= CBANDSMAX;
}

// An option's value is the rest of its argument or the next argument.
static const char* OptionValue(int argc, char* argv[], int* pi)
{
    if (argv[*pi][2] != '\0')
        return argv[*pi] + 2;
    if (*pi + 1 >= argc)
        return nullptr;
    // Moves the caller's index too, or the loop would take the value for a file: "-n 5" uses two
    // arguments, "-n5" one.
    return argv[++*pi];
}

static bool TakeOption(int argc, char* argv[], int* pi, GRAPHARGS* pArgs, char* pszError, ULONG cbError)
{
    char chOption = argv[*pi][1];
    // Only a bare -h asks for help; "-hx" falls through to the unknown option.
    if (chOption == 'h' && argv[*pi][2] == '\0') {
        pArgs->fHelp = true;
        return true;
    }
    if (chOption != 'o' && chOption != 'n' && chOption != 'H') {
        snprintf(pszError, cbError, "unknown option %.40s", argv[*pi]);
        return false;
    }
    const char* pszValue = OptionValue(argc, argv, pi);
    if (pszValue == nullptr) {
        snprintf(pszError, cbError, "option -%c needs a value", chOption);
        return false;
    }
    if (chOption == 'o') {
        pArgs->pszOutput = pszValue;
        return true;
    }
    if (chOption == 'H') {
        if (pArgs->cHosts == CHOSTSASKEDMAX) {
            snprintf(pszError, cbError, "more than %u hosts asked for", (unsigned)CHOSTSASKEDMAX);
            return false;
        }
        pArgs->apszHosts[pArgs->cHosts++] = pszValue;
        return true;
    }
    if (!ParseCount(pszValue, &pArgs->cBands)) {
        snprintf(pszError, cbError, "count %.40s is not a number from 0 to %u", pszValue, (unsigned)CBANDSMAX);
        return false;
    }
    return true;
}

// Options may stand anywhere among the files, as users of other tools
// expect; "--" ends them, and a lone "-" is standard input.  The files are
// gathered at the front of argv, in their order.
bool ParseGraphArgs(int argc, char* argv[], GRAPHARGS* pArgs, char* pszError, ULONG cbError)
{
    pArgs->pszOutput = nullptr;
    pArgs->cBands = CBANDSDEFAULT;
    pArgs->cHosts = 0;
    pArgs->fHelp = false;
    pArgs->ppszFiles = argv + 1;
    pArgs->cFiles = 0;
    bool fOptions = true;
    for (int i = 1; i < argc; i++) {
        if (fOptions && strcmp(argv[i], "--") == 0) {
            fOptions = false;
        } else if (fOptions && argv[i][0] == '-' && argv[i][1] != '\0') {
            if (!TakeOption(argc, argv, &i, pArgs, pszError, cbError))
                return false;
        } else {
            // cFiles is at most i - 1 here, so no unread argument is overwritten: for "-n 5 a b",
            // a moves from argv[3] to argv[1] and b from argv[4] to argv[2].
            pArgs->ppszFiles[pArgs->cFiles++] = argv[i];
        }
    }
    return true;
}
