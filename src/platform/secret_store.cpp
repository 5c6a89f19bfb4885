#include "platform/secret_store.h"

#include "utils/console.h"
#include "utils/private_file.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <utility>
#include <qt6keychain/keychain.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

// ---------------------------------------------------------------- file store

namespace {
QJsonObject readSecretsFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

#ifdef Q_OS_UNIX
// The folder made for the file is the user's alone; one that exists is left
// as it is.
bool makeFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (!makeFolder(QFileInfo(folder).absolutePath()))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

// Written to a new file that is the user's alone from the moment it exists,
// then renamed over the old one (privatefile).
bool writeSecretsFile(const QString &path, const QJsonObject &object)
{
    return makeFolder(QFileInfo(path).absolutePath()) &&
           privatefile::write(path, QJsonDocument(object).toJson(QJsonDocument::Compact)).isEmpty();
}
#else
bool writeSecretsFile(const QString &path, const QJsonObject &object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    f.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return f.commit();
}
#endif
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
// Whether this machine has a secret store to ask: on Linux, a Secret Service
// (or KWallet) that owns its name on the session bus or that the bus can
// start on demand. Without one, the keychain's "other error" means the store
// is missing, not that it failed this once: waiting for it would keep every
// sign-in unsaved for good.
bool secretServiceReachable()
{
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *daemon = bus.isConnected() ? bus.interface() : nullptr;
    if (!daemon)
        return false;
    static const QStringList names{QStringLiteral("org.freedesktop.secrets"),
                                   QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5"),
                                   QStringLiteral("org.kde.kwalletd")};
    for (const QString &name : names) {
        if (daemon->isServiceRegistered(name).value())
            return true;
    }
    const QStringList activatable = daemon->activatableServiceNames().value();
    return std::any_of(names.begin(), names.end(),
                       [&activatable](const QString &name) { return activatable.contains(name); });
#else
    return true;
#endif
}

class QtKeychainAccess final : public KeychainAccess {
public:
    explicit QtKeychainAccess(QString service) : m_service(std::move(service)) {}

    QCoro::Task<Answer> read(QString key) override
    {
        QKeychain::ReadPasswordJob job(m_service);
        job.setKey(key);
        Answer answer{co_await run(job), {}};
        if (answer.outcome == Outcome::Ok)
            answer.value = job.textData();
        co_return answer;
    }

    QCoro::Task<Answer> write(QString key, QString value) override
    {
        QKeychain::WritePasswordJob job(m_service);
        job.setKey(key);
        job.setTextData(value);
        co_return Answer{co_await run(job), {}};
    }

    QCoro::Task<Answer> remove(QString key) override
    {
        QKeychain::DeletePasswordJob job(m_service);
        job.setKey(key);
        co_return Answer{co_await run(job), {}};
    }

private:
    // The job lives on the caller's coroutine frame until it has finished.
    QCoro::Task<Outcome> run(QKeychain::Job &job)
    {
        // Without a store on the bus no job can succeed; asking one would
        // load the keychain's own D-Bus stack (libsecret, GIO and their
        // threads, about 3 MB) only to hear that. Looked at before the first
        // job only (the store's probe), not on every operation.
        if (!std::exchange(m_busChecked, true) && !secretServiceReachable())
            co_return Outcome::NoBackend;
        job.setAutoDelete(false);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        switch (job.error()) {
        case QKeychain::NoError:
            co_return Outcome::Ok;
        case QKeychain::EntryNotFound:
            co_return Outcome::NotFound;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            co_return Outcome::NoBackend;
        case QKeychain::OtherError:
            co_return secretServiceReachable() ? Outcome::Failed : Outcome::NoBackend;
        default:
            co_return Outcome::Failed;
        }
    }

    QString m_service;
    bool m_busChecked = false;
};

using Outcome = KeychainAccess::Outcome;
} // namespace

SystemSecretStore::SystemSecretStore(QString serviceName, QString fallbackPath,
                                     std::unique_ptr<KeychainAccess> access)
    : m_access(access ? std::move(access) : std::make_unique<QtKeychainAccess>(std::move(serviceName))),
      m_fallbackPath(std::move(fallbackPath))
{
}

SystemSecretStore::~SystemSecretStore() = default;

QCoro::Task<SystemSecretStore::Backend> SystemSecretStore::ensureBackend()
{
    if (m_backend)
        co_return *m_backend;
    // Probe with a read of a key that is never written: a working store
    // answers "not found", a missing one fails outright.
    const Outcome probe = (co_await m_access->read(QStringLiteral("__probe__"))).outcome;
    // Two first calls may probe at once; only the first decision counts.
    if (!m_backend) {
        if (probe == Outcome::Ok || probe == Outcome::NotFound) {
            m_backend = Backend::System;
        } else if (probe == Outcome::NoBackend) {
            m_backend = Backend::File;
            m_fallback = std::make_unique<FileSecretStore>(m_fallbackPath);
            console::line(QStringLiteral("No system secret store available; credentials are kept in ") +
                          m_fallbackPath + QStringLiteral(" (readable only by this user)."));
        } else {
            co_return Backend::Unavailable; // undecided: the next call asks again
        }
    }
    co_return *m_backend;
}

QCoro::Task<std::optional<QString>> SystemSecretStore::read(QString key)
{
    switch (co_await ensureBackend()) {
    case Backend::File:
        co_return co_await m_fallback->read(key);
    case Backend::Unavailable:
        co_return std::nullopt;
    case Backend::System:
        break;
    }
    const KeychainAccess::Answer answer = co_await m_access->read(key);
    if (answer.outcome != Outcome::Ok)
        co_return std::nullopt;
    co_return answer.value;
}

QCoro::Task<bool> SystemSecretStore::write(QString key, QString value)
{
    // Each awaited result is held in a local first: written with the awaits
    // inside a switch's condition and the return expression, GCC 12 never
    // freed this coroutine's frame (one frame per write, seen by
    // LeakSanitizer).
    const Backend backend = co_await ensureBackend();
    if (backend == Backend::Unavailable)
        co_return false;
    if (backend == Backend::File) {
        const bool written = co_await m_fallback->write(key, value);
        co_return written;
    }
    const KeychainAccess::Answer answer = co_await m_access->write(key, value);
    co_return answer.outcome == Outcome::Ok;
}

QCoro::Task<bool> SystemSecretStore::remove(QString key)
{
    switch (co_await ensureBackend()) {
    case Backend::File:
        co_return co_await m_fallback->remove(key);
    case Backend::Unavailable:
        co_return false;
    case Backend::System:
        break;
    }
    const Outcome outcome = (co_await m_access->remove(key)).outcome;
    co_return outcome == Outcome::Ok || outcome == Outcome::NotFound;
}
