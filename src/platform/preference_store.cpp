#include "platform/preference_store.h"

#include "utils/app_config.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString keyName(const PrefKey &key) { return QString::fromLatin1(key.name.data(), qsizetype(key.name.size())); }

bool knownKey(const PrefKey &key)
{
    for (const PrefKey &k : prefkeys::all)
        if (k.name == key.name)
            return k.type == key.type && k.secret == key.secret;
    return false;
}
} // namespace

PreferenceStore::PreferenceStore(const QString &settingsPath, std::unique_ptr<SecretStore> secrets)
    : m_settings(settingsPath, QSettings::IniFormat), m_secrets(std::move(secrets))
{
}

PreferenceStore::~PreferenceStore() = default;

std::unique_ptr<PreferenceStore> PreferenceStore::createDefault()
{
    const AppConfig &config = AppConfig::get();
    QString dir = config.configDir;
    QString service = QStringLiteral("Lumaveil VPN");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    else
        service += QStringLiteral(" (") + QDir(dir).absolutePath() + QStringLiteral(")");
    QDir().mkpath(dir);
    const QString settings = QDir(dir).filePath(QStringLiteral("preferences.ini"));
    const QString secretsFile = QDir(dir).filePath(QStringLiteral("credentials.json"));
    return std::make_unique<PreferenceStore>(settings,
                                             std::make_unique<SystemSecretStore>(service, secretsFile));
}

QString PreferenceStore::settingsPath() const { return m_settings.fileName(); }

QCoro::Task<std::optional<QString>> PreferenceStore::readText(const PrefKey &key)
{
    Q_ASSERT(knownKey(key) && key.type == PrefType::Text);
    if (key.secret)
        co_return co_await m_secrets->read(keyName(key));
    const QVariant v = m_settings.value(keyName(key));
    if (!v.isValid())
        co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<std::optional<bool>> PreferenceStore::readFlag(const PrefKey &key)
{
    Q_ASSERT(knownKey(key) && key.type == PrefType::Flag && !key.secret);
    const QVariant v = m_settings.value(keyName(key));
    if (!v.isValid())
        co_return std::nullopt;
    co_return v.toBool();
}

QCoro::Task<std::optional<QStringList>> PreferenceStore::readTextList(const PrefKey &key)
{
    Q_ASSERT(knownKey(key) && key.type == PrefType::TextList && !key.secret);
    const QString name = keyName(key);
    if (!m_settings.contains(name))
        co_return std::nullopt;
    // The INI form cannot tell a one-element list from a text, and writes an
    // empty list as an invalid value; both are read back as the lists they were.
    const QVariant v = m_settings.value(name);
    if (!v.isValid())
        co_return QStringList{};
    if (v.metaType().id() == QMetaType::QStringList)
        co_return v.toStringList();
    co_return QStringList{v.toString()};
}

bool PreferenceStore::writeSetting(const PrefKey &key, const QVariant &value)
{
    m_settings.setValue(keyName(key), value);
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

QCoro::Task<bool> PreferenceStore::writeText(const PrefKey &key, QString value)
{
    Q_ASSERT(knownKey(key) && key.type == PrefType::Text);
    if (key.secret)
        co_return co_await m_secrets->write(keyName(key), value);
    co_return writeSetting(key, value);
}

QCoro::Task<bool> PreferenceStore::writeFlag(const PrefKey &key, bool value)
{
    Q_ASSERT(knownKey(key) && key.type == PrefType::Flag && !key.secret);
    co_return writeSetting(key, value);
}

QCoro::Task<bool> PreferenceStore::writeTextList(const PrefKey &key, QStringList value)
{
    Q_ASSERT(knownKey(key) && key.type == PrefType::TextList && !key.secret);
    co_return writeSetting(key, value);
}

QCoro::Task<bool> PreferenceStore::remove(const PrefKey &key)
{
    Q_ASSERT(knownKey(key));
    if (key.secret)
        co_return co_await m_secrets->remove(keyName(key));
    m_settings.remove(keyName(key));
    m_settings.sync();
    co_return m_settings.status() == QSettings::NoError;
}
