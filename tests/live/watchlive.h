// What the live tests of the watch share: the program started as a child
// with its standard output on a pipe, lines read with a deadline, report
// lines taken apart, and what /proc says of a thread.
#ifndef BUSYSCAN_TESTS_LIVE_WATCHLIVE_H
#define BUSYSCAN_TESTS_LIVE_WATCHLIVE_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

typedef std::chrono::steady_clock Clock;

inline long MsecSince(Clock::time_point t)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A program started with its standard output on a pipe that the test
// reads; standard error stays the test's.
// The program under test was built with AddressSanitizer, as these tests
// were: valgrind cannot run it, and its heap keeps freed blocks for a while.
#if defined(__SANITIZE_ADDRESS__)
#define BUILT_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BUILT_WITH_ASAN 1
#endif
#endif

// In a child, before it runs the program under test.  A watch confines
// itself once set up, and the sanitizers' leak check stops the world with
// ptrace(2), which its filter refuses: in that build the program's leaks
// are left to the valgrind test of the other build.
inline void ForProgramUnderTest()
{
#ifdef BUILT_WITH_ASAN
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
}

class Child {
public:
    explicit Child(const std::vector<std::string>& vecArgs)
    {
        int afd[2];
        if (pipe2(afd, O_CLOEXEC) != 0)
            return;
        m_tStart = Clock::now();
        m_pid = fork();
        if (m_pid == 0) {
            ForProgramUnderTest();
            dup2(afd[1], STDOUT_FILENO);
            std::vector<char*> vecArgv;
            for (const std::string& s : vecArgs)
                vecArgv.push_back(const_cast<char*>(s.c_str()));
            vecArgv.push_back(nullptr);
            execv(vecArgv[0], vecArgv.data());
            _exit(127);
        }
        close(afd[1]);
        m_fd = afd[0];
    }
    ~Child()
    {
        if (m_pid > 0 && !m_fReaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    Clock::time_point Started() const { return m_tStart; }
    int Fd() const { return m_fd; }

    // The next line without its line end; false at the end of the output
    // or when the deadline passes first.
    bool ReadLine(std::string* pstr, long msecTimeout)
    {
        Clock::time_point tEnd = Clock::now() + std::chrono::milliseconds(msecTimeout);
        for (;;) {
            size_t i = m_strPending.find('\n');
            if (i != std::string::npos) {
                *pstr = m_strPending.substr(0, i);
                m_strPending.erase(0, i + 1);
                return true;
            }
            long msecLeft = -MsecSince(tEnd);
            if (msecLeft <= 0 || !Fill((int)msecLeft))
                return false;
        }
    }

    // Every line that comes within msec.
    std::vector<std::string> ReadFor(long msec)
    {
        std::vector<std::string> vec;
        Clock::time_point tEnd = Clock::now() + std::chrono::milliseconds(msec);
        std::string str;
        while (MsecSince(tEnd) < 0 && ReadLine(&str, -MsecSince(tEnd)))
            vec.push_back(str);
        return vec;
    }

    // Waits up to msec for the end; the wait status, or -1 if it goes on.
    int WaitExit(long msec)
    {
        Clock::time_point tEnd = Clock::now() + std::chrono::milliseconds(msec);
        for (;;) {
            int iStatus;
            pid_t pid = waitpid(m_pid, &iStatus, WNOHANG);
            if (pid == m_pid) {
                m_fReaped = true;
                return iStatus;
            }
            if (MsecSince(tEnd) >= 0)
                return -1;
            usleep(5000);
        }
    }

private:
    bool Fill(int msecTimeout)
    {
        struct pollfd pfd = {m_fd, POLLIN, 0};
        if (poll(&pfd, 1, msecTimeout) <= 0)
            return false;
        char ach[4096];
        ssize_t cb = read(m_fd, ach, sizeof ach);
        if (cb <= 0)
            return false;
        m_strPending.append(ach, (size_t)cb);
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_fReaped = false;
    std::string m_strPending;
    Clock::time_point m_tStart;
};

// A report line taken apart.
struct ReportLine {
    std::string strName;
    unsigned uPid, uTid, uMsec;
    std::string strState;
};

// The stamp "yyyy-mm-dd hh:mm:ss", the name column (which may hold
// blanks), then " PID n TID n m mSec state".
inline bool ParseReportLine(const std::string& str, ReportLine* pLine)
{
    if (str.size() < 21 || str[4] != '-' || str[7] != '-' || str[10] != ' ' || str[13] != ':' ||
        str[16] != ':' || str[19] != ' ')
        return false;
    size_t i = str.rfind(" PID ");
    if (i == std::string::npos || i < 20)
        return false;
    char szState[32];
    if (sscanf(str.c_str() + i, " PID %u TID %u %u mSec %31s", &pLine->uPid, &pLine->uTid,
               &pLine->uMsec, szState) != 4)
        return false;
    pLine->strName = str.substr(20, i - 20);
    pLine->strName.erase(pLine->strName.find_last_not_of(' ') + 1);
    pLine->strState = szState;
    return true;
}

// The fields of /proc/<pid>/task/<tid>/stat from the third on (the state),
// numbered as proc(5) numbers them; empty when the thread is gone.
inline std::vector<std::string> TaskStat(pid_t pid, pid_t tid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string str((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> vec;
    size_t i = str.rfind(')');
    if (i == std::string::npos)
        return vec;
    vec.resize(3);      // fields 1 and 2, pid and name, are not kept
    std::istringstream fields(str.substr(i + 1));
    for (std::string s; fields >> s;)
        vec.push_back(s);
    return vec;
}

// The scheduling policy of a thread: field 41 of its stat.
inline int TaskPolicy(pid_t pid, pid_t tid)
{
    std::vector<std::string> vec = TaskStat(pid, tid);
    return vec.size() > 41 ? std::stoi(vec[41]) : -1;
}

// Whether a process has a handler installed for a signal (SigCgt).
inline bool CatchesSignal(pid_t pid, int iSignal)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string str; std::getline(in, str);) {
        if (str.rfind("SigCgt:", 0) == 0)
            return (std::stoull(str.substr(7), nullptr, 16) >> (iSignal - 1)) & 1;
    }
    return false;
}

#endif
