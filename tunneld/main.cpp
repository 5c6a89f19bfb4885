// lumaveil-tunneld: the tunnel service, the native side of the client's
// tunnel plug-in (docs/tunnel-protocol.md). Runs as its own user with
// CAP_NET_ADMIN in a sandbox (see lumaveil-tunneld.service), or as root;
// CAP_BPF and CAP_PERFMON only until split tunnelling's program is loaded.
#include "channel/channel_server.h"
#include "config/interface_name.h"
#include "firewall/boot_protection.h"
#include "log.h"
#include "options.h"
#include "split/mark_program.h"
#include "split/split_routing.h"
#include "termination.h"
#include "tunnel_service.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumaveil-tunneld"));
    const TunneldOptionsResult parsed = parseTunneldOptions(app.arguments());
    if (!parsed.options) {
        if (!parsed.helpText.isEmpty()) {
            std::fputs(qPrintable(parsed.helpText), stdout);
            return 0;
        }
        logLine(parsed.error);
        return 2;
    }
    const TunneldOptions &options = *parsed.options;
    if (options.run == TunneldOptions::Run::ApplyBootProtection)
        return bootprotection::apply(options.stateDir, options.apiHosts, options.apiPort);
    if (options.run == TunneldOptions::Run::RemoveProtection)
        return bootprotection::remove();

    TunnelService::Options serviceOptions;
    serviceOptions.interfacePrefix = options.interfacePrefix;
    serviceOptions.backend.kind = options.backend;
    serviceOptions.backend.stateFile = options.stateDir + QStringLiteral("/interfaces.json");
    serviceOptions.backend.probeName = ifname::forTunnel(options.interfacePrefix, QStringLiteral("probe"));
    serviceOptions.stateDir = options.stateDir;
    serviceOptions.apiHosts = options.apiHosts;
    serviceOptions.apiPort = options.apiPort;
    serviceOptions.handshakeLimitMs = options.handshakeLimitMs;
    serviceOptions.cgroupMount = options.cgroupMount;
    serviceOptions.eventsNamespace = options.eventsNamespace;
    serviceOptions.firewall = options.firewall;
    // Loaded before any thread starts, then the two capabilities loading
    // needs are given up, so no program the service runs ever holds them.
    if (options.socketMarking) {
        QString why;
        serviceOptions.markProgram = BpfMarkProgram::load(splitrouting::splitMark, &why);
        if (!serviceOptions.markProgram)
            serviceOptions.markUnavailable = why;
    } else {
        serviceOptions.markUnavailable = QStringLiteral("socket marking is off (--no-socket-marking)");
    }
    if (!BpfMarkProgram::dropLoadingCapabilities())
        logLine(QStringLiteral("could not give up CAP_BPF and CAP_PERFMON after loading"));
    if (!serviceOptions.markProgram)
        logLine(QStringLiteral("split tunnelling will move chosen programs when it sees them: ") +
                serviceOptions.markUnavailable);
    TunnelService service(serviceOptions);
    ChannelServer server({options.channel, options.group, options.groupName}, service);

    QString error;
    if (!server.listen(&error)) {
        logLine(error);
        return 1;
    }
    const QString missing = service.start();
    if (!missing.isEmpty())
        logLine(QStringLiteral("WireGuard is not available, connect will be refused: ") + missing);

    // Unreachable, the service is of no use: ended with an error, so that
    // systemd starts it again (its state file and the kernel's table keep
    // the block meanwhile).
    QObject::connect(&server, &ChannelServer::listeningLost, &app, [] { QCoreApplication::exit(3); });
    onTerminationSignal([&] {
        logLine(QStringLiteral("stopping"));
        service.shutdown();
        server.close();
        QCoreApplication::quit();
    });
    logLine(QStringLiteral("listening on %1 (group %2, %3, interfaces %4-*)")
                .arg(server.requestSocketPath(), options.groupName,
                     missing.isEmpty() ? service.implementationName() : QStringLiteral("no WireGuard"),
                     options.interfacePrefix));
    const int code = app.exec();
    service.shutdown();
    server.close();
    logLine(QStringLiteral("stopped"));
    return code;
}
