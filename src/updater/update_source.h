#pragma once

#include <QString>

// Where a build's files may come from: only over https from the update host
// itself. An archive item that points anywhere else would hand the hash list
// and the files to whoever sits on the way or runs that other host.
namespace updatesource {

// Why nothing may be fetched from the item's base address, or empty when it
// is an https address on updateHost (host[:port], port 443 when left out).
QString refusal(const QString &itemUrl, const QString &updateHost);

} // namespace updatesource
