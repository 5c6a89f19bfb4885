#include "updater/blake2b.h"

#include <QFile>
#include <openssl/evp.h>

void Blake2b::Free::operator()(evp_md_ctx_st *ctx) const
{
    EVP_MD_CTX_free(ctx);
}

Blake2b::Blake2b() : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_ctx.get(), EVP_blake2b512(), nullptr);
}

Blake2b::~Blake2b() = default;

void Blake2b::add(QByteArrayView data)
{
    EVP_DigestUpdate(m_ctx.get(), data.data(), size_t(data.size()));
}

QByteArray Blake2b::result() const
{
    // Finishing consumes the state; a copy keeps this one going.
    const std::unique_ptr<EVP_MD_CTX, Free> done(EVP_MD_CTX_new());
    QByteArray digest(digestSize, Qt::Uninitialized);
    unsigned int size = 0;
    if (!done || EVP_MD_CTX_copy_ex(done.get(), m_ctx.get()) != 1 ||
        EVP_DigestFinal_ex(done.get(), reinterpret_cast<unsigned char *>(digest.data()), &size) != 1 ||
        size != digestSize)
        return {};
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
