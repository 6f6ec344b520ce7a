// Error classes and message texts for every code the provider returns.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "live/livetest.h"
#include "os2/linux/errors/errors.h"

namespace {

// Every code of os2errors.h: the provider returns no other.
const APIRET aCodes[] = {
    NO_ERROR, ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
    ERROR_TOO_MANY_OPEN_FILES, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY,
    ERROR_INVALID_DATA, ERROR_GEN_FAILURE, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER,
    ERROR_INTERRUPT, ERROR_BUFFER_OVERFLOW, ERROR_INVALID_PROCID, ERROR_INVALID_PCLASS,
    ERROR_INVALID_SCOPE, ERROR_INVALID_PDELTA, ERROR_INVALID_THREADID, ERROR_MR_MSG_TOO_LONG,
    ERROR_MR_MID_NOT_FOUND, ERROR_MR_UN_ACC_MSGF, ERROR_INVALID_ADDRESS,
};

// The class, action and locus of a code that DosErrClass does not know.
const ULONG ulUnknownClass = 13;

std::string Message(APIRET rc, const char* pszFile = "OSO001.MSG", APIRET* prc = nullptr)
{
    char ach[1024];
    ULONG cb = 0xDEAD;
    APIRET rcGot = DosGetMessage(nullptr, 0, ach, sizeof ach, rc, pszFile, &cb);
    if (prc != nullptr)
        *prc = rcGot;
    return rcGot == NO_ERROR ? std::string(ach, cb) : std::string();
}

// A message file's layout: a numbered first line, every line ending in
// CR LF.
void ExpectFileLayout(APIRET rc, const std::string& str)
{
    char szNumber[16];
    snprintf(szNumber, sizeof szNumber, "SYS%04u: ", (unsigned)rc);
    EXPECT_EQ(str.rfind(szNumber, 0), 0u) << str;
    ASSERT_GE(str.size(), 2u);
    EXPECT_EQ(str.substr(str.size() - 2), "\r\n") << rc;
    for (size_t i = 0; i < str.size(); i++) {
        if (str[i] == '\n') {
            EXPECT_EQ(str[i - 1], '\r') << rc << ": " << str;
        }
    }
}

TEST(Messages, EveryCodeHasAClassAndAText)
{
    for (APIRET rc : aCodes) {
        ULONG ulClass = 0, ulAction = 0, ulLocus = 0;
        EXPECT_EQ(DosErrClass(rc, &ulClass, &ulAction, &ulLocus), 0u);
        EXPECT_NE(ulClass, ulUnknownClass) << rc;
        EXPECT_NE(ulAction, 0u) << rc;
        EXPECT_NE(ulLocus, 0u) << rc;
        ExpectFileLayout(rc, Message(rc));
    }
}

// The one table from errno: whatever a host error becomes is a code with
// a class and a text.
TEST(Messages, EveryHostErrorBecomesACodeWithAText)
{
    EXPECT_EQ(HostErrorCode(EPERM), (APIRET)ERROR_ACCESS_DENIED);
    EXPECT_EQ(HostErrorCode(EACCES), (APIRET)ERROR_ACCESS_DENIED);
    EXPECT_EQ(HostErrorCode(ENOMEM), (APIRET)ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(HostErrorCode(EINVAL), (APIRET)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(HostErrorCode(ERANGE), (APIRET)ERROR_BUFFER_OVERFLOW);
    for (int iErrno = 0; iErrno < 140; iErrno++) {
        APIRET rc = HostErrorCode(iErrno);
        ULONG ulClass = 0, ulAction = 0, ulLocus = 0;
        DosErrClass(rc, &ulClass, &ulAction, &ulLocus);
        EXPECT_NE(ulClass, ulUnknownClass) << iErrno;
        EXPECT_FALSE(Message(rc).empty()) << iErrno;
    }
}

// The host's words for the last failure of this thread come with its code.
TEST(Messages, AddTheHostsCauseOfTheLastFailure)
{
    PVOID pb = nullptr;
    ASSERT_EQ(DosAllocMem(&pb, 0, PAG_COMMIT | PAG_READ), (APIRET)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Message(ERROR_INVALID_PARAMETER).find("\r\n"), Message(ERROR_INVALID_PARAMETER).size() - 2)
        << "a failure of the provider's own has one line";
    ASSERT_EQ(HostError(EPERM), (APIRET)ERROR_ACCESS_DENIED);
    std::string str = Message(ERROR_ACCESS_DENIED);
    ExpectFileLayout(ERROR_ACCESS_DENIED, str);
    EXPECT_NE(str.find("\r\nThe host reports: Operation not permitted (EPERM).\r\n"), std::string::npos) << str;
    EXPECT_EQ(Message(ERROR_FILE_NOT_FOUND).find("host"), std::string::npos) << "only for its own code";
}

TEST(Messages, OnlyTheOneFileHoldsThem)
{
    for (const char* pszFile : {"OSO001H.MSG", "oso001.msg", "OSO001.MSG ", "", "/tmp/OSO001.MSG"}) {
        APIRET rc = 0;
        EXPECT_EQ(Message(ERROR_ACCESS_DENIED, pszFile, &rc), "");
        EXPECT_EQ(rc, (APIRET)ERROR_MR_UN_ACC_MSGF) << pszFile;
    }
    APIRET rc = 0;
    Message(9999, "OSO001.MSG", &rc);
    EXPECT_EQ(rc, (APIRET)ERROR_MR_MID_NOT_FOUND);
}

// A text cut to the size given, and not a byte more.
TEST(Messages, CutsATextToTheBuffer)
{
    std::string strWhole = Message(ERROR_NOT_ENOUGH_MEMORY);
    char ach[32];
    memset(ach, 'x', sizeof ach);
    ULONG cb = 0;
    EXPECT_EQ(DosGetMessage(nullptr, 0, ach, 10, ERROR_NOT_ENOUGH_MEMORY, "OSO001.MSG", &cb),
              (APIRET)ERROR_MR_MSG_TOO_LONG);
    EXPECT_EQ(cb, 10u);
    EXPECT_EQ(std::string(ach, 10), strWhole.substr(0, 10));
    EXPECT_EQ(ach[10], 'x');
}

}  // namespace
