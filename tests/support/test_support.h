#pragma once

// Small helpers shared by the client's tests.

#include "platform/preference_store.h"
#include "utils/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace testsupport {

// Writes content to path, making its folders. False when it could not.
inline bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The bytes of path, or "<missing>" when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A preference store in a fresh temporary folder, with secrets in a 0600 file
// there (never the user's secret store).
struct TempPreferences {
    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> store;

    TempPreferences() { reopen(); }
    void reopen()
    {
        store.reset();
        store = std::make_unique<PreferenceStore>(settingsPath(),
                                                  std::make_unique<FileSecretStore>(secretsPath()));
    }
    QString settingsPath() const { return dir.filePath(QStringLiteral("preferences.ini")); }
    QString secretsPath() const { return dir.filePath(QStringLiteral("credentials.json")); }
};

// Collects console lines while alive.
struct ConsoleCapture {
    QStringList lines;
    ConsoleCapture()
    {
        console::setSink([this](const QString &line) { lines << line; });
    }
    ~ConsoleCapture() { console::setSink({}); }
};

// Ends every request of the client's shared network manager still in flight,
// then deletes the manager, so that Qt's network thread ends here rather than
// with the process. Left to the exit, a request still running could leave its
// connection unfreed when that thread stops first, and the thread's own
// ending could overlap OpenSSL's clean-up at exit: reports that come and go.
// The next request makes a new manager.
inline void settleNetwork()
{
    const QList<QNetworkAccessManager *> managers =
        QCoreApplication::instance()->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly);
    if (managers.isEmpty())
        return;
    // Ending a request resumes the code that waited for it, which may send
    // the next one; a few rounds settle any chain the client has.
    for (int round = 0; round < 8; ++round) {
        bool running = false;
        for (QNetworkAccessManager *manager : managers) {
            for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
                if (reply->isRunning()) {
                    running = true;
                    reply->abort();
                }
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!running)
            break;
    }
    // The network thread frees a deleted request's part in its own time,
    // before it is asked to stop.
    QTest::qWait(20);
    qDeleteAll(managers);
}

} // namespace testsupport
