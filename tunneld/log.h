#pragma once

#include <QString>

// One line on standard error, "lumaveil-tunneld: ..." and flushed (journald
// and the tests read it as it comes). Callers pass names, states and error
// texts only: never a key, a configuration or a request that holds one.
// Control characters left in the text are escaped, so one call is always
// exactly one line of the journal. The line is also kept for the "log"
// request (log_ring.h).
void logLine(const QString &text);

// A value that came from a caller (a tunnel name, a method), as it may be
// shown in a log line or an answer: control characters (C0, DEL, C1, line and
// paragraph separators, bidirectional overrides) written as \n, \t or \u{..},
// and cut to maxChars characters with "…" after it. A group member must not be
// able to forge journal lines or hide text behind terminal escapes.
QString logValue(const QString &value, qsizetype maxChars = 64);
