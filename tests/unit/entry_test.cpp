// The entry function's dispatch: an action it does not know is a usage
// error that names the action's value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "entry.h"
#include "options.h"

namespace {

struct Outcome {
    int iStatus;
    std::string strOut;
};

// Runs the dispatch in a child, with standard output in a file.
Outcome RunActionInChild(Action eAction)
{
    char szPath[] = "/tmp/busyscan-entry-XXXXXX";
    int fd = mkstemp(szPath);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        strcpy(szProgName, "busyscan");
        Opt.eAction = eAction;
        RunAction();
    }
    int iWait = 0;
    waitpid(pid, &iWait, 0);
    Outcome outcome{WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1, ""};
    char ach[512];
    ssize_t cb;
    lseek(fd, 0, SEEK_SET);
    while ((cb = read(fd, ach, sizeof ach)) > 0)
        outcome.strOut.append(ach, (size_t)cb);
    close(fd);
    unlink(szPath);
    return outcome;
}

TEST(Entry, AnUnknownActionIsAUsageErrorNamingItsValue)
{
    const char* pszUsage = "busyscan [-c cutoff] [-D] [-h] [-i sec] [-l limit] [-u] [-V] [-w] [-?]\n";
    struct {
        int iAction;
        const char* pszMessage;
    } aCases[] = {
        {eActionNone, "\nAction 0 unexpected.\n"},
        {2, "\nAction 2 unexpected.\n"},
        {-1, "\nAction 4294967295 unexpected.\n"},  // widened as a signed byte
    };
    for (const auto& c : aCases) {
        Outcome outcome = RunActionInChild((Action)c.iAction);
        EXPECT_EQ(outcome.iStatus, 255) << c.iAction;
        EXPECT_EQ(outcome.strOut, std::string(c.pszMessage) + pszUsage) << c.iAction;
    }
}

}  // namespace
