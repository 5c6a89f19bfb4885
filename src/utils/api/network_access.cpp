#include "utils/api/network_access.h"

#include "utils/app_config.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace networkaccess {
namespace {

// The CAs to trust when a development CA file is set: the file's alone, as
// curl's --cacert does. Development talks to loopback services only, and
// listing the system's CAs beside it would parse the whole system store on
// the UI thread at the first request (150 ms and more), a cost the shipped
// client, which loads system CAs on demand, never pays. Read once per path; a
// file that cannot be read trusts nothing, so every host fails verification.
const QList<QSslCertificate> &developmentCaCertificates(const QString &path)
{
    static QString loadedPath;
    static QList<QSslCertificate> certificates;
    if (path != loadedPath) {
        loadedPath = path;
        certificates = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (certificates.isEmpty())
            qWarning("LUMAVEIL_CA_FILE holds no readable PEM certificate: %s", qPrintable(path));
    }
    return certificates;
}

} // namespace

QNetworkAccessManager *manager()
{
    if (QNetworkAccessManager *installed = AppContext::get().network)
        return installed;
    // Parented to the application so that it goes away before the Qt
    // internals it relies on.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return shared;
}

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest req(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const QString &caFile = AppConfig::get().caFile; !caFile.isEmpty())
        tls.setCaCertificates(developmentCaCertificates(caFile));
    req.setSslConfiguration(tls);
    return req;
}

} // namespace networkaccess
