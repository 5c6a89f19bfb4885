#include "platform/secret_store.h"

#include "utils/console.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <qt6keychain/keychain.h>

// ---------------------------------------------------------------- file store

namespace {
QJsonObject readSecretsFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

bool writeSecretsFile(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // Owner read/write only, set before any byte of the secrets is written.
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    f.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return f.commit();
}
} // namespace

FileSecretStore::FileSecretStore(QString path) : m_path(std::move(path)) {}

QCoro::Task<std::optional<QString>> FileSecretStore::read(QString key)
{
    const QJsonObject object = readSecretsFile(m_path);
    const auto it = object.constFind(key);
    if (it == object.constEnd() || !it->isString())
        co_return std::nullopt;
    co_return it->toString();
}

QCoro::Task<bool> FileSecretStore::write(QString key, QString value)
{
    QJsonObject object = readSecretsFile(m_path);
    object.insert(key, value);
    co_return writeSecretsFile(m_path, object);
}

QCoro::Task<bool> FileSecretStore::remove(QString key)
{
    QJsonObject object = readSecretsFile(m_path);
    if (!object.contains(key))
        co_return true;
    object.remove(key);
    co_return writeSecretsFile(m_path, object);
}

// -------------------------------------------------------------- system store

namespace {
QCoro::Task<QKeychain::Error> runJob(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return job.error();
}

bool backendMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}
} // namespace

SystemSecretStore::SystemSecretStore(QString serviceName, QString fallbackPath)
    : m_service(std::move(serviceName)), m_fallbackPath(std::move(fallbackPath))
{
}

QCoro::Task<bool> SystemSecretStore::ensureBackend()
{
    if (!m_keychainWorks) {
        // Probe with a read of a key that is never written: a working backend
        // answers "not found", a missing one fails outright.
        QKeychain::ReadPasswordJob probe(m_service);
        probe.setKey(QStringLiteral("__probe__"));
        const bool works = !backendMissing(co_await runJob(probe));
        // Two first calls may probe at once; only the first answer counts.
        if (!m_keychainWorks) {
            m_keychainWorks = works;
            if (!works) {
                m_fallback = std::make_unique<FileSecretStore>(m_fallbackPath);
                console::line(QStringLiteral("No system secret store available; credentials are kept in ") +
                              m_fallbackPath + QStringLiteral(" (readable only by this user)."));
            }
        }
    }
    co_return *m_keychainWorks;
}

QCoro::Task<std::optional<QString>> SystemSecretStore::read(QString key)
{
    if (!co_await ensureBackend())
        co_return co_await m_fallback->read(key);
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    if (co_await runJob(job) != QKeychain::NoError)
        co_return std::nullopt;
    co_return job.textData();
}

QCoro::Task<bool> SystemSecretStore::write(QString key, QString value)
{
    if (!co_await ensureBackend())
        co_return co_await m_fallback->write(key, value);
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    co_return (co_await runJob(job)) == QKeychain::NoError;
}

QCoro::Task<bool> SystemSecretStore::remove(QString key)
{
    if (!co_await ensureBackend())
        co_return co_await m_fallback->remove(key);
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    const QKeychain::Error error = co_await runJob(job);
    co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
