// Fuzz target: the option scanner and ParseArgs over arbitrary argument
// vectors, with a response file of arbitrary bytes.
//
// ParseArgs ends the process after help, the version line and every usage
// error.  The target is linked with --wrap=exit, and while ParseArgs runs
// __wrap_exit jumps back here with the status instead, so that one process
// runs input after input.  Nothing that ParseArgs calls holds resources on
// the stack; what it keeps in static state (the scanner's place inside an
// option group, an open response file) is run to its end after every input.
//
// Input: NUL-separated parts.  The first is the text of the response file;
// the others are the argument vector, from argv[0] on.  An element "@R" or
// "@@R" names the response file.
//
// Checked for every input: the program name; a return only for a valid
// command line, with nothing written and a complete Opt; status 0 only
// after the version line alone; status 255 only after the help text or a
// usage error, whose message is one of the parser's and names an argument
// that truly fails its test.
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output.h"
#include "args.h"
#include "argsource.h"
#include "getopt.h"
#include "options.h"

extern "C" [[noreturn]] void __real_exit(int iStatus);

namespace {

jmp_buf jbExit;
bool fCatchExit = false;
int fdOut = -1;
std::string strRespFile;

const char* const pszOptionLetters = ":c:dhi:l:suVw?";
const char* const pszUsageTail = " [-c cutoff] [-D] [-h] [-i sec] [-l limit] [-u] [-V] [-w] [-?]\n";

void Fail(const char* pszWhat, const std::string& strOut)
{
    fprintf(stderr, "%s; output:\n%s\n", pszWhat, strOut.c_str());
    abort();
}


// The name behind the last backslash, else "busyscan"; cut to 259
// characters and at its last dot; ASCII letters in lower case.
std::string ExpectedProgName(const char* pszArg0)
{
    if (pszArg0 == nullptr)
        return "";
    const char* pch = strrchr(pszArg0, '\\');
    std::string str = (pch != nullptr ? pch + 1 : "busyscan");
    str = str.substr(0, CCHPROGNAME - 1);
    size_t ichDot = str.rfind('.');
    if (ichDot != std::string::npos)
        str.resize(ichDot);
    for (char& ch : str) {
        if (ch >= 'A' && ch <= 'Z')
            ch = (char)(ch - 'A' + 'a');
    }
    return str;
}

std::string HelpText(const std::string& strName)
{
    return "\nMonitor thread activity and report busy threads. v" BUSYSCAN_VERSION ".\n\n" + strName + pszUsageTail +
           "\n"
           "  -c cutoff Ignore threads using fewer ticks than cutoff.  Default is 5.\n"
           "  -d        Enable debug mode.\n"
           "  -h -?     Display this message.\n"
           "  -i secs   Set collection interval in seconds.  Default is 1 sec.\n"
           "  -l limit  Limit number of threads reported.  Default is 5.\n"
           "  -u        Count user time.  Default counts all time.\n"
           "  -V        Display version.\n"
           "  -s        Count system time.\n"
           "  -w        Watch for busy threads.  This is the default action.\n"
           "\n";
}

// True when the text fails the number test, or names a number beyond
// ulMax.
bool IsBadNumber(const std::string& str, unsigned long long ullMax)
{
    if (str.empty() || str[0] < '0' || str[0] > '9')
        return true;
    unsigned long long ull = 0;
    for (size_t i = 0; i < str.size() && str[i] >= '0' && str[i] <= '9'; i++) {
        ull = ull * 10 + (unsigned)(str[i] - '0');
        if (ull > ullMax)
            return true;
    }
    return false;
}

// Whether strMessage is one of the parser's usage errors, with an argument
// that truly fails the test it names.
bool IsUsageMessage(const std::string& strMessage)
{
    static const char* const apszFixed[] = {
        "check interval must be non-zero.", "Report limit must be non-zero.",
        "Null argument unexpected.", "Argument unexpected.",
    };
    for (const char* psz : apszFixed) {
        if (strMessage == psz)
            return true;
    }
    if (strMessage.size() == 20 && strMessage.compare(0, 7, "Option ") == 0
        && strMessage.compare(8, 12, " unexpected.") == 0)
        return true;
    struct Numbered {
        const char* pszBefore;
        const char* pszAfter;
        unsigned long long ullMax;
    };
    static const Numbered aNumbered[] = {
        {"cutoff ", " must be a non-negative integer.", 0xFFFFFFFFull},
        {"interval ", " must be a positive integer.", 0xFFFFFFFFull / 1000},
        {"limit ", " must be a positive integer.", 0xFFFFFFFFull},
    };
    for (const Numbered& n : aNumbered) {
        size_t cchBefore = strlen(n.pszBefore), cchAfter = strlen(n.pszAfter);
        if (strMessage.size() >= cchBefore + cchAfter && strMessage.compare(0, cchBefore, n.pszBefore) == 0
            && strMessage.compare(strMessage.size() - cchAfter, cchAfter, n.pszAfter) == 0)
            return IsBadNumber(strMessage.substr(cchBefore, strMessage.size() - cchBefore - cchAfter),
                               n.ullMax);
    }
    return false;
}

void CheckReturned(const std::string& strOut, int argc)
{
    if (!strOut.empty())
        Fail("returned after writing", strOut);
    if (Opt.eAction != eActionWatch || Opt.ulLimit == 0 || Opt.ulIntervalMsec == 0
        || Opt.ulIntervalMsec % 1000 != 0 || (unsigned)Opt.eCountWhat > eCountBoth || Opt.cDebug < 0)
        Fail("returned with an Opt out of range", strOut);
    if (OptScan::optind < argc)
        Fail("returned before the end of the argument vector", strOut);
}

void CheckExited(const std::string& strOut, int iStatus)
{
    std::string strUsage = std::string(szProgName) + pszUsageTail;
    if (iStatus == 0) {
        if (strOut != std::string(szProgName) + " version " BUSYSCAN_VERSION)
            Fail("status 0 without the version line alone", strOut);
        return;
    }
    if (iStatus != 255)
        Fail(("status " + std::to_string(iStatus)).c_str(), strOut);
    if (strOut == HelpText(szProgName) || strOut == strUsage)
        return;
    if (strOut.size() < strUsage.size() + 2 || strOut[0] != '\n'
        || strOut.compare(strOut.size() - strUsage.size(), strUsage.size(), strUsage) != 0
        || strOut[strOut.size() - strUsage.size() - 1] != '\n')
        Fail("status 255 without help or a usage error", strOut);
    if (!IsUsageMessage(strOut.substr(1, strOut.size() - strUsage.size() - 2)))
        Fail("not a usage error of the parser", strOut);
}

// Runs the scanner and the argument source to their ends on this input's
// argument vector, and puts every option back at its default.
void ResetParser(int argc, char** argv)
{
    while (OptScan::getopt(argc, argv, pszOptionLetters) != -1) {
    }
    OptScan::optind = argc;
    while (GetNextArg(argc, argv) != nullptr) {
    }
    OptScan::optind = 1;
    Opt = OPTIONS OPT_DEFAULTS;
    szProgName[0] = '\0';
}

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int iStatus)
{
    if (fCatchExit) {
        fCatchExit = false;
        longjmp(jbExit, iStatus + 1);
    }
    __real_exit(iStatus);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fdOut = memfd_create("stdout", 0);
    if (fdOut < 0 || dup2(fdOut, STDOUT_FILENO) < 0)
        abort();
    char szName[] = "/tmp/fuzz-parseargs-XXXXXX";
    int fd = mkstemp(szName);
    if (fd < 0)
        abort();
    close(fd);
    strRespFile = szName;
    atexit([] { unlink(strRespFile.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb)
{
    std::string strInput((const char*)pb, cb);
    size_t ichEnd = strInput.find('\0');
    FILE* pf = fopen(strRespFile.c_str(), "wb");
    if (pf == nullptr)
        abort();
    fwrite(strInput.data(), 1, ichEnd == std::string::npos ? strInput.size() : ichEnd, pf);
    fclose(pf);

    std::vector<std::string> vecElements;
    for (size_t ich = ichEnd; ich != std::string::npos && ich < strInput.size();) {
        size_t ichNext = strInput.find('\0', ich + 1);
        std::string str = strInput.substr(ich + 1, ichNext == std::string::npos ? std::string::npos : ichNext - ich - 1);
        if (str == "@R" || str == "@@R")
            str.replace(str.size() - 1, 1, strRespFile);
        vecElements.push_back(str);
        ich = ichNext;
    }
    std::vector<char*> vecArgv;
    for (std::string& str : vecElements)
        vecArgv.push_back(&str[0]);
    vecArgv.push_back(nullptr);
    int argc = (int)vecElements.size();

    fCatchExit = true;
    int iJump = setjmp(jbExit);
    if (iJump == 0)
        ParseArgs(argc, vecArgv.data());
    fCatchExit = false;
    std::string strOut = TakeOutput(fdOut);

    if (ExpectedProgName(argc > 0 ? vecArgv[0] : nullptr) != szProgName)
        Fail(("program name " + std::string(szProgName)).c_str(), strOut);
    if (iJump == 0)
        CheckReturned(strOut, argc);
    else
        CheckExited(strOut, iJump - 1);
    ResetParser(argc, vecArgv.data());
    return 0;
}
