/*
 * Reads and changes a WireGuard interface by running the wg tool and parsing its text output.
 * Every query and change goes through runWg, which turns a timeout or a failing exit into an error
 * message and no value. Reconciling compares the listed peers with the wanted ones and sends only
 * the differences, so a matching interface is read but not written.
 */
#include "wireguard/peers.h"

#include "wireguard/wireguard_config.h"
#include "wireguard/wireguard_keys.h"

#include <QHash>
#include <QProcess>
#include <algorithm>

namespace {
constexpr int wgTimeoutMs = 5000;
}

Peers::Peers(QString interfaceName, QString netns)
    : m_interface(std::move(interfaceName)), m_netns(std::move(netns))
{
}

// For a namespace the same arguments are prefixed, giving "ip netns exec NAME wg ...". Callers
// must pass a valid error pointer, since it is written without a check.
std::optional<QByteArray> Peers::runWg(const QStringList &wgArguments, QString *error) const
{
    QString program = QStringLiteral("wg");
    QStringList arguments = wgArguments;
    if (!m_netns.isEmpty()) {
        program = QStringLiteral("ip");
        arguments =
            QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_netns, QStringLiteral("wg")} +
            wgArguments;
    }
    QProcess process;
    process.start(program, arguments);
    // This also returns false when the program could not be started, so that case ends with the
    // same message.
    if (!process.waitForFinished(wgTimeoutMs)) {
        // After the kill, a short wait lets the process end before its QProcess is destroyed.
        process.kill();
        process.waitForFinished(1000);
        *error = QStringLiteral("wg did not finish");
        return std::nullopt;
    }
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
    // Without a key, wg prints a placeholder instead of Base64, which this check catches.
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
    // Port 0 means that none is set; the upper bound keeps the cast to 16 bits lossless.
    if (!ok || port == 0 || port > 65535) {
        *error = QStringLiteral("interface %1 has no listening port").arg(m_interface);
        return std::nullopt;
    }
    return quint16(port);
}

bool Peers::reconcile(const QList<QPair<QByteArray, TunnelAddress>> &wanted, QString *error) const
{
    const auto listed = runWg({QStringLiteral("show"), m_interface, QStringLiteral("allowed-ips")}, error);
    if (!listed)
        return false;
    // "KEY<TAB>10.64.0.2/32 fd4c:756d::2/128", or "(none)" after the tab.
    QHash<QByteArray, QByteArray> present;
    for (const QByteArray &line : listed->split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() == 2 && isKeyBase64(fields[0])) {
            QList<QByteArray> ips = fields[1].simplified().split(' ');
            // Both sides are sorted and joined by commas, so the order in which wg lists the
            // addresses cannot make an unchanged peer look different.
            std::sort(ips.begin(), ips.end());
            present.insert(fields[0], ips.join(','));
        }
    }
    QList<QStringList> changes; // one "peer KEY ..." per peer
    for (const auto &[publicKey, address] : wanted) {
        // Nothing has been sent yet at this point, so one bad key leaves the interface as it was.
        if (!isKeyBase64(publicKey)) {
            *error = QStringLiteral("not a public key");
            return false;
        }
        QList<QByteArray> ips{address.ipv4.toLatin1() + "/32", address.ipv6.toLatin1() + "/128"};
        std::sort(ips.begin(), ips.end());
        const QByteArray allowed = ips.join(',');
        // take() also removes the entry, which leaves only unwanted peers in the map after the
        // loop. A key not on the interface yields an empty value, which never equals the wanted
        // addresses, so it is added.
        if (present.take(publicKey) != allowed)
            changes.append({QStringLiteral("peer"), QString::fromLatin1(publicKey),
                            QStringLiteral("allowed-ips"), QString::fromLatin1(allowed)});
    }
    // Whatever is left has no row: a removed device must not keep its access.
    for (auto it = present.cbegin(); it != present.cend(); ++it)
        changes.append({QStringLiteral("peer"), QString::fromLatin1(it.key()), QStringLiteral("remove")});
    // A few dozen peers per `wg set`, so that an argument list stays short.
    constexpr qsizetype perCall = 32;
    // 70 changes go out as 32, 32 and 6. If a call fails, earlier batches stay applied; the next
    // reconcile reads the interface again and sends what still differs.
    for (qsizetype start = 0; start < changes.size(); start += perCall) {
        QStringList arguments{QStringLiteral("set"), m_interface};
        for (const QStringList &change : changes.mid(start, perCall))
            arguments += change;
        if (!runWg(arguments, error))
            return false;
    }
    return true;
}
