#pragma once

#include <QtGlobal>

// How split tunnelling routes: packets of the tunnel's cgroup get splitMark
// (the firewall's `socket cgroupv2` rule), a policy rule sends that mark to
// splitTable, and the tunnel's routes go there instead of the main table,
// so everything else keeps the machine's ordinary routes.
namespace splitrouting {

inline constexpr quint32 splitMark = 0x4c57;
inline constexpr quint32 splitTable = 0x4c57; // 19543
inline constexpr quint32 rulePriority = 19543;

} // namespace splitrouting
