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

// The CA list to use when a development CA file is set: the system's CAs plus
// the file's. Adding certificates turns off Qt's on-demand loading of the
// system store, so the system CAs are listed explicitly. Built once per path;
// a file that cannot be read adds no trust at all, so hosts signed by it fail
// verification as they should. Empty when no CA file is set.
const QList<QSslCertificate> &caCertificatesWithExtra(const QString &path)
{
    static QString loadedPath;
    static QList<QSslCertificate> certificates;
    if (path != loadedPath) {
        loadedPath = path;
        certificates.clear();
        if (!path.isEmpty()) {
            const QList<QSslCertificate> extra =
                QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
            if (extra.isEmpty())
                qWarning("LUMAVEIL_CA_FILE holds no readable PEM certificate: %s", qPrintable(path));
            certificates = QSslConfiguration::systemCaCertificates() + extra;
        }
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
        tls.setCaCertificates(caCertificatesWithExtra(caFile));
    req.setSslConfiguration(tls);
    return req;
}

} // namespace networkaccess
