#pragma once

#include "wireguard/wireguard_config.h"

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

    // Makes the interface's peers exactly these (key and tunnel addresses):
    // adds and corrects what is missing or different, removes the rest.
    // Blocks on `wg`; safe on any thread.
    bool reconcile(const QList<QPair<QByteArray, TunnelAddress>> &wanted, QString *error) const;

private:
    std::optional<QByteArray> runWg(const QStringList &wgArguments, QString *error) const;

    QString m_interface;
    QString m_netns;
};
