#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

// Keeps the client to one process per user: two clients must never drive one
// tunnel. The first process holds a lock file and listens on a local socket
// beside it; a later one finds the socket, asks the first to come to the
// front and is told to exit. The lock records its owner's process id, so a
// lock left by a crashed client is taken over instead of blocking the start.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { Primary, Secondary, Failed };

    // folder holds the lock and the socket; it must be private to the user
    // (the runtime folder is).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary instance, or hands over to the one that runs.
    // Failed: neither worked (no writable folder, a lock held by a process
    // that does not answer); the caller decides whether to run anyway.
    Role claim();

    QString socketPath() const;
    // The folder the client uses: the user's runtime folder, else the
    // temporary one.
    static QString defaultFolder();

signals:
    // Another launch asked this instance to show its window.
    void activationRequested();

private:
    bool handOver();
    bool listen();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
