// The connection's tunnel sequences: preparation and status subscription,
// tunnel start and stop. They report their failures on the console and never
// pass one on; the connection's status changes only through reports. The
// failures the user is shown: the service's refusal to touch a tunnel
// another user of the machine started (pressing again cannot help there),
// and a connect the service took and then gave up, with its reason (the
// server never answered).

#include "connection/connection.h"
#include "connection/connection_health.h"
#include "split/app_executables.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "platform/tunnel_wire.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"

namespace {

const QString noPlugin = QStringLiteral("the tunnel plug-in is not available");

void alertWhenNotOwner(const TunnelAnswer &answer)
{
    if (answer.error == QLatin1String(tunnelwire::notOwnerError))
        AlertManager::showAlert(QStringLiteral("error"), translations::text("tunnel_owned_by_another_user"));
}

QString resultText(const TunnelAnswer &answer)
{
    const boost::json::value &r = answer.result;
    return r.is_string() ? QString::fromUtf8(r.get_string().data(), qsizetype(r.get_string().size()))
                         : QString();
}

} // namespace

void Connection::initWireguard()
{
    if (!m_tunnel)
        return;
    // Neither waited for nor checked: the next start sends "nativeInit" again.
    m_tunnel->nativeInit();
    m_tunnel->setupTunnel();
    m_subscriptions << QObject::connect(m_tunnel, &TunnelPlugin::statusReported, this,
                                        [this](const QString &text) { onStatusReport(text); });
    // The service took the connect and then gave it up: the user pressed
    // Connect and sees it return to not connected, so say why.
    m_subscriptions << QObject::connect(m_tunnel, &TunnelPlugin::connectFailed, this, [this](const QString &reason) {
        setAwaitingHandshake(false);
        console::line(QStringLiteral("🔴 Bağlantı hatası: ") + reason);
        // A reconnect's attempts fail quietly: the user has been told.
        if (const ConnectionHealth *health = AppContext::get().health; health && health->isReconnecting())
            return;
        AlertManager::showAlert(QStringLiteral("error"),
                                translations::text(reason == QLatin1String(tunnelwire::serverSilentError)
                                                       ? "connection_server_no_answer"
                                                       : "connection_failed"));
    });
    m_tunnel->listen();
}

QCoro::Task<> Connection::onStatusReport(QString text)
{
    if (m_lastReport == text)
        co_return;
    m_lastReport = text;
    console::line(QStringLiteral("🔌 WireGuard stage değişti: ") +
                  tunnelStatusName(tunnelStatusFromText(text)));
    QPointer<Connection> self(this);
    if (!m_tunnel)
        co_return;
    const TunnelAnswer answer = co_await m_tunnel->status();
    // A failed "status" leaves the status as it was.
    if (self && answer.ok())
        self->setStatus(tunnelStatusFromText(resultText(answer)));
}

QCoro::Task<bool> Connection::startWireguardConnection(QString cfg)
{
    const auto stop = [](const QString &error, const QString &trace) {
        console::line(QStringLiteral("❌ WireGuard başlatma hatası: ") + error);
        console::line(trace);
    };
    QPointer<Connection> self(this);
    const quint64 epoch = m_epoch;
    QPointer<TunnelPlugin> tunnel = m_tunnel;
    if (!tunnel) {
        stop(noPlugin, {});
        co_return false;
    }
    const TunnelAnswer check = co_await tunnel->checkTunnelConfiguration();
    if (!current(self, epoch))
        co_return false;
    if (!check.ok()) {
        stop(*check.error, check.trace);
        co_return false;
    }
    // Only a yes or a no is an answer; anything else means the service did
    // not say, and a tunnel started on that would be started blind.
    if (!check.result.is_bool()) {
        stop(QStringLiteral("checkTunnelConfiguration gave no answer"), {});
        co_return false;
    }
    console::line(QStringLiteral("Tunnel Kontrol"));
    console::line(check.result.get_bool() ? QStringLiteral("true") : QStringLiteral("false"));

    if (!tunnel) {
        stop(noPlugin, {});
        co_return false;
    }
    const TunnelAnswer init = co_await tunnel->nativeInit();
    if (!current(self, epoch))
        co_return false;
    if (!init.ok()) {
        stop(*init.error, init.trace);
        co_return false;
    }
    if (!tunnel) {
        console::line(QStringLiteral("🔴 Bağlantı hatası: ") + noPlugin);
        co_return false;
    }
    const QString apps = co_await splitTunnelApps();
    if (!current(self, epoch))
        co_return false;
    if (!tunnel) {
        console::line(QStringLiteral("🔴 Bağlantı hatası: ") + noPlugin);
        co_return false;
    }
    const TunnelAnswer connected = co_await tunnel->connectTunnel(cfg, apps);
    if (!connected.ok()) {
        console::line(QStringLiteral("🔴 Bağlantı hatası: ") + *connected.error + u'\n' + connected.trace);
        alertWhenNotOwner(connected);
        co_return false;
    }
    if (!connected.notice.isEmpty())
        console::line(QStringLiteral("WireGuard DNS: ") + connected.notice);
    // A disconnect sent after this connect undoes it at the service; the
    // health keeper is not to bring it back.
    if (!current(self, epoch))
        co_return false;
    if (ConnectionHealth *health = AppContext::get().health)
        health->tunnelRequested(cfg, apps);
    co_return true;
}

QCoro::Task<QString> Connection::splitTunnelApps()
{
    PreferenceStore *store = AppContext::get().preferences;
    if (!store || !(co_await store->readFlag(prefkeys::splitTunnelingEnabled)).value_or(false))
        co_return QString();
    const QStringList entries = (co_await store->readTextList(prefkeys::splitTunnelingApps)).value_or(QStringList());
    QList<appexecutables::Resolved> apps;
    for (const QString &entry : entries) {
        if (entry.trimmed().isEmpty())
            continue;
        appexecutables::Resolved resolved = appexecutables::resolve(entry.trimmed());
        // Left out, it goes through the tunnel with everything else only
        // when nothing chosen resolves; say which one it was.
        if (!resolved.error.isEmpty())
            console::line(QStringLiteral("Split tunneling: %1: %2").arg(entry, resolved.error));
        apps << resolved;
    }
    co_return appexecutables::appsArgument(apps);
}

QCoro::Task<> Connection::disconnectWireguard(QPointer<TunnelPlugin> tunnel)
{
    if (!tunnel) {
        console::line(QStringLiteral("WireGuard disconnect error: ") + noPlugin);
        co_return;
    }
    const TunnelAnswer answer = co_await tunnel->disconnectTunnel();
    if (!answer.ok()) {
        console::line(QStringLiteral("WireGuard disconnect error: ") + *answer.error);
        alertWhenNotOwner(answer);
    }
}
