// A map from a process or thread id to an index into a table, by open
// addressing with linear probing.  It grows and shrinks with its entries.
#ifndef BUSYSCAN_OS2_LINUX_IDTABLE_H
#define BUSYSCAN_OS2_LINUX_IDTABLE_H

#include "os2/os2types.h"

struct IDSLOT {
    ULONG id;               // 0: a free slot
    ULONG i;
};

struct IDTABLE {
    IDSLOT* pSlots;
    ULONG cSlots;           // a power of two, or 0
    ULONG cUsed;
};

// Ids are never 0.
bool IdTableFind(const IDTABLE* ptab, ULONG id, ULONG* pi);

// Maps id to i, in place of what it mapped to.  False when the table
// cannot grow.
bool IdTablePut(IDTABLE* ptab, ULONG id, ULONG i);

void IdTableRemove(IDTABLE* ptab, ULONG id);

// Empties the table and gives its slots back.
void IdTableFree(IDTABLE* ptab);

#endif
