#include "getopt.h"

#include <cstring>

namespace OptScan {

int optind = 1;
char* optarg = nullptr;
int optopt = 0;

}  // namespace OptScan

using OptScan::optind;

// The next letter of the option group at optind; null between groups.
static char* pchGroupNext = nullptr;

static bool IsSwitchChar(char ch)
{
    return ch == '-' || ch == '/';
}

// Moves to the group at optind.  Returns false when the options end there:
// at the end of argv, at an element that is no group (a lone switch
// character among them, which is left for the caller), or at the end
// marker "--" or "/-", which is consumed.
static bool StartGroup(int argc, char* const argv[])
{
    if (optind >= argc)
        return false;
    char* pszElement = argv[optind];
    if (!IsSwitchChar(pszElement[0]) || pszElement[1] == '\0')
        return false;
    if (pszElement[1] == '-' && pszElement[2] == '\0') {
        optind++;
        return false;
    }
    pchGroupNext = pszElement + 1;
    return true;
}

static void EndGroupIfDone()
{
    if (*pchGroupNext == '\0') {
        pchGroupNext = nullptr;
        optind++;
    }
}

// Where ch stands among the letters of pszOptions, or null.  ':' is never
// a letter: it marks arguments and, leading, the silent mode.
static const char* FindLetter(const char* pszOptions, char ch)
{
    if (ch == ':')
        return nullptr;
    return strchr(pszOptions, ch);
}

// The argument is the rest of the group, or else the whole next element.
static bool TakeArgument(int argc, char* const argv[])
{
    if (*pchGroupNext != '\0') {
        OptScan::optarg = pchGroupNext;
        pchGroupNext = nullptr;
        optind++;
        return true;
    }
    pchGroupNext = nullptr;
    optind++;
    if (optind >= argc)
        return false;
    OptScan::optarg = argv[optind++];
    return true;
}

int OptScan::getopt(int argc, char* const argv[], const char* pszOptions)
{
    optarg = nullptr;
    if (pchGroupNext == nullptr && !StartGroup(argc, argv))
        return -1;
    char chLetter = *pchGroupNext++;
    optopt = (unsigned char)chLetter;
    const char* pchLetter = FindLetter(pszOptions, chLetter);
    if (pchLetter == nullptr) {
        EndGroupIfDone();
        return '?';
    }
    if (pchLetter[1] != ':') {
        EndGroupIfDone();
        return optopt;
    }
    return TakeArgument(argc, argv) ? optopt : ':';
}
