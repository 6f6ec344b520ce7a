// Report lines as the tests compare them: the time stamp of each line,
// which a test cannot know, replaced by "STAMP".
#ifndef BUSYSCAN_TESTS_UNIT_STAMPS_H
#define BUSYSCAN_TESTS_UNIT_STAMPS_H

#include <string>

inline std::string WithoutStamps(const std::string& str)
{
    std::string strOut;
    size_t i = 0;
    while (i < str.size()) {
        size_t iEnd = str.find('\n', i);
        iEnd = iEnd == std::string::npos ? str.size() : iEnd + 1;
        std::string strLine = str.substr(i, iEnd - i);
        if (strLine.size() > 20 && strLine[4] == '-' && strLine[7] == '-' && strLine[10] == ' ' &&
            strLine[13] == ':' && strLine[16] == ':' && strLine[19] == ' ')
            strLine = "STAMP" + strLine.substr(19);
        strOut += strLine;
        i = iEnd;
    }
    return strOut;
}

#endif
