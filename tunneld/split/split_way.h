#pragma once

#include <QString>

// Which way split tunnelling catches the chosen programs, as a split
// connect's notice says it.
namespace splitway {

// markingRefused: why sockets cannot be marked as they are made (empty: they
// are). Without marking, the chosen programs are moved into the tunnel's
// cgroup when they are seen; the notice says so, and why.
QString notice(const QString &markingRefused);

} // namespace splitway
