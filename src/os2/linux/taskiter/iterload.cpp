// Loading the task iterator with libbpf.
//
// libbpf reads the kernel's whole type information, several megabytes, to
// relocate the program's field reads, and that memory would stay in the
// process's peak resident size for the rest of the run.  So a child
// process loads and attaches the program, hands the link back over a
// socket and ends; the link is all the watch keeps.  libbpf's messages
// never reach standard error: the first warning is kept as the reason.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "os2/linux/taskiter/iterload.h"
#include "os2/linux/taskiter/iterobject.h"

static const char szProgramName[] = "WriteTaskRecords";

struct LOADRESULT {
    int iErrno;             // 0 when the link comes with it
    char szWhy[CCHITERWHY];
};

static char szFirstWarning[CCHITERWHY];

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
    if (cch > 0 && cchKept > 0 && szFirstWarning[cchKept - 1] == '\n')
        szFirstWarning[cchKept - 1] = '\0';
    return 0;
}

// Appends what fits of pszAdd to the reason.
static void AppendText(char szWhy[CCHITERWHY], const char* pszAdd)
{
    size_t cch = strlen(szWhy);
    size_t cchAdd = strnlen(pszAdd, CCHITERWHY - 1 - cch);
    memcpy(szWhy + cch, pszAdd, cchAdd);
    szWhy[cch + cchAdd] = '\0';
}

static int AttachProgram(struct bpf_object* pobj, const char** ppszStep)
{
    *ppszStep = "loading the program";
    if (bpf_object__load(pobj) != 0)
        return -1;
    *ppszStep = "attaching the iterator";
    struct bpf_program* pprog = bpf_object__find_program_by_name(pobj, szProgramName);
    if (pprog == nullptr)
        return -1;
    struct bpf_link* plink = bpf_program__attach_iter(pprog, nullptr);
    return plink == nullptr ? -1 : bpf_link__fd(plink);
}

// In the child: the link, or -1 with the result filled in.
static int LoadInChild(LOADRESULT* pres)
{
    libbpf_set_print(KeepFirstWarning);
    struct bpf_object_open_opts opts = {};
    opts.sz = sizeof opts;
    opts.object_name = "busyscan";
    const char* pszStep = "opening the program";
    struct bpf_object* pobj = bpf_object__open_mem(abTaskIterObject,
                                                   (size_t)(abTaskIterObjectEnd - abTaskIterObject), &opts);
    int fdLink = pobj == nullptr ? -1 : AttachProgram(pobj, &pszStep);
    if (fdLink >= 0)
        return fdLink;
    pres->iErrno = errno != 0 ? errno : EINVAL;
    AppendText(pres->szWhy, pszStep);
    AppendText(pres->szWhy, ": ");
    AppendText(pres->szWhy, strerror(pres->iErrno));
    if (szFirstWarning[0] != '\0') {
        AppendText(pres->szWhy, " (");
        AppendText(pres->szWhy, szFirstWarning);
        AppendText(pres->szWhy, ")");
    }
    return -1;
}

static void SendResult(int fdSocket, const LOADRESULT* pres, int fdLink)
{
    struct iovec iov = {const_cast<LOADRESULT*>(pres), sizeof *pres};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    union {
        char ach[CMSG_SPACE(sizeof(int))];
        struct cmsghdr cmsgAlign;
    } control;
    if (fdLink >= 0) {
        msg.msg_control = control.ach;
        msg.msg_controllen = sizeof control.ach;
        struct cmsghdr* pcmsg = CMSG_FIRSTHDR(&msg);
        pcmsg->cmsg_level = SOL_SOCKET;
        pcmsg->cmsg_type = SCM_RIGHTS;
        pcmsg->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(pcmsg), &fdLink, sizeof(int));
    }
    ssize_t cb = sendmsg(fdSocket, &msg, MSG_NOSIGNAL);
    (void)cb;   // a parent that hears nothing says so
}

[[noreturn]] static void RunLoader(int fdSocket)
{
    LOADRESULT res = {};
    int fdLink = LoadInChild(&res);
    SendResult(fdSocket, &res, fdLink);
    _exit(0);
}

// The link that the child sent, or -1 with *pres filled in.
static int ReceiveResult(int fdSocket, LOADRESULT* pres)
{
    struct iovec iov = {pres, sizeof *pres};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    union {
        char ach[CMSG_SPACE(sizeof(int))];
        struct cmsghdr cmsgAlign;
    } control;
    msg.msg_control = control.ach;
    msg.msg_controllen = sizeof control.ach;
    ssize_t cb;
    do
        cb = recvmsg(fdSocket, &msg, MSG_CMSG_CLOEXEC);
    while (cb < 0 && errno == EINTR);
    if (cb != (ssize_t)sizeof *pres) {
        *pres = {EIO, "the loader process ended without an answer"};
        return -1;
    }
    pres->szWhy[sizeof pres->szWhy - 1] = '\0';
    struct cmsghdr* pcmsg = CMSG_FIRSTHDR(&msg);
    int fdLink = -1;
    if (pcmsg != nullptr && pcmsg->cmsg_level == SOL_SOCKET && pcmsg->cmsg_type == SCM_RIGHTS)
        memcpy(&fdLink, CMSG_DATA(pcmsg), sizeof(int));
    if (fdLink < 0 && pres->iErrno == 0)
        *pres = {EIO, "the loader process sent no link"};
    return fdLink;
}

static void WaitForChild(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int LoadTaskIterator(char* pszWhy, size_t cbWhy)
{
    int afd[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, afd) != 0) {
        snprintf(pszWhy, cbWhy, "socketpair: %s", strerror(errno));
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(afd[0]);
        RunLoader(afd[1]);
    }
    int iErrno = errno;
    close(afd[1]);
    LOADRESULT res = {iErrno, ""};
    int fdLink = -1;
    if (pid < 0) {
        snprintf(res.szWhy, sizeof res.szWhy, "fork: %s", strerror(iErrno));
    } else {
        fdLink = ReceiveResult(afd[0], &res);
        WaitForChild(pid);
    }
    close(afd[0]);
    if (fdLink < 0) {
        snprintf(pszWhy, cbWhy, "%s", res.szWhy);
        errno = res.iErrno;
    }
    return fdLink;
}

int BeginTaskWalk(int fdLink)
{
    return bpf_iter_create(fdLink);
}
