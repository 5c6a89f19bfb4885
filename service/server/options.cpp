/*
 * Turns the command line into a ServiceOptions value or a text saying why not. parseOptions
 * declares the options, parses them, then checks them group by group and returns at the first
 * refusal. Values gather in a local object that reaches the result only at the very end, so a
 * caller finds either complete options or an error text. Several strings stay empty when their
 * option is absent, and main reads that as a request for its own default.
 */
#include "server/options.h"

#include "build_settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
// "127.0.0.1:8443", "[::1]:8443", "localhost:8443"
std::optional<std::pair<QHostAddress, quint16>> parseListen(const QString &text)
{
    // The last colon is the separator because an IPv6 host has colons of its own: "[::1]:8443"
    // splits at index 5. The test below refuses both a missing colon and an empty host such as
    // ":8443".
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    bool ok = false;
    // Port 0 passes, since it asks for a free port when listening. An empty or non-numeric port
    // clears ok, and 65536 is refused before the cast to 16 bits could make it 0.
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    // QHostAddress takes the bare form, so "[::1]" becomes "::1".
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // setAddress below reads address literals and looks up no names, so this one name is mapped by
    // hand to 127.0.0.1. Other host names are refused.
    if (host == u"localhost")
        return std::pair{QHostAddress(QHostAddress::LocalHost), quint16(port)};
    QHostAddress address;
    if (!address.setAddress(host))
        return std::nullopt;
    return std::pair{address, quint16(port)};
}

bool looksLikeToken(const QString &token)
{
    // Anchored so that the whole token must match, not just a run of 16 characters inside it.
    // Being static, the pattern is built once.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9]{16,256}")));
    return pattern.match(token).hasMatch();
}
} // namespace

QList<SourceToken> buildSourceTokens()
{
    return {
        {QStringLiteral("windows"), QString::fromLatin1(buildsettings::sourceTokenWindows)},
        {QStringLiteral("macos"), QString::fromLatin1(buildsettings::sourceTokenMacos)},
        {QStringLiteral("android"), QString::fromLatin1(buildsettings::sourceTokenAndroid)},
        {QStringLiteral("ios"), QString::fromLatin1(buildsettings::sourceTokenIos)},
    };
}

OptionsResult parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lumaveil reference service: API, update host and web site."));
    parser.addHelpOption();
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address and port (default 127.0.0.1:8443; port 0 picks a free one)."),
        QStringLiteral("host:port"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data folder (database, certificates, update files)."),
                                  QStringLiteral("dir"));
    const QCommandLineOption limit(QStringLiteral("device-limit"),
                                   QStringLiteral("Devices per account (default 5)."), QStringLiteral("n"));
    const QCommandLineOption catalogue(QStringLiteral("catalogue"),
                                       QStringLiteral("Server catalogue file (default: the shipped one)."),
                                       QStringLiteral("file"));
    const QCommandLineOption delay(QStringLiteral("delay-ms"),
                                   QStringLiteral("Artificial delay before every answer."),
                                   QStringLiteral("ms"));
    const QCommandLineOption source(
        QStringLiteral("source-token"),
        QStringLiteral("Accepted source token, [platform:]token; repeatable. Default: the build's four."),
        QStringLiteral("token"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Server private key (PEM)."),
                                 QStringLiteral("file"));
    const QCommandLineOption wgIf(QStringLiteral("wg-interface"),
                                  QStringLiteral("WireGuard interface that receives the issued peers."),
                                  QStringLiteral("if"));
    const QCommandLineOption wgNs(QStringLiteral("wg-netns"),
                                  QStringLiteral("Network namespace of that interface."),
                                  QStringLiteral("ns"));
    const QCommandLineOption wgEp(
        QStringLiteral("wg-endpoint"),
        QStringLiteral(
            "Endpoint written into configurations (default 127.0.0.1:51820, or the interface's port)."),
        QStringLiteral("host:port"));
    const QCommandLineOption wgAllowed(
        QStringLiteral("wg-allowed-ips"),
        QStringLiteral("AllowedIPs written into configurations, comma-separated (default 0.0.0.0/0, ::/0)."),
        QStringLiteral("list"));
    const QCommandLineOption wgDns(
        QStringLiteral("wg-dns"),
        QStringLiteral(
            "DNS written into configurations, comma-separated addresses, or none (default 10.64.0.1)."),
        QStringLiteral("list"));
    const QCommandLineOption reasons(QStringLiteral("reasons-shape"),
                                     QStringLiteral("Shape of the delete reasons: array or items."),
                                     QStringLiteral("shape"));
    const QCommandLineOption idle(
        QStringLiteral("idle-timeout-ms"),
        QStringLiteral("Connection closed after this long without progress (default 15000)."),
        QStringLiteral("ms"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
                                            QStringLiteral("Connections served at once (default 128)."),
                                            QStringLiteral("n"));
    const QCommandLineOption anyAddress(QStringLiteral("allow-non-loopback"),
                                        QStringLiteral("Allow listening on an address other than loopback."));
    // The parser knows only what is listed here; an option declared above but left out would be
    // reported as unknown.
    parser.addOptions({listen, data, limit, catalogue, delay, source, cert, key, wgIf, wgNs, wgEp, wgAllowed,
                       wgDns, reasons, idle, maxConnections, anyAddress});

    OptionsResult result;
    // parse() reports a bad command line to the caller, where process() would print and end the
    // program itself. That is also why help is handled by hand below.
    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Help travels in the error field with options left unset, so main prints it and exits with 2.
    // An unknown option is reported first, even when help is asked for too.
    if (parser.isSet(QStringLiteral("help"))) {
        result.error = parser.helpText();
        return result;
    }
    // The service takes no plain arguments, so a stray word is refused rather than silently
    // ignored.
    if (!parser.positionalArguments().isEmpty()) {
        result.error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return result;
    }

    // Starts from the defaults of ServiceOptions; blocks guarded by isSet leave them alone when
    // the option is absent.
    ServiceOptions o;
    o.allowNonLoopback = parser.isSet(anyAddress);
    if (parser.isSet(listen)) {
        const auto parsed = parseListen(parser.value(listen));
        if (!parsed) {
            result.error = QStringLiteral("--listen needs host:port");
            return result;
        }
        o.address = parsed->first;
        o.port = parsed->second;
    }
    // The service holds real accounts; it stays on this machine unless told otherwise.
    if (!o.address.isLoopback() && !o.allowNonLoopback) {
        result.error = QStringLiteral("--listen must be a loopback address (or pass --allow-non-loopback)");
        return result;
    }
    o.dataDir = parser.isSet(data)
                    ? parser.value(data)
                    : QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                          .filePath(QStringLiteral("lumaveil-service"));
    // A relative folder is resolved against the working directory at start, so the stored path no
    // longer depends on it.
    o.dataDir = QDir(o.dataDir).absolutePath();
    // A whole number within bounds, or the option's own refusal.
    const auto number = [&](const QCommandLineOption &option, int low, int high, int *value) {
        // An absent option counts as success and leaves *value at its default.
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        *value = parser.value(option).toInt(&ok);
        if (ok && *value >= low && *value <= high)
            return true;
        // Text such as "5x" lands here as well as a number out of range. *value may have been
        // overwritten by then, which does no harm because the caller returns without using o.
        result.error = QStringLiteral("--%1 must be %2 to %3").arg(option.names().first()).arg(low).arg(high);
        return false;
    };
    // The || chain stops at the first refusal, so result.error names that option: --device-limit 0
    // gives "--device-limit must be 1 to 1000".
    if (!number(limit, 1, 1000, &o.deviceLimit) || !number(delay, 0, 120000, &o.delayMs) ||
        !number(idle, 100, 600000, &o.idleTimeoutMs) || !number(maxConnections, 1, 10000, &o.maxConnections))
        return result;
    o.catalogueFile = parser.value(catalogue);
    for (const QString &value : parser.values(source)) {
        // "MacOS:" before a token gives platform "macos", and a token without a colon counts as
        // "windows". With a leading colon the whole value is taken as the token, and the colon
        // then makes looksLikeToken refuse it.
        const qsizetype colon = value.indexOf(u':');
        SourceToken token{colon > 0 ? value.left(colon).toLower() : QStringLiteral("windows"),
                          colon > 0 ? value.mid(colon + 1) : value};
        if (!looksLikeToken(token.token)) {
            result.error = QStringLiteral("--source-token needs 16 to 256 letters and digits");
            return result;
        }
        o.sourceTokens << token;
    }
    // The build's tokens are only a fallback: a single --source-token replaces all four instead of
    // adding to them.
    if (o.sourceTokens.isEmpty())
        o.sourceTokens = buildSourceTokens();
    o.certificateFile = parser.value(cert);
    o.keyFile = parser.value(key);
    // Unequal emptiness means exactly one of the two was given. main relies on this when it tests
    // the certificate path alone.
    if (o.certificateFile.isEmpty() != o.keyFile.isEmpty()) {
        result.error = QStringLiteral("--cert and --key go together");
        return result;
    }
    o.wgInterface = parser.value(wgIf);
    o.wgNetns = parser.value(wgNs);
    o.wgEndpoint = parser.value(wgEp);
    // These names end up as arguments of wg and ip. Linux allows at most 15 characters in an
    // interface name.
    static const QRegularExpression ifName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,15}")));
    static const QRegularExpression nsName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,64}")));
    // Empty names pass, as they mean that no interface or no namespace is used.
    if ((!o.wgInterface.isEmpty() && !ifName.match(o.wgInterface).hasMatch()) ||
        (!o.wgNetns.isEmpty() && !nsName.match(o.wgNetns).hasMatch())) {
        result.error = QStringLiteral("--wg-interface/--wg-netns: letters, digits, '_', '.', '-' only");
        return result;
    }
    // Without an interface Peers is disabled, so a namespace on its own would have no effect.
    if (!o.wgNetns.isEmpty() && o.wgInterface.isEmpty()) {
        result.error = QStringLiteral("--wg-netns needs --wg-interface");
        return result;
    }
    // parseListen serves only as a check here; the text is stored as typed. The host must
    // therefore be an address literal or localhost.
    if (!o.wgEndpoint.isEmpty() && !parseListen(o.wgEndpoint)) {
        result.error = QStringLiteral("--wg-endpoint needs host:port");
        return result;
    }
    if (parser.isSet(wgAllowed)) {
        QStringList prefixes;
        for (const QString &piece : parser.value(wgAllowed).split(u',')) {
            const QString item = piece.trimmed();
            // parseSubnet also accepts a plain address without a prefix, hence the separate test
            // for the slash. An empty piece, as left by a trailing comma, gives a null address and
            // is refused.
            const auto subnet = QHostAddress::parseSubnet(item);
            if (subnet.first.isNull() || !item.contains(u'/')) {
                result.error = QStringLiteral("--wg-allowed-ips needs address/prefix items, comma-separated");
                return result;
            }
            prefixes << item;
        }
        o.wgAllowedIps = prefixes.join(QStringLiteral(", "));
    }
    if (parser.isSet(wgDns)) {
        QStringList servers;
        if (parser.value(wgDns) != u"none") {
            for (const QString &piece : parser.value(wgDns).split(u',')) {
                if (QHostAddress(piece.trimmed()).isNull()) {
                    result.error = QStringLiteral("--wg-dns needs addresses, comma-separated, or none");
                    return result;
                }
                servers << piece.trimmed();
            }
        }
        o.wgDns = servers.join(QStringLiteral(", "));
    }
    // The match is exact and case-sensitive, so "Array" is refused.
    if (parser.isSet(reasons)) {
        const QString shape = parser.value(reasons);
        if (shape == u"array")
            o.reasonsShape = ReasonsShape::Array;
        else if (shape == u"items")
            o.reasonsShape = ReasonsShape::Items;
        else {
            result.error = QStringLiteral("--reasons-shape must be array or items");
            return result;
        }
    }
    // The one place where options is set; every earlier return leaves it empty, which is what main
    // tests.
    result.options = o;
    return result;
}
