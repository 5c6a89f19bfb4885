/*
 * Parses WireGuard configuration text into key and value maps and checks single values, so that
 * tests can judge an issued configuration. readWireGuardText checks structure and key names and
 * stops at the first line it cannot accept. The values stay plain text, and isWireGuardKey and
 * readCidrList are then applied to those that need a closer look.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// A strict reading of WireGuard configuration text as `wg`/`wg-quick` take
// it: one [Interface], then [Peer] sections, "Key = Value" lines, nothing else.
struct WireGuardText {
    QMap<QString, QString> interface;
    QList<QMap<QString, QString>> peers;
};

// The why pointer must not be null; it is written only on failure. Sections and keys are not
// required to be present, so empty text gives an empty result and callers check for what they
// need.
inline std::optional<WireGuardText> readWireGuardText(const QString &text, QString *why)
{
    static const QStringList interfaceKeys{"PrivateKey", "Address", "DNS", "ListenPort", "MTU"};
    static const QStringList peerKeys{"PublicKey", "Endpoint", "AllowedIPs", "PersistentKeepalive",
                                      "PresharedKey"};
    WireGuardText out;
    // Null until the first section header, which makes an earlier key line a stray one.
    QMap<QString, QString> *section = nullptr;
    bool inPeer = false;
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line == u"[Interface]") {
            if (!out.interface.isEmpty() || !out.peers.isEmpty()) {
                *why = QStringLiteral("misplaced [Interface]");
                return std::nullopt;
            }
            section = &out.interface;
            inPeer = false;
            continue;
        }
        if (line == u"[Peer]") {
            out.peers.append(QMap<QString, QString>());
            // Taken anew after each append, because growing the list can move its elements.
            section = &out.peers.last();
            inPeer = true;
            continue;
        }
        // Only the first equals sign separates. Base64 keys end in one, and it has to stay in the
        // value.
        const qsizetype eq = line.indexOf(u'=');
        if (!section || eq <= 0) {
            *why = QStringLiteral("stray line: ") + line;
            return std::nullopt;
        }
        const QString key = line.left(eq).trimmed();
        if (!(inPeer ? peerKeys : interfaceKeys).contains(key) || section->contains(key)) {
            *why = QStringLiteral("unknown or repeated key: ") + key;
            return std::nullopt;
        }
        section->insert(key, line.mid(eq + 1).trimmed());
    }
    return out;
}

inline bool isWireGuardKey(const QString &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again catches texts that decode to 32 bytes but are not their standard
    // spelling.
    return decoded && decoded.decoded.size() == 32 && decoded.decoded.toBase64() == text.toLatin1();
}

// "10.0.0.2/32, fd00::2/128" → the addresses; nullopt when one is no CIDR.
inline std::optional<QList<QPair<QHostAddress, int>>> readCidrList(const QString &text)
{
    QList<QPair<QHostAddress, int>> out;
    for (const QString &piece : text.split(u',')) {
        const auto subnet = QHostAddress::parseSubnet(piece.trimmed());
        // parseSubnet also accepts an address without a prefix length, so the slash is required
        // separately.
        if (subnet.first.isNull() || subnet.second < 0 || !piece.contains(u'/'))
            return std::nullopt;
        out.append(subnet);
    }
    return out;
}
