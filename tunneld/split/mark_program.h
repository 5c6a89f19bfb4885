#pragma once

#include "split/program_keys.h"

#include <QString>
#include <memory>
#include <sys/types.h>

// The socket-marking program as the service drives it: attached to the root
// of the cgroup v2 hierarchy (every socket made on the machine passes it) and
// a map of the chosen programs' files, each with the uid whose processes are
// marked. An interface so that the bookkeeping above it can be tried without
// a kernel.
class MarkProgram {
public:
    virtual ~MarkProgram() = default;
    // Attached to the hierarchy whose root is mounted at cgroupRoot; why not.
    virtual QString attach(const QString &cgroupRoot) = 0;
    virtual void detach() = 0;
    virtual bool put(const programkeys::ProgramKey &key, uid_t owner) = 0;
    virtual bool remove(const programkeys::ProgramKey &key) = 0;
};

// The real one: the BPF program built with the service (a libbpf skeleton,
// relocated against the running kernel's BTF at load).
class BpfMarkProgram : public MarkProgram {
public:
    // Loads it with this mark; needs CAP_BPF and CAP_PERFMON (reading the
    // task's program file), and a kernel with BTF. Nothing, and why, when not.
    static std::unique_ptr<BpfMarkProgram> load(quint32 mark, QString *why);
    ~BpfMarkProgram() override;

    QString attach(const QString &cgroupRoot) override;
    void detach() override;
    bool put(const programkeys::ProgramKey &key, uid_t owner) override;
    bool remove(const programkeys::ProgramKey &key) override;

    // CAP_BPF and CAP_PERFMON are needed only to load: dropped from every set
    // of the calling thread (call it before any other thread starts, so that
    // no program the service runs inherits them). Attaching, detaching and
    // the map need neither. False when the kernel refused.
    static bool dropLoadingCapabilities();

private:
    explicit BpfMarkProgram(struct chosen_socket_mark *skeleton) : m_skeleton(skeleton) {}
    struct chosen_socket_mark *m_skeleton;
    struct bpf_link *m_link = nullptr;
};
