#pragma once

#include <QCoroTask>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTranslator>

#include <array>
#include <optional>

class PreferenceStore;

// The interface languages: one JSON file of translation keys per locale tag
// under ":/assets/translations", a fixed list of fifteen locales, and the
// active locale, stored under "locale" (language_COUNTRY) whenever it changes.
// A key missing from the active file is shown as the key itself; there is no
// fallback to another language.
class LocalizationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentTag READ currentTag NOTIFY localeChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged)

public:
    // Supported locales, in order: the order decides every fallback.
    static constexpr std::array<const char *, 15> supportedTags{
        "en-US", "zh-CN", "hi-IN", "es-ES", "ar-SA", "pt-PT", "ru-RU", "ur-PK",
        "fa-IR", "fr-FR", "de-DE", "tr-TR", "ja-JP", "ko-KR", "it-IT"};
    static constexpr const char *fallbackTag = "en-US";
    static QStringList supportedLocales();
    static bool isSupported(const QString &tag);

    // The tag to start in: a supported "selected_locale" when stored, else the
    // first supported tag of the system language (deprecated codes such as
    // "iw" canonicalised), else en-US.
    static QString resolveStartTag(const std::optional<QString> &selectedLocale, const QLocale &system);
    // A stored "locale" (language_COUNTRY) matched to a supported tag: same
    // language and country, else same language, else en-US.
    static QString matchStoredLocale(const QString &stored);
    static bool isRightToLeft(const QString &tag);

    explicit LocalizationService(PreferenceStore &store, QObject *parent = nullptr);
    ~LocalizationService() override;

    // Applies the locale in force at start: a stored "locale" wins over the
    // start tag. Installs the translations for QML's qsTr() as well.
    QCoro::Task<> init(QString startTag);
    // Switches the interface language and stores it under "locale". The
    // switch has taken effect (every visible text re-rendered) when it returns.
    QCoro::Task<> setLocale(QString tag);

    QString currentTag() const { return m_tag; }
    QLocale currentLocale() const;
    bool rightToLeft() const { return isRightToLeft(m_tag); }

    // The active language's text for key, or key itself when it has none.
    Q_INVOKABLE QString tr(const QString &key) const;

    // The translation table of one tag, straight from its asset file.
    static QHash<QString, QString> loadTable(const QString &tag);

signals:
    void localeChanged();

private:
    void apply(const QString &tag);

    class KeyTranslator;
    PreferenceStore &m_store;
    QString m_tag = QString::fromLatin1(fallbackTag);
    QHash<QString, QString> m_table;
    std::unique_ptr<KeyTranslator> m_translator;
};
