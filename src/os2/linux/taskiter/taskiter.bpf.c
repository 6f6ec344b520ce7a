/* The kernel's side of the snapshot on kernels from 5.8: a task iterator
 * that writes the records of every task of the reader's pid namespace,
 * one read of its file after another, and one end record after the last.
 * The kernel finds each task by its id and calls the program with it. */
#include "os2/linux/taskrec/taskfill.bpf.h"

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

struct READERNS nsReader;
struct EXEREC recExe;

SEC("iter/task")
int WriteTaskRecords(struct bpf_iter__task *ctx)
{
    struct seq_file *seq = ctx->meta->seq;
    struct task_struct *task = ctx->task;
    struct TASKREC rec = {};
    rec.ulSeq = (__u32)ctx->meta->seq_num;
    if (rec.ulSeq == 0)
        FindReaderNs(&nsReader);
    if (task == NULL) {
        rec.ulKind = TASKREC_END;
        bpf_seq_write(seq, &rec, sizeof rec);
        return 0;
    }
    rec.ulKind = TASKREC_TASK;
    SetIds(&rec, task, &nsReader);
    FillTaskFields(&rec, task);
    int fLeaderGone = rec.pid != rec.tid && task->group_leader->mm == NULL;
    const unsigned char *pszExe = ExeNameFor(task, &rec, fLeaderGone);
    if (pszExe != NULL && FillExeRecord(&recExe, &rec, pszExe))
        bpf_seq_write(seq, &recExe, sizeof recExe);
    bpf_seq_write(seq, &rec, sizeof rec);
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
