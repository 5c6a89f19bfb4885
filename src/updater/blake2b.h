#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

struct evp_md_ctx_st;

// BLAKE2b-512, the digest of every hash list. OpenSSL's implementation: in
// bench/bench_updater it hashes at about b2sum's speed per core, ahead of
// libsodium's and Qt's (bench/README.md has the figures).
class Blake2b {
public:
    Blake2b();
    ~Blake2b();
    Blake2b(const Blake2b &) = delete;
    Blake2b &operator=(const Blake2b &) = delete;

    void add(QByteArrayView data);
    // The 64-byte digest of everything added so far; adding may go on.
    QByteArray result() const;
    // result() in standard Base64 with padding, as hash lists spell it.
    QString base64() const { return QString::fromLatin1(result().toBase64()); }

    static QByteArray hash(QByteArrayView data);

    static constexpr int digestSize = 64;

private:
    struct Free {
        void operator()(evp_md_ctx_st *ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_ctx;
};

// A whole file's digest and length, read in large pieces (the hashing, not
// the system calls, is the cost); nothing when it cannot be read.
struct FileDigest {
    QByteArray digest;
    qint64 length = 0;
};
std::optional<FileDigest> blake2bOfFile(const QString &path);
