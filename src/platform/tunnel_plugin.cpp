#include "platform/tunnel_plugin.h"

#include "utils/app_config.h"

#include <array>

namespace {
constexpr std::array<std::pair<TunnelStatus, const char *>, 5> names{{
    {TunnelStatus::Connecting, "connecting"},
    {TunnelStatus::Connected, "connected"},
    {TunnelStatus::Disconnecting, "disconnecting"},
    {TunnelStatus::Disconnected, "disconnected"},
    {TunnelStatus::Unknown, "unknown"},
}};

boost::json::string jsonText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(boost::json::string_view(utf8.constData(), size_t(utf8.size())));
}
} // namespace

TunnelStatus tunnelStatusFromText(const QString &text)
{
    for (const auto &[status, name] : names)
        if (text == QLatin1String(name))
            return status;
    return TunnelStatus::Unknown;
}

QString tunnelStatusName(TunnelStatus status)
{
    for (const auto &[s, name] : names)
        if (s == status)
            return QString::fromLatin1(name);
    return QStringLiteral("unknown");
}

TunnelSettings TunnelSettings::fromBuild()
{
    TunnelSettings s;
    s.bundleId = AppConfig::get().tunnelBundleId;
    return s;
}

TunnelAnswer TunnelAnswer::failure(QString error, QString trace)
{
    TunnelAnswer a;
    a.error = std::move(error);
    a.trace = std::move(trace);
    return a;
}

TunnelPlugin::TunnelPlugin(TunnelSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

TunnelPlugin::~TunnelPlugin() = default;

QCoro::Task<TunnelAnswer> TunnelPlugin::nativeInit()
{
    return request(QStringLiteral("nativeInit"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::setupTunnel()
{
    return request(QStringLiteral("setupTunnel"),
                   {{"bundleId", jsonText(m_settings.bundleId)},
                    {"tunnelName", jsonText(m_settings.tunnelName)},
                    {"win32ServiceName", jsonText(m_settings.win32ServiceName)}});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::status()
{
    return request(QStringLiteral("status"), {});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::checkTunnelConfiguration()
{
    return request(
        QStringLiteral("checkTunnelConfiguration"),
        {{"bundleId", jsonText(m_settings.bundleId)}, {"tunnelName", jsonText(m_settings.tunnelName)}});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::connectTunnel(QString cfg)
{
    return request(QStringLiteral("connect"), {{"cfg", jsonText(cfg)}});
}

QCoro::Task<TunnelAnswer> TunnelPlugin::disconnectTunnel()
{
    emit disconnectRequested();
    return request(QStringLiteral("disconnect"), {});
}
