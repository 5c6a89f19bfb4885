#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <optional>

struct TlsIdentity {
    QList<QSslCertificate> chain; // the server's certificate first, then what vouches for it
    QSslKey key;
    QString caFile; // the CA a client must trust; empty for a given certificate
};

struct TlsResult {
    std::optional<TlsIdentity> identity;
    QString error;
};

// Loads the given certificate and key.
TlsResult loadTlsIdentity(const QString &certificateFile, const QString &keyFile);

// The development identity under <dataDir>/tls: a CA constrained to
// 127.0.0.1, ::1 and localhost and a server certificate for those names
// signed by it, created on first use. The CA's key is not kept; the
// server's is written readable by the owner only.
TlsResult developmentTlsIdentity(const QString &dataDir);
