#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

class TunnelPlugin;

// "Open" for an application chosen for split tunnelling, and the command
// `lumaveil-vpn --open-in-tunnel <desktop file>`: starts the desktop entry's
// program inside the tunnel's cgroup, so that none of its packets can go the
// ordinary way. A child is forked that waits before it runs the program; the
// tunnel service places it ("placeInTunnel": it must be this process's own
// child), and only then does it run. When the service refuses, the child ends
// without running anything.
namespace openintunnel {

// A program started inside the tunnel: its process id, or why there is none.
struct Started {
    qint64 pid = -1;
    QString error;
};
// Starts arguments (the program's path first) as a child placed in the
// tunnel before it runs anything; the caller reaps it. ownSession: the child
// leaves the caller's session (a program opened from a menu) rather than
// staying in it (a command run from a terminal, which keeps its job control).
QCoro::Task<Started> startInTunnel(TunnelPlugin *tunnel, QStringList arguments, bool ownSession);

// Empty once the program runs, else why it does not.
QCoro::Task<QString> open(TunnelPlugin *tunnel, QString desktopFile);
// The same through the process's own tunnel plug-in.
QCoro::Task<QString> open(QString desktopFile);

// The command: its exit code, errors on standard error.
int runCommand(int argc, char *argv[]);

} // namespace openintunnel
