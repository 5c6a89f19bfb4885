#pragma once

#include <QString>
#include <QStringList>

// Takes secrets out of text that leaves the program's control (the console
// lines kept on disk, the diagnostics archive), replacing each by a marker
// that names what was there: account numbers (16 digits, plain or in groups
// of four split by spaces, tabs, dots, dashes or slashes), device tokens and
// other long hex tokens, WireGuard keys (Base64, standard or URL-safe, padded
// or not), whole WireGuard configurations (in Base64 too), and the values of
// authorization headers and of members named like a key or token. Text that
// is percent-encoded or JSON-escaped is read as plain text as well. It errs on
// the side of removing: a public key or a server's token goes too.
namespace secretscrubber {

// text with every secret the rules recognise replaced, and every one of
// known (values the caller holds, such as the signed-in account number)
// wherever it appears; a number's digits with any short run of other
// characters between them.
QString scrub(const QString &text, const QStringList &known = {});

} // namespace secretscrubber
