/* The kernel's side of the snapshot: a task iterator that writes one
 * TASKREC for every task of the reader's pid namespace, and one end record
 * after the last.
 *
 * The kernel types are declared here with only the fields read; each read
 * is relocated against the running kernel's own type information when the
 * program is loaded, so that one build runs on every kernel from 5.8 on. */
#include <linux/types.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "taskiter.h"

struct upid {
    int nr;
    void *ns;
} __attribute__((preserve_access_index));

struct pid {
    unsigned int level;
    struct upid numbers[1];
} __attribute__((preserve_access_index));

struct sched_entity {
    __u64 sum_exec_runtime;
} __attribute__((preserve_access_index));

struct prev_cputime {
    __u64 utime;
    __u64 stime;
} __attribute__((preserve_access_index));

struct qstr {
    const unsigned char *name;
} __attribute__((preserve_access_index));

struct dentry {
    struct qstr d_name;
} __attribute__((preserve_access_index));

struct path {
    struct dentry *dentry;
} __attribute__((preserve_access_index));

struct file {
    struct path f_path;
} __attribute__((preserve_access_index));

struct mm_struct {
    struct file *exe_file;
} __attribute__((preserve_access_index));

struct task_struct {
    unsigned int __state;
    unsigned int flags;
    int exit_state;
    int pid;
    int tgid;
    struct task_struct *group_leader;
    struct mm_struct *mm;
    struct pid *thread_pid;
    __u64 utime;
    __u64 stime;
    struct sched_entity se;
    struct prev_cputime prev_cputime;
    __u64 start_boottime;
    __u64 self_exec_id;
    char comm[CCHTASKCOMM];
} __attribute__((preserve_access_index));

/* Before 5.14 the state was a long named state. */
struct task_struct___old {
    long state;
} __attribute__((preserve_access_index));

struct seq_file;

struct bpf_iter_meta {
    struct seq_file *seq;
    __u64 session_id;
    __u64 seq_num;
} __attribute__((preserve_access_index));

struct bpf_iter__task {
    struct bpf_iter_meta *meta;
    struct task_struct *task;
} __attribute__((preserve_access_index));

static __u32 StateOf(struct task_struct *task)
{
    if (bpf_core_field_exists(task->__state))
        return task->__state;
    return (__u32)((struct task_struct___old *)task)->state;
}

/* A task's id as the namespace at the given depth sees it. */
static __u32 IdAtLevel(struct pid *ppid, unsigned int uLevel)
{
    int nr = 0;
    bpf_probe_read_kernel(&nr, sizeof nr, &ppid->numbers[uLevel].nr);
    return (__u32)nr;
}

/* The depth of the reader's pid namespace, found at the first record of
 * each walk: the reads that find it cost more than the rest of a record. */
__u32 uReaderLevel;

static __u32 ReaderLevel(void)
{
    struct task_struct *taskReader = (struct task_struct *)bpf_get_current_task();
    return BPF_CORE_READ(taskReader, thread_pid, level);
}

/* The ids are the namespace's of the reader, the one whose tasks the walk
 * goes over; a task's own pid and tgid fields are the initial one's. */
static void SetIds(struct TASKREC *prec, struct task_struct *task, unsigned int uLevel)
{
    if (uLevel == 0) {
        prec->pid = (__u32)task->tgid;
        prec->tid = (__u32)task->pid;
        return;
    }
    prec->tid = IdAtLevel(BPF_CORE_READ(task, thread_pid), uLevel);
    prec->pid = IdAtLevel(BPF_CORE_READ(task, group_leader, thread_pid), uLevel);
}

/* The executable's name comes from the kernel, so that no right to trace
 * other processes is needed to read it: for the leader, or for the first
 * live thread of a process whose leader has ended.  Kernel threads have
 * none. */
struct EXEREC recExe;

static void WriteExeRecord(struct seq_file *seq, struct task_struct *task, const struct TASKREC *prec)
{
    struct mm_struct *mm = task->mm;
    if (mm == NULL || (prec->pid != prec->tid && BPF_CORE_READ(task, group_leader, mm) != NULL))
        return;
    const unsigned char *pszName = BPF_CORE_READ(mm, exe_file, f_path.dentry, d_name.name);
    if (pszName == NULL)
        return;
    recExe.ulKind = EXEREC_EXE;
    recExe.ulSeq = prec->ulSeq;
    recExe.pid = prec->pid;
    if (bpf_probe_read_kernel_str(recExe.achName, sizeof recExe.achName, pszName) <= 0)
        return;
    bpf_seq_write(seq, &recExe, sizeof recExe);
}

SEC("iter/task")
int WriteTaskRecords(struct bpf_iter__task *ctx)
{
    struct seq_file *seq = ctx->meta->seq;
    struct task_struct *task = ctx->task;
    struct TASKREC rec = {};
    rec.ulSeq = (__u32)ctx->meta->seq_num;
    if (rec.ulSeq == 0)
        uReaderLevel = ReaderLevel();
    if (task == NULL) {
        rec.ulKind = TASKREC_END;
        bpf_seq_write(seq, &rec, sizeof rec);
        return 0;
    }
    rec.ulKind = TASKREC_TASK;
    SetIds(&rec, task, uReaderLevel);
    rec.ulState = StateOf(task);
    rec.ulExitState = (__u32)task->exit_state;
    rec.ulFlags = task->flags;
    rec.ulExecId = (__u32)task->self_exec_id;
    rec.ullUtime = task->utime;
    rec.ullStime = task->stime;
    rec.ullRuntime = task->se.sum_exec_runtime;
    if (bpf_core_field_exists(task->prev_cputime)) {
        rec.ullPrevUtime = task->prev_cputime.utime;
        rec.ullPrevStime = task->prev_cputime.stime;
    }
    rec.ullStartTime = task->start_boottime;
    __builtin_memcpy(rec.achComm, task->comm, sizeof rec.achComm);
    WriteExeRecord(seq, task, &rec);
    bpf_seq_write(seq, &rec, sizeof rec);
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
