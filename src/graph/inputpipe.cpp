#include "graph/inputpipe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "graph/logreader.h"

void WidenInputPipe(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
#ifdef F_SETPIPE_SZ
    // Beyond /proc/sys/fs/pipe-max-size an unprivileged process is
    // refused, and keeps what it had.
    (void)fcntl(fd, F_SETPIPE_SZ, CBBLOCK);
#endif
}
