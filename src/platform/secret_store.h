#pragma once

#include <QCoroTask>
#include <QString>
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

// One operation on the platform's keychain, as the system store needs it.
// Tests script it; the running client talks to the real keychain.
class KeychainAccess {
public:
    enum class Outcome {
        Ok,        // done (a read carries the value)
        NotFound,  // no entry under that key
        NoBackend, // this machine has no secret store at all
        Failed,    // the store exists but refused or failed this once
    };
    struct Answer {
        Outcome outcome = Outcome::Failed;
        QString value;
    };

    virtual ~KeychainAccess() = default;
    virtual QCoro::Task<Answer> read(QString key) = 0;
    virtual QCoro::Task<Answer> write(QString key, QString value) = 0;
    virtual QCoro::Task<Answer> remove(QString key) = 0;
};

// The platform's secret store (Windows Credential Manager, macOS Keychain,
// Secret Service on Linux). Only a machine that has no secret store at all
// gets the FileSecretStore beside the settings, announced once on the
// console. A store that exists but fails once (a time-out, a refused unlock)
// fails that one operation and is asked again next time: switching places on
// a passing fault would split the credentials between the two.
class SystemSecretStore final : public SecretStore {
public:
    // access: the keychain to use; the platform's own when none is given.
    SystemSecretStore(QString serviceName, QString fallbackPath, std::unique_ptr<KeychainAccess> access = {});
    ~SystemSecretStore() override;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    enum class Backend { System, File, Unavailable };
    QCoro::Task<Backend> ensureBackend();

    std::unique_ptr<KeychainAccess> m_access;
    std::unique_ptr<FileSecretStore> m_fallback;
    QString m_fallbackPath;
    std::optional<Backend> m_backend; // decided once: System or File
};
