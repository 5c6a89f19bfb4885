/*
 * Starts a program in a forked child that waits on a pipe until the tunnel plug-in has placed it.
 * Both the command and the one-argument open lead to the main open, which gets its words from
 * launchArguments and passes them to startInTunnel. One byte on the pipe releases the child;
 * closing the pipe without it makes the child exit. The caller of startInTunnel has to reap the
 * child, which open leaves to a detached thread.
 */
#include "split/open_in_tunnel.h"
#include "utils/app_context.h"

#include "split/app_executables.h"
#include "platform/local_tunnel_plugin.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace openintunnel {

QCoro::Task<Started> startInTunnel(TunnelPlugin *tunnel, QStringList arguments, bool ownSession)
{
    // The plug-in may be destroyed while this coroutine is suspended; QPointer turns null then.
    QPointer<TunnelPlugin> plugin(tunnel);
    if (!plugin)
        co_return Started{-1, QStringLiteral("the tunnel plug-in is not available")};
    // Everything the child needs is made before the fork: a child of a
    // process with threads may only make system calls.
    std::vector<QByteArray> words;
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    // These pointers lead into the buffers of words, which must not change from here on. arguments
    // must not be empty, as argv[0] is the path given to execv.
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int go[2];
    // O_CLOEXEC closes the child's remaining end at execv, so the started program does not inherit
    // it.
    if (::pipe2(go, O_CLOEXEC) != 0)
        co_return Started{-1, QStringLiteral("no pipe for the start")};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(go[0]);
        ::close(go[1]);
        co_return Started{-1, QStringLiteral("the program could not be started")};
    }
    if (child == 0) {
        ::close(go[1]);
        // The child has closed its own copy of the write end above; otherwise read would see no
        // end of file and wait forever after a refusal.
        char byte = 0;
        // Nothing read means the service did not place it: run nothing.
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(0);
        if (ownSession)
            ::setsid();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(go[0]);
    TunnelAnswer placed = TunnelAnswer::failure(QStringLiteral("the tunnel plug-in went away"), {});
    if (plugin)
        placed = co_await plugin->placeInTunnel(child);
    if (placed.ok())
        (void)!::write(go[1], "1", 1);
    ::close(go[1]);
    // The process id is returned after a refusal too, because the child exists and still needs
    // reaping.
    co_return Started{child, placed.ok() ? QString() : *placed.error};
}

QCoro::Task<QString> open(TunnelPlugin *tunnel, QString desktopFile)
{
    const QStringList arguments = appexecutables::launchArguments(desktopFile);
    if (arguments.isEmpty())
        co_return QStringLiteral("%1 names no program that is installed").arg(desktopFile);
    const Started started = co_await startInTunnel(tunnel, arguments, true);
    if (started.pid > 0) {
        // Reaped when it ends, without holding anything up.
        const pid_t child = pid_t(started.pid);
        std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    }
    co_return started.error;
}

// Returns 2 for wrong usage, 1 when open reports an error and 0 otherwise. waitFor runs an event
// loop until the coroutine is done, which needs the application object made first.
int runCommand(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: lumaveil-vpn --open-in-tunnel <desktop file>\n", stderr);
        return 2;
    }
    LocalTunnelPlugin tunnel(LocalTunnelPlugin::defaultChannelName(), TunnelSettings::fromBuild());
    const QString error = QCoro::waitFor(open(&tunnel, QFileInfo(arguments[2]).absoluteFilePath()));
    if (!error.isEmpty()) {
        std::fputs(qPrintable(QStringLiteral("lumaveil-vpn: ") + error + u'\n'), stderr);
        return 1;
    }
    return 0;
}

QCoro::Task<QString> open(QString desktopFile)
{
    return open(AppContext::get().tunnel, std::move(desktopFile));
}

} // namespace openintunnel
