#pragma once

#include <QString>

#include <functional>

// The program's console: plain lines on standard output, no levels. A
// recorder may keep a copy of every line (the client keeps the recent ones on
// disk for its diagnostics). Tunnel configurations, device tokens, account
// numbers and private keys are never passed here.
namespace console {

void line(const QString &text);

// Replaces where lines go (tests capture them); an empty sink restores stdout.
using Sink = std::function<void(const QString &)>;
void setSink(Sink sink);

// Also hands every line to recorder, whatever the sink; an empty one stops it.
void setRecorder(Sink recorder);

} // namespace console
