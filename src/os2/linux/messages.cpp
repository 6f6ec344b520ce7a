// DosGetMessage: the texts of the system message file "OSO001.MSG" for the
// return codes of this provider.
#include <cstdio>
#include <cstring>

#include "os2/doscalls.h"
#include "os2/linux/errors/errors.h"

// The one message file this host has.
static const char szMessageFile[] = "OSO001.MSG";

// Room for a message with its host cause.
#define CBMESSAGETEXT 512

struct MESSAGETEXT {
    APIRET rc;
    const char* pszText;
};

static const MESSAGETEXT aMessages[] = {
    {NO_ERROR, "The call completed."},
    {ERROR_INVALID_FUNCTION, "The host does not offer this function."},
    {ERROR_FILE_NOT_FOUND, "A file or process entry the call needed was not found."},
    {ERROR_PATH_NOT_FOUND, "A path the call needed was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, "The process has no file handles left."},
    {ERROR_ACCESS_DENIED, "The call was not permitted to this process."},
    {ERROR_INVALID_HANDLE, "A file handle was not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There was not enough memory for the call."},
    {ERROR_INVALID_DATA, "The system gave data in a form the call did not expect."},
    {ERROR_GEN_FAILURE, "The host failed the call."},
    {ERROR_NOT_SUPPORTED, "The host does not support this request."},
    {ERROR_INVALID_PARAMETER, "A parameter of the call was not valid."},
    {ERROR_INTERRUPT, "The call was interrupted by a signal."},
    {ERROR_BUFFER_OVERFLOW, "The buffer given is too small for the data."},
    {ERROR_INVALID_PROCID, "The process or thread does not exist."},
    {ERROR_INVALID_PCLASS, "The priority class is not valid."},
    {ERROR_INVALID_SCOPE, "The priority scope is not supported."},
    {ERROR_INVALID_PDELTA, "The priority level is not valid for its class."},
    {ERROR_INVALID_THREADID, "The thread is not a thread of this process."},
    {ERROR_MR_MSG_TOO_LONG, "The message does not fit in the buffer given."},
    {ERROR_MR_MID_NOT_FOUND, "The message file holds no message of this number."},
    {ERROR_MR_UN_ACC_MSGF, "The message file cannot be found."},
    {ERROR_INVALID_ADDRESS, "An address given to the call was not valid."},
};

static const char* MessageText(ULONG msgnumber)
{
    for (const MESSAGETEXT& m : aMessages) {
        if (m.rc == msgnumber)
            return m.pszText;
    }
    return nullptr;
}

// A message as the file holds it: numbered, each line ended by CR LF, and
// with the host's description of the cause when the calling thread's last
// failure gave this code.
static ULONG FormatMessage(ULONG msgnumber, const char* pszText, PCHAR pch, ULONG cb)
{
    int iErrno = HostErrorCause(msgnumber);
    int cch;
    if (iErrno != 0)
        cch = snprintf(pch, cb, "SYS%04u: %s\r\nThe host reports: %s (%s).\r\n", (unsigned)msgnumber,
                       pszText, strerrordesc_np(iErrno), strerrorname_np(iErrno));
    else
        cch = snprintf(pch, cb, "SYS%04u: %s\r\n", (unsigned)msgnumber, pszText);
    return cch < 0 ? 0 : (ULONG)cch;
}

APIRET DosGetMessage(PCHAR* pTable, ULONG cTable, PCHAR pBuf, ULONG cbBuf, ULONG msgnumber,
                     PCSZ pszFile, PULONG pcbMsg)
{
    (void)pTable;   // no text of this file has insertion points
    if (pBuf == nullptr || pcbMsg == nullptr || pszFile == nullptr || cTable > 9)
        return ERROR_INVALID_PARAMETER;
    *pcbMsg = 0;
    if (strcmp(pszFile, szMessageFile) != 0)
        return ERROR_MR_UN_ACC_MSGF;
    const char* pszText = MessageText(msgnumber);
    if (pszText == nullptr)
        return ERROR_MR_MID_NOT_FOUND;
    char achMessage[CBMESSAGETEXT];
    ULONG cch = FormatMessage(msgnumber, pszText, achMessage, sizeof achMessage);
    if (cch > sizeof achMessage - 1)
        cch = sizeof achMessage - 1;
    *pcbMsg = cch < cbBuf ? cch : cbBuf;
    memcpy(pBuf, achMessage, *pcbMsg);
    return cch <= cbBuf ? NO_ERROR : ERROR_MR_MSG_TOO_LONG;
}
