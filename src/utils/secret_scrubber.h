#pragma once

#include <QString>
#include <QStringList>

// Takes secrets out of text that leaves the program's control (the console
// lines kept on disk, the diagnostics archive), replacing each by a marker
// that names what was there: account numbers (16 digits, plain or in groups
// of four split by spaces or dashes), device tokens and other long hex
// tokens, WireGuard keys (44 characters of Base64), whole WireGuard
// configurations, and the values of authorization headers and of members
// named like a key or token. It errs on the side of removing: a public key or
// a server's token goes too.
namespace secretscrubber {

// text with every secret the rules recognise replaced, and every one of
// known (values the caller holds, such as the signed-in account number)
// wherever it appears, in the forms an account number is written in too.
QString scrub(const QString &text, const QStringList &known = {});

} // namespace secretscrubber
