// busyscan-graph's speed and memory: the program reads a generated log,
// and its processor time and peak resident size are read from the kernel's
// account of the child.
//
//   - a million lines from 2,000 threads, from a file;
//   - a month at a one-second interval, 13 million lines, through a pipe,
//     from more distinct threads than its table holds, to show that the
//     memory stays bounded;
//   - a fleet's hour: 1,000 hosts, five lines a second each, 18 million
//     lines through a pipe, as journalctl -o short and -o json give a
//     central journal's entries (json with the fields that the journal
//     keeps of every entry of a service).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "programpath.h"

namespace {

// Writes the lines of passes [iFirst, iEnd) into hFile: cSteady threads
// in every pass, and cRotating threads whose ids change every
// cPassesPerId passes.
struct LogShape {
    unsigned long cPasses;
    unsigned cSteady;
    unsigned cRotating;
    unsigned long cPassesPerId;
};

void FormatStamp(char* psz, size_t cb, time_t t)
{
    struct tm tmUtc;
    gmtime_r(&t, &tmUtc);
    strftime(psz, cb, "%Y-%m-%d %H:%M:%S", &tmUtc);
}

unsigned long long WriteLog(FILE* hFile, const LogShape& shape)
{
    const time_t tStart = 1798700000;
    unsigned long long cbWritten = 0;
    char szStamp[32];
    char szLine[160];
    for (unsigned long iPass = 0; iPass < shape.cPasses; iPass++) {
        FormatStamp(szStamp, sizeof szStamp, tStart + (time_t)iPass);
        for (unsigned i = 0; i < shape.cSteady + shape.cRotating; i++) {
            unsigned uTid = i < shape.cSteady ? 1000 + i
                                              : 100000 + (unsigned)(iPass / shape.cPassesPerId) * shape.cRotating + i;
            int cch = snprintf(szLine, sizeof szLine, "%s %-15s PID %7u TID %7u %4u mSec running\n", szStamp,
                               i % 3 == 0 ? "postgres" : i % 3 == 1 ? "python3.11" : "java", 900 + i % 40, uTid,
                               (i * 37 + (unsigned)iPass) % 1000);
            fwrite(szLine, 1, (size_t)cch, hFile);
            cbWritten += (unsigned long long)cch;
        }
    }
    return cbWritten;
}

const unsigned cFleetHosts = 1000;
const unsigned cFleetSeconds = 3600;
const unsigned cFleetLinesPerPass = 5;

// The fleet's lines are put together from pieces made once, so that the
// writer outruns the program: a program that a slower writer made wait
// would be measured with the cost of being woken for every block.
struct FleetPieces {
    std::vector<std::string> vecHostShort;  // " web0001.example.com busyscan[812]: "
    std::vector<std::string> vecHostJson;   // the fields between the times and MESSAGE
    std::vector<std::string> vecThread;     // " postgres        PID     900 TID    1000 "
};

FleetPieces MakeFleetPieces()
{
    FleetPieces pieces;
    char sz[1024];
    for (unsigned h = 0; h < cFleetHosts; h++) {
        snprintf(sz, sizeof sz, " web%04u.example.com busyscan[812]: ", h);
        pieces.vecHostShort.push_back(sz);
        snprintf(sz, sizeof sz,
                 "\",\"_BOOT_ID\":\"3c2b8f0e9d7c6a5b4f1e0d9c8b7a6f5e\",\"PRIORITY\":\"6\",\"SYSLOG_FACILITY\":\"3\","
                 "\"SYSLOG_IDENTIFIER\":\"busyscan\",\"_PID\":\"812\",\"_UID\":\"61234\",\"_GID\":\"61234\","
                 "\"_COMM\":\"busyscan\",\"_EXE\":\"/usr/bin/busyscan\",\"_CMDLINE\":\"/usr/bin/busyscan -c 0\","
                 "\"_SYSTEMD_UNIT\":\"busyscan.service\",\"_TRANSPORT\":\"stdout\","
                 "\"_MACHINE_ID\":\"9f8e7d6c5b4a39281706f5e4d3c2b1a0\",\"_HOSTNAME\":\"web%04u.example.com\","
                 "\"MESSAGE\":\"",
                 h);
        pieces.vecHostJson.push_back(sz);
    }
    for (unsigned i = 0; i < cFleetLinesPerPass; i++) {
        snprintf(sz, sizeof sz, " %-15s PID %7u TID %7u ", i % 3 == 0 ? "postgres" : i % 3 == 1 ? "python3.11" : "java",
                 900 + i, 1000 + i);
        pieces.vecThread.push_back(sz);
    }
    return pieces;
}

void Append(char** ppch, const std::string& str)
{
    memcpy(*ppch, str.data(), str.size());
    *ppch += str.size();
}

// The number in cDigits digits, padded with blanks (or zeros).
void AppendNumber(char** ppch, unsigned long long ull, int cDigits, char chPad)
{
    for (int i = cDigits - 1; i >= 0; i--) {
        (*ppch)[i] = ull != 0 || i == cDigits - 1 ? (char)('0' + ull % 10) : chPad;
        ull /= 10;
    }
    *ppch += cDigits;
}

// One line of the fleet in journalctl's form: short, or json.
size_t FormatFleetLine(char* pchLine, bool fJson, const FleetPieces& pieces, const char* pszSyslog,
                       const char* pszStamp, time_t t, unsigned uHost, unsigned i)
{
    char* pch = pchLine;
    unsigned long long ullUsec = (unsigned long long)t * 1000000 + uHost * 397 + i;
    if (fJson) {
        Append(&pch, "{\"__CURSOR\":\"s=6f1c0e2a9b7d4e51a3c2b8f0e9d7c6a5;i=");
        AppendNumber(&pch, uHost * 5 + i, 8, '0');
        Append(&pch, ";b=3c2b8f0e9d7c6a5b4f1e0d9c8b7a6f5e\",\"__REALTIME_TIMESTAMP\":\"");
        AppendNumber(&pch, ullUsec, 16, '0');
        Append(&pch, "\",\"__MONOTONIC_TIMESTAMP\":\"");
        AppendNumber(&pch, ullUsec - 1798000000000000ull, 12, '0');
        Append(&pch, pieces.vecHostJson[uHost]);
    } else {
        Append(&pch, pszSyslog);
        Append(&pch, pieces.vecHostShort[uHost]);
    }
    Append(&pch, pszStamp);
    Append(&pch, pieces.vecThread[i]);
    AppendNumber(&pch, (uHost * 7 + i * 37 + (unsigned)t) % 1000, 4, ' ');
    Append(&pch, fJson ? " mSec running\"}\n" : " mSec running\n");
    return (size_t)(pch - pchLine);
}

unsigned long long WriteFleetLog(FILE* hFile, bool fJson)
{
    const time_t tStart = 1798700000;
    FleetPieces pieces = MakeFleetPieces();
    unsigned long long cbWritten = 0;
    char szLine[1400];
    for (unsigned s = 0; s < cFleetSeconds; s++) {
        time_t t = tStart + s;
        char szStamp[32], szSyslog[32];
        FormatStamp(szStamp, sizeof szStamp, t);
        struct tm tmUtc;
        gmtime_r(&t, &tmUtc);
        strftime(szSyslog, sizeof szSyslog, "%b %d %H:%M:%S", &tmUtc);
        for (unsigned h = 0; h < cFleetHosts; h++) {
            for (unsigned i = 0; i < cFleetLinesPerPass; i++) {
                size_t cch = FormatFleetLine(szLine, fJson, pieces, szSyslog, szStamp, t, h, i);
                fwrite(szLine, 1, cch, hFile);
                cbWritten += cch;
            }
        }
    }
    return cbWritten;
}

struct ChildUse {
    double dCpuSeconds;
    long cPeakKb;
    int iStatus;
};

// Runs the program on fdInput, its picture to /dev/null; fdClose is the
// writing end of a pipe, which the program must not hold or it would never
// see the end of its input.
pid_t StartProgram(int fdInput, int fdClose)
{
    std::string strProgram = ProgramPath("busyscan-graph");
    pid_t pid = fork();
    if (pid == 0) {
        if (fdClose >= 0)
            close(fdClose);
        dup2(fdInput, STDIN_FILENO);
        int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, STDOUT_FILENO);
        dup2(fdNull, STDERR_FILENO);
        execl(strProgram.c_str(), strProgram.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

ChildUse WaitProgram(pid_t pid)
{
    ChildUse use = {0, 0, -1};
    struct rusage ru;
    if (wait4(pid, &use.iStatus, 0, &ru) == pid) {
        use.dCpuSeconds = (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
                          ru.ru_stime.tv_usec / 1e6;
        use.cPeakKb = ru.ru_maxrss;
    }
    return use;
}

void Report(const char* pszWhat, unsigned long long cLines, unsigned long long cbLog, const ChildUse& use)
{
    if (!WIFEXITED(use.iStatus) || WEXITSTATUS(use.iStatus) != 0) {
        printf("%s: the program failed (status %d)\n", pszWhat, use.iStatus);
        return;
    }
    printf("%-44s %9.2f million lines/s of CPU, %6.0f MB/s, %.2f s CPU, peak RSS %ld kB\n", pszWhat,
           cLines / use.dCpuSeconds / 1e6, cbLog / use.dCpuSeconds / 1e6, use.dCpuSeconds, use.cPeakKb);
}

bool FromFile(const char* pszWhat, const LogShape& shape)
{
    char szPath[] = "/tmp/busyscan-graph-benchXXXXXX";
    int fd = mkstemp(szPath);
    if (fd < 0)
        return false;
    unlink(szPath);
    FILE* hFile = fdopen(dup(fd), "w");
    unsigned long long cbLog = WriteLog(hFile, shape);
    fclose(hFile);
    lseek(fd, 0, SEEK_SET);
    ChildUse use = WaitProgram(StartProgram(fd, -1));
    close(fd);
    Report(pszWhat, (unsigned long long)shape.cPasses * (shape.cSteady + shape.cRotating), cbLog, use);
    fflush(stdout);
    return true;
}

// The log that fnWrite writes, of cLines lines, given to the program
// through a pipe.
template <typename FN>
bool ThroughPipe(const char* pszWhat, unsigned long long cLines, FN fnWrite)
{
    int afd[2];
    if (pipe(afd) != 0)
        return false;
    pid_t pid = StartProgram(afd[0], afd[1]);
    close(afd[0]);
    FILE* hFile = fdopen(afd[1], "w");
    setvbuf(hFile, nullptr, _IOFBF, 1 << 20);
    unsigned long long cbLog = fnWrite(hFile);
    fclose(hFile);
    Report(pszWhat, cLines, cbLog, WaitProgram(pid));
    fflush(stdout);
    return true;
}

bool FromPipe(const char* pszWhat, const LogShape& shape)
{
    return ThroughPipe(pszWhat, (unsigned long long)shape.cPasses * (shape.cSteady + shape.cRotating),
                       [&shape](FILE* hFile) { return WriteLog(hFile, shape); });
}

bool FleetFromPipe(const char* pszWhat, bool fJson)
{
    return ThroughPipe(pszWhat, (unsigned long long)cFleetSeconds * cFleetHosts * cFleetLinesPerPass,
                       [fJson](FILE* hFile) { return WriteFleetLog(hFile, fJson); });
}

}  // namespace

int main()
{
    signal(SIGPIPE, SIG_IGN);
    bool fOk = FromFile("1,000,000 lines, 2,000 threads (file)", LogShape{500, 2000, 0, 1});
    // 31 days of passes of 5 lines; 2 of them rotate every 1,000 passes,
    // which gives 3 + 2 * 2,679 distinct threads.
    fOk = FromPipe("13,392,000 lines, a month, 5,361 threads (pipe)", LogShape{31ul * 86400, 3, 2, 1000}) && fOk;
    fOk = FleetFromPipe("18,000,000 lines, 1,000 hosts, short (pipe)", false) && fOk;
    fOk = FleetFromPipe("18,000,000 lines, 1,000 hosts, json (pipe)", true) && fOk;
    return fOk ? 0 : 1;
}
