#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <coroutine>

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

// Sets up, on the calling thread, what the first request would otherwise set
// up on the window's thread before it can be sent: the TLS back end's default
// configuration (its ciphers, read through a TLS context) and the development
// CA file's certificates. Safe from any thread, and only ever done once.
void prepare();

// Waits until the reply has finished or has been destroyed. QCoro's own
// awaiter waits for finished() alone, which a reply deleted with its network
// access manager never emits: the awaiting coroutine would then stay
// suspended for good and its frame would be lost.
struct ReplyDone {
    QPointer<QNetworkReply> reply;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;

    bool await_ready() const noexcept { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        const auto resume = [this, waiter] {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
            waiter.resume();
        };
        finished = QObject::connect(reply, &QNetworkReply::finished, resume);
        destroyed = QObject::connect(reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept {}
};

} // namespace networkaccess
