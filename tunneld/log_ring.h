#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

// The service's recent log lines, kept in memory for the "log" request: the
// last `capacity` lines, oldest first, each with its time and the users it
// concerns. A line concerns the owner of the tunnel at the time it was
// written (set with setSubject() while a tunnel is someone's) and every uid
// the text names ("uid 1000"). Root reads every line; any other caller only
// the lines that concern no user but itself, so no one learns from it what
// another user's tunnel did. Lines are logged text already: escaped, and
// without keys or configurations.
class LogRing {
public:
    static constexpr qsizetype kCapacity = 500;
    // What one answer may carry: half the protocol's 1 MiB per message.
    static constexpr qsizetype kAnswerBudget = 512 * 1024;

    explicit LogRing(qsizetype capacity = kCapacity) : m_capacity(capacity) {}

    void append(const QString &text, const QDateTime &at = QDateTime::currentDateTimeUtc());
    // The user whose tunnel the next lines are about, or nobody.
    void setSubject(std::optional<uid_t> uid);

    // "<time> <text>" for each line the caller may read, oldest first; the
    // newest that fit in kAnswerBudget.
    QStringList linesFor(uid_t caller) const;

    // The ring logLine() writes to, for the service's whole life.
    static LogRing &process();

private:
    struct Line {
        QDateTime at;
        QString text;
        QList<uid_t> users;
    };

    mutable QMutex m_mutex;
    qsizetype m_capacity;
    QList<Line> m_lines; // oldest first
    std::optional<uid_t> m_subject;
};
