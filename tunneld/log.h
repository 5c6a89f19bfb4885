#pragma once

#include <QString>

// One line on standard error, "lumaveil-tunneld: ..." and flushed (journald
// and the tests read it as it comes). Callers pass names, states and error
// texts only: never a key, a configuration or a request that holds one.
void logLine(const QString &text);
