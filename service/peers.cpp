/*
 * Reads a WireGuard interface's public key and port, and sets or removes its peers, by running the
 * wg tool. Each operation builds an argument list and hands it to runWg, which starts a new
 * process, blocks until it ends and returns its standard output, or nullopt with a text in *error.
 * The error pointer is written without a check, so callers must pass a real one.
 */
#include "peers.h"

#include "wireguard_config.h"
#include "wireguard_keys.h"

#include <QProcess>

namespace {
constexpr int wgTimeoutMs = 5000;
}

Peers::Peers(QString interfaceName, QString netns)
    : m_interface(std::move(interfaceName)), m_netns(std::move(netns))
{
}

std::optional<QByteArray> Peers::runWg(const QStringList &wgArguments, QString *error)
{
    QString program = QStringLiteral("wg");
    QStringList arguments = wgArguments;
    // For namespace ns1 and interface wg0 this becomes: ip netns exec ns1 wg show wg0 public-key.
    if (!m_netns.isEmpty()) {
        program = QStringLiteral("ip");
        arguments =
            QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_netns, QStringLiteral("wg")} +
            wgArguments;
    }
    QProcess process;
    process.start(program, arguments);
    // False on a timeout, but also when the program could not be started; both give the same
    // message. The second wait lets a killed process end before its QProcess is destroyed.
    if (!process.waitForFinished(wgTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        *error = QStringLiteral("wg did not finish");
        return std::nullopt;
    }
    // Both tests are needed, as the exit code means something only after a normal exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // wg's own message names the interface and the failure, never a private key.
        *error =
            QStringLiteral("wg failed: ") + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

std::optional<QByteArray> Peers::interfacePublicKey(QString *error)
{
    auto out = runWg({QStringLiteral("show"), m_interface, QStringLiteral("public-key")}, error);
    if (!out)
        return std::nullopt;
    const QByteArray key = out->trimmed();
    // A successful run is not enough: the output must itself be a key.
    if (!isKeyBase64(key)) {
        *error = QStringLiteral("interface %1 has no private key set").arg(m_interface);
        return std::nullopt;
    }
    return key;
}

std::optional<quint16> Peers::interfaceListenPort(QString *error)
{
    auto out = runWg({QStringLiteral("show"), m_interface, QStringLiteral("listen-port")}, error);
    if (!out)
        return std::nullopt;
    bool ok = false;
    const uint port = out->trimmed().toUInt(&ok);
    // The range is checked before narrowing to 16 bits, where 70000 would turn into 4464.
    if (!ok || port == 0 || port > 65535) {
        *error = QStringLiteral("interface %1 has no listening port").arg(m_interface);
        return std::nullopt;
    }
    return quint16(port);
}

bool Peers::add(const QByteArray &publicKey, const TunnelAddress &address, QString *error)
{
    return addAll({{publicKey, address}}, error);
}

bool Peers::addAll(const QList<QPair<QByteArray, TunnelAddress>> &peers, QString *error)
{
    // Keeps each command line short: 70 peers take three runs of 32, 32 and 6. An empty list runs
    // nothing and succeeds. After a failure, the batches already run stay on the interface.
    constexpr qsizetype perCall = 32;
    for (qsizetype start = 0; start < peers.size(); start += perCall) {
        QStringList arguments{QStringLiteral("set"), m_interface};
        for (const auto &[publicKey, address] : peers.mid(start, perCall)) {
            if (!isKeyBase64(publicKey)) {
                *error = QStringLiteral("not a public key");
                return false;
            }
            // The /32 and /128 prefixes tie the peer to exactly its own two addresses.
            arguments << QStringLiteral("peer") << QString::fromLatin1(publicKey)
                      << QStringLiteral("allowed-ips")
                      << address.ipv4 + QStringLiteral("/32,") + address.ipv6 + QStringLiteral("/128");
        }
        if (!runWg(arguments, error))
            return false;
    }
    return true;
}

bool Peers::remove(const QByteArray &publicKey, QString *error)
{
    if (!isKeyBase64(publicKey)) {
        *error = QStringLiteral("not a public key");
        return false;
    }
    return runWg({QStringLiteral("set"), m_interface, QStringLiteral("peer"), QString::fromLatin1(publicKey),
                  QStringLiteral("remove")},
                 error)
        .has_value();
}
