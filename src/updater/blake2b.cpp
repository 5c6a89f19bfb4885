#include "updater/blake2b.h"

#include <QFile>

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Blake2b::Blake2b()
{
    sodiumReady();
    crypto_generichash_init(&m_state, nullptr, 0, digestSize);
}

void Blake2b::add(QByteArrayView data)
{
    crypto_generichash_update(&m_state, reinterpret_cast<const unsigned char *>(data.data()),
                              static_cast<unsigned long long>(data.size()));
}

QByteArray Blake2b::result() const
{
    // Finishing consumes the state; a copy keeps this one going.
    crypto_generichash_state done = m_state;
    QByteArray digest(digestSize, Qt::Uninitialized);
    crypto_generichash_final(&done, reinterpret_cast<unsigned char *>(digest.data()), digestSize);
    return digest;
}

QByteArray Blake2b::hash(QByteArrayView data)
{
    Blake2b digest;
    digest.add(data);
    return digest.result();
}

std::optional<FileDigest> blake2bOfFile(const QString &path)
{
    constexpr qint64 chunkSize = 1 << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Blake2b digest;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    qint64 length = 0;
    for (;;) {
        const qint64 n = file.read(buffer.data(), chunkSize);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        digest.add(QByteArrayView(buffer.constData(), n));
        length += n;
    }
    return FileDigest{digest.result(), length};
}
