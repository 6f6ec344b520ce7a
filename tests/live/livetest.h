// What the live tests share: a threadhelper process to look at, and
// snapshots of this machine taken through the host provider.
#ifndef BUSYSCAN_TESTS_LIVE_LIVETEST_H
#define BUSYSCAN_TESTS_LIVE_LIVETEST_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os2/doscalls.h"
#include "watch/sysstate.h"

// A threadhelper started with the given options, running until the object
// goes.  Pid() is 0 when it did not start.
class ThreadHelper {
public:
    explicit ThreadHelper(const std::vector<std::string>& vecArgs)
    {
        int afdIn[2], afdOut[2];
        if (pipe2(afdIn, O_CLOEXEC) != 0 || pipe2(afdOut, O_CLOEXEC) != 0)
            return;
        pidChild = fork();
        if (pidChild == 0) {
            dup2(afdIn[0], STDIN_FILENO);
            dup2(afdOut[1], STDOUT_FILENO);
            std::vector<char*> vecArgv{const_cast<char*>("threadhelper")};
            for (const std::string& str : vecArgs)
                vecArgv.push_back(const_cast<char*>(str.c_str()));
            vecArgv.push_back(nullptr);
            execv(HELPER_DIR "/threadhelper", vecArgv.data());
            _exit(127);
        }
        close(afdIn[0]);
        close(afdOut[1]);
        fdIn = afdIn[1];
        pfOut = fdopen(afdOut[0], "r");
        ReadLines();
    }

    ~ThreadHelper()
    {
        if (fdIn >= 0)
            close(fdIn);
        if (pfOut != nullptr)
            fclose(pfOut);
        if (pidChild > 0) {
            kill(pidChild, SIGKILL);
            waitpid(pidChild, nullptr, 0);
        }
    }

    pid_t Pid() const { return fReady ? pid : 0; }

    // The tids of the live threads of a role: "main", "spin", "block",
    // "idle", "churn", "fork".
    std::vector<TID> Tids(const char* pszRole) const
    {
        std::vector<TID> vec;
        for (const auto& pr : vecThreads) {
            if (pr.second == pszRole)
                vec.push_back(pr.first);
        }
        return vec;
    }

    size_t ThreadCount() const { return vecThreads.size(); }

    // Sends a command line and reads what it reports, up to "ready".
    bool Command(const char* pszCommand)
    {
        std::string str = std::string(pszCommand) + "\n";
        fReady = false;
        if (fdIn < 0 || write(fdIn, str.data(), str.size()) != (ssize_t)str.size())
            return false;
        ReadLines();
        return fReady;
    }

private:
    void ReadLines()
    {
        char szLine[128], szRole[16];
        unsigned long ul;
        while (pfOut != nullptr && fgets(szLine, sizeof szLine, pfOut) != nullptr) {
            if (strcmp(szLine, "ready\n") == 0) {
                fReady = true;
                return;
            }
            if (sscanf(szLine, "pid %lu", &ul) == 1)
                pid = (pid_t)ul;
            else if (sscanf(szLine, "gone %lu", &ul) == 1)
                Forget((TID)ul);
            else if (sscanf(szLine, "tid %lu %15s", &ul, szRole) == 2)
                vecThreads.emplace_back((TID)ul, szRole);
        }
    }

    void Forget(TID tid)
    {
        for (size_t i = 0; i < vecThreads.size(); i++) {
            if (vecThreads[i].first == tid)
                vecThreads.erase(vecThreads.begin() + (long)i);
        }
    }

    pid_t pidChild = -1;
    pid_t pid = 0;
    int fdIn = -1;
    FILE* pfOut = nullptr;
    bool fReady = false;
    std::vector<std::pair<TID, std::string>> vecThreads;
};

// A snapshot block of the provider's size, and the walk over it.
class LiveSnapshot {
public:
    LiveSnapshot() { rcAlloc = DosAllocMem(&pBuf, SysStateBlockSize(), PAG_COMMIT | PAG_READ | PAG_WRITE); }
    ~LiveSnapshot()
    {
        if (pBuf != nullptr)
            DosFreeMem(pBuf);
    }

    APIRET Take() { return DosQuerySysState(QS_PROCESS | QS_MTE, 0, 0, 0, pBuf, SysStateQuerySize()); }

    PVOID Buffer() const { return pBuf; }
    APIRET AllocResult() const { return rcAlloc; }

    const QSPREC* Process(PID pid) const
    {
        for (QSPREC* pProc = FirstProcess(pBuf); pProc != nullptr; pProc = NextProcess(pProc)) {
            if (pProc->pid == pid)
                return pProc;
        }
        return nullptr;
    }

    static const QSTREC* Thread(const QSPREC* pProc, TID tid)
    {
        for (ULONG i = 0; pProc != nullptr && i < pProc->cTCB; i++) {
            if (pProc->pThrdRec[i].tid == tid)
                return &pProc->pThrdRec[i];
        }
        return nullptr;
    }

    std::string ModuleOf(const QSPREC* pProc) const { return GetModuleName(pProc->hMte, pBuf); }

    // Threads from the process records, which must agree with cThrds.
    ULONG CountThreads() const
    {
        ULONG c = 0;
        for (QSPREC* pProc = FirstProcess(pBuf); pProc != nullptr; pProc = NextProcess(pProc))
            c += pProc->cTCB;
        return c;
    }

private:
    PVOID pBuf = nullptr;
    APIRET rcAlloc = 0;
};

inline bool IsRoot()
{
    return geteuid() == 0;
}

// Whether the tests run with BUSYSCAN_SNAPSHOT asking for a kernel path,
// which a program without the rights to load it cannot have: it then
// takes no snapshot at all, as it should.
inline bool KernelPathAsked()
{
    const char* psz = getenv("BUSYSCAN_SNAPSHOT");
    return psz != nullptr && (strcmp(psz, "iter") == 0 || strcmp(psz, "walk") == 0);
}

#endif
