/*
 * Splits an incoming byte stream into newline-terminated messages under a size cap, and derives
 * report channel names and socket paths from a channel's name.
 */
#include "platform/tunnel_wire.h"

namespace tunnelwire {

void LineReader::append(const QByteArray &bytes)
{
    if (!m_overflowed)
        m_buffer.append(bytes);
}

std::optional<QByteArray> LineReader::next()
{
    if (m_overflowed)
        return std::nullopt;
    const qsizetype end = m_buffer.indexOf('\n', m_scanned);
    if (end < 0) {
        // The next search resumes here, so a long line arriving in pieces is not scanned from its
        // start each time.
        m_scanned = m_buffer.size();
        if (m_buffer.size() > maxMessageBytes) {
            m_overflowed = true;
            m_buffer.clear();
        }
        return std::nullopt;
    }
    // A line that arrives whole, newline included, never meets the check above, so its length is
    // tested here too.
    if (end > maxMessageBytes) {
        m_overflowed = true;
        m_buffer.clear();
        return std::nullopt;
    }
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    m_scanned = 0;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

void LineReader::clear()
{
    m_buffer.clear();
    m_scanned = 0;
    m_overflowed = false;
}

QString reportChannelName(const QString &requestChannel)
{
    return requestChannel + QStringLiteral("/status");
}

QString socketPathFor(const QString &channelName)
{
#ifdef Q_OS_WIN
    return channelName;
#else
    return channelName + QStringLiteral(".sock");
#endif
}

} // namespace tunnelwire
