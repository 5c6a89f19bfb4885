#pragma once

#include "wireguard_config.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Real peers on a WireGuard interface (optionally inside a network
// namespace), so that an issued configuration really connects. Runs `wg`
// (through `ip netns exec` for a namespace) with argument lists, never a shell.
class Peers {
public:
    Peers(QString interfaceName, QString netns);

    bool enabled() const { return !m_interface.isEmpty(); }

    // The interface's public key and listening port.
    std::optional<QByteArray> interfacePublicKey(QString *error);
    std::optional<quint16> interfaceListenPort(QString *error);

    bool add(const QByteArray &publicKey, const TunnelAddress &address, QString *error);
    // Many at once, a few dozen per `wg set`, for re-adding stored peers on start.
    bool addAll(const QList<QPair<QByteArray, TunnelAddress>> &peers, QString *error);
    bool remove(const QByteArray &publicKey, QString *error);

private:
    std::optional<QByteArray> runWg(const QStringList &wgArguments, QString *error);

    QString m_interface;
    QString m_netns;
};
