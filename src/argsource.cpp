#include "argsource.h"

#include <cstring>

#include "getopt.h"
#include "os2/os2types.h"
#include "textfile.h"

using OptScan::optind;

// The open response file, null when none is.
static FILE* hRespFile = nullptr;
static bool fRespEscapes = false;
// Both the bytes read and not yet consumed and, in place, the argument
// being built from them: an argument never grows faster than its bytes
// are consumed.
static char achRespBuf[CBRESPBUF];
static ULONG cbRespAvail = 0;
static char* pchRespNext = achRespBuf;

enum ArgState {
    eArgNone,       // nothing stored, no quote open: separators skipped
    eArgQuoted,     // separators are characters of the argument
    eArgBare        // a separator ends the argument
};

// The argument being built by one call.
struct RESPARG {
    ArgState eArgState;
    char* pchArg;       // null until its first character is stored
    ULONG cchArg;
};

static bool IsSeparator(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n';
}

// Moves the argument and the one unconsumed byte, if any, to the front of
// the buffer and reads into the room behind them.  Returns false when no
// unconsumed byte is left: the data are at their end.
static bool RefillRespBuf(RESPARG* parg)
{
    if (parg->pchArg != nullptr) {
        memmove(achRespBuf, parg->pchArg, parg->cchArg);
        parg->pchArg = achRespBuf;
    }
    char* pchKeep = achRespBuf + parg->cchArg;
    if (cbRespAvail == 1)
        *pchKeep = *pchRespNext;
    pchRespNext = pchKeep;
    ULONG cbRoom = CBRESPBUF - parg->cchArg - cbRespAvail;
    if (cbRoom > 0) {
        LONG cbRead = ReadTextFile(hRespFile, pchRespNext + cbRespAvail, cbRoom);
        if (cbRead > 0)
            cbRespAvail += (ULONG)cbRead;
    }
    return cbRespAvail != 0;
}

static char TakeRespByte()
{
    cbRespAvail--;
    return *pchRespNext++;
}

// Returns false when the argument is full: it ends and ch is lost.  A
// character is stored at or before the place that it was read from.
static bool StoreRespChar(RESPARG* parg, char ch)
{
    if (parg->pchArg == nullptr) {
        parg->pchArg = pchRespNext - 1;
        if (parg->eArgState == eArgNone)
            parg->eArgState = eArgBare;
    }
    if (parg->cchArg == CCHRESPARGMAX)
        return false;
    parg->pchArg[parg->cchArg++] = ch;
    return true;
}

// A pair of quotes with nothing between them and nothing beside them is
// an empty argument, as "" is on the command line.
static bool IsEmptyQuotes(const RESPARG* parg)
{
    return parg->pchArg == nullptr && parg->eArgState == eArgBare;
}

static char* TerminateRespArg(RESPARG* parg, char* pchEmpty)
{
    if (parg->pchArg == nullptr)
        parg->pchArg = pchEmpty;
    parg->pchArg[parg->cchArg] = '\0';
    return parg->pchArg;
}

// Takes one byte into the argument.  Returns false when the argument has
// ended.
static bool TakeRespChar(RESPARG* parg)
{
    char ch = TakeRespByte();
    if (IsSeparator(ch)) {
        if (parg->eArgState == eArgNone)
            return true;
        if (parg->eArgState == eArgBare)
            return false;
        return StoreRespChar(parg, ch);
    }
    if (fRespEscapes && ch == '\\') {
        // A backslash with nothing behind it in the buffer is lost.
        if (cbRespAvail == 0)
            return false;
        return StoreRespChar(parg, TakeRespByte());
    }
    if (ch == '"') {
        parg->eArgState = parg->eArgState == eArgQuoted ? eArgBare : eArgQuoted;
        return true;
    }
    return StoreRespChar(parg, ch);
}

// Returns the next argument of the open file, or null at the end of its
// data.
static char* ReadRespArg()
{
    RESPARG arg = {eArgNone, nullptr, 0};
    for (;;) {
        if (cbRespAvail <= 1 && !RefillRespBuf(&arg)) {
            if (arg.pchArg == nullptr && !IsEmptyQuotes(&arg))
                return nullptr;
            // The data are used up, so the front of the buffer is free.
            return TerminateRespArg(&arg, achRespBuf);
        }
        if (TakeRespChar(&arg))
            continue;
        if (arg.pchArg != nullptr || IsEmptyQuotes(&arg))
            // The byte just consumed is free for the terminating NUL.
            return TerminateRespArg(&arg, pchRespNext - 1);
        // A lone backslash at the end of the data: nothing to return.
        arg.eArgState = eArgNone;
    }
}

// Opens the response file that pszElement names.  Blanks in front of the
// name do not count.
static bool OpenRespFile(const char* pszElement)
{
    fRespEscapes = pszElement[1] == '@';
    const char* pszName = pszElement + (fRespEscapes ? 2 : 1);
    while (*pszName == ' ')
        pszName++;
    hRespFile = OpenTextFile(pszName);
    cbRespAvail = 0;
    pchRespNext = achRespBuf;
    return hRespFile != nullptr;
}

static void CloseRespFile()
{
    CloseTextFile(hRespFile);
    hRespFile = nullptr;
}

char* GetNextArg(int argc, char* argv[])
{
    for (;;) {
        if (hRespFile != nullptr) {
            char* pszArg = ReadRespArg();
            if (pszArg != nullptr)
                return pszArg;
            CloseRespFile();
        }
        if (optind >= argc)
            return nullptr;
        char* pszElement = argv[optind++];
        if (pszElement[0] != '@' || !OpenRespFile(pszElement))
            return pszElement;
    }
}
