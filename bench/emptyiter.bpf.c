/* A task iterator that writes nothing: what the kernel's own walk of the
 * tasks by their ids costs, the floor of busyscan's iterator path. */
#include <linux/types.h>

#include <bpf/bpf_helpers.h>

struct bpf_iter__task;

SEC("iter/task")
int WalkNothing(struct bpf_iter__task *ctx)
{
    (void)ctx;
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
