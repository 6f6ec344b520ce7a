// The service's unit file, debian/busyscan.service, read as systemd reads
// the settings of its [Service] section, for the tests that check the
// service as it will run.
#ifndef BUSYSCAN_TESTS_LIVE_UNITFILE_H
#define BUSYSCAN_TESTS_LIVE_UNITFILE_H

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

const char* const pszUnitFile = SOURCE_DIR "/debian/busyscan.service";

// The settings of the unit's [Service] section, each key with its values
// in order.
typedef std::map<std::string, std::vector<std::string>> UnitSettings;

inline std::string Trimmed(const std::string& str)
{
    size_t iStart = str.find_first_not_of(" \t");
    size_t iEnd = str.find_last_not_of(" \t\r");
    return iStart == std::string::npos ? std::string() : str.substr(iStart, iEnd - iStart + 1);
}

inline UnitSettings ReadServiceSection(const char* pszFile)
{
    UnitSettings settings;
    std::ifstream in(pszFile);
    bool fInService = false;
    for (std::string str; std::getline(in, str);) {
        str = Trimmed(str);
        if (str.empty() || str[0] == '#' || str[0] == ';')
            continue;
        if (str[0] == '[') {
            fInService = str == "[Service]";
            continue;
        }
        size_t i = str.find('=');
        if (fInService && i != std::string::npos)
            settings[Trimmed(str.substr(0, i))].push_back(Trimmed(str.substr(i + 1)));
    }
    return settings;
}

inline std::string Setting(const UnitSettings& settings, const std::string& strKey)
{
    auto it = settings.find(strKey);
    return it == settings.end() ? std::string() : it->second.back();
}

inline std::vector<std::string> Words(const std::string& str)
{
    std::vector<std::string> vec;
    std::istringstream in(str);
    for (std::string strWord; in >> strWord;)
        vec.push_back(strWord);
    return vec;
}

#endif
