/*
 * Supplies the certificate and key for the TLS server, either from given files or from a
 * development set that it makes itself with OpenSSL. For the development set it looks for files
 * under the data directory, and when they are incomplete or about to expire it generates a CA and
 * a server certificate signed by it, and writes them as PEM. Both ways end in the same loader, so
 * freshly made files are read back from disk like any others. Failures are reported as text in
 * TlsResult, with no identity set.
 */
#include "certificates.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <memory>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
// Turns an OpenSSL free function into a deleter type, so every early return below releases what it
// holds. The function is part of the type, so the pointers carry no extra state.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T *p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;

constexpr long validDays = 825;

PKeyPtr newEcKey()
{
    return PKeyPtr(EVP_EC_gen("P-256"));
}

// Fills the certificate's serial with 16 random bytes, so that certificates from repeated runs do
// not share one. Returns false if the random source or a conversion fails.
bool setRandomSerial(X509 *cert)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // The bytes are read as a big-endian number, so this clears its highest bit: a first byte of
    // 0xff becomes 0x7f. The DER form then needs no extra leading zero byte and stays within 16
    // bytes.
    bytes[0] &= 0x7f; // keep the serial positive
    std::unique_ptr<BIGNUM, Deleter<BN_free>> bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Parses value in OpenSSL's configuration syntax. The context supplies the certificates that
// "hash" and "keyid" are computed from, so the public key must already be set on cert.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not adding it worked.
    // The position -1 appends it.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A null issuer makes a self-signed CA, in which case issuerKey must be the subject's own key.
// Otherwise it makes a server certificate for localhost. Returns null on failure.
X509Ptr makeCertificate(EVP_PKEY *subjectKey, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey)
{
    X509Ptr cert(X509_new());
    // The version field counts from zero, so 2 means X.509 version 3, which extensions require.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get()))
        return nullptr;
    // Starts an hour in the past, so that a client whose clock runs slightly behind does not
    // reject a new certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * 24 * 3600);
    X509_set_pubkey(cert.get(), subjectKey);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Lumaveil development"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName),
                               -1, -1, 0);
    X509 *issuerCert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));

    const bool isCa = issuer == nullptr;
    // The order matters for the CA: its authority identifier is taken from its own subject
    // identifier, which must therefore be added first.
    bool ok = addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash") &&
              addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    if (isCa) {
        // With pathlen:0 the CA can sign server certificates but no further CA below it.
        ok = ok &&
             addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Clients match the host against the alternative names, so both loopback addresses are
        // listed beside localhost.
        ok = ok && addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyAgreement") &&
             addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), issuerCert, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    }
    // Signed last, because the signature covers every field and extension set above.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

QByteArray certificatePem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied into the QByteArray
    // before the BIO is freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

QByteArray keyPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no password: the PEM is unencrypted, which is why it is written with secret
    // set.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

// Replaces the file as a whole: QSaveFile writes to a temporary file and commit renames it. A
// failed write makes commit return false, so the result of write needs no check of its own.
bool writeFile(const QString &path, const QByteArray &content, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before the content is written, so the key is never on disk with wider permissions.
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    return file.commit();
}

// An unreadable file gives the same empty result as an empty one. The callers detect both when
// parsing finds nothing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TlsResult loadTlsIdentity(const QString &certificateFile, const QString &keyFile)
{
    TlsResult result;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readFile(certificateFile), QSsl::Pem);
    if (chain.isEmpty()) {
        result.error = QStringLiteral("cannot read certificate ") + certificateFile;
        return result;
    }
    const QByteArray keyData = readFile(keyFile);
    // QSslKey has to be told the algorithm, so EC is tried first and RSA after it.
    QSslKey key(keyData, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyData, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        result.error = QStringLiteral("cannot read private key ") + keyFile;
        return result;
    }
    result.identity = TlsIdentity{chain.first(), key, {}};
    return result;
}

TlsResult developmentTlsIdentity(const QString &dataDir)
{
    const QDir dir(QDir(dataDir).filePath(QStringLiteral("tls")));
    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    const QString caKeyFile = dir.filePath(QStringLiteral("ca-key.pem"));
    const QString certFile = dir.filePath(QStringLiteral("server.pem"));
    const QString keyFile = dir.filePath(QStringLiteral("server-key.pem"));

    TlsResult result;
    // The CA key is not part of the check, as nothing here reads it back: a renewal makes a new CA
    // as well, and clients then have to trust the new ca.pem.
    const bool complete = QFile::exists(caFile) && QFile::exists(certFile) && QFile::exists(keyFile);
    bool expired = false;
    if (complete) {
        const auto certs = QSslCertificate::fromPath(certFile);
        // Less than a day left already counts as expired, as does a file without a readable
        // certificate.
        expired = certs.isEmpty() || certs.first().expiryDate() < QDateTime::currentDateTimeUtc().addDays(1);
    }
    if (!complete || expired) {
        if (!QDir().mkpath(dir.path())) {
            result.error = QStringLiteral("cannot create ") + dir.path();
            return result;
        }
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        PKeyPtr caKey = newEcKey();
        PKeyPtr serverKey = newEcKey();
        if (!caKey || !serverKey) {
            result.error = QStringLiteral("cannot generate keys");
            return result;
        }
        X509Ptr ca = makeCertificate(caKey.get(), "Lumaveil development CA", nullptr, caKey.get());
        X509Ptr server = ca ? makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get()) : nullptr;
        if (!server) {
            result.error = QStringLiteral("cannot create the development certificates");
            return result;
        }
        // The server certificate goes last. If writing stops early on a first run, server.pem is
        // missing and the next call starts over.
        if (!writeFile(caKeyFile, keyPem(caKey.get()), true) ||
            !writeFile(keyFile, keyPem(serverKey.get()), true) ||
            !writeFile(caFile, certificatePem(ca.get()), false) ||
            !writeFile(certFile, certificatePem(server.get()), false)) {
            result.error = QStringLiteral("cannot write the development certificates into ") + dir.path();
            return result;
        }
    }
    result = loadTlsIdentity(certFile, keyFile);
    // Set only for the development identity, since the loader leaves caFile empty.
    if (result.identity)
        result.identity->caFile = caFile;
    return result;
}
