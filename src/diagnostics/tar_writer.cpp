#include "diagnostics/tar_writer.h"

#include <cstring>

namespace tarwriter {
namespace {

constexpr int block = 512;

// An octal number in a field of width bytes: digits padded with zeros, then NUL.
void putOctal(char *field, int width, qint64 value)
{
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(field, digits.constData(), size_t(width - 1));
    field[width - 1] = '\0';
}

QByteArray header(const QByteArray &name, qint64 size, qint64 modified)
{
    QByteArray h(block, '\0');
    char *p = h.data();
    std::memcpy(p, name.constData(), size_t(qMin(name.size(), qsizetype(100))));
    putOctal(p + 100, 8, 0600);
    putOctal(p + 108, 8, 0);
    putOctal(p + 116, 8, 0);
    putOctal(p + 124, 12, size);
    putOctal(p + 136, 12, modified);
    p[156] = '0'; // a regular file
    std::memcpy(p + 257, "ustar", 6);
    std::memcpy(p + 263, "00", 2);
    // The checksum counts its own field as spaces.
    std::memset(p + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : h)
        sum += static_cast<unsigned char>(c);
    putOctal(p + 148, 7, sum);
    return h;
}

} // namespace

QByteArray build(const QList<Entry> &entries, const QDateTime &modified)
{
    QByteArray out;
    for (const Entry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        Q_ASSERT(!name.isEmpty() && name.size() <= 100);
        out += header(name, entry.data.size(), modified.toSecsSinceEpoch());
        out += entry.data;
        out += QByteArray((block - entry.data.size() % block) % block, '\0');
    }
    // The end: two empty blocks.
    out += QByteArray(2 * block, '\0');
    return out;
}

} // namespace tarwriter
