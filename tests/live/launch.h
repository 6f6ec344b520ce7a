// What the live tests of faults, load and hostile machine state share: a
// program started with its standard output where the test wants it (a
// pipe, a file, nothing) and its standard error caught, as another user or
// with SIGPIPE ignored; and what /proc says of a process.
#ifndef BUSYSCAN_TESTS_LIVE_LAUNCH_H
#define BUSYSCAN_TESTS_LIVE_LAUNCH_H

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "watchlive.h"


struct LaunchOptions {
    enum { ePipe, eFile, eClosed } eOut = ePipe;
    std::string strOutFile;         // for eFile
    uid_t uid = 0;                  // 0: as the test runs
    bool fIgnorePipe = false;       // start with SIGPIPE ignored
};

// A program started from argv[0] with the options; killed when the object
// goes unless it has been waited for.
class Launched {
public:
    Launched(const std::vector<std::string>& vecArgs, const LaunchOptions& opt = LaunchOptions())
    {
        int afdOut[2] = {-1, -1}, afdErr[2];
        if ((opt.eOut == LaunchOptions::ePipe && pipe2(afdOut, O_CLOEXEC) != 0)
            || pipe2(afdErr, O_CLOEXEC) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
            Exec(vecArgs, opt, afdOut[1], afdErr[1]);
        if (afdOut[1] >= 0)
            close(afdOut[1]);
        close(afdErr[1]);
        m_fdOut = afdOut[0];
        m_fdErr = afdErr[0];
    }
    ~Launched()
    {
        if (m_pid > 0 && !m_fReaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_fdOut, m_fdErr}) {
            if (fd >= 0)
                close(fd);
        }
    }
    Launched(const Launched&) = delete;
    Launched& operator=(const Launched&) = delete;

    pid_t Pid() const { return m_pid; }
    int OutputFd() const { return m_fdOut; }

    // What standard output has brought after its last line end.
    const std::string& Unfinished() const { return m_strOut; }

    // The lines that standard output brings within msec; stops early at
    // its end.
    std::vector<std::string> ReadFor(long msec)
    {
        std::vector<std::string> vec;
        auto tEnd = Clock::now() + std::chrono::milliseconds(msec);
        while (Clock::now() < tEnd && Fill(m_fdOut, &m_strOut, tEnd))
            TakeLines(&vec);
        TakeLines(&vec);
        return vec;
    }

    // The lines of standard output until fDone holds of all read so far,
    // its end, or msec at the most: for what a test waits for, with an
    // honest bound, however slow the machine.
    std::vector<std::string> ReadUntil(const std::function<bool(const std::vector<std::string>&)>& fDone,
                                       long msec)
    {
        std::vector<std::string> vec;
        auto tEnd = Clock::now() + std::chrono::milliseconds(msec);
        std::string str;
        while (!fDone(vec) && Clock::now() < tEnd
               && ReadLine(&str, (long)std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count()))
            vec.push_back(str);
        return vec;
    }

    // The lines of cPasses whole passes and of messages among them: read
    // until a line of one more pass begins.
    std::vector<std::string> ReadPasses(size_t cPasses, long msec)
    {
        return ReadUntil([cPasses](const std::vector<std::string>& vec) { return PassesBegun(vec) > cPasses; },
                         msec);
    }

    // The passes whose lines are among vec: each carries its time stamp.
    static size_t PassesBegun(const std::vector<std::string>& vec)
    {
        std::set<std::string> setStamps;
        for (const std::string& str : vec) {
            if (str.size() > 19 && str[4] == '-' && str[7] == '-' && str[13] == ':' && str[16] == ':')
                setStamps.insert(str.substr(0, 19));
        }
        return setStamps.size();
    }

    // The next line of standard output, waiting up to msec.
    bool ReadLine(std::string* pstr, long msec)
    {
        auto tEnd = Clock::now() + std::chrono::milliseconds(msec);
        for (;;) {
            size_t i = m_strOut.find('\n');
            if (i != std::string::npos) {
                *pstr = m_strOut.substr(0, i);
                m_strOut.erase(0, i + 1);
                return true;
            }
            if (!Fill(m_fdOut, &m_strOut, tEnd))
                return false;
        }
    }

    // Closes the test's end of the standard output pipe: the reader goes.
    void CloseOutput()
    {
        close(m_fdOut);
        m_fdOut = -1;
    }

    // Everything written to standard error so far, waiting up to msec for
    // its end once the program has ended.
    std::string Errors(long msec = 0)
    {
        auto tEnd = Clock::now() + std::chrono::milliseconds(msec);
        while (Fill(m_fdErr, &m_strErr, tEnd)) {
        }
        return m_strErr;
    }

    // The wait status within msec, or -1 while it goes on.
    int WaitExit(long msec)
    {
        auto tEnd = Clock::now() + std::chrono::milliseconds(msec);
        for (;;) {
            int iStatus;
            if (waitpid(m_pid, &iStatus, WNOHANG) == m_pid) {
                m_fReaped = true;
                return iStatus;
            }
            if (Clock::now() >= tEnd)
                return -1;
            usleep(5000);
        }
    }

    // Interrupts it as Ctrl+C would and reads its output to the end, so
    // that lines waiting in a full pipe do not hold it; its status within
    // msec.
    int Stop(long msec)
    {
        kill(m_pid, SIGINT);
        ReadFor(msec);
        return WaitExit(msec);
    }

    // Interrupts it as Ctrl+C would and waits up to msec for its status.
    int Interrupt(long msec)
    {
        kill(m_pid, SIGINT);
        return WaitExit(msec);
    }

private:
    [[noreturn]] static void Exec(const std::vector<std::string>& vecArgs, const LaunchOptions& opt,
                                  int fdOut, int fdErr)
    {
        signal(SIGPIPE, opt.fIgnorePipe ? SIG_IGN : SIG_DFL);
        ForProgramUnderTest();
        if (opt.eOut == LaunchOptions::ePipe)
            dup2(fdOut, STDOUT_FILENO);
        else if (opt.eOut == LaunchOptions::eFile)
            dup2(open(opt.strOutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
        else
            close(STDOUT_FILENO);
        dup2(fdErr, STDERR_FILENO);
        int fdNull = open("/dev/null", O_RDONLY);
        dup2(fdNull, STDIN_FILENO);
        if (opt.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(opt.uid) != 0 || setuid(opt.uid) != 0))
            _exit(126);
        std::vector<char*> vecArgv;
        for (const std::string& str : vecArgs)
            vecArgv.push_back(const_cast<char*>(str.c_str()));
        vecArgv.push_back(nullptr);
        execv(vecArgv[0], vecArgv.data());
        _exit(127);
    }

    // Appends what fd brings before tEnd; false at its end or the deadline.
    static bool Fill(int fd, std::string* pstr, Clock::time_point tEnd)
    {
        if (fd < 0)
            return false;
        long msec = (long)std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count();
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, msec < 0 ? 0 : (int)msec) <= 0)
            return false;
        char ach[65536];
        ssize_t cb = read(fd, ach, sizeof ach);
        if (cb <= 0)
            return false;
        pstr->append(ach, (size_t)cb);
        return true;
    }

    void TakeLines(std::vector<std::string>* pvec)
    {
        size_t i;
        while ((i = m_strOut.find('\n')) != std::string::npos) {
            pvec->push_back(m_strOut.substr(0, i));
            m_strOut.erase(0, i + 1);
        }
    }

    pid_t m_pid = -1;
    int m_fdOut = -1;
    int m_fdErr = -1;
    bool m_fReaped = false;
    std::string m_strOut;
    std::string m_strErr;
};

// The resident memory of a process in KiB (VmRSS), or -1.
inline long ResidentKib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string str; std::getline(in, str);) {
        if (str.rfind("VmRSS:", 0) == 0)
            return std::stol(str.substr(6));
    }
    return -1;
}

// A copy of a program in a folder of its own that every user may enter,
// under the name given; removed with the object.
class ProgramCopy {
public:
    ProgramCopy(const char* pszProgram, const std::string& strName)
    {
        char szDir[] = "/tmp/busyscan-live-XXXXXX";
        if (mkdtemp(szDir) == nullptr || chmod(szDir, 0755) != 0)
            return;
        m_strDir = szDir;
        m_strPath = m_strDir + "/" + strName;
        std::ifstream in(pszProgram, std::ios::binary);
        std::ofstream out(m_strPath, std::ios::binary);
        out << in.rdbuf();
        out.close();
        chmod(m_strPath.c_str(), 0755);
    }
    ~ProgramCopy()
    {
        unlink(m_strPath.c_str());
        rmdir(m_strDir.c_str());
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strDir;
    std::string m_strPath;
};

#endif
