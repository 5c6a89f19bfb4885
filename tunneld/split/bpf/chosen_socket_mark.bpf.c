// Marks a socket for the tunnel the moment it is made, when the process
// making it runs one of the chosen programs as the tunnel's owner.
//
// Attached as cgroup/sock_create at the root of the cgroup v2 hierarchy, so
// it runs for every socket a process makes, before the socket exists for the
// process: there is no window in which a chosen program holds an unmarked
// socket. The policy rule (fwmark -> the tunnel's table) and the firewall's
// chains act on the mark, exactly as they do for the tunnel cgroup's packets.
//
// Compiled once against the running kernel's BTF (vmlinux.h is generated at
// build time) and relocated by libbpf at load time (CO-RE).
#include "vmlinux.h"

#include <bpf/bpf_helpers.h>

char LICENSE[] SEC("license") = "Dual BSD/GPL";

// A program file as the kernel names it: the device of its file system
// (the kernel's dev_t, major << 20 | minor) and its inode number.
struct program_key {
    __u64 dev;
    __u64 ino;
};

// The chosen programs' files; the value is the uid whose processes are marked.
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 1024);
    __type(key, struct program_key);
    __type(value, __u32);
} chosen_programs SEC(".maps");

// Set before loading.
const volatile __u32 tunnel_mark = 0;

SEC("cgroup/sock_create")
int mark_chosen_socket(struct bpf_sock *sk)
{
    // Read through the task's BTF pointer directly (the verifier turns each
    // load into a fault-safe one, relocated by CO-RE): far cheaper on every
    // socket of the machine than a helper call per field.
    struct task_struct *task = bpf_get_current_task_btf();
    struct mm_struct *mm = task->mm;
    if (!mm || !mm->exe_file)
        return 1; // a kernel thread, or a process on its way out: no program file
    struct inode *inode = mm->exe_file->f_inode;
    if (!inode)
        return 1;
    struct program_key key = {
        .dev = inode->i_sb->s_dev,
        .ino = inode->i_ino,
    };
    __u32 *owner = bpf_map_lookup_elem(&chosen_programs, &key);
    if (!owner)
        return 1;
    // All four uids the owner's: never another user's process, nor a setuid
    // program started by the owner.
    const struct cred *cred = task->cred;
    if (cred->uid.val != *owner || cred->euid.val != *owner || cred->suid.val != *owner ||
        cred->fsuid.val != *owner)
        return 1;
    sk->mark = tunnel_mark;
    return 1; // 1: the socket is allowed, whatever it is
}
