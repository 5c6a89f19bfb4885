#include "firewall/firewall.h"

#include "command.h"

#include <QProcess>

Firewall::Firewall() = default;

Firewall::~Firewall()
{
    settle();
}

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

void Firewall::startBlock(const firewall::RuleInput &input)
{
    const QByteArray script = firewall::blockingScript(input);
    if (script == m_installed || (m_running && script == m_runningScript) || !detect().isEmpty())
        return;
    settle();
    m_installed.clear();
    m_running = std::make_unique<QProcess>();
    m_running->setProcessEnvironment(commandEnvironment());
    m_running->start(m_nft, {QStringLiteral("-f"), QStringLiteral("-")});
    m_running->write(script);
    m_running->closeWriteChannel();
    m_runningScript = script;
}

std::optional<QString> Firewall::settle()
{
    if (!m_running)
        return std::nullopt;
    const std::unique_ptr<QProcess> process = std::move(m_running);
    // Finished already when the event loop has seen it end.
    const bool finished = process->state() == QProcess::NotRunning || process->waitForFinished(10000);
    if (finished && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0) {
        m_installed = m_runningScript;
        return std::nullopt;
    }
    if (!finished)
        process->kill();
    process->waitForFinished(1000);
    const QString message = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    return QStringLiteral("%1 -f - failed: %2")
        .arg(m_nft, message.isEmpty() ? QStringLiteral("no answer") : message);
}

std::optional<QString> Firewall::block(const firewall::RuleInput &input)
{
    const QByteArray script = firewall::blockingScript(input);
    if (script == m_installed || (m_running && script == m_runningScript))
        return std::nullopt;
    if (auto error = settle())
        return error;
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
    settle();
    m_installed.clear();
    return run(firewall::removalScript());
}

bool Firewall::tablePresent()
{
    settle();
    if (m_nft.isEmpty())
        return false;
    return bool(
        runCommand(m_nft, {QStringLiteral("list"), QStringLiteral("table"),
                           QLatin1String(firewall::tableFamily), QLatin1String(firewall::tableName)}));
}
