// The service's system call filter and its socket families against what
// busyscan does.  Without systemd the filter cannot be put in place here,
// so the test watches a few passes under strace, with the rights that the
// service has, and checks that SystemCallFilter= admits every call made and
// RestrictAddressFamilies= every socket opened: a call the filter refuses
// would fail inside the service alone, with EPERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "live/launch.h"
#include "live/livetest.h"
#include "live/unitfile.h"

namespace {

const char* const pszStrace = "/usr/bin/strace";

typedef std::map<std::string, std::vector<std::string>> SyscallGroups;

// The groups as this systemd defines them: "@name" lines, each followed by
// its calls and the groups it includes, indented.
SyscallGroups ReadSyscallGroups()
{
    SyscallGroups groups;
    FILE* pf = popen("systemd-analyze syscall-filter 2>/dev/null", "r");
    if (pf == nullptr)
        return groups;
    std::string strGroup;
    char szLine[256];
    while (fgets(szLine, sizeof szLine, pf) != nullptr) {
        std::string str = Trimmed(std::string(szLine, strcspn(szLine, "\n")));
        if (szLine[0] == '@')
            strGroup = str;
        else if (!strGroup.empty() && !str.empty() && str[0] != '#')
            groups[strGroup].push_back(str);
    }
    pclose(pf);
    return groups;
}

void AddCalls(const SyscallGroups& groups, const std::string& strItem, std::set<std::string>* pset)
{
    if (strItem[0] != '@') {
        pset->insert(strItem);
        return;
    }
    auto it = groups.find(strItem);
    for (const std::string& str : it == groups.end() ? std::vector<std::string>() : it->second)
        AddCalls(groups, str, pset);
}

// The calls that the unit's SystemCallFilter= lines admit, taken in order
// as systemd takes them: the first line is an allow list, to which systemd
// adds @default; a later line adds to it, or with "~" takes away.
std::set<std::string> AdmittedCalls(const UnitSettings& settings, const SyscallGroups& groups)
{
    std::set<std::string> set;
    AddCalls(groups, "@default", &set);
    auto it = settings.find("SystemCallFilter");
    for (const std::string& strLine : it == settings.end() ? std::vector<std::string>() : it->second) {
        bool fDeny = !strLine.empty() && strLine[0] == '~';
        std::set<std::string> setLine;
        for (const std::string& str : Words(fDeny ? strLine.substr(1) : strLine))
            AddCalls(groups, str, &setLine);
        for (const std::string& str : setLine) {
            if (fDeny)
                set.erase(str);
            else
                set.insert(str);
        }
    }
    return set;
}

// The process that strace started: its one child.
pid_t TracedChild(pid_t pidStrace)
{
    std::ifstream in("/proc/" + std::to_string(pidStrace) + "/task/" + std::to_string(pidStrace) + "/children");
    long pid = 0;
    in >> pid;
    return (pid_t)pid;
}

struct Trace {
    std::set<std::string> setCalls;
    std::set<std::string> setFamilies;
};

// strace's lines, "PID name(arguments) = result"; the family is the first
// argument of socket and socketpair.
Trace ReadTrace(const std::string& strFile)
{
    Trace trace;
    std::ifstream in(strFile);
    for (std::string str; std::getline(in, str);) {
        size_t iName = str.find_first_not_of("0123456789 ");
        size_t iParen = str.find('(', iName);
        if (iName == std::string::npos || iParen == std::string::npos || str[iName] == '<')
            continue;
        std::string strName = str.substr(iName, iParen - iName);
        if (strName.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            continue;
        trace.setCalls.insert(strName);
        if (strName == "socket" || strName == "socketpair")
            trace.setFamilies.insert(str.substr(iParen + 1, str.find_first_of(",)", iParen) - iParen - 1));
    }
    return trace;
}

TEST(ServiceFilter, AdmitsEveryCallAndSocketOfAWatch)
{
#ifdef BUILT_WITH_ASAN
    GTEST_SKIP() << "the sanitizers' run-time makes calls of its own, which the installed program does not";
#endif
    if (!IsRoot())
        GTEST_SKIP() << "needs root, to take the path that the service takes with its capabilities";
    if (access(pszStrace, X_OK) != 0)
        GTEST_SKIP() << "needs strace (Debian package strace)";
    SyscallGroups groups = ReadSyscallGroups();
    if (groups.empty())
        GTEST_SKIP() << "needs systemd-analyze (Debian package systemd)";
    UnitSettings settings = ReadServiceSection(pszUnitFile);
    ASSERT_EQ(settings.count("SystemCallFilter"), 1u) << "no SystemCallFilter= in " << pszUnitFile;
    ASSERT_NE(settings["SystemCallFilter"][0][0], '~') << "the first SystemCallFilter= line is no allow list";
    std::set<std::string> setAdmitted = AdmittedCalls(settings, groups);

    // As root the watch takes the path that the service's capabilities
    // give it; -c 0 reports every thread, so that every pass prints.
    char szTrace[] = "/tmp/busyscan-strace-XXXXXX";
    int fd = mkstemp(szTrace);
    ASSERT_GE(fd, 0);
    close(fd);
    Launched strace({pszStrace, "-f", "-qq", "-o", szTrace, BUSYSCAN_BIN, "-d", "-c", "0"});
    std::vector<std::string> vecLines = strace.ReadFor(2500);
    pid_t pid = TracedChild(strace.Pid());
    ASSERT_GT(pid, 0);
    kill(pid, SIGINT);
    ASSERT_NE(strace.WaitExit(60000), -1);
    Trace trace = ReadTrace(szTrace);
    unlink(szTrace);

    EXPECT_GT(vecLines.size(), 1u) << "the traced watch wrote nothing";
    EXPECT_GT(trace.setCalls.size(), 10u) << "strace saw hardly a call";
    for (const std::string& str : trace.setCalls)
        EXPECT_EQ(setAdmitted.count(str), 1u) << str << " is refused by the unit's SystemCallFilter=";
    std::string strFamilies = Setting(settings, "RestrictAddressFamilies");
    ASSERT_NE(strFamilies.substr(0, 1), "~") << "RestrictAddressFamilies= is no allow list";
    std::vector<std::string> vecFamilies = Words(strFamilies);
    for (const std::string& str : trace.setFamilies) {
        EXPECT_TRUE(std::find(vecFamilies.begin(), vecFamilies.end(), str) != vecFamilies.end())
            << "a socket of " << str << " is refused by RestrictAddressFamilies=" << strFamilies;
    }
}

}  // namespace
