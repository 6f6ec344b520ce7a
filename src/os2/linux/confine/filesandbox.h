// The watch's file sandbox (Landlock): it may read files and directories
// under /proc and nothing else, and may write, create, remove, execute or
// bind nothing; where the kernel's Landlock is new enough, no TCP bind or
// connect either (ABI 4), and no signals to, and no abstract sockets of,
// processes outside it (ABI 6).  Files open before, as the standard
// streams, keep working.
#ifndef BUSYSCAN_OS2_LINUX_FILESANDBOX_H
#define BUSYSCAN_OS2_LINUX_FILESANDBOX_H

// Room for why the sandbox is missing.
#define CCHSANDBOXWHY 128

// Enters the sandbox, /proc given open as fdProc: the Landlock ABI taken,
// or 0 with the reason in pszWhy.  Needs no-new-privileges set.
int EnterFileSandbox(int fdProc, char* pszWhy, unsigned cbWhy);

#endif
