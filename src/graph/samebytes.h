// Whether two short runs of bytes are equal: names, hosts and stamps of a
// few dozen bytes, compared on every line, where a call of memcmp would
// cost more than the comparison.
#ifndef BUSYSCAN_GRAPH_SAMEBYTES_H
#define BUSYSCAN_GRAPH_SAMEBYTES_H

#include <cstdint>
#include <cstring>

#include "os2/os2types.h"

inline bool SameBytes(const char* pch1, const char* pch2, ULONG cch)
{
    for (; cch >= 8; pch1 += 8, pch2 += 8, cch -= 8) {
        uint64_t ull1, ull2;
        memcpy(&ull1, pch1, 8);
        memcpy(&ull2, pch2, 8);
        if (ull1 != ull2)
            return false;
    }
    for (; cch != 0; pch1++, pch2++, cch--) {
        if (*pch1 != *pch2)
            return false;
    }
    return true;
}

#endif
