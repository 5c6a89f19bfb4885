#pragma once

#include <QString>

#include <functional>

// The program's console: plain lines on standard output, no levels, no log
// file. Tunnel configurations, device tokens, account numbers and private keys
// are never passed here.
namespace console {

void line(const QString &text);

// Replaces where lines go (tests capture them); an empty sink restores stdout.
using Sink = std::function<void(const QString &)>;
void setSink(Sink sink);

} // namespace console
