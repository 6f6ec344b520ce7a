#include "msg/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "options.h"

static bool fLost;
static bool fLineOpen;          // the last byte that went out ended no line
static int iErrnoSaid = -1;     // the cause said last, -1 for none

void BeginOutput()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
}

static void SayLost(int iErrno)
{
    fLost = true;
    if (iErrno == iErrnoSaid)
        return;
    iErrnoSaid = iErrno;
    fprintf(stderr, "%s: lines are lost: standard output: %s\n", szProgName,
            iErrno != 0 ? strerror(iErrno) : "write failed");
}

// Unbuffered, a write that fails tells how many bytes went out; buffered
// (as in a test), the flush that fails does not.
static size_t PutBytes(const char* pch, size_t cb, int* piErrno)
{
    errno = 0;
    size_t cbDone = fwrite(pch, 1, cb, stdout);
    if (cbDone == cb && fflush(stdout) == 0)
        return cb;
    *piErrno = errno;
    clearerr(stdout);
    return cbDone == cb ? 0 : cbDone;
}

static bool WriteNow(const char* pch, size_t cb)
{
    int iErrno = 0;
    if (fLineOpen) {
        if (PutBytes("\n", 1, &iErrno) != 1) {
            SayLost(iErrno);
            return false;
        }
        fLineOpen = false;
    }
    size_t cbDone = PutBytes(pch, cb, &iErrno);
    if (cbDone > 0)
        fLineOpen = pch[cbDone - 1] != '\n';
    if (cbDone == cb)
        return true;
    SayLost(iErrno);
    return false;
}

#define CBBLOCK 65536

static char achBlock[CBBLOCK];
static size_t cbBlock;

void FlushOutput()
{
    if (cbBlock != 0)
        WriteNow(achBlock, cbBlock);
    cbBlock = 0;
}

void AddOutputLine(const char* pch, size_t cch)
{
    if (cbBlock + cch > sizeof achBlock)
        FlushOutput();
    if (cch > sizeof achBlock) {
        WriteNow(pch, cch);
        return;
    }
    memcpy(achBlock + cbBlock, pch, cch);
    cbBlock += cch;
}

bool WriteOutput(const char* pch, size_t cb)
{
    FlushOutput();
    return WriteNow(pch, cb);
}

bool OutputLost()
{
    return fLost;
}

void ForgetOutputLost()
{
    fLost = false;
    fLineOpen = false;
    iErrnoSaid = -1;
}

// What went out by printf (help, version, usage) is seen here.
void EndProgram(int iStatus)
{
    FlushOutput();
    if (ferror(stdout) && !fLost)
        SayLost(errno != 0 ? errno : EIO);
    else if (fflush(stdout) != 0)
        SayLost(errno);
    exit(iStatus == 0 && fLost ? EXIT_OUTPUT_LOST : iStatus);
}
