#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QProcess;

// Turns the endpoint host names of a configuration into addresses, off the
// path of every request: each name is looked up by `getent ahosts` in a child
// process (the machine's resolver, NSS modules and all, never loaded into the
// service), all at once, under one time limit of the service's own. A name
// that does not answer within the limit fails the lookup; cancel() ends every
// child at once, so a resolver that never answers holds neither a request nor
// the service's stop.
//
// Runs on the thread that owns it (the service's main thread); done is called
// there exactly once per lookup unless the lookup is cancelled first.
class EndpointResolver : public QObject {
    Q_OBJECT

public:
    struct Result {
        QList<QHostAddress> addresses; // one per name asked for, in that order
        QString error;                 // set when a name did not resolve
    };
    using Done = std::function<void(const Result &)>;

    explicit EndpointResolver(int timeLimitMs, QObject *parent = nullptr);
    ~EndpointResolver() override;

    // Starts a lookup of names (host names; addresses are taken as they are)
    // and cancels the one before, if any.
    void resolve(const QStringList &names, Done done);
    void cancel();
    bool busy() const { return !m_children.isEmpty(); }

    // An address from `getent ahosts` output, IPv4 first; null when none.
    static QHostAddress pick(const QByteArray &getentOutput);

private:
    void childFinished(qsizetype index, QProcess *child);
    void finish(const QString &error);

    int m_timeLimitMs;
    quint64 m_lookup = 0;
    QStringList m_names;
    QList<QHostAddress> m_addresses;
    QList<QProcess *> m_children;
    qsizetype m_outstanding = 0;
    Done m_done;
    class QTimer *m_limit = nullptr;
};
