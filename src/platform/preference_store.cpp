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

namespace {
// Whether stored (as the INI file gives it back) reads as value for a key
// of type: the same value is not written again.
bool holds(PrefType type, const QVariant &stored, const QVariant &value)
{
    if (!stored.isValid())
        return false;
    switch (type) {
    case PrefType::Flag: {
        const QString text = stored.toString();
        return (text == QLatin1String("true") || text == QLatin1String("false")) &&
               stored.toBool() == value.toBool();
    }
    case PrefType::Text:
        return stored.metaType().id() == QMetaType::QString && stored.toString() == value.toString();
    case PrefType::TextList:
        // The INI form's lists are ambiguous (see readTextList): rewritten.
        return false;
    }
    return false;
}
} // namespace

bool PreferenceStore::stage(const PrefKey &key, const QVariant &value)
{
    const QString name = keyName(key);
    // After a failed rewrite the file may lack what memory holds: no skipping.
    if (m_settings.status() == QSettings::NoError && holds(key.type, m_settings.value(name), value))
        return false;
    m_settings.setValue(name, value);
    return true;
}

bool PreferenceStore::commit()
{
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

void PreferenceStore::refresh()
{
    // With nothing pending this only reads the file again if another
    // process (the command-line tool) changed it, so that "already holds"
    // is judged against the file rather than this process's old copy.
    m_settings.sync();
}

bool PreferenceStore::writeSetting(const PrefKey &key, const QVariant &value)
{
    refresh();
    return !stage(key, value) || commit();
}

QCoro::Task<bool> PreferenceStore::writeSettings(std::vector<Setting> settings)
{
    refresh();
    bool changed = false;
    for (const Setting &setting : settings) {
        Q_ASSERT(knownKey(*setting.key) && !setting.key->secret);
        changed = stage(*setting.key, setting.value) || changed;
    }
    co_return !changed || commit();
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
