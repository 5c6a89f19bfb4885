#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace devtls {

// Who the certificates name and what the server certificate may be used for.
// Keys are EC P-256 and signatures SHA-256, whoever asks: both users want a
// certificate every TLS stack we run against accepts, nothing more.
struct DevCertificateRequest {
    QString organization;    // O of both certificates
    QString authorityName;   // CN of the CA
    QString serverName;      // CN of the server certificate; clients match the alternative names below
    QStringList ipAddresses; // IP entries of subjectAltName, IPv4 or IPv6 in text form
    QStringList dnsNames;    // DNS entries of subjectAltName, ASCII, after the IP entries
    std::chrono::seconds validity{std::chrono::hours(24)}; // from now; valid since an hour ago
};

// PEM text of a CA, the server certificate it signed, and their private keys
// (unencrypted PKCS#8).
struct DevCertificates {
    QByteArray caCertificatePem;
    QByteArray caKeyPem;
    QByteArray serverCertificatePem;
    QByteArray serverKeyPem;
};

struct DevCertificatesResult {
    std::optional<DevCertificates> certificates;
    QString error; // why there are none
};

// A fresh CA (CA:TRUE, pathlen:0, allowed to sign certificates only) and a
// server certificate signed by it (CA:FALSE, serverAuth) for the request's
// names. A request without any IP address or DNS name, or with one that does
// not parse, fails rather than giving a certificate no client could match.
DevCertificatesResult makeDevCertificates(const DevCertificateRequest &request);

} // namespace devtls
