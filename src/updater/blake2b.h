#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <sodium.h>

// BLAKE2b-512, the digest of every hash list. libsodium's implementation
// picks its vectorised code for the processor at hand, which keeps hashing
// the installed program well below b2sum's time (bench/bench_updater
// compares it with OpenSSL's and Qt's).
class Blake2b {
public:
    Blake2b();

    void add(QByteArrayView data);
    // The 64-byte digest of everything added so far; adding may go on.
    QByteArray result() const;
    // result() in standard Base64 with padding, as hash lists spell it.
    QString base64() const { return QString::fromLatin1(result().toBase64()); }

    static QByteArray hash(QByteArrayView data);

    static constexpr int digestSize = 64;

private:
    crypto_generichash_state m_state;
};

// A whole file's digest and length, read in large pieces (the hashing, not
// the system calls, is the cost); nothing when it cannot be read.
struct FileDigest {
    QByteArray digest;
    qint64 length = 0;
};
std::optional<FileDigest> blake2bOfFile(const QString &path);

// libsodium's one-time set-up (processor features); safe to call from any
// thread, any number of times. False when the library cannot be used.
bool sodiumReady();
