#include "log.h"

#include <cstdio>

void logLine(const QString &text)
{
    const QByteArray bytes = "lumaveil-tunneld: " + text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
