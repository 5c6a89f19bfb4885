/*
 * Looks up names in parallel child processes and hands the addresses to one callback. resolve()
 * starts a child for each name that needs one, childFinished() fills that name's slot, and
 * finish() reports when the last slot is filled, on the first failure or at the time limit.
 * m_addresses and m_children share the index of the names, and m_lookup ties a child's signals to
 * the lookup that started it.
 */
#include "config/endpoint_resolver.h"

#include "config/config_check.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

EndpointResolver::EndpointResolver(int timeLimitMs, QObject *parent)
    : QObject(parent), m_timeLimitMs(timeLimitMs), m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, [this] {
        QStringList late;
        for (qsizetype i = 0; i < m_children.size(); ++i)
            if (m_children[i] && m_addresses[i].isNull())
                late << QString::number(i + 1);
        finish(QStringLiteral("the endpoint name of peer(s) %1 did not resolve within %2 s")
                   .arg(late.join(QStringLiteral(", ")))
                   .arg(m_timeLimitMs / 1000.0));
    });
}

EndpointResolver::~EndpointResolver()
{
    cancel();
}

QHostAddress EndpointResolver::pick(const QByteArray &getentOutput)
{
    QHostAddress chosen;
    for (const QByteArray &line : getentOutput.split('\n')) {
        const auto address = parseIpAddress(QString::fromLatin1(line.simplified().split(' ').first()));
        if (!address)
            continue;
        if (address->protocol() == QAbstractSocket::IPv4Protocol)
            return *address;
        if (chosen.isNull())
            chosen = *address;
    }
    return chosen;
}

void EndpointResolver::resolve(const QStringList &names, Done done)
{
    cancel();
    ++m_lookup;
    m_names = names;
    m_done = std::move(done);
    m_addresses = QList<QHostAddress>(names.size());
    m_children = QList<QProcess *>(names.size(), nullptr);
    m_outstanding = 0;
    const QString getent = QStandardPaths::findExecutable(QStringLiteral("getent"));
    for (qsizetype i = 0; i < names.size(); ++i) {
        // An empty name keeps a null address and is no error; a literal address fills its slot
        // here. Neither needs a child.
        if (names[i].isEmpty() || m_addresses[i].setAddress(names[i]))
            continue;
        if (getent.isEmpty()) {
            finish(QStringLiteral("endpoint names cannot be resolved here: getent is missing"));
            return;
        }
        auto *child = new QProcess(this);
        child->setStandardInputFile(QProcess::nullDevice());
        child->setStandardErrorFile(QProcess::nullDevice());
        m_children[i] = child;
        ++m_outstanding;
        connect(child, &QProcess::finished, this, [this, i, child, lookup = m_lookup] {
            if (lookup == m_lookup)
                childFinished(i, child);
        });
        // QProcess does not emit finished for a program that failed to start, so that case is
        // taken here. A crash emits both signals and would be counted twice without the test.
        connect(child, &QProcess::errorOccurred, this, [this, i, child, lookup = m_lookup](QProcess::ProcessError e) {
            if (lookup == m_lookup && e == QProcess::FailedToStart)
                childFinished(i, child);
        });
        // The name passed the configuration's host-name check: letters,
        // digits, dots and inner hyphens, so it cannot read as an option.
        child->start(getent, {QStringLiteral("ahosts"), names[i]});
    }
    // With nothing to wait for, done runs before resolve() returns.
    if (m_outstanding == 0)
        finish({});
    else
        m_limit->start(m_timeLimitMs);
}

void EndpointResolver::childFinished(qsizetype index, QProcess *child)
{
    // Taken off the list first, so that cancel(), reached through finish(), leaves this child
    // alone while its signal is still being handled.
    m_children[index] = nullptr;
    const bool ok = child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0;
    m_addresses[index] = ok ? pick(child->readAllStandardOutput()) : QHostAddress();
    child->deleteLater();
    if (m_addresses[index].isNull()) {
        finish(QStringLiteral("the Endpoint of peer %1 does not resolve").arg(index + 1));
        return;
    }
    if (--m_outstanding == 0)
        finish({});
}

void EndpointResolver::finish(const QString &error)
{
    // The callback is taken before cancel() clears it, and called last so that it may start a new
    // lookup.
    Done done = std::exchange(m_done, {});
    const QList<QHostAddress> addresses = m_addresses;
    cancel();
    if (done)
        done({error.isEmpty() ? addresses : QList<QHostAddress>{}, error});
}

void EndpointResolver::cancel()
{
    ++m_lookup;
    m_limit->stop();
    m_done = {};
    for (QProcess *child : std::exchange(m_children, {})) {
        if (!child)
            continue;
        // Comes before kill(), as waitForFinished() could otherwise deliver finished to this
        // object.
        child->disconnect(this);
        // SIGKILL: a lookup has nothing to clean up, and must not hold us.
        child->kill();
        child->waitForFinished(500);
        child->deleteLater();
    }
    m_outstanding = 0;
}
