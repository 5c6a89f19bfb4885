/*
 * Turns the command line into the settings main() runs on. Parsing ends in one of three ways:
 * settings, help text or an error, and the settings are handed over only after the last check, so
 * a caller that finds none knows the run must stop. Options are checked one after another and the
 * first bad one ends the parsing with its message. Defaults come from the settings type itself,
 * from the build, or from the process and the machine, such as its own group and the cgroup mount.
 */
#include "options.h"

#include "build_settings.h"
#include "config/interface_name.h"
#include "split/split_cgroup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <grp.h>
#include <unistd.h>

namespace {

// Text that reads as a number is looked up as a gid only, so a group whose name is all digits
// can't be found by that name. A gid with no entry in the group database is still accepted, with
// its digits as the name: "1234" gives {1234, "1234"}. An unknown name gives nothing.
std::optional<std::pair<gid_t, QString>> findGroup(const QString &name)
{
    bool numeric = false;
    const uint number = name.toUInt(&numeric);
    const group *entry = numeric ? ::getgrgid(gid_t(number)) : ::getgrnam(name.toLocal8Bit().constData());
    if (!entry)
        return numeric ? std::optional(std::pair{gid_t(number), name}) : std::nullopt;
    // The entry lies in storage the C library reuses at the next group look-up, so the gid and the
    // name are copied out here.
    return std::pair{entry->gr_gid, QString::fromLocal8Bit(entry->gr_name)};
}

} // namespace

TunneldOptionsResult parseTunneldOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The tunnel service of Lumaveil VPN: brings WireGuard tunnels up and down for the client."));
    parser.addHelpOption();
    // The default shown is read from a fresh TunneldOptions, so the help can't drift from the
    // value used when the option is absent.
    const QCommandLineOption socket(
        QStringLiteral("socket"),
        QStringLiteral("The request channel's name N: sockets N.sock and N/status.sock (default %1).")
            .arg(TunneldOptions().channel),
        QStringLiteral("name"));
    const QCommandLineOption group(QStringLiteral("group"),
                                   QStringLiteral("Group whose members may use the service besides root "
                                                  "(default: the service's own group)."),
                                   QStringLiteral("group"));
    const QCommandLineOption state(
        QStringLiteral("state-dir"),
        QStringLiteral("Folder of the record of what the service changed, for the "
                       "cleanup after a crash (default: \"state\" beside the sockets)."),
        QStringLiteral("dir"));
    const QCommandLineOption prefix(QStringLiteral("interface-prefix"),
                                    QStringLiteral("Start of the interface names, 1 to 8 of a-z and 0-9 "
                                                   "(default lv); must differ between network namespaces."),
                                    QStringLiteral("prefix"));
    const QCommandLineOption backend(QStringLiteral("backend"),
                                     QStringLiteral("auto (default: the kernel's WireGuard when it has one), "
                                                    "kernel or wireguard-go."),
                                     QStringLiteral("kind"));
    const QCommandLineOption apiHost(
        QStringLiteral("api-host"),
        QStringLiteral("A host whose addresses stay reachable on the API port while "
                       "traffic is blocked, so that the client can sign in "
                       "(repeatable; default %1).")
            .arg(QLatin1String(buildsettings::apiHost)),
        QStringLiteral("host"));
    const QCommandLineOption apiPort(
        QStringLiteral("api-port"),
        QStringLiteral("The API host's TCP port (default: the build's, else 443)."), QStringLiteral("port"));
    const QCommandLineOption handshakeLimit(
        QStringLiteral("handshake-limit"),
        QStringLiteral("Seconds a connect waits for the server's first handshake before it fails "
                       "(default %1; 0 reports connected as soon as the interface is up).")
            .arg(buildsettings::handshakeLimitSeconds),
        QStringLiteral("seconds"));
    const QCommandLineOption applyBoot(
        QStringLiteral("apply-boot-protection"),
        QStringLiteral("Block traffic if the recorded settings have lockdown on, "
                       "else remove any block left; then exit (the boot unit)."));
    const QCommandLineOption remove(
        QStringLiteral("remove-protection"),
        QStringLiteral("Remove the firewall table, giving the network back; then exit."));
    const QCommandLineOption cgroup(
        QStringLiteral("cgroup2"),
        QStringLiteral("Where the cgroup v2 hierarchy is mounted, at or below /sys/fs/cgroup (split "
                       "tunnelling; default /sys/fs/cgroup, or /sys/fs/cgroup/unified in a hybrid layout)."),
        QStringLiteral("folder"));
    const QCommandLineOption events(
        QStringLiteral("process-events-netns"),
        QStringLiteral("The machine's first network namespace (a file like /proc/PID/ns/net), where the "
                       "kernel reports process starts, for a service running in another (default %1).")
            .arg(TunneldOptions().eventsNamespace),
        QStringLiteral("file"));
    const QCommandLineOption noFirewall(
        QStringLiteral("no-firewall"),
        QStringLiteral("Never write the firewall table: no kill switch and no lockdown (for measuring what "
                       "protection costs)."));
    const QCommandLineOption noSocketMarking(
        QStringLiteral("no-socket-marking"),
        QStringLiteral("Split tunnelling without its socket-marking program: chosen programs are moved into "
                       "the tunnel when they are seen, as where the kernel cannot load it."));
    parser.addOptions({socket, group, state, prefix, backend, apiHost, apiPort, handshakeLimit, cgroup, events,
                       noFirewall, noSocketMarking, applyBoot, remove});

    TunneldOptionsResult result;
    // parse() only reports, where process() would print and end the program itself; this leaves
    // the output and the exit code to main(). It also means that --help has to be tested for by
    // hand below.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Tested before any value is checked, so --help works beside a bad value such as "--backend
    // x". An unknown option has already failed above.
    if (parser.isSet(QStringLiteral("help"))) {
        result.helpText = parser.helpText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return result;
    }
    // Filled in step by step and copied into the result at the very end; an early return leaves
    // result.options empty, which is how main() recognises a failure.
    TunneldOptions o;
    if (parser.isSet(socket)) {
        o.channel = parser.value(socket);
        // The name is a stem to which ".sock" and "/status.sock" are added, and its parent folder
        // gives the default state folder. A trailing slash would spoil both: the parent of
        // "/run/a/b" is "/run/a", but that of "/run/a/b/" is "/run/a/b".
        if (!QDir::isAbsolutePath(o.channel) || o.channel.endsWith(u'/')) {
            result.error = QStringLiteral("--socket needs an absolute path without a trailing slash");
            return result;
        }
    }
    if (parser.isSet(group)) {
        const auto found = findGroup(parser.value(group));
        if (!found) {
            result.error = QStringLiteral("--group: no group named %1").arg(parser.value(group));
            return result;
        }
        std::tie(o.group, o.groupName) = *found;
    } else {
        o.group = ::getegid();
        // The look-up can't come back empty here: a number always yields a pair, if need be with
        // its digits as the name.
        o.groupName = findGroup(QString::number(o.group))->second;
    }
    // With the channel "/run/a/b" the default is "/run/a/state". It follows --socket, so the
    // channel has to be settled first.
    o.stateDir = parser.isSet(state) ? parser.value(state)
                                     : QFileInfo(o.channel).absolutePath() + QStringLiteral("/state");
    if (parser.isSet(prefix)) {
        o.interfacePrefix = parser.value(prefix);
        if (!ifname::isValidPrefix(o.interfacePrefix)) {
            result.error =
                QStringLiteral("--interface-prefix: 1 to 8 of a-z and 0-9, starting with a letter");
            return result;
        }
    }
    if (parser.isSet(backend)) {
        const QString kind = parser.value(backend);
        // The comparison is exact, capitals included. Without the option the backend keeps the
        // initial value of TunneldOptions.
        if (kind == u"auto")
            o.backend = LinuxBackend::Kind::Auto;
        else if (kind == u"kernel")
            o.backend = LinuxBackend::Kind::Kernel;
        else if (kind == u"wireguard-go")
            o.backend = LinuxBackend::Kind::Userspace;
        else {
            result.error = QStringLiteral("--backend: auto, kernel or wireguard-go");
            return result;
        }
    }
    // The build's API host is host[:port], as the client reads it.
    const QString builtApi = QLatin1String(buildsettings::apiHost);
    // The scheme is needed for QUrl to tell host from port; a bare "name:8443" would be read as a
    // scheme called "name".
    const QUrl builtUrl(QStringLiteral("https://") + builtApi);
    // Hosts given on the command line replace the build's host rather than join it; to keep it, it
    // must be named again.
    o.apiHosts = parser.isSet(apiHost) ? parser.values(apiHost) : QStringList{builtUrl.host()};
    o.cgroupMount = SplitCgroup::defaultMount();
    if (parser.isSet(cgroup)) {
        o.cgroupMount = parser.value(cgroup);
        if (!QFileInfo(o.cgroupMount).isAbsolute()) {
            result.error = QStringLiteral("--cgroup2: an absolute folder");
            return result;
        }
    }
    if (parser.isSet(events))
        o.eventsNamespace = parser.value(events);
    o.firewall = !parser.isSet(noFirewall);
    o.socketMarking = !parser.isSet(noSocketMarking);
    // "name:8443" gives 8443 and a plain "name" gives 443. The build's port also applies to hosts
    // from --api-host unless --api-port is given.
    o.apiPort = quint16(builtUrl.port(443));
    if (parser.isSet(apiPort)) {
        bool ok = false;
        const uint port = parser.value(apiPort).toUInt(&ok);
        // The range is checked before narrowing to 16 bits, where 65537 would turn into 1. Signs
        // and letters already fail in toUInt().
        if (!ok || port == 0 || port > 65535) {
            result.error = QStringLiteral("--api-port: 1 to 65535");
            return result;
        }
        o.apiPort = quint16(port);
    }
    o.handshakeLimitMs = buildsettings::handshakeLimitSeconds * 1000;
    if (parser.isSet(handshakeLimit)) {
        bool ok = false;
        const uint seconds = parser.value(handshakeLimit).toUInt(&ok);
        // Zero is allowed and means not waiting for a handshake. The upper bound is tested before
        // the multiplication, so the result is at most 120000 ms.
        if (!ok || seconds > 120) {
            result.error = QStringLiteral("--handshake-limit: 0 to 120 seconds");
            return result;
        }
        o.handshakeLimitMs = int(seconds) * 1000;
    }
    // Runs over the final list, so the build's host is checked as well as those from the command
    // line; one bad host refuses them all.
    for (const QString &host : std::as_const(o.apiHosts)) {
        if (host.isEmpty() || host.size() > 253 || host.contains(u' ')) {
            result.error = QStringLiteral("--api-host: a host name or an address");
            return result;
        }
    }
    if (parser.isSet(applyBoot) && parser.isSet(remove)) {
        result.error = QStringLiteral("--apply-boot-protection and --remove-protection exclude each other");
        return result;
    }
    // Decided last, so the two one-shot modes pass every check above too: a bad --handshake-limit
    // stops the boot unit's run as well.
    o.run = parser.isSet(applyBoot) ? TunneldOptions::Run::ApplyBootProtection
            : parser.isSet(remove)  ? TunneldOptions::Run::RemoveProtection
                                    : TunneldOptions::Run::Service;
    result.options = o;
    return result;
}
