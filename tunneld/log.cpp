/*
 * Writes log lines to standard error and to the in-memory ring, both from the same escaped text.
 * logLine() and logValue() share one escaping loop and differ only in the limit they pass.
 */
#include "log.h"

#include "log_ring.h"

#include <cstdio>

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString escaped(const QString &text, qsizetype maxChars)
{
    QString out;
    qsizetype shown = 0;
    for (auto it = text.cbegin(); it != text.cend(); ++it) {
        // Counts characters read, not written: a surrogate pair or an escape such as \n is one.
        // Text of exactly maxChars ends the loop first and gets no "…".
        if (shown == maxChars) {
            out += u'…';
            break;
        }
        char32_t c = it->unicode();
        if (it->isHighSurrogate() && it + 1 != text.cend() && (it + 1)->isLowSurrogate()) {
            c = QChar::surrogateToUcs4(*it, *(it + 1));
            // Steps onto the low half; the loop's own increment then passes it.
            out += *it++;
            out += *it;
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (isControl(c) || it->isSurrogate()) {
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
        } else {
            out += *it;
        }
        ++shown;
    }
    return out;
}

} // namespace

QString logValue(const QString &value, qsizetype maxChars)
{
    return escaped(value, maxChars);
}

void logLine(const QString &text)
{
    // The limit is the text's own length, so nothing is cut.
    const QString line = escaped(text, text.size());
    LogRing::process().append(line);
    const QByteArray bytes = "lumaveil-tunneld: " + line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
