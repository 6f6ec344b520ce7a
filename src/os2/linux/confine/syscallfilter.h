// The watch's own system-call filter (seccomp, by libseccomp): once set
// up, the process may make only the calls a watch makes, their arguments
// pinned where that is cheap.  A call outside them ends the program with
// one line on standard error that names it, and EXIT_CALL_REFUSED.
#ifndef BUSYSCAN_OS2_LINUX_SYSCALLFILTER_H
#define BUSYSCAN_OS2_LINUX_SYSCALLFILTER_H

// The exit status of a call the filter refused; the program's own are 0,
// 1 and 255.
#define EXIT_CALL_REFUSED 3

// Room for why the filter is off.
#define CCHFILTERWHY 128

// Loads the filter: bpf(2) only to create an iterator where fIterator,
// and only to run a program where fWalk.  False, with the reason in
// pszWhy, where it cannot be had.
bool LoadSyscallFilter(bool fIterator, bool fWalk, char* pszWhy, unsigned cbWhy);

#endif
