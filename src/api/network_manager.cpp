#include "api/network_manager.h"

#include "utils/alert_manager.h"
#include "api/network_access.h"
#include "utils/app_config.h"
#include "utils/console.h"
#include "utils/time_limits.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <coroutine>
#include <memory>
#include <utility>

namespace {

// One round of probes. The first answer settles it; the probes still in
// flight are then aborted, since nobody waits for them any more.
struct ProbeRound {
    QList<QPointer<QNetworkReply>> replies;
    int pending = 0;
    bool settled = false;
    bool reachable = false;
    std::coroutine_handle<> waiter;

    void settle(bool answer)
    {
        if (settled)
            return;
        settled = true;
        reachable = answer;
        for (const QPointer<QNetworkReply> &reply : std::as_const(replies))
            if (reply && reply->isRunning())
                reply->abort();
        if (waiter)
            std::exchange(waiter, {}).resume();
    }

    void probeFinished(QNetworkReply *reply)
    {
        reply->deleteLater();
        --pending;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            settle(true);
        else if (pending == 0)
            settle(false);
    }
};

// Holds a plain pointer: the coroutine keeps the round alive while it waits.
// (A temporary that owns a shared_ptr inside a co_await expression is
// destroyed twice by g++ 12, so the awaiter is also a named local.)
struct RoundSettled {
    ProbeRound *round;
    bool await_ready() const noexcept { return round->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { round->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<bool> probeAll(QStringList urls)
{
    auto round = std::make_shared<ProbeRound>();
    if (urls.isEmpty())
        co_return false;
    QNetworkAccessManager *nam = networkaccess::manager();
    round->pending = int(urls.size());
    for (const QString &url : urls) {
        QNetworkRequest request = networkaccess::request(QUrl(url));
        request.setTransferTimeout(int(timelimits::probe().count()));
        QNetworkReply *reply = nam->head(request);
        round->replies.append(reply);
        auto finished = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::finished, reply, [round, reply, finished] {
            *finished = true;
            round->probeFinished(reply);
        });
        // A probe deleted unfinished, with its manager, never emits
        // finished(): it counts as unanswered, or the round would never
        // settle and its waiter would stay suspended for good.
        QObject::connect(reply, &QObject::destroyed, [round, finished] {
            if (*finished)
                return;
            --round->pending;
            if (round->pending == 0)
                round->settle(false);
        });
    }
    RoundSettled settled{round.get()};
    co_await settled;
    co_return round->reachable;
}

} // namespace

QCoro::Task<bool> NetworkManager::checkInternetConnection()
{
    const bool reachable = co_await probeAll(AppConfig::get().probeUrls);
    console::line(reachable ? QStringLiteral("true") : QStringLiteral("false"));
    if (!reachable)
        AlertManager::showAlert(QStringLiteral("error"),
                                QStringLiteral("No active internet connection found!"));
    co_return reachable;
}
