#pragma once

#include "platform/preference_keys.h"
#include "platform/secret_store.h"

#include <QCoroTask>
#include <QSettings>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The key-value store that outlives the process. Keys and their types are
// declared once in preference_keys.h; secrets (the device token and the account
// number) are routed to the secret store and never reach the settings file.
//
// Reads give nothing for a key that was never written. Writes and removals
// complete asynchronously and report whether they were stored; callers await
// them. Using a key with the wrong type is a programming error (asserted).
class PreferenceStore {
public:
    // settingsPath: the INI file; secrets: where the secret keys live.
    PreferenceStore(const QString &settingsPath, std::unique_ptr<SecretStore> secrets);
    ~PreferenceStore();

    // The store of the running client: the user's configuration folder (or
    // the development override), the system secret store with its fallback.
    static std::unique_ptr<PreferenceStore> createDefault();

    QCoro::Task<std::optional<QString>> readText(const PrefKey &key);
    QCoro::Task<std::optional<bool>> readFlag(const PrefKey &key);
    QCoro::Task<std::optional<QStringList>> readTextList(const PrefKey &key);

    QCoro::Task<bool> writeText(const PrefKey &key, QString value);
    QCoro::Task<bool> writeFlag(const PrefKey &key, bool value);
    QCoro::Task<bool> writeTextList(const PrefKey &key, QStringList value);
    QCoro::Task<bool> remove(const PrefKey &key);

    // One setting of a batch: a key that is not a secret and its value, a
    // QString, bool or QStringList as the key's type says.
    struct Setting {
        const PrefKey *key;
        QVariant value;
    };
    // Writes every setting with one rewrite of the file (none when each
    // already holds its value). True when all were stored.
    QCoro::Task<bool> writeSettings(std::vector<Setting> settings);

    QString settingsPath() const;

private:
    bool writeSetting(const PrefKey &key, const QVariant &value);
    // Sets the value in memory; false when the file already holds it.
    bool stage(const PrefKey &key, const QVariant &value);
    bool commit();
    void refresh();

    QSettings m_settings;
    std::unique_ptr<SecretStore> m_secrets;
};
