#pragma once

// Small helpers shared by the client's tests.

#include "platform/preference_store.h"
#include "utils/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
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

} // namespace testsupport
