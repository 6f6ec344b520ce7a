// Loading one of the kernel walks' BPF programs with libbpf.
//
// libbpf reads the kernel's whole type information, several megabytes, to
// relocate the program's field reads, and that memory would stay in the
// process's peak resident size for the rest of the run.  So a child
// process loads the program, hands back what the walk needs over a socket
// and ends.  libbpf's messages never reach standard error: the first
// warning is kept as the reason.
#ifndef BUSYSCAN_OS2_LINUX_BPFLOAD_H
#define BUSYSCAN_OS2_LINUX_BPFLOAD_H

#include <cstddef>

// Room for the reason why a walk cannot be had, in one line.
#define CCHBPFWHY 256

struct bpf_object;

struct BPFLOAD {
    const unsigned char* pbObject;  // the object file, as the build embedded it
    const unsigned char* pbObjectEnd;
    const char* pszProgram;
    bool fIterator;                 // attached as an iterator: its link is handed
                                    //   back; else the program itself
    const char* pszMap;             // a map handed back beside it, or null
    // Called in the child before the load, to size the program's maps;
    // false, with errno set, when it cannot be.  May be null.
    bool (*pfnPrepare)(struct bpf_object* pobj);
};

// Loads *pload once: afd[0] the link or the program, afd[1] the map or -1.
// 0, or the failure's errno with the reason in pszWhy.
int LoadBpfProgram(const BPFLOAD* pload, int afd[2], char* pszWhy, size_t cbWhy);

#endif
