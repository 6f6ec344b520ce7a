// The standard output of a fuzz target, kept in a memory file so that
// each input's output can be read back and compared.
#ifndef BUSYSCAN_FUZZ_OUTPUT_H
#define BUSYSCAN_FUZZ_OUTPUT_H

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Everything written to fdOut since the last call; the file is emptied.
inline std::string TakeOutput(int fdOut)
{
    fflush(stdout);
    std::string str;
    char ach[8192];
    ssize_t cb;
    while ((cb = pread(fdOut, ach, sizeof ach, (off_t)str.size())) > 0)
        str.append(ach, (size_t)cb);
    if (ftruncate(fdOut, 0) != 0 || lseek(fdOut, 0, SEEK_SET) != 0)
        abort();
    return str;
}

#endif
