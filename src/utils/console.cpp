/*
 * Hands each line to the recorder, then to the sink, or to standard output as UTF-8 when no sink
 * is set.
 */
#include "utils/console.h"

#include <cstdio>

namespace console {
namespace {
Sink &sink()
{
    static Sink s;
    return s;
}
Sink &recorder()
{
    static Sink r;
    return r;
}
} // namespace

void line(const QString &text)
{
    if (recorder())
        recorder()(text);
    if (sink()) {
        sink()(text);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Without this, a piped reader would wait for a full buffer.
    std::fflush(stdout);
}

void setSink(Sink s) { sink() = std::move(s); }

void setRecorder(Sink r) { recorder() = std::move(r); }

} // namespace console
