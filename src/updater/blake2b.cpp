/*
 * Computes BLAKE2b-512 digests through the libcrypto functions opened at run time. The constructor
 * prepares a context, add() feeds it and result() finishes a copy of it; hash() and
 * blake2bOfFile() run that sequence for a buffer and for a file.
 */
#include "updater/blake2b.h"

#include <QFile>
#include "updater/crypto_library.h"

void Blake2b::Free::operator()(evp_md_ctx_st *ctx) const
{
    // get() needs no check here: unique_ptr calls this only for a context that exists, and one can
    // only have come from the loaded library.
    cryptolib::get()->EVP_MD_CTX_free(ctx);
}

// Without libcrypto there is no state, nothing is added and the result is
// empty: no digest ever matches.
Blake2b::Blake2b()
{
    const cryptolib::Functions *c = cryptolib::get();
    if (!c)
        return;
    m_ctx.reset(c->EVP_MD_CTX_new());
    // A context that fails to initialise is dropped, which leaves the object in the same state as
    // a missing library.
    if (m_ctx && c->EVP_DigestInit_ex(m_ctx.get(), c->EVP_blake2b512(), nullptr) != 1)
        m_ctx.reset();
}

Blake2b::~Blake2b() = default;

void Blake2b::add(QByteArrayView data)
{
    if (m_ctx)
        cryptolib::get()->EVP_DigestUpdate(m_ctx.get(), data.data(), size_t(data.size()));
}

QByteArray Blake2b::result() const
{
    if (!m_ctx)
        return {};
    const cryptolib::Functions *c = cryptolib::get();
    // Finishing consumes the state; a copy keeps this one going.
    const std::unique_ptr<EVP_MD_CTX, Free> done(c->EVP_MD_CTX_new());
    // Left uninitialised because it is returned only after all 64 bytes have been written.
    QByteArray digest(digestSize, Qt::Uninitialized);
    unsigned int size = 0;
    if (!done || c->EVP_MD_CTX_copy_ex(done.get(), m_ctx.get()) != 1 ||
        c->EVP_DigestFinal_ex(done.get(), reinterpret_cast<unsigned char *>(digest.data()), &size) != 1 ||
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
        // Negative is a read error, zero the end. A file of 2.5 MiB typically takes reads of 1, 1
        // and 0.5 MiB, then a zero.
        const qint64 n = file.read(buffer.data(), chunkSize);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        digest.add(QByteArrayView(buffer.constData(), n));
        length += n;
    }
    // The length counts the bytes hashed, not the size the file system reports, so both fields
    // describe the same data. Without libcrypto the digest is empty but the length still counts.
    return FileDigest{digest.result(), length};
}
