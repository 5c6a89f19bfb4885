#pragma once

#include <QString>
#include <QCoroTask>

#include <memory>
#include <optional>

// Where credentials live: the operating system's secret store when there is
// one. Every operation completes asynchronously; failures come back as values
// (a read that fails reads as absent, a write or removal reports false).
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The value stored under key, or nothing when none is stored.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores value under key, replacing any earlier value. True when stored.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    // Removes key; removing an absent key succeeds.
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// A JSON file readable only by the user (mode 0600), for machines without a
// secret store. The file is replaced atomically on every change.
class FileSecretStore final : public SecretStore {
public:
    explicit FileSecretStore(QString path);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// The platform's secret store (Windows Credential Manager, macOS Keychain,
// Secret Service on Linux). When the platform has none running, it falls back
// to a FileSecretStore beside the settings and says so once on the console.
class SystemSecretStore final : public SecretStore {
public:
    SystemSecretStore(QString serviceName, QString fallbackPath);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QCoro::Task<bool> ensureBackend();

    QString m_service;
    std::unique_ptr<FileSecretStore> m_fallback;
    QString m_fallbackPath;
    std::optional<bool> m_keychainWorks;
};
