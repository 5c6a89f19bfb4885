#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <boost/json/value.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every target shares: the input as Qt bytes, split into fields where a
// target needs several texts, and a check that stops the run with a message.

// A property the reader promises. A broken one is a finding like a crash.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);            \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input cut at NUL bytes: one text per field, so that a corpus file stays
// readable ("1.2.3\0001.10.0").
inline QList<QByteArray> fields(const std::uint8_t *data, std::size_t size)
{
    return bytes(data, size).split('\0');
}

inline QString field(const QList<QByteArray> &fields, qsizetype i)
{
    return i < fields.size() ? QString::fromUtf8(fields[i]) : QString();
}

} // namespace fuzz
