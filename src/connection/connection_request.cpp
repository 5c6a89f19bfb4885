// The connection's requests to the service: the easy-connect server and the
// configuration for the chosen one, read and checked before anything of it
// reaches the tunnel plug-in. Failures go to the console (never with the
// configuration in them); the one the user is shown is a server that cannot
// carry this client's tunnel.

#include "connection/connection.h"

#include "api/api_manager.h"
#include "connection/connect_endpoint.h"
#include "globals/app_globals.h"
#include "platform/preference_keys.h"
#include "platform/preference_store.h"
#include "platform/translations.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/console.h"

#include <QStringDecoder>
#include <boost/json/serialize.hpp>

namespace json = boost::json;

namespace {

const QString requestFailed = QStringLiteral("Sunucuya bağlanma isteği başarısız: ");
const QString connectError = QStringLiteral("Connect error: ");

QString asText(const json::value &v)
{
    return QString::fromStdString(json::serialize(v));
}

QString fromJson(const json::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A connect answer as the console may show it: a refusal should carry no
// tunnel configuration, but if one ever does, it stays off the console.
json::value withoutConfig(json::value body)
{
    if (json::object *o = body.if_object())
        if (json::value *data = o->if_contains("data"); data && data->is_object())
            data->get_object().erase("config");
    return body;
}

// The envelope of an answer: its status word, and "data" when that word is
// "success". A body that has no envelope is malformed (the error says why).
struct Envelope {
    QString status;
    const json::object *data = nullptr;
    std::optional<QString> error;
};

Envelope readEnvelope(const json::value &body)
{
    Envelope e;
    const json::object *o = body.if_object();
    const json::value *status = o ? o->if_contains("status") : nullptr;
    if (!status || !status->is_object()) {
        e.error = QStringLiteral("the answer has no \"status\" object");
        return e;
    }
    if (const json::value *word = status->get_object().if_contains("status"); word && word->is_string())
        e.status = fromJson(word->get_string());
    if (e.status != u"success")
        return e;
    const json::value *data = o->if_contains("data");
    if (!data || !data->is_object())
        e.error = QStringLiteral("\"data\" is not an object");
    else
        e.data = &data->get_object();
    return e;
}

// A member that may be absent or null; anything else than a text is an error.
std::optional<QString> optionalText(const json::object &o, const char *key, QString *error)
{
    const json::value *v = o.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string()) {
        *error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return std::nullopt;
    }
    return fromJson(v->get_string());
}

// Standard Base64 of UTF-8 text; nothing when it is neither.
std::optional<QString> decodeConfig(const QString &base64)
{
    for (const QChar c : base64)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> Connection::adoptServer(const json::object &data)
{
    const std::pair<const char *, QString *> members[] = {
        {"flag", &AppGlobals::selectedServerFlag},
        {"location", &AppGlobals::selectedServerLocation},
        {"country_code", &AppGlobals::selectedServerCountryCode},
        {"city_code", nullptr}, // must be a text; the client has no use for it
        {"code", &AppGlobals::selectedServerCode},
        {"server_token", &AppGlobals::selectedServerToken},
    };
    for (const auto &[key, global] : members) {
        const json::value *v = data.if_contains(key);
        if (!v || !v->is_string())
            return QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key));
        if (global)
            *global = fromJson(v->get_string());
    }
    return std::nullopt;
}

QCoro::Task<> Connection::getEasyConnect()
{
    QPointer<Connection> self(this);
    const ApiResult result = co_await ApiManager::get(QStringLiteral("servers/get-easy-connect"));
    if (!active(self))
        co_return;
    console::line(result ? asText(*result) : QStringLiteral("false"));
    if (!result) {
        console::line(requestFailed + QStringLiteral("false"));
        co_return;
    }
    const Envelope envelope = readEnvelope(*result);
    if (envelope.error) {
        console::line(connectError + *envelope.error);
        co_return;
    }
    if (!envelope.data) {
        console::line(requestFailed + asText(*result));
        co_return;
    }
    console::line(asText(*envelope.data));
    if (!AppGlobals::selectedServerToken.isEmpty())
        co_return;
    const std::optional<QString> error = adoptServer(*envelope.data);
    emit selectionChanged();
    if (error)
        console::line(connectError + *error);
}

QCoro::Task<QString> Connection::buildConnectEndpoint()
{
    bool enabled = false;
    QStringList apps;
    if (PreferenceStore *store = AppContext::get().preferences) {
        enabled = (co_await store->readFlag(prefkeys::splitTunnelingEnabled)).value_or(false);
        apps = (co_await store->readTextList(prefkeys::splitTunnelingApps)).value_or(QStringList());
    }
    co_return connectendpoint::build(AppGlobals::selectedServerToken, enabled, apps);
}

QCoro::Task<> Connection::doConnect()
{
    QPointer<Connection> self(this);
    const quint64 epoch = m_epoch;
    setRunning(true);
    const QString endpoint = co_await buildConnectEndpoint();
    // A screen that is gone starts no tunnel: nobody asked this screen's
    // successor to connect. Nor does a disconnect made meanwhile.
    if (!current(self, epoch))
        co_return;
    const ApiResult result = co_await ApiManager::get(endpoint);
    if (!current(self, epoch))
        co_return;

    const auto fail = [&self](const QString &line) {
        console::line(line);
        self->setRunning(false);
    };
    if (!result) {
        fail(requestFailed + QStringLiteral("false"));
        co_return;
    }
    const Envelope envelope = readEnvelope(*result);
    if (envelope.error) {
        fail(connectError + *envelope.error);
        co_return;
    }
    if (!envelope.data) {
        fail(requestFailed + asText(withoutConfig(*result)));
        co_return;
    }
    const json::object &data = *envelope.data;
    if (AppGlobals::selectedServerToken.isEmpty()) {
        const std::optional<QString> error = adoptServer(data);
        emit selectionChanged();
        if (error) {
            fail(connectError + *error);
            co_return;
        }
    }

    QString error;
    const QString protocol = optionalText(data, "protocol", &error).value_or(QStringLiteral("wireguard"));
    if (!error.isEmpty()) {
        fail(connectError + error);
        co_return;
    }
    m_protocol = protocol;
    console::line(QStringLiteral("PROTOKOL: "));
    console::line(m_protocol);

    const QString base64 = optionalText(data, "config", &error).value_or(QString());
    const std::optional<QString> config = error.isEmpty() ? decodeConfig(base64) : std::nullopt;
    if (!config) {
        fail(connectError +
             (error.isEmpty() ? QStringLiteral("\"config\" is not Base64 of UTF-8 text") : error));
        co_return;
    }
    m_wireguardConfig = m_protocol == u"openvpn" ? QString() : *config;

    const json::value *ip = data.if_contains("ip");
    if (!ip || !ip->is_string()) {
        fail(connectError + QStringLiteral("\"ip\" is missing or not a text"));
        co_return;
    }
    m_serverAddress = fromJson(ip->get_string()) + QStringLiteral(":51820");
    console::line(QStringLiteral("SERVER PROTOCOL"));
    console::line(m_protocol);
    console::line(QStringLiteral("SERVER ADDRESS"));
    console::line(m_serverAddress);

    // A server without a WireGuard configuration (OpenVPN, say) cannot carry
    // this client's tunnel: say so rather than hand the service nothing.
    if (m_wireguardConfig.trimmed().isEmpty()) {
        AlertManager::showAlert(QStringLiteral("error"), translations::text("server_not_supported"));
        setRunning(false);
        co_return;
    }
    const bool taken = co_await startWireguardConnection(m_wireguardConfig);
    if (!current(self, epoch))
        co_return;
    // Taken, it stays connecting until the service reports the first
    // handshake or gives the attempt up.
    self->m_awaitingHandshake = taken && !self->isConnected();
    self->setRunning(false);
}
