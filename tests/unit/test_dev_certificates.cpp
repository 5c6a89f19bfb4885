#include "dev_certificates.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Two names of each kind, so every entry of the list is checked, not only the first.
devtls::DevCertificateRequest loopbackRequest()
{
    return {.organization = QStringLiteral("Lumaveil unit test"),
            .authorityName = QStringLiteral("Unit test CA"),
            .serverName = QStringLiteral("server.test"),
            .ipAddresses = {QStringLiteral("127.0.0.1"), QStringLiteral("::1")},
            .dnsNames = {QStringLiteral("localhost"), QStringLiteral("server.test")},
            .validity = std::chrono::days(825)};
}

// What a client trusting only this CA says about the server certificate when
// it connects under the given name.
QList<QSslError::SslError> verify(const devtls::DevCertificates &made, const QString &hostName)
{
    const QSslCertificate ca(made.caCertificatePem, QSsl::Pem);
    const QSslCertificate server(made.serverCertificatePem, QSsl::Pem);
    QSslConfiguration trustOnlyCa = QSslConfiguration::defaultConfiguration();
    trustOnlyCa.setCaCertificates({ca});
    QSslConfiguration::setDefaultConfiguration(trustOnlyCa);
    QList<QSslError::SslError> errors;
    for (const QSslError &error : QSslCertificate::verify({server, ca}, hostName))
        errors << error.error();
    return errors;
}

} // namespace

class TestDevCertificates : public QObject {
    Q_OBJECT

private slots:
    void serverCertificateIsTrustedForEveryRequestedName_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6") << QStringLiteral("::1");
        QTest::newRow("first DNS") << QStringLiteral("localhost");
        QTest::newRow("second DNS") << QStringLiteral("server.test");
    }
    void serverCertificateIsTrustedForEveryRequestedName()
    {
        QFETCH(QString, hostName);
        const devtls::DevCertificatesResult result = devtls::makeDevCertificates(loopbackRequest());
        QVERIFY2(result.certificates, qPrintable(result.error));
        QCOMPARE(verify(*result.certificates, hostName), QList<QSslError::SslError>());
    }

    void serverCertificateIsRefusedForOtherNames_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::newRow("other IPv4") << QStringLiteral("127.0.0.2");
        QTest::newRow("other DNS") << QStringLiteral("example.com");
    }
    void serverCertificateIsRefusedForOtherNames()
    {
        QFETCH(QString, hostName);
        const devtls::DevCertificatesResult result = devtls::makeDevCertificates(loopbackRequest());
        QVERIFY2(result.certificates, qPrintable(result.error));
        QCOMPARE(verify(*result.certificates, hostName),
                 QList<QSslError::SslError>{QSslError::HostNameMismatch});
    }

    void anotherAuthorityIsNotTrusted()
    {
        const devtls::DevCertificatesResult first = devtls::makeDevCertificates(loopbackRequest());
        const devtls::DevCertificatesResult second = devtls::makeDevCertificates(loopbackRequest());
        QVERIFY2(first.certificates && second.certificates, qPrintable(first.error + second.error));
        devtls::DevCertificates mixed = *second.certificates;
        mixed.caCertificatePem = first.certificates->caCertificatePem;
        QVERIFY(!verify(mixed, QStringLiteral("127.0.0.1")).isEmpty());
    }

    void namesKeysAndValidityAreTheRequested()
    {
        devtls::DevCertificateRequest request = loopbackRequest();
        request.validity = 24h;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const devtls::DevCertificatesResult result = devtls::makeDevCertificates(request);
        QVERIFY2(result.certificates, qPrintable(result.error));
        const QSslCertificate ca(result.certificates->caCertificatePem, QSsl::Pem);
        const QSslCertificate server(result.certificates->serverCertificatePem, QSsl::Pem);

        QCOMPARE(ca.subjectInfo(QSslCertificate::CommonName), QStringList{request.authorityName});
        QCOMPARE(server.subjectInfo(QSslCertificate::CommonName), QStringList{request.serverName});
        QCOMPARE(server.subjectInfo(QSslCertificate::Organization), QStringList{request.organization});
        QCOMPARE(server.issuerDisplayName(), request.authorityName);

        for (const QSslCertificate &certificate : {ca, server}) {
            QVERIFY(qAbs(certificate.effectiveDate().secsTo(now.addSecs(-3600))) < 60);
            QVERIFY(qAbs(certificate.expiryDate().secsTo(now.addDays(1))) < 60);
        }
        QVERIFY(!QSslKey(result.certificates->caKeyPem, QSsl::Ec, QSsl::Pem).isNull());
        QVERIFY(!QSslKey(result.certificates->serverKeyPem, QSsl::Ec, QSsl::Pem).isNull());
        QCOMPARE(server.publicKey().algorithm(), QSsl::Ec);
        QCOMPARE(server.publicKey().length(), 256);
    }

    void badRequestsFailWithTheirReason_data()
    {
        QTest::addColumn<QStringList>("ipAddresses");
        QTest::addColumn<QStringList>("dnsNames");
        QTest::addColumn<int>("validityHours");
        QTest::addColumn<QString>("reasonMentions");
        QTest::newRow("no names") << QStringList() << QStringList() << 24 << "no IP address or DNS name";
        QTest::newRow("bad IPv4") << QStringList{"127.0.0.300"} << QStringList() << 24 << "127.0.0.300";
        QTest::newRow("name as IP") << QStringList{"localhost"} << QStringList() << 24 << "localhost";
        QTest::newRow("entry list as IP")
            << QStringList{"127.0.0.1,DNS:evil.example"} << QStringList() << 24 << "evil.example";
        QTest::newRow("space in DNS") << QStringList() << QStringList{"local host"} << 24 << "local host";
        QTest::newRow("no validity") << QStringList{"127.0.0.1"} << QStringList() << 0 << "validity";
    }
    void badRequestsFailWithTheirReason()
    {
        QFETCH(QStringList, ipAddresses);
        QFETCH(QStringList, dnsNames);
        QFETCH(int, validityHours);
        QFETCH(QString, reasonMentions);
        devtls::DevCertificateRequest request = loopbackRequest();
        request.ipAddresses = ipAddresses;
        request.dnsNames = dnsNames;
        request.validity = std::chrono::hours(validityHours);
        const devtls::DevCertificatesResult result = devtls::makeDevCertificates(request);
        QVERIFY(!result.certificates);
        QVERIFY2(result.error.contains(reasonMentions), qPrintable(result.error));
    }
};

QTEST_GUILESS_MAIN(TestDevCertificates)
#include "test_dev_certificates.moc"
