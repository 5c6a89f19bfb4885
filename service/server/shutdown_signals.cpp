/*
 * Carries SIGTERM and SIGINT from signal context into the Qt event loop: the handler writes a byte
 * to one end of a socket pair, and a notifier reads it at the other. It needs the QCoreApplication
 * to exist, as that owns the notifier.
 */
#include "server/shutdown_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}
} // namespace

bool stopOnTerminationSignals(std::function<void()> onStop)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, onStop = std::move(onStop), received = 0]() mutable {
                         char byte = 0;
                         // Reads one byte per activation, so two waiting bytes count as two
                         // signals.
                         [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
                         // With an empty onStop, the first signal already quits.
                         if (++received == 1 && onStop) {
                             onStop();
                             return;
                         }
                         notifier->setEnabled(false);
                         QCoreApplication::quit();
                     });
    // Installed last, so onSignal finds the pipe open.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}
