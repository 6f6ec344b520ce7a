// Fuzz target: the message path (WriteMessage, Runtime_Error, Dos_Error)
// over arbitrary texts, lengths around the 4096-byte buffer, and arbitrary
// system message texts in debug mode.
//
// Every call's output is caught in a memory file and compared with what
// the message rules give for the same input, worked out here on strings.
//
// Input: a header of 11 bytes, then the text, then the system message.
//   [0]     bits 0-1 the call: WriteMessage, Runtime_Error, Dos_Error,
//           Dos_Error in debug mode; bit 2 the text repeated to a length
//           of 4064 + [1] % 64; bits 4 and 5 the main and the help file
//           hold the message; bit 6 a message cut to the area makes the
//           lookup fail; bit 7 the lookup claims more than the area
//   [1]     the length for bit 2
//   [2..5]  the return code, little-endian
//   [6..8]  class, action and locus, as signed bytes
//   [9..10] the length of the text, little-endian
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output.h"
#include "msg/message.h"
#include "options.h"
#include "os2/doscalls.h"

namespace {

struct MessageCase {
    unsigned uCall;
    bool fRepeat;
    bool fInMain;
    bool fInHelp;
    bool fCutFails;
    bool fOverclaim;
    size_t cchRepeat;
    APIRET rc;
    LONG lClass, lAction, lLocus;
    std::string strText;
    std::string strMessage;
};

// What the calls of this run see from the platform.
const MessageCase* pCase = nullptr;
int fdOut = -1;

MessageCase ReadCase(const uint8_t* pb, size_t cb)
{
    uint8_t abHead[11] = {};
    memcpy(abHead, pb, cb < sizeof abHead ? cb : sizeof abHead);
    size_t ib = cb < sizeof abHead ? cb : sizeof abHead;
    MessageCase c;
    c.uCall = abHead[0] & 3;
    c.fRepeat = (abHead[0] & 4) != 0;
    c.fInMain = (abHead[0] & 0x10) != 0;
    c.fInHelp = (abHead[0] & 0x20) != 0;
    c.fCutFails = (abHead[0] & 0x40) != 0;
    c.fOverclaim = (abHead[0] & 0x80) != 0;
    c.cchRepeat = 4064 + abHead[1] % 64;
    c.rc = abHead[2] | abHead[3] << 8 | abHead[4] << 16 | (APIRET)abHead[5] << 24;
    c.lClass = (int8_t)abHead[6];
    c.lAction = (int8_t)abHead[7];
    c.lLocus = (int8_t)abHead[8];
    size_t cbText = abHead[9] | abHead[10] << 8;
    if (cbText > cb - ib)
        cbText = cb - ib;
    c.strText.assign((const char*)pb + ib, cbText);
    c.strMessage.assign((const char*)pb + ib + cbText, cb - ib - cbText);
    return c;
}

// The text as "%s" gives it: up to its first NUL, repeated when asked.
std::string FormattedText(const MessageCase& c)
{
    std::string str = c.strText.substr(0, strnlen(c.strText.c_str(), c.strText.size()));
    if (!c.fRepeat)
        return str;
    if (str.empty())
        str = "r";
    std::string strLong;
    while (strLong.size() < c.cchRepeat)
        strLong += str;
    return strLong.substr(0, c.cchRepeat);
}

std::string ExpectedMessage(const std::string& strText)
{
    std::string strOut;
    if (strText.size() >= 4096)
        strOut = "WriteMessage buffer overflow (" + std::to_string(strText.size()) + "/4096)\n";
    return strOut + strText.substr(0, 4095) + "\n";
}

bool IsBreak(char ch)
{
    return ch == '\r' || ch == '\n';
}

// The system's text as the report shows it, or false when neither file
// gives it.
bool ExpectedSystemText(const MessageCase& c, size_t cbArea, std::string* pstr)
{
    bool fCut = c.strMessage.size() > cbArea;
    bool fFound = (c.fInMain || c.fInHelp) && !(fCut && c.fCutFails && !c.fOverclaim);
    if (!fFound)
        return false;
    std::string strMsg = c.strMessage;
    if (c.fOverclaim)
        strMsg.resize(cbArea > strMsg.size() ? cbArea : strMsg.size(), 'Z');
    strMsg.resize(cbArea < strMsg.size() ? cbArea : strMsg.size());
    strMsg.resize(strnlen(strMsg.c_str(), strMsg.size()));
    while (!strMsg.empty() && strchr("\r\n \t", strMsg.back()) != nullptr)
        strMsg.pop_back();
    std::string strQuoted = "\"";
    for (size_t i = 0; i < strMsg.size(); i++) {
        if (!IsBreak(strMsg[i]))
            strQuoted += strMsg[i];
        else if (i + 1 == strMsg.size() || !IsBreak(strMsg[i + 1]))
            strQuoted += ' ';
    }
    *pstr = strQuoted + "\"";
    return true;
}

std::string ExpectedReport(const MessageCase& c, const char* pszWho, bool fDebug)
{
    std::string strText = FormattedText(c);
    std::string strOut;
    if (strText.size() >= 4096) {
        strOut = std::string("Buffer overflow in ") + pszWho + " - need " +
                 std::to_string(strText.size() + 1) + " bytes\n";
        strText.resize(4095);
    }
    if (strText.find(' ') == std::string::npos)
        strText = (strText + " failed").substr(0, 4095);
    if (fDebug) {
        char szLine[128];
        snprintf(szLine, sizeof szLine, "\nOS/2 error: %d Class: %d Action: %d Locus: %d",
                 (int)c.rc, (int)c.lClass, (int)c.lAction, (int)c.lLocus);
        strText = (strText + szLine).substr(0, 4095);
        size_t cbLeft = 4096 - strText.size();
        std::string strSystem;
        if (cbLeft > 4 && ExpectedSystemText(c, cbLeft - 4 < 1024 ? cbLeft - 4 : 1024, &strSystem))
            strText += "\n" + strSystem;
    }
    return strOut + ExpectedMessage(strText);
}

std::string Expected(const MessageCase& c)
{
    switch (c.uCall) {
    case 0:
        return ExpectedMessage(FormattedText(c));
    case 1:
        return ExpectedReport(c, "Runtime_Error", false);
    default:
        return c.rc == 0 ? "" : ExpectedReport(c, "Dos_Error", c.uCall == 3);
    }
}

void Call(const MessageCase& c)
{
    std::string strText = FormattedText(c);
    Opt.cDebug = c.uCall == 3 ? 1 : 0;
    switch (c.uCall) {
    case 0:
        WriteMessage("%s", strText.c_str());
        break;
    case 1:
        Runtime_Error("%s", strText.c_str());
        break;
    default:
        Dos_Error(c.rc, "%s", strText.c_str());
        break;
    }
}


}  // namespace

// The platform calls that the message path makes, answered from the case.
APIRET DosSleep(ULONG)
{
    return NO_ERROR;
}

APIRET DosErrClass(ULONG, PULONG pClass, PULONG pAction, PULONG pLocus)
{
    *pClass = (ULONG)pCase->lClass;
    *pAction = (ULONG)pCase->lAction;
    *pLocus = (ULONG)pCase->lLocus;
    return NO_ERROR;
}

APIRET DosGetMessage(PCHAR*, ULONG, PCHAR pBuf, ULONG cbBuf, ULONG, PCSZ pszFile, PULONG pcbMsg)
{
    bool fMain = strcmp(pszFile, "OSO001.MSG") == 0;
    if (!(fMain ? pCase->fInMain : pCase->fInHelp))
        return ERROR_MR_MID_NOT_FOUND;
    const std::string& strMsg = pCase->strMessage;
    ULONG cb = strMsg.size() < cbBuf ? (ULONG)strMsg.size() : cbBuf;
    memcpy(pBuf, strMsg.data(), cb);
    if (pCase->fOverclaim) {
        // Fills the whole area, then claims more than it was given.
        memset(pBuf + cb, 'Z', cbBuf - cb);
        *pcbMsg = cbBuf + 17;
        return NO_ERROR;
    }
    *pcbMsg = cb;
    return cb < strMsg.size() && pCase->fCutFails ? ERROR_MR_MSG_TOO_LONG : NO_ERROR;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fdOut = memfd_create("stdout", 0);
    if (fdOut < 0 || dup2(fdOut, STDOUT_FILENO) < 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb)
{
    MessageCase c = ReadCase(pb, cb);
    pCase = &c;
    Call(c);
    std::string strOut = TakeOutput(fdOut);
    std::string strExpected = Expected(c);
    if (strOut != strExpected || cWriteMessageUsers.load() != 0) {
        fprintf(stderr, "call %u: output of %zu bytes, expected %zu\n--- output\n%s\n--- expected\n%s\n",
                c.uCall, strOut.size(), strExpected.size(), strOut.c_str(), strExpected.c_str());
        abort();
    }
    return 0;
}
