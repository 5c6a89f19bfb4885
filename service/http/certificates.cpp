/*
 * Provides the server's TLS identity, from given PEM files or from a development set kept in the
 * tls folder of the data directory. The development path reuses the files while they are complete
 * and valid for at least another day, and otherwise has devtls make a new CA and server
 * certificate. In both cases the files on disk are the source of the returned identity, because
 * generated ones are also read back through the loader. A failure leaves the identity empty and
 * puts the reason in the error text.
 */
#include "http/certificates.h"

#include "dev_certificates.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <chrono>

namespace {
// Long enough that nobody has to think about renewal during development, and
// within what clients accept for a server certificate.
constexpr std::chrono::days validDays{825};

// Returns true only once the complete file is in place: commit fails if any write failed, and the
// previous file then stays as it was.
bool writeFile(const QString &path, const QByteArray &content, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Has to precede the write, so the key's bytes are never in a file that others may open.
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(content);
    return file.commit();
}

// Gives empty data on failure, which the loader turns into an error when no certificate or key can
// be parsed from it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// Keeps the whole chain in file order, so intermediates after the server's certificate are
// retained. The file must therefore list the server's own certificate first.
TlsResult loadTlsIdentity(const QString &certificateFile, const QString &keyFile)
{
    TlsResult result;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readFile(certificateFile), QSsl::Pem);
    if (chain.isEmpty()) {
        result.error = QStringLiteral("cannot read certificate ") + certificateFile;
        return result;
    }
    const QByteArray keyData = readFile(keyFile);
    // The algorithm is not detected by QSslKey, so a failed EC parse is followed by an RSA one
    // before giving up.
    QSslKey key(keyData, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyData, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        result.error = QStringLiteral("cannot read private key ") + keyFile;
        return result;
    }
    result.identity = TlsIdentity{chain, key, {}};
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
    // Any one of the three missing renews all of them, since the certificate must match both its
    // key and the CA that clients are given.
    const bool complete = QFile::exists(caFile) && QFile::exists(certFile) && QFile::exists(keyFile);
    bool expired = false;
    if (complete) {
        const auto certs = QSslCertificate::fromPath(certFile);
        // The one-day margin avoids starting with a certificate that is about to run out: one
        // expiring in 20 hours is replaced, one expiring in 30 is kept.
        expired = certs.isEmpty() || certs.first().expiryDate() < QDateTime::currentDateTimeUtc().addDays(1);
    }
    if (!complete || expired) {
        if (!QDir().mkpath(dir.path())) {
            result.error = QStringLiteral("cannot create ") + dir.path();
            return result;
        }
        // Narrowed to the owner before any file is created in it.
        QFile::setPermissions(dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        devtls::DevCertificateRequest request;
        request.organization = QStringLiteral("Lumaveil development");
        request.authorityName = QStringLiteral("Lumaveil development CA");
        request.serverName = QStringLiteral("localhost");
        // Clients compare the address they connect to with these entries, so reaching the service
        // under another name or address fails verification.
        request.ipAddresses = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
        request.dnsNames = {QStringLiteral("localhost")};
        request.validity = validDays;
        const devtls::DevCertificatesResult made = devtls::makeDevCertificates(request);
        if (!made.certificates) {
            result.error = QStringLiteral("cannot create the development certificates: ") + made.error;
            return result;
        }
        const devtls::DevCertificates &certificates = *made.certificates;
        // The CA's key signs this one certificate and is then dropped: kept,
        // it would let anyone who reads the folder mint certificates that
        // every client trusting ca.pem accepts. A renewal makes a new CA.
        if (!writeFile(keyFile, certificates.serverKeyPem, true) ||
            !writeFile(caFile, certificates.caCertificatePem, false) ||
            !writeFile(certFile, certificates.serverCertificatePem, false)) {
            result.error = QStringLiteral("cannot write the development certificates into ") + dir.path();
            return result;
        }
    }
    QFile::remove(caKeyFile); // also one that an earlier version left behind
    result = loadTlsIdentity(certFile, keyFile);
    // Tells the caller which CA a client must trust. It is added here because the loader cannot
    // know it.
    if (result.identity)
        result.identity->caFile = caFile;
    return result;
}
