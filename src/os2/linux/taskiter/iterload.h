// Loading the kernel's task iterator, and starting a walk of it.
#ifndef BUSYSCAN_OS2_LINUX_ITERLOAD_H
#define BUSYSCAN_OS2_LINUX_ITERLOAD_H

#include <cstddef>

#include "os2/linux/taskrec/bpfload.h"

// Room for the reason why the iterator cannot be had, in one line.
#define CCHITERWHY CCHBPFWHY

// Loads the program and attaches it as an iterator, once.  The link, or
// -1 with errno set and the reason in pszWhy.
int LoadTaskIterator(char* pszWhy, size_t cbWhy);

// A new walk of the tasks of the calling process's pid namespace, to be
// read to its end and closed; -1 with errno set.
int BeginTaskWalk(int fdLink);

#endif
