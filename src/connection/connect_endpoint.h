#pragma once

#include <QString>
#include <QStringList>

// The connect request's endpoint: "servers/connect/" + the server's token,
// then the split-tunnelling choices as a form-encoded query.
namespace connectendpoint {

// Form encoding of one key or value: A-Z, a-z, 0-9, "-", ".", "_" and "~"
// stay, a space becomes "+", every other UTF-8 byte "%XX" (upper case).
QString formEncode(const QString &text);

// A token as one path segment: what a segment may hold unescaped stays, every
// other byte is "%XX", so that no token can reach another path or add a query.
QString pathSegment(const QString &text);

// "split_tunneling_enabled" is always sent ("1" or "0"); "split_tunneling_apps"
// only when an entry is left once every entry has been trimmed and the empty
// ones dropped, as a compact JSON array in the stored order, whether or not
// split tunnelling is on.
QString build(const QString &serverToken, bool splitEnabled, const QStringList &splitApps);

} // namespace connectendpoint
