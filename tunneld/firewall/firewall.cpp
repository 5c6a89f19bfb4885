/*
 * Runs nftables scripts through one library context and remembers which script is in place.
 * block() writes on the calling thread, startBlock() on a worker whose result settle() collects;
 * both skip a script that is already installed. After a successful write the kernel's listing is
 * stored, and intact() compares against it later. The worker and the caller share the context, so
 * the worker must be settled before another command runs.
 */
#include "firewall/firewall.h"

#include <nftables/libnftables.h>

Firewall::Firewall(bool enabled) : m_enabled(enabled) {}

Firewall::~Firewall()
{
    // The worker uses this object and its context, so it has to end before the context is freed.
    // The table itself stays in the kernel.
    settle();
    if (m_context)
        nft_ctx_free(m_context);
}

QString Firewall::detect()
{
    // Either outcome is kept: a failure is not tried again during this object's life.
    if (m_context || !m_unavailable.isEmpty())
        return m_unavailable;
    if (!m_enabled) {
        m_unavailable = QStringLiteral("the firewall is turned off (--no-firewall)");
        return m_unavailable;
    }
    m_context = nft_ctx_new(NFT_CTX_DEFAULT);
    if (!m_context) {
        m_unavailable = QStringLiteral("nftables could not be initialised");
        return m_unavailable;
    }
    // Answers and errors into buffers, never onto the service's own output.
    nft_ctx_buffer_output(m_context);
    nft_ctx_buffer_error(m_context);
    return m_unavailable;
}

std::optional<QString> Firewall::run(const QByteArray &script)
{
    if (!detect().isEmpty())
        return m_unavailable;
    const int failed = nft_run_cmd_from_buffer(m_context, script.constData());
    const QString message = QString::fromLocal8Bit(nft_ctx_get_error_buffer(m_context)).trimmed();
    nft_ctx_get_output_buffer(m_context); // emptied for the next run
    if (failed == 0)
        return std::nullopt;
    return QStringLiteral("nftables refused the change: %1")
        .arg(message.isEmpty() ? QStringLiteral("no reason given") : message.section(u'\n', 0, 0));
}

void Firewall::startBlock(const firewall::RuleInput &input)
{
    QByteArray script = firewall::blockingScript(input);
    // detect() runs here, before the worker starts, so that the worker finds the context already
    // made.
    if (script == m_installed || (m_running.valid() && script == m_runningScript) || !detect().isEmpty())
        return;
    settle();
    m_installed.clear();
    m_runningScript = script;
    m_running = std::async(std::launch::async, [this, script = std::move(script)] { return run(script); });
}

std::optional<QString> Firewall::settle()
{
    if (!m_running.valid())
        return std::nullopt;
    // get() waits for the worker and leaves m_running invalid, so an error is handed out once and
    // a second settle() returns nothing.
    auto error = m_running.get();
    if (!error)
        installed(m_runningScript);
    return error;
}

std::optional<QString> Firewall::block(const firewall::RuleInput &input)
{
    const QByteArray script = firewall::blockingScript(input);
    if (script == m_installed || (m_running.valid() && script == m_runningScript))
        return std::nullopt;
    if (auto error = settle())
        return error;
    if (script == m_installed)
        return std::nullopt;
    // Forgotten before the write, so that after a failure the same script is not taken for
    // installed and skipped.
    m_installed.clear();
    if (auto error = run(script))
        return error;
    installed(script);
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
    if (!detect().isEmpty())
        return false;
    // run() returns no value on success, so a listing that works means the table is there.
    return !run(QByteArray("list table ") + firewall::tableFamily + ' ' + firewall::tableName);
}

std::optional<QByteArray> Firewall::listing()
{
    if (!detect().isEmpty() ||
        nft_run_cmd_from_buffer(m_context, QByteArray(QByteArray("list table ") + firewall::tableFamily + ' ' +
                                                      firewall::tableName)
                                               .constData()) != 0) {
        nft_ctx_get_error_buffer(m_context);
        nft_ctx_get_output_buffer(m_context);
        return std::nullopt;
    }
    nft_ctx_get_error_buffer(m_context);
    return QByteArray(nft_ctx_get_output_buffer(m_context));
}

void Firewall::installed(const QByteArray &script)
{
    m_installed = script;
    // If the listing fails an empty one is stored, and intact() will then report false.
    m_listing = listing().value_or(QByteArray());
}

bool Firewall::intact()
{
    settle();
    if (m_installed.isEmpty())
        return true;
    // A deleted table lists as nullopt, which equals no stored listing, not even an empty one.
    if (listing() == m_listing)
        return true;
    m_installed.clear();
    return false;
}
