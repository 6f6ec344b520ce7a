// The loader runs in a child process, which sends its answer and the
// files over a socket pair and ends.
#include "os2/linux/taskrec/bpfload.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Crosses the socket as raw bytes: both ends are the same program after fork, so the layout
// agrees.
struct LOADRESULT {
    int iErrno;             // 0 when the files come with it
    char szWhy[CCHBPFWHY];
};

static char szFirstWarning[CCHBPFWHY];

// Where the locked-memory limit cannot be raised, libbpf says so first,
// though on every kernel that it needs raising the load fails of that
// with a warning of its own; the notice is not the cause.
static int KeepFirstWarning(enum libbpf_print_level eLevel, const char* pszFormat, va_list va)
{
    if (eLevel != LIBBPF_WARN || szFirstWarning[0] != '\0'
        || strstr(pszFormat, "Failed to bump RLIMIT_MEMLOCK") != nullptr)
        return 0;
    int cch = vsnprintf(szFirstWarning, sizeof szFirstWarning, pszFormat, va);
    size_t cchKept = strlen(szFirstWarning);
    // libbpf ends its messages with a newline, which would break a reason meant to be one line.
    if (cch > 0 && cchKept > 0 && szFirstWarning[cchKept - 1] == '\n')
        szFirstWarning[cchKept - 1] = '\0';
    return 0;
}

// Appends what fits of pszAdd to the reason.
static void AppendText(char szWhy[CCHBPFWHY], const char* pszAdd)
{
    size_t cch = strlen(szWhy);
    // Leaves room for the terminator; once szWhy is full, cchAdd is 0 and later parts are dropped.
    size_t cchAdd = strnlen(pszAdd, CCHBPFWHY - 1 - cch);
    memcpy(szWhy + cch, pszAdd, cchAdd);
    szWhy[cch + cchAdd] = '\0';
}

// The files the walk keeps, in afd; false with *ppszStep at the step that
// failed.
static bool LoadObject(const BPFLOAD* pload, struct bpf_object* pobj, int afd[2], const char** ppszStep)
{
    *ppszStep = "sizing the program's maps";
    // Has to come before the load, which creates the maps and fixes their sizes.
    if (pload->pfnPrepare != nullptr && !pload->pfnPrepare(pobj))
        return false;
    *ppszStep = "loading the program";
    if (bpf_object__load(pobj) != 0)
        return false;
    struct bpf_program* pprog = bpf_object__find_program_by_name(pobj, pload->pszProgram);
    if (pprog == nullptr)
        return false;
    if (pload->pszMap != nullptr) {
        struct bpf_map* pmap = bpf_object__find_map_by_name(pobj, pload->pszMap);
        afd[1] = pmap == nullptr ? -1 : bpf_map__fd(pmap);
        if (afd[1] < 0)
            return false;
    }
    if (!pload->fIterator) {
        afd[0] = bpf_program__fd(pprog);
        return afd[0] >= 0;
    }
    *ppszStep = "attaching the iterator";
    struct bpf_link* plink = bpf_program__attach_iter(pprog, nullptr);
    afd[0] = plink == nullptr ? -1 : bpf_link__fd(plink);
    return afd[0] >= 0;
}

// In the child: true with the files in afd, or false with *pres filled in.
static bool LoadInChild(const BPFLOAD* pload, int afd[2], LOADRESULT* pres)
{
    libbpf_set_print(KeepFirstWarning);
    struct bpf_object_open_opts opts = {};
    opts.sz = sizeof opts;
    opts.object_name = "busyscan";
    const char* pszStep = "opening the program";
    // Cleared so that a step failing without an errno is reported as EINVAL, not under a number
    // left from earlier.
    errno = 0;
    struct bpf_object* pobj =
        bpf_object__open_mem(pload->pbObject, (size_t)(pload->pbObjectEnd - pload->pbObject), &opts);
    // The object and link stay open on success, because they own the descriptors in afd, which are
    // still to be sent.
    if (pobj != nullptr && LoadObject(pload, pobj, afd, &pszStep))
        return true;
    pres->iErrno = errno != 0 ? errno : EINVAL;
    // Builds, for example, "loading the program: Operation not permitted", then libbpf's first
    // warning in brackets if there was one.
    AppendText(pres->szWhy, pszStep);
    AppendText(pres->szWhy, ": ");
    AppendText(pres->szWhy, strerror(pres->iErrno));
    if (szFirstWarning[0] != '\0') {
        AppendText(pres->szWhy, " (");
        AppendText(pres->szWhy, szFirstWarning);
        AppendText(pres->szWhy, ")");
    }
    return false;
}

// The cmsghdr member gives the byte buffer the alignment that the CMSG macros rely on.
union FILECONTROL {
    char ach[CMSG_SPACE(2 * sizeof(int))];
    struct cmsghdr cmsgAlign;
};

static void SendResult(int fdSocket, const LOADRESULT* pres, const int afd[2])
{
    struct iovec iov = {const_cast<LOADRESULT*>(pres), sizeof *pres};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    FILECONTROL control;
    // {-1, -1} gives 0, {5, -1} gives 1 and {5, 6} gives 2; with 0 the reason goes alone, without
    // a control message.
    int cfd = afd[0] < 0 ? 0 : afd[1] < 0 ? 1 : 2;
    if (cfd != 0) {
        msg.msg_control = control.ach;
        msg.msg_controllen = CMSG_SPACE(cfd * sizeof(int));
        struct cmsghdr* pcmsg = CMSG_FIRSTHDR(&msg);
        pcmsg->cmsg_level = SOL_SOCKET;
        pcmsg->cmsg_type = SCM_RIGHTS;
        pcmsg->cmsg_len = CMSG_LEN(cfd * sizeof(int));
        memcpy(CMSG_DATA(pcmsg), afd, cfd * sizeof(int));
    }
    // MSG_NOSIGNAL turns a closed parent end into an error return instead of a SIGPIPE.
    ssize_t cb = sendmsg(fdSocket, &msg, MSG_NOSIGNAL);
    (void)cb;   // a parent that hears nothing says so
}

[[noreturn]] static void RunLoader(const BPFLOAD* pload, int fdSocket)
{
    LOADRESULT res = {};
    int afd[2] = {-1, -1};
    if (!LoadInChild(pload, afd, &res))
        afd[0] = afd[1] = -1;
    SendResult(fdSocket, &res, afd);
    // Skips the exit handlers and stdio buffers copied from the parent, whose pending output would
    // otherwise be written twice.
    _exit(0);
}

// The files that the child sent; false with *pres filled in.
static bool ReceiveResult(int fdSocket, bool fMap, int afd[2], LOADRESULT* pres)
{
    struct iovec iov = {pres, sizeof *pres};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    FILECONTROL control;
    msg.msg_control = control.ach;
    msg.msg_controllen = sizeof control.ach;
    ssize_t cb;
    do
        cb = recvmsg(fdSocket, &msg, MSG_CMSG_CLOEXEC);
    while (cb < 0 && errno == EINTR);
    // Covers both a failed receive and the 0 bytes read when the child ended before sending.
    if (cb != (ssize_t)sizeof *pres) {
        *pres = {EIO, "the loader process ended without an answer"};
        return false;
    }
    pres->szWhy[sizeof pres->szWhy - 1] = '\0';
    struct cmsghdr* pcmsg = CMSG_FIRSTHDR(&msg);
    size_t cfd = 0;
    if (pcmsg != nullptr && pcmsg->cmsg_level == SOL_SOCKET && pcmsg->cmsg_type == SCM_RIGHTS) {
        // cmsg_len counts the header but not the trailing padding: on a 64-bit system one
        // descriptor gives (20 - 16) / 4 = 1.
        cfd = (pcmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        memcpy(afd, CMSG_DATA(pcmsg), (cfd > 2 ? 2 : cfd) * sizeof(int));
    }
    // The count must match what the caller asked for: one descriptor, or two with a map. Otherwise
    // those that came are closed here, so that none leaks.
    if (cfd == (fMap ? 2u : 1u))
        return true;
    for (size_t i = 0; i < cfd && i < 2; i++)
        close(afd[i]);
    afd[0] = afd[1] = -1;
    // An error that the child reported is kept; only a claimed success with the wrong number of
    // files becomes EIO.
    if (pres->iErrno == 0)
        *pres = {EIO, "the loader process sent no program"};
    return false;
}

// Reaps the child so that no zombie stays; a wait that fails for another reason than a signal ends
// the loop too.
static void WaitForChild(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Returns 0 with the descriptors in afd, which the caller then owns, or an errno value with both
// at -1 and the reason in pszWhy.
int LoadBpfProgram(const BPFLOAD* pload, int afd[2], char* pszWhy, size_t cbWhy)
{
    afd[0] = afd[1] = -1;
    int afdSocket[2];
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one receive and its size can
    // be checked.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, afdSocket) != 0) {
        int iErrno = errno;
        snprintf(pszWhy, cbWhy, "socketpair: %s", strerror(iErrno));
        return iErrno;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(afdSocket[0]);
        RunLoader(pload, afdSocket[1]);
    }
    // Saved before close can change it; it matters only when fork failed.
    int iErrno = errno;
    // While the parent held this end open, a child that died silently would leave recvmsg waiting
    // for ever.
    close(afdSocket[1]);
    LOADRESULT res = {iErrno, ""};
    bool fLoaded = false;
    if (pid < 0) {
        snprintf(res.szWhy, sizeof res.szWhy, "fork: %s", strerror(iErrno));
    } else {
        fLoaded = ReceiveResult(afdSocket[0], pload->pszMap != nullptr, afd, &res);
        WaitForChild(pid);
    }
    close(afdSocket[0]);
    if (fLoaded)
        return 0;
    snprintf(pszWhy, cbWhy, "%s", res.szWhy);
    return res.iErrno != 0 ? res.iErrno : EINVAL;
}
