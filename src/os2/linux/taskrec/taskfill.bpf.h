/* What both of the kernel's walks of the tasks write of a task, in BPF.
 *
 * The kernel types are declared here with only the fields read; each read
 * is relocated against the running kernel's own type information when the
 * program is loaded, so that one build runs on every kernel that has the
 * walk.  Fields are read by the program's own loads where the verifier
 * knows the pointer's type; a helper is called only for what such a load
 * cannot reach: an id at a depth known at run time, and the executable's
 * name, a string. */
#ifndef BUSYSCAN_OS2_LINUX_TASKFILL_BPF_H
#define BUSYSCAN_OS2_LINUX_TASKFILL_BPF_H

#include <linux/types.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "os2/linux/taskrec/taskrec.h"

struct pid_namespace;

struct upid {
    int nr;
    struct pid_namespace *ns;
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

/* The reader's pid namespace, whose ids the records give, and its depth:
 * found once a walk, since the reads that find it cost more than a task. */
struct READERNS {
    __u32 uLevel;
    struct pid_namespace *pns;
};

static __always_inline void FindReaderNs(struct READERNS *prns)
{
    struct task_struct *taskReader = (struct task_struct *)bpf_get_current_task();
    struct pid *ppid = BPF_CORE_READ(taskReader, thread_pid);
    prns->uLevel = BPF_CORE_READ(ppid, level);
    prns->pns = NULL;
    struct upid up = {};
    bpf_probe_read_kernel(&up, sizeof up, &ppid->numbers[prns->uLevel]);
    prns->pns = up.ns;
}

/* The id in the reader's namespace of a task of pid ppid, or 0 where the
 * task has none there. */
static __always_inline __u32 IdInReaderNs(struct pid *ppid, const struct READERNS *prns)
{
    if (ppid == NULL || ppid->level < prns->uLevel)
        return 0;
    struct upid up = {};
    bpf_probe_read_kernel(&up, sizeof up, &ppid->numbers[prns->uLevel]);
    return up.ns == prns->pns ? (__u32)up.nr : 0;
}

/* The ids are the namespace's of the reader; a task's own pid and tgid
 * fields are the initial one's.  Both are 0 where the task has none. */
static __always_inline void SetIds(struct TASKREC *prec, struct task_struct *task, const struct READERNS *prns)
{
    if (prns->uLevel == 0) {
        prec->pid = (__u32)task->tgid;
        prec->tid = (__u32)task->pid;
        return;
    }
    prec->tid = IdInReaderNs(task->thread_pid, prns);
    prec->pid = prec->tid == 0 ? 0 : IdInReaderNs(task->group_leader->thread_pid, prns);
}

static __always_inline __u32 StateOf(struct task_struct *task)
{
    if (bpf_core_field_exists(task->__state))
        return task->__state;
    return (__u32)((struct task_struct___old *)task)->state;
}

/* Everything of the task record but its kind, sequence and ids. */
static __always_inline void FillTaskFields(struct TASKREC *prec, struct task_struct *task)
{
    prec->ulState = StateOf(task);
    prec->ulExitState = (__u32)task->exit_state;
    prec->ulFlags = task->flags;
    prec->ulExecId = (__u32)task->self_exec_id;
    prec->ullUtime = task->utime;
    prec->ullStime = task->stime;
    prec->ullRuntime = task->se.sum_exec_runtime;
    prec->ullPrevUtime = 0;
    prec->ullPrevStime = 0;
    if (bpf_core_field_exists(task->prev_cputime)) {
        prec->ullPrevUtime = task->prev_cputime.utime;
        prec->ullPrevStime = task->prev_cputime.stime;
    }
    prec->ullStartTime = task->start_boottime;
    __builtin_memcpy(prec->achComm, task->comm, sizeof prec->achComm);
}

/* The executable's name comes from the kernel, so that no right to trace
 * other processes is needed to read it: for the leader, or for a live
 * thread of a process whose leader has ended (fLeaderGone: the leader has
 * no memory left).  Kernel threads have none.  The name to write before
 * the task's record, or null. */
static __always_inline const unsigned char *ExeNameFor(struct task_struct *task, const struct TASKREC *prec,
                                                       int fLeaderGone)
{
    if (prec->pid != prec->tid && !fLeaderGone)
        return NULL;
    struct mm_struct *mm = task->mm;
    if (mm == NULL)
        return NULL;
    struct file *pfile = mm->exe_file;
    if (pfile == NULL)
        return NULL;
    return pfile->f_path.dentry->d_name.name;
}

/* The name record of the task record *prec, false when the name cannot
 * be read. */
static __always_inline int FillExeRecord(struct EXEREC *pexe, const struct TASKREC *prec, const unsigned char *pszName)
{
    pexe->ulKind = EXEREC_EXE;
    pexe->ulSeq = prec->ulSeq;
    pexe->pid = prec->pid;
    pexe->ulPad = 0;
    return bpf_probe_read_kernel_str(pexe->achName, sizeof pexe->achName, pszName) > 0;
}

#endif
