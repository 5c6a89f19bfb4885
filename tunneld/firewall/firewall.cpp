#include "firewall/firewall.h"

#include "command.h"

QString Firewall::detect()
{
    if (m_nft.isEmpty())
        m_nft = findTool(QStringLiteral("nft"));
    return m_nft.isEmpty() ? QStringLiteral("nft (nftables) is not installed") : QString();
}

std::optional<QString> Firewall::run(const QByteArray &script)
{
    if (!detect().isEmpty())
        return detect();
    const CommandResult result = runCommand(m_nft, {QStringLiteral("-f"), QStringLiteral("-")}, script);
    if (!result)
        return result.error;
    return std::nullopt;
}

std::optional<QString> Firewall::block(const firewall::RuleInput &input)
{
    const QByteArray script = firewall::blockingScript(input);
    if (script == m_installed)
        return std::nullopt;
    m_installed.clear();
    if (auto error = run(script))
        return error;
    m_installed = script;
    return std::nullopt;
}

std::optional<QString> Firewall::remove()
{
    m_installed.clear();
    return run(firewall::removalScript());
}

bool Firewall::tablePresent() const
{
    if (m_nft.isEmpty())
        return false;
    return bool(
        runCommand(m_nft, {QStringLiteral("list"), QStringLiteral("table"),
                           QLatin1String(firewall::tableFamily), QLatin1String(firewall::tableName)}));
}
