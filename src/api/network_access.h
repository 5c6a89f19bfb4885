#pragma once

#include <QNetworkRequest>
#include <QUrl>

class QNetworkAccessManager;

// The one HTTP client of the process and the way every request is prepared
// for it. TLS is always verified; the only extra trust is the development CA
// file of AppConfig::caFile, added on top of the system's CA certificates.
// Nothing here, or anywhere else in the client, ignores SSL errors.
namespace networkaccess {

// The network access manager installed in AppContext (tests) or, when none
// is, the process-wide one created at first use and owned by the application.
QNetworkAccessManager *manager();

// Ends every request of the process-wide manager still in flight, then
// deletes the manager, so that Qt's network thread ends while the application
// still exists rather than racing OpenSSL's clean-up at exit. A later request
// makes a new manager. Called as the client quits, and by tests between cases.
void settleShared();

// A request for url with the TLS configuration applied.
QNetworkRequest request(const QUrl &url);

} // namespace networkaccess
