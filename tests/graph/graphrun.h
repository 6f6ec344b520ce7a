// The program run on small logs in a folder of the test's own, for the
// tests of whole pictures.
#ifndef BUSYSCAN_TESTS_GRAPH_GRAPHRUN_H
#define BUSYSCAN_TESTS_GRAPH_GRAPHRUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string& strPath, const std::string& str)
{
    std::ofstream(strPath, std::ios::binary) << str;
}

inline bool HaveTool(const char* pszTool)
{
    return system((std::string("command -v ") + pszTool + " >/dev/null 2>&1").c_str()) == 0;
}

class GraphRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char szDir[] = "/tmp/graphtestXXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strDir = szDir;
    }
    void TearDown() override { system(("rm -rf '" + m_strDir + "'").c_str()); }

    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }

    // Runs the program with the arguments (in the test's folder), standard
    // output to out.svg and standard error to err.txt; its exit status.
    int Run(const std::string& strArgs)
    {
        std::string strCommand = "cd '" + m_strDir + "' && '" GRAPH_BIN "' " + strArgs + " >out.svg 2>err.txt";
        int iStatus = system(strCommand.c_str());
        return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    }
    bool WellFormed(const std::string& strFile)
    {
        return system(("xmllint --noout '" + Path(strFile) + "' 2>/dev/null").c_str()) == 0;
    }

    std::string m_strDir;
};

#endif
