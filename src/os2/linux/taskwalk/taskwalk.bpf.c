/* The kernel's side of the snapshot on kernels from 6.7: one run of this
 * program walks the kernel's own lists of tasks with the open-coded task
 * iterator, process by process and the leader first, and writes the
 * records of the reader's pid namespace into a room that busyscan maps.
 * No task is looked up by its id, and no reference is taken on one.
 *
 * The room holds whole processes.  When the next one does not fit, or the
 * run has taken its time, the run ends before it and says where it began;
 * busyscan runs the walk again from there (taskwalk.h). */
#include <linux/bpf.h>

#include "os2/linux/taskrec/taskfill.bpf.h"
#include "os2/linux/taskwalk/taskwalk.h"

#define BPF_TASK_ITER_ALL_THREADS 1

struct bpf_iter_task {
    __u64 __opaque[3];
} __attribute__((aligned(8)));

extern int bpf_iter_task_new(struct bpf_iter_task *it, struct task_struct *task, unsigned int flags) __ksym;
extern struct task_struct *bpf_iter_task_next(struct bpf_iter_task *it) __ksym;
extern void bpf_iter_task_destroy(struct bpf_iter_task *it) __ksym;
extern void bpf_rcu_read_lock(void) __ksym;
extern void bpf_rcu_read_unlock(void) __ksym;

struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(map_flags, BPF_F_MMAPABLE);
    __uint(max_entries, 1);
    __uint(key_size, sizeof(__u32));
    __uint(value_size, CBWALKROOMMIN);   /* the room's size is set at load */
} mapRoom SEC(".maps");

/* The room's size, set at load with the map's. */
const volatile __u32 cbRoom = CBWALKROOMMIN;

#define CBEND sizeof(struct TASKREC)

/* The clock is read once every so many task records, at a process's
 * start. */
#define CRECORDSPERCLOCK 256

struct WALKSTATE {
    char *pbRoom;
    __u32 off;              /* the bytes written */
    __u32 cRecords;         /* the task records written */
    __u32 offProcess;       /* where the process under way began */
    __u32 cRecordsProcess;
    struct WALKMARK markProcess;    /* the process under way */
    struct WALKMARK markLast;       /* the last one written whole */
    int fSkip;              /* the process under way is not to be walked */
    int fWritten;           /* the process under way has records */
    int fMarkMet;
    int fLeaderGone;        /* the leader of the process under way has no memory */
    __u32 cRecordsClocked;  /* the task records written when the clock was read last */
    __u64 nsecBegan;
    struct READERNS ns;
};

static __always_inline int IsMark(const struct WALKMARK *pmark, const struct WALKMARK *pmarkProcess)
{
    return pmark->ulPid == pmarkProcess->ulPid && pmark->ullStart == pmarkProcess->ullStart;
}

/* A process begins with its leader. */
static __always_inline void BeginProcess(struct WALKSTATE *pws, struct task_struct *task, const struct TASKWALK *pwalk)
{
    if (pws->fWritten)
        pws->markLast = pws->markProcess;
    pws->markProcess.ulPid = (__u32)task->pid;
    pws->markProcess.ullStart = task->start_boottime;
    if (IsMark(&pwalk->amark[0], &pws->markProcess) || IsMark(&pwalk->amark[1], &pws->markProcess))
        pws->fMarkMet = 1;
    __u64 ullStart = pws->markProcess.ullStart;
    __u64 ullFrom = pwalk->ullFromStart;
    pws->fSkip = ullStart < ullFrom
        && (ullStart + pwalk->ullWindow < ullFrom || !(pws->fMarkMet || pwalk->fInclusive));
    pws->fWritten = 0;
    pws->fLeaderGone = task->mm == NULL;
    pws->offProcess = pws->off;
    pws->cRecordsProcess = pws->cRecords;
}

/* The name record before *prec, where one is due; false when the room
 * is full. */
static __always_inline int WriteExe(struct WALKSTATE *pws, struct task_struct *task, const struct TASKREC *prec)
{
    const unsigned char *pszExe = ExeNameFor(task, prec, pws->fLeaderGone);
    if (pszExe == NULL)
        return 1;
    __u32 off = pws->off;
    if (off > cbRoom - CBEND - sizeof(struct TASKREC) - sizeof(struct EXEREC))
        return 0;
    if (FillExeRecord((struct EXEREC *)(pws->pbRoom + off), prec, pszExe))
        pws->off = off + sizeof(struct EXEREC);
    return 1;
}

/* Whether the run has taken its time, by the clock read now and then. */
static __always_inline int IsTimeUp(struct WALKSTATE *pws)
{
    if (pws->cRecords - pws->cRecordsClocked < CRECORDSPERCLOCK)
        return 0;
    pws->cRecordsClocked = pws->cRecords;
    return bpf_ktime_get_ns() - pws->nsecBegan > NSECWALKRUN;
}

/* The records of one task; false when the room is full. */
static __always_inline int WriteTask(struct WALKSTATE *pws, struct task_struct *task)
{
    struct TASKREC rec = {};
    rec.ulKind = TASKREC_TASK;
    rec.ulSeq = pws->cRecords;
    SetIds(&rec, task, &pws->ns);
    if (rec.pid == 0 || rec.tid == 0)
        return 1;
    if (!WriteExe(pws, task, &rec))
        return 0;
    __u32 off = pws->off;
    if (off > cbRoom - CBEND - sizeof(struct TASKREC))
        return 0;
    struct TASKREC *prec = (struct TASKREC *)(pws->pbRoom + off);
    *prec = rec;
    FillTaskFields(prec, task);
    pws->off = off + sizeof(struct TASKREC);
    pws->cRecords++;
    pws->fWritten = 1;
    return 1;
}

SEC("syscall")
int WalkTasks(struct TASKWALK *pwalk)
{
    __u32 uKey = 0;
    struct WALKSTATE ws = {};
    ws.pbRoom = bpf_map_lookup_elem(&mapRoom, &uKey);
    if (ws.pbRoom == NULL)
        return 1;
    FindReaderNs(&ws.ns);
    ws.nsecBegan = bpf_ktime_get_ns();
    int fStopped = 0;
    struct task_struct *task;
    struct bpf_iter_task it;
    bpf_rcu_read_lock();
    bpf_iter_task_new(&it, NULL, BPF_TASK_ITER_ALL_THREADS);
    while ((task = bpf_iter_task_next(&it)) != NULL) {
        if (task->pid == task->tgid) {
            BeginProcess(&ws, task, pwalk);
            if (!ws.fSkip && IsTimeUp(&ws)) {
                fStopped = 1;
                break;
            }
        }
        if (!ws.fSkip && !WriteTask(&ws, task)) {
            fStopped = 1;
            break;
        }
    }
    bpf_iter_task_destroy(&it);
    bpf_rcu_read_unlock();
    if (fStopped) {
        ws.off = ws.offProcess;
        ws.cRecords = ws.cRecordsProcess;
        pwalk->markLast = ws.markLast;
        pwalk->markNext = ws.markProcess;
    }
    __u32 off = ws.off;
    if (off > cbRoom - CBEND)
        return 1;
    struct TASKREC *pend = (struct TASKREC *)(ws.pbRoom + off);
    __builtin_memset(pend, 0, sizeof *pend);
    pend->ulKind = TASKREC_END;
    pend->ulSeq = ws.cRecords;
    pwalk->cbUsed = off + CBEND;
    pwalk->fStopped = fStopped;
    pwalk->fMarkMet = ws.fMarkMet;
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
