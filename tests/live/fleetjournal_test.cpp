// A fleet through the journal's own tools, on 127.0.0.1 alone: real lines
// of a watch become the entries of three hosts' journals (the export
// format, written by systemd-journal-remote), which systemd-journal-upload
// sends to a central systemd-journal-remote; read back with journalctl -D
// in the short, short-iso and json formats, busyscan-graph keeps each
// host's thread apart, -H keeps one host, and the host that writes its
// stamps in another zone lines up with the others where the journal gives
// absolute times.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launch.h"
#include "livetest.h"
#include "watchlive.h"

namespace {

const char szRemote[] = "/lib/systemd/systemd-journal-remote";
const char szUpload[] = "/lib/systemd/systemd-journal-upload";

std::string ReadText(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Shell(const std::string& strCommand)
{
    int iStatus = system(strCommand.c_str());
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// A free port on the loopback address, from the kernel.
int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t cb = sizeof sin;
    int iPort = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &cb) == 0)
        iPort = ntohs(sin.sin_port);
    if (fd >= 0)
        close(fd);
    return iPort;
}

time_t StampTime(const std::string& strLine)
{
    struct tm tmStamp = {};
    strptime(strLine.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tmStamp);
    return timegm(&tmStamp);
}

std::string StampText(time_t t)
{
    struct tm tmStamp;
    gmtime_r(&t, &tmStamp);
    char sz[32];
    strftime(sz, sizeof sz, "%Y-%m-%d %H:%M:%S", &tmStamp);
    return sz;
}

struct FLEETHOSTLOG {
    const char* pszHost;
    time_t tZoneOffset;     // its stamps this far ahead of UTC
    size_t cLines;          // of the watch's lines, from the first
};

// The host's entries in the journal's export format: each line's entry
// taken in half a second after its pass, as the journal would stamp it.
std::string ExportOf(const FLEETHOSTLOG& h, const std::vector<std::string>& vecLines)
{
    std::string str;
    for (size_t i = 0; i < h.cLines && i < vecLines.size(); i++) {
        time_t t = StampTime(vecLines[i]);
        std::string strLine = StampText(t + h.tZoneOffset) + vecLines[i].substr(19);
        str += "__REALTIME_TIMESTAMP=" + std::to_string((long long)t * 1000000 + 500000) + "\n_HOSTNAME=" +
               h.pszHost + "\nSYSLOG_IDENTIFIER=busyscan\n_PID=812\n_SYSTEMD_UNIT=busyscan.service\nPRIORITY=6\n"
               "MESSAGE=" + strLine + "\n\n";
    }
    return str;
}

std::string FormatTotal(unsigned long long ullMsec)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%.1f s", ullMsec / 1000.0);
    return sz;
}

class FleetJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(szRemote, X_OK) != 0 || access(szUpload, X_OK) != 0)
            GTEST_SKIP() << "needs systemd-journal-remote and systemd-journal-upload (Debian package "
                            "systemd-journal-remote)";
        if (access("/usr/bin/journalctl", X_OK) != 0)
            GTEST_SKIP() << "needs journalctl (Debian package systemd)";
        char szDir[] = "/tmp/busyscan-fleetXXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        strDir = szDir;
    }
    void TearDown() override
    {
        if (pidCentral > 0) {
            kill(pidCentral, SIGTERM);
            waitpid(pidCentral, nullptr, 0);
        }
        if (!strDir.empty())
            Shell("rm -rf '" + strDir + "'");
    }

    // The central journal, listening on a free loopback port.
    bool StartCentral()
    {
        iPort = FreeLoopbackPort();
        Shell("mkdir -p '" + strDir + "/central'");
        pidCentral = fork();
        if (pidCentral == 0) {
            std::string strListen = "--listen-http=127.0.0.1:" + std::to_string(iPort);
            std::string strOut = "--output=" + strDir + "/central/";
            freopen((strDir + "/central.log").c_str(), "w", stderr);
            execl(szRemote, szRemote, strListen.c_str(), strOut.c_str(), (char*)nullptr);
            _exit(127);
        }
        return pidCentral > 0 && iPort > 0;
    }

    // Writes the host's journal and uploads it; true when both went.
    bool ShipHost(const FLEETHOSTLOG& h, const std::vector<std::string>& vecLines)
    {
        std::string strHostDir = strDir + "/" + h.pszHost;
        std::ofstream(strDir + "/" + h.pszHost + ".export") << ExportOf(h, vecLines);
        if (Shell("mkdir -p '" + strHostDir + "' && " + szRemote + " --output='" + strHostDir + "/" + h.pszHost +
                  ".journal' - <'" + strDir + "/" + h.pszHost + ".export' 2>/dev/null") != 0)
            return false;
        // The central journal may take a moment to listen.
        for (int i = 0; i < 100; i++) {
            if (Shell(std::string(szUpload) + " --url=http://127.0.0.1:" + std::to_string(iPort) + " --directory='" +
                      strHostDir + "' --follow=no >/dev/null 2>&1") == 0)
                return true;
            usleep(100 * 1000);
        }
        return false;
    }

    // The central journal's entries in the format, drawn with the
    // arguments; the picture.
    std::string Draw(const std::string& strFormat, const std::string& strArgs)
    {
        std::string strLog = strDir + "/central-" + strFormat + ".log";
        EXPECT_EQ(Shell("journalctl -D '" + strDir + "/central' -o " + strFormat + " >'" + strLog + "'"), 0);
        std::string strSvg = strDir + "/night.svg";
        EXPECT_EQ(Shell("TZ=UTC0 '" GRAPH_BIN "' " + strArgs + " -o '" + strSvg + "' '" + strLog + "' 2>'" + strDir +
                        "/err.txt'"),
                  0);
        EXPECT_EQ(Shell("xmllint --noout '" + strSvg + "'"), 0);
        EXPECT_EQ(Shell("rsvg-convert -o '" + strDir + "/night.png' '" + strSvg + "'"), 0);
        return ReadText(strSvg);
    }

    std::string strDir;
    pid_t pidCentral = -1;
    int iPort = -1;
};

TEST_F(FleetJournal, EachHostsThreadStaysApartFromTheCentralJournal)
{
    if (Shell("command -v xmllint >/dev/null && command -v rsvg-convert >/dev/null") != 0)
        GTEST_SKIP() << "needs xmllint (libxml2-utils) and rsvg-convert (librsvg2-bin)";
    ThreadHelper helper({"-s", "1"});
    ASSERT_NE(helper.Pid(), 0);
    TID tidSpin = helper.Tids("spin").at(0);
    Launched busyscan({"/usr/bin/env", "TZ=UTC0", BUSYSCAN_BIN, "-c", "0", "-l", "3"});
    std::vector<std::string> vecAll = busyscan.ReadPasses(6, 60000);
    busyscan.Stop(60000);
    std::vector<std::string> vecLines;
    for (const std::string& str : vecAll) {
        ReportLine line;
        if (ParseReportLine(str, &line) && line.uTid == tidSpin)
            vecLines.push_back(str);
    }
    ASSERT_GE(vecLines.size(), 4u) << "the spinner in every pass";
    const FLEETHOSTLOG aHosts[] = {{"web01", 0, vecLines.size()}, {"web02", 0, vecLines.size()},
                                   {"db01", 3600, vecLines.size() / 2}};
    ASSERT_TRUE(StartCentral());
    for (const FLEETHOSTLOG& h : aHosts)
        ASSERT_TRUE(ShipHost(h, vecLines)) << h.pszHost << ": " << ReadText(strDir + "/central.log");
    std::string strBand = ": threadhelper PID " + std::to_string(helper.Pid()) + " TID " + std::to_string(tidSpin) +
                          ": total ";
    unsigned long long aullMsec[3] = {};
    for (size_t iHost = 0; iHost < 3; iHost++) {
        for (size_t i = 0; i < aHosts[iHost].cLines; i++) {
            ReportLine line;
            ParseReportLine(vecLines[i], &line);
            aullMsec[iHost] += line.uMsec;
        }
    }
    for (const char* pszFormat : {"short", "short-iso", "json"}) {
        SCOPED_TRACE(pszFormat);
        std::string strSvg = Draw(pszFormat, "");
        EXPECT_EQ(ReadText(strDir + "/err.txt"), "");
        EXPECT_NE(strSvg.find("3 hosts, the busiest first"), std::string::npos);
        for (size_t iHost = 0; iHost < 3; iHost++) {
            std::string strTitle = std::string("<title>") + aHosts[iHost].pszHost + strBand + FormatTotal(aullMsec[iHost]);
            EXPECT_NE(strSvg.find(strTitle), std::string::npos) << strTitle;
        }
        // Where the journal gives absolute times, db01's stamps an hour
        // ahead line up with the others.
        std::string strSpan = "busiest threads from " + vecLines.front().substr(0, 19) + " to " +
                              vecLines.back().substr(0, 19) + "<";
        if (std::string(pszFormat) != "short") {
            EXPECT_NE(strSvg.find(strSpan), std::string::npos) << "spans " << vecLines.front().substr(0, 19);
        } else {
            EXPECT_EQ(strSvg.find(strSpan), std::string::npos) << "db01's own stamps, an hour on";
        }
    }
    std::string strSvg = Draw("json", "-H web02");
    EXPECT_NE(strSvg.find("<title>threadhelper PID"), std::string::npos) << "one host: drawn as one";
    EXPECT_EQ(strSvg.find("web01"), std::string::npos);
    EXPECT_EQ(strSvg.find("db01"), std::string::npos);
}

}  // namespace
