// Where the built programs stand: the benchmarks are built into bench/ of
// the build folder, the programs into the folder itself.
#ifndef BUSYSCAN_BENCH_PROGRAMPATH_H
#define BUSYSCAN_BENCH_PROGRAMPATH_H

#include <unistd.h>

#include <climits>
#include <string>

// The path of the program pszName beside this benchmark's own folder, or
// "" when this program cannot find itself.
inline std::string ProgramPath(const char* pszName)
{
    char szSelf[PATH_MAX];
    ssize_t cch = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (cch <= 0)
        return "";
    std::string str(szSelf, (size_t)cch);
    return str.substr(0, str.rfind('/')) + "/../" + pszName;
}

#endif
