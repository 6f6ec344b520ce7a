// What the tests of the message path share: a run with standard output and
// standard error sent to files of their own, and a fixture that puts the
// scripted provider and the options back as they were.
#ifndef BUSYSCAN_TESTS_UNIT_MSGTEST_H
#define BUSYSCAN_TESTS_UNIT_MSGTEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "msg/message.h"
#include "options.h"
#include "scripted/scripted.h"

namespace {

struct CapturedOutput {
    std::string strOut;
    std::string strErr;
};

// Points one file descriptor at a temporary file while it lives.
class FdRedirect {
public:
    explicit FdRedirect(int fd) : m_fd(fd), m_pFile(tmpfile()), m_fdSaved(dup(fd))
    {
        dup2(fileno(m_pFile), m_fd);
    }
    ~FdRedirect()
    {
        dup2(m_fdSaved, m_fd);
        close(m_fdSaved);
        fclose(m_pFile);
    }
    FdRedirect(const FdRedirect&) = delete;
    FdRedirect& operator=(const FdRedirect&) = delete;

    // What has reached the file; the stream's buffer is not flushed.
    std::string Contents() const
    {
        std::string str;
        char ach[4096];
        ssize_t cb;
        while ((cb = pread(fileno(m_pFile), ach, sizeof ach, (off_t)str.size())) > 0)
            str.append(ach, (size_t)cb);
        return str;
    }

private:
    int m_fd;
    FILE* m_pFile;
    int m_fdSaved;
};

// Standard output is read before anyone flushes it again, so text that its
// writer left in the stream's buffer is missing from strOut.
template <typename Fn>
CapturedOutput Capture(Fn fn)
{
    fflush(stdout);
    fflush(stderr);
    CapturedOutput out;
    FdRedirect errRedirect(STDERR_FILENO);
    FdRedirect outRedirect(STDOUT_FILENO);
    fn();
    out.strOut = outRedirect.Contents();
    out.strErr = errRedirect.Contents();
    // Whatever was left unflushed goes to the file rather than into the
    // test's own output.
    fflush(stdout);
    return out;
}

class MessagePathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptReset();
        m_optSaved = Opt;
        Opt.cDebug = 0;
    }
    void TearDown() override
    {
        ScriptSetHook(nullptr);
        ScriptSetRealSleep(false);
        Opt = m_optSaved;
        EXPECT_EQ(cWriteMessageUsers.load(), 0);
    }

private:
    OPTIONS m_optSaved;
};

}  // namespace

#endif
