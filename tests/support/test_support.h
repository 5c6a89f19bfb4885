#pragma once

// Small helpers shared by the client's tests.

#include "platform/preference_store.h"
#include "api/network_access.h"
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
    // secrets: where the secret keys go; the file beside the settings when none.
    void reopen(std::unique_ptr<SecretStore> secrets = {})
    {
        store.reset();
        store = std::make_unique<PreferenceStore>(
            settingsPath(), secrets ? std::move(secrets) : std::make_unique<FileSecretStore>(secretsPath()));
    }
    QString settingsPath() const { return dir.filePath(QStringLiteral("preferences.ini")); }
    QString secretsPath() const { return dir.filePath(QStringLiteral("credentials.json")); }
};

// The file store, except for the keys it is told to refuse: a secret store
// that exists but will not take or give up these entries (locked, say).
struct RefusingSecrets final : SecretStore {
    FileSecretStore file;
    QStringList refuseWrite, refuseRemoval;
    explicit RefusingSecrets(QString path) : file(std::move(path)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override { return file.read(std::move(key)); }
    QCoro::Task<bool> write(QString key, QString value) override
    {
        if (refuseWrite.contains(key))
            co_return false;
        const bool written = co_await file.write(key, value);
        co_return written;
    }
    QCoro::Task<bool> remove(QString key) override
    {
        if (refuseRemoval.contains(key))
            co_return false;
        const bool removed = co_await file.remove(key);
        co_return removed;
    }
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

// The shared network manager ended between tests as the client ends it at
// exit (see networkaccess::settleShared).
inline void settleNetwork()
{
    networkaccess::settleShared();
}

} // namespace testsupport
