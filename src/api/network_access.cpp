#include "api/network_access.h"

#include "utils/app_config.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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
// Read on a pool thread at start (prepare()) or by the first request.
QList<QSslCertificate> developmentCaCertificates(const QString &path)
{
    static QMutex mutex;
    static QString loadedPath;
    static QList<QSslCertificate> certificates;
    const QMutexLocker locker(&mutex);
    if (path != loadedPath) {
        loadedPath = path;
        certificates =
            QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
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

void settleShared()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    const QList<QNetworkAccessManager *> managers =
        app->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly);
    if (managers.isEmpty())
        return;
    // Ending a request resumes the code that waited for it, which may send
    // the next one; a few rounds settle any chain the client has.
    for (int round = 0; round < 8; ++round) {
        bool running = false;
        for (QNetworkAccessManager *manager : managers) {
            for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
                if (reply->isRunning()) {
                    running = true;
                    reply->abort();
                }
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!running)
            break;
    }
    // The network thread frees a deleted request's part in its own time,
    // before it is asked to stop.
    QDeadlineTimer settle(20);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(settle.remainingTime()));
    qDeleteAll(managers);
}

void prepare()
{
    QSslConfiguration::defaultConfiguration();
    if (const QString &caFile = AppConfig::get().caFile; !caFile.isEmpty())
        developmentCaCertificates(caFile);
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
