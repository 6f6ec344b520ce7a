// While it watches, busyscan can do nothing but watch: after its first
// pass it holds no capability but the one that names other users'
// executables, may gain none, and runs under its own system-call filter;
// a call that a watch never makes ends it with a line that names the call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/bpf.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "launch.h"
#include "livetest.h"
#include "live/unitfile.h"
#include "os2/doscalls.h"
#include "os2/hostconfine.h"
#include "os2/linux/confine/capabilities.h"
#include "os2/linux/confine/filesandbox.h"
#include "os2/linux/confine/syscallfilter.h"

namespace {

// The lines of /proc/PID/status by their names.
std::map<std::string, std::string> Status(pid_t pid)
{
    std::map<std::string, std::string> map;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string str; std::getline(in, str);) {
        size_t i = str.find(':');
        if (i != std::string::npos)
            map[str.substr(0, i)] = Trimmed(str.substr(i + 1));
    }
    return map;
}

std::string CapHex(uint64_t ull)
{
    char sz[20];
    snprintf(sz, sizeof sz, "%016llx", (unsigned long long)ull);
    return sz;
}

// On the iterator, which names executables itself, a watch keeps no
// right (CAP_BPF alone where the kernel checks it at every walk, as -d
// then says); on /proc, as root, the right to trace others stays, for
// their executables' names; as nobody there is nothing to keep.  Either
// way no right can come back and the filter is on.
TEST(ConfineLive, AfterTheFirstPassAWatchKeepsOnlyWhatItsSnapshotsNeed)
{
    for (uid_t uid : {(uid_t)0, (uid_t)65534}) {
        if ((uid == 0 && !IsRoot()) || (uid != 0 && KernelPathAsked()))
            continue;   // another user cannot load the kernel path asked for
        SCOPED_TRACE(uid);
        LaunchOptions opt;
        opt.uid = uid;
        Launched busyscan({BUSYSCAN_BIN, "-d", "-c", "0", "-l", "3"}, opt);
        std::vector<std::string> vecLines = busyscan.ReadPasses(1, 60000);
        std::map<std::string, std::string> status = Status(busyscan.Pid());
        int iStatus = busyscan.Stop(60000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus << " " << busyscan.Errors(0);
        ASSERT_GE(vecLines.size(), 5u) << "its notes and lines";
        bool fIterator = vecLines[0].rfind("Snapshots come from the kernel's ", 0) == 0;
        std::string strConfined;
        for (const std::string& str : vecLines) {
            if (str.rfind("Confined: ", 0) == 0)
                strConfined = str;
        }
        EXPECT_EQ(strConfined.rfind("Confined: capabilities kept: ", 0), 0u) << strConfined;
        EXPECT_NE(strConfined.find("system-call filter on"), std::string::npos) << strConfined;
        CAPSET kept = 0;
        if (fIterator && strConfined.find("kept: CAP_BPF;") != std::string::npos)
            kept = CAPBIT(CAP_BPF);
        else if (!fIterator && uid == 0)
            kept = CAPBIT(CAP_SYS_PTRACE);
        std::string strKept = CapHex(kept);
        EXPECT_EQ(status["CapEff"], strKept);
        EXPECT_EQ(status["CapPrm"], strKept);
        EXPECT_EQ(status["CapInh"], CapHex(0));
        EXPECT_EQ(status["CapAmb"], CapHex(0));
        if (uid == 0) {
            EXPECT_EQ(status["CapBnd"], strKept) << "root may lower its bounding set";
        }
        EXPECT_EQ(status["NoNewPrivs"], "1");
        EXPECT_EQ(status["Seccomp"], "2");
    }
}

struct Outcome {
    int iStatus = -1;
    std::string strErr;
};

// Runs fn in a child of this process that set up a watch's snapshots and
// confinement as the program does, with its standard error caught.
Outcome RunConfined(const std::function<void()>& fn)
{
    int afd[2];
    Outcome out;
    if (pipe2(afd, O_CLOEXEC) != 0)
        return out;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(afd[1], STDERR_FILENO);
        HostConfineAfterSetUp();
        PVOID pBuf = nullptr;
        if (DosAllocMem(&pBuf, SysStateBlockSize(), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR
            || DosQuerySysState(QS_PROCESS | QS_MTE, 0, 0, 0, pBuf, SysStateQuerySize()) != NO_ERROR)
            _exit(100);
        fn();
        _exit(0);
    }
    close(afd[1]);
    char ach[512];
    for (ssize_t cb; (cb = read(afd[0], ach, sizeof ach)) > 0;)
        out.strErr.append(ach, (size_t)cb);
    close(afd[0]);
    waitpid(pid, &out.iStatus, 0);
    return out;
}

struct RefusedCase {
    const char* pszWhat;
    const char* pszCall;
    std::function<void()> fn;
};

TEST(ConfineLive, TheFilterEndsAWatchThatTriesWhatNoWatchDoes)
{
    const RefusedCase aCases[] = {
        {"a file opened for writing", "openat", [] { open("/tmp/busyscan-confine-test", O_WRONLY); }},
        {"a file created", "openat",
         [] { open("/tmp/busyscan-confine-test", O_RDONLY | O_CREAT | O_EXCL, 0600); }},
        {"a program run", "execve", [] { execl("/bin/true", "true", (char*)nullptr); }},
        {"a network socket", "socket", [] { socket(AF_INET, SOCK_STREAM, 0); }},
        {"a process traced", "ptrace", [] { ptrace(PTRACE_ATTACH, 1, nullptr, nullptr); }},
        {"another process signalled", "kill", [] { kill(1, 0); }},
        {"a BPF program loaded", "bpf", [] {
             union bpf_attr attr = {};
             syscall(SYS_bpf, BPF_PROG_LOAD, &attr, sizeof attr);
         }},
    };
    for (const RefusedCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        Outcome out = RunConfined(c.fn);
        EXPECT_TRUE(WIFEXITED(out.iStatus) && WEXITSTATUS(out.iStatus) == EXIT_CALL_REFUSED)
            << "wait status " << out.iStatus << ": " << out.strErr;
        EXPECT_EQ(out.strErr, std::string("busyscan: its system-call filter refused ") + c.pszCall + "; the watch ends\n");
    }
    EXPECT_EQ(access("/tmp/busyscan-confine-test", F_OK), -1) << "no file was made";
    // What a watch does goes on.
    Outcome out = RunConfined([] {
        PVOID pBuf = nullptr;
        if (DosAllocMem(&pBuf, SysStateBlockSize(), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR
            || DosQuerySysState(QS_PROCESS | QS_MTE, 0, 0, 0, pBuf, SysStateQuerySize()) != NO_ERROR
            || DosSleep(1) != NO_ERROR || DosFreeMem(pBuf) != NO_ERROR)
            _exit(101);
        int fd = open("/proc/self/stat", O_RDONLY);
        char ach[64];
        if (fd < 0 || read(fd, ach, sizeof ach) <= 0)
            _exit(102);
        fprintf(stderr, "done\n");
    });
    EXPECT_TRUE(WIFEXITED(out.iStatus) && WEXITSTATUS(out.iStatus) == 0) << out.iStatus << ": " << out.strErr;
    EXPECT_EQ(out.strErr, "done\n");
}

// The file sandbox, in a child that enters it: /proc reads on, nothing
// else can be opened, made or bound.
TEST(ConfineLive, TheFileSandboxLetsTheWatchReadProcAlone)
{
    int afd[2];
    ASSERT_EQ(pipe2(afd, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(afd[0]);
        int fdProc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        char szWhy[CCHSANDBOXWHY] = "";
        int iAbi = KeepOnlyCapabilities(0) == 0 ? EnterFileSandbox(fdProc, szWhy, sizeof szWhy) : 0;
        std::string str = "abi " + std::to_string(iAbi) + " " + szWhy + "\n";
        str += std::string("proc ") + (open("/proc/self/stat", O_RDONLY) >= 0 ? "read" : "refused") + "\n";
        str += std::string("etc ") + (open("/etc/hostname", O_RDONLY) >= 0 ? "read" : "refused") + "\n";
        str += std::string("tmp ") + (mkdir("/tmp/busyscan-sandbox-test", 0700) == 0 ? "made" : "refused") + "\n";
        int fdSock = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        str += std::string("bind ") + (bind(fdSock, (sockaddr*)&sin, sizeof sin) == 0 ? "bound" : "refused") + "\n";
        ssize_t cb = write(afd[1], str.data(), str.size());
        _exit(cb > 0 ? 0 : 1);
    }
    close(afd[1]);
    std::string str;
    char ach[512];
    for (ssize_t cb; (cb = read(afd[0], ach, sizeof ach)) > 0;)
        str.append(ach, (size_t)cb);
    close(afd[0]);
    waitpid(pid, nullptr, 0);
    rmdir("/tmp/busyscan-sandbox-test");
    int iAbi = 0;
    sscanf(str.c_str(), "abi %d", &iAbi);
    if (iAbi == 0)
        GTEST_SKIP() << "no Landlock here: " << str;
    EXPECT_NE(str.find("proc read\n"), std::string::npos) << str;
    EXPECT_NE(str.find("etc refused\n"), std::string::npos) << str;
    EXPECT_NE(str.find("tmp refused\n"), std::string::npos) << str;
    if (iAbi >= 4) {
        EXPECT_NE(str.find("bind refused\n"), std::string::npos) << str;
    }
}

}  // namespace
