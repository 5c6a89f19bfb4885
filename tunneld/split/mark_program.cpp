/*
 * Loads the socket-marking program into the kernel, attaches it to a cgroup and keeps its map of
 * chosen files. load() comes first and gives the object that owns the skeleton; attach() and
 * detach() then switch the marking, while put() and remove() edit the map the program reads for
 * new sockets. dropLoadingCapabilities() belongs after the last load(), which needs what it gives
 * up.
 */
#include "split/mark_program.h"

#include "chosen_socket_mark.skel.h"

#include <QFile>
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The map's key as the program reads it.
struct MapKey {
    // Field order and width must match program_key in the BPF program, since the map compares raw
    // bytes. dev is copied unchanged, so it must already be major << 20 | minor: device 8:1 is
    // 8388609.
    __u64 dev;
    __u64 ino;
};

MapKey mapKey(const programkeys::ProgramKey &key)
{
    return {key.dev, key.ino};
}

// libbpf's own messages would go to stderr in its words; the service says
// what failed itself.
int quiet(enum libbpf_print_level, const char *, va_list)
{
    return 0;
}

} // namespace

std::unique_ptr<BpfMarkProgram> BpfMarkProgram::load(quint32 mark, QString *why)
{
    libbpf_set_print(quiet);
    if (!QFile::exists(QStringLiteral("/sys/kernel/btf/vmlinux"))) {
        *why = QStringLiteral("the kernel has no BTF (/sys/kernel/btf/vmlinux)");
        return nullptr;
    }
    chosen_socket_mark *skeleton = chosen_socket_mark__open();
    if (!skeleton) {
        *why = QStringLiteral("the socket-marking program could not be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    // Has to precede the load, which fixes the read-only data in the kernel.
    skeleton->rodata->tunnel_mark = mark;
    if (const int error = chosen_socket_mark__load(skeleton); error != 0) {
        *why = QStringLiteral("the kernel refused the socket-marking program (%1; it needs CAP_BPF, CAP_PERFMON "
                              "and a kernel that lets it read the task's program file)")
                   .arg(QString::fromLocal8Bit(std::strerror(-error)));
        chosen_socket_mark__destroy(skeleton);
        return nullptr;
    }
    return std::unique_ptr<BpfMarkProgram>(new BpfMarkProgram(skeleton));
}

BpfMarkProgram::~BpfMarkProgram()
{
    // The link is held apart from the skeleton, so it is destroyed separately, and before the
    // program it refers to.
    detach();
    chosen_socket_mark__destroy(m_skeleton);
}

QString BpfMarkProgram::attach(const QString &cgroupRoot)
{
    // An existing link counts as success, and cgroupRoot is not looked at again until detach().
    if (m_link)
        return {};
    const int cgroup = ::open(QFile::encodeName(cgroupRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cgroup < 0)
        return QStringLiteral("cannot open the cgroup hierarchy %1: %2")
            .arg(cgroupRoot, QString::fromLocal8Bit(std::strerror(errno)));
    // A link, not a plain attachment: it ends with the service's process, so
    // a crash leaves no program behind on the machine's sockets.
    bpf_link *link = bpf_program__attach_cgroup(m_skeleton->progs.mark_chosen_socket, cgroup);
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(cgroup);
    if (!link)
        return QStringLiteral("the socket-marking program could not be attached to %1: %2")
            .arg(cgroupRoot, QString::fromLocal8Bit(std::strerror(error)));
    m_link = link;
    return {};
}

void BpfMarkProgram::detach()
{
    if (m_link)
        bpf_link__destroy(std::exchange(m_link, nullptr));
}

bool BpfMarkProgram::put(const programkeys::ProgramKey &key, uid_t owner)
{
    const MapKey k = mapKey(key);
    const __u32 value = owner;
    // BPF_ANY inserts or replaces, so a file has one owner, the latest; a new key fails once the
    // map holds its 1024 entries.
    return bpf_map_update_elem(bpf_map__fd(m_skeleton->maps.chosen_programs), &k, &value, BPF_ANY) == 0;
}

bool BpfMarkProgram::remove(const programkeys::ProgramKey &key)
{
    const MapKey k = mapKey(key);
    return bpf_map_delete_elem(bpf_map__fd(m_skeleton->maps.chosen_programs), &k) == 0 || errno == ENOENT;
}

bool BpfMarkProgram::dropLoadingCapabilities()
{
    // Pid 0 is the calling thread; other threads already running keep their own sets.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    bool ok = true;
    for (const int capability : {CAP_BPF, CAP_PERFMON}) {
        // CAP_BPF is 39, so it is bit 7 of data[1]: 39 / 32 is 1 and 39 % 32 is 7.
        const __u32 bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
        // Leaving the permitted set takes it out of the ambient set too; this
        // says so for a kernel that would keep it.
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, capability, 0, 0) == 1)
            ok = ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0) == 0 && ok;
    }
    // capset() runs even when an ambient step failed, as ok is tested after it.
    return ::syscall(SYS_capset, &header, data) == 0 && ok;
}
