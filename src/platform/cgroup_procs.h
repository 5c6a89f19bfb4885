#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

// A process's place in the cgroup v2 hierarchy, read and changed through
// the files the kernel gives for it; shared by the client and the tunnel
// service, which each keep a split tunnelling cgroup (Linux).
namespace cgroupprocs {

// Whether /proc/PID/cgroup puts the process in the cgroup at path (as that
// file names it, "/a/b") or below it.
bool contains(pid_t pid, const QString &path);

// Moves the whole process (every thread) into the cgroup whose folder is
// dir; why not, when it could not.
std::optional<QString> move(const QString &dir, pid_t pid);

} // namespace cgroupprocs
