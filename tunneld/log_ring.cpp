#include "log_ring.h"

#include <QRegularExpression>
#include <algorithm>

void LogRing::append(const QString &text, const QDateTime &at)
{
    static const QRegularExpression named(QStringLiteral("\\buid (\\d+)"));
    Line line{at, text, {}};
    for (auto it = named.globalMatch(text); it.hasNext();) {
        bool ok = false;
        const uint uid = it.next().captured(1).toUInt(&ok);
        // A number too large for a uid names nobody the caller could be.
        line.users << (ok ? uid_t(uid) : uid_t(-1));
    }
    const QMutexLocker lock(&m_mutex);
    if (m_subject)
        line.users << *m_subject;
    m_lines.append(std::move(line));
    if (m_lines.size() > m_capacity)
        m_lines.remove(0, m_lines.size() - m_capacity);
}

void LogRing::setSubject(std::optional<uid_t> uid)
{
    const QMutexLocker lock(&m_mutex);
    m_subject = uid;
}

QStringList LogRing::linesFor(uid_t caller) const
{
    const QMutexLocker lock(&m_mutex);
    QStringList out;
    qsizetype budget = kAnswerBudget;
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it) {
        if (caller != 0 && std::any_of(it->users.cbegin(), it->users.cend(), [caller](uid_t u) { return u != caller; }))
            continue;
        QString text = it->at.toString(Qt::ISODateWithMs) + u' ' + it->text;
        // Logged text has its control characters escaped already: at most
        // 3 bytes of JSON per character (UTF-8, or a backslash doubled).
        budget -= 3 * text.size() + 3;
        if (budget < 0)
            break;
        out.prepend(std::move(text));
    }
    return out;
}

LogRing &LogRing::process()
{
    static LogRing ring;
    return ring;
}
