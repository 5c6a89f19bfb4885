/*
 * Keeps one table of texts for the active locale and serves it both to tr() and, through an
 * installed translator, to Qt's own lookups. init() and setLocale() each settle on a supported tag
 * and pass it to apply(), which swaps the table, sets the default QLocale and announces the
 * change. Tags carry a hyphen ("pt-PT") in memory and an underscore ("pt_PT") in the store, so the
 * code converts at that border.
 */
#include "platform/localization.h"

#include "platform/preference_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// Serves the active table to QCoreApplication::translate(), which is what
// QML's qsTr() calls: the views write qsTr("key") and re-render on
// QQmlEngine::retranslate(). An unknown key yields nothing, so Qt shows the
// key itself.
class LocalizationService::KeyTranslator final : public QTranslator {
public:
    explicit KeyTranslator(const QHash<QString, QString> &table) : m_table(table) {}
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return m_table.value(QString::fromUtf8(sourceText));
    }
    // The base class counts as empty until it loads a .qm file, and installTranslator() sends no
    // LanguageChange for an empty translator.
    bool isEmpty() const override { return false; }

private:
    // A reference to the service's own table: apply() assigns new contents to it and the next
    // lookup sees them.
    const QHash<QString, QString> &m_table;
};

QStringList LocalizationService::supportedLocales()
{
    QStringList out;
    for (const char *tag : supportedTags)
        out << QString::fromLatin1(tag);
    return out;
}

bool LocalizationService::isSupported(const QString &tag) { return supportedLocales().contains(tag); }

QString LocalizationService::resolveStartTag(const std::optional<QString> &selectedLocale, const QLocale &system)
{
    if (selectedLocale && isSupported(*selectedLocale))
        return *selectedLocale;
    // QLocale maps deprecated codes to their current ones ("iw" -> Hebrew -> "he").
    const QString code = QLocale::languageToCode(system.language());
    for (const char *tag : supportedTags) {
        const QString t = QString::fromLatin1(tag);
        // The hyphen makes the whole language part match: a Brazilian system gives "pt" and starts
        // in "pt-PT".
        if (!code.isEmpty() && t.startsWith(code + u'-'))
            return t;
    }
    return QString::fromLatin1(fallbackTag);
}

QString LocalizationService::matchStoredLocale(const QString &stored)
{
    // value() gives an empty string for a missing part, so a bare "de" fails the exact match on
    // "de-" and is found by language as "de-DE".
    const QStringList parts = QString(stored).replace(u'-', u'_').split(u'_');
    const QString language = parts.value(0);
    const QString country = parts.value(1);
    const QStringList tags = supportedLocales();
    for (const QString &tag : tags)
        if (tag == language + u'-' + country)
            return tag;
    for (const QString &tag : tags)
        if (tag.section(u'-', 0, 0) == language)
            return tag;
    return QString::fromLatin1(fallbackTag);
}

bool LocalizationService::isRightToLeft(const QString &tag)
{
    // A right-to-left locale added to supportedTags has to be added here too.
    return tag == u"ar-SA" || tag == u"ur-PK" || tag == u"fa-IR";
}

LocalizationService::LocalizationService(PreferenceStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_translator(std::make_unique<KeyTranslator>(m_table))
{
}

LocalizationService::~LocalizationService()
{
    // Qt holds a plain pointer to the translator, so it is taken out before the members are
    // destroyed.
    if (QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_translator.get());
}

QHash<QString, QString> LocalizationService::loadTable(const QString &tag)
{
    QHash<QString, QString> table;
    QFile f(QStringLiteral(":/assets/translations/") + tag + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly))
        return table;
    // Text that does not parse gives an empty object and so an empty table, the same result as a
    // missing file.
    const QJsonObject object = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it->isString())
            table.insert(it.key(), it->toString());
    return table;
}

QLocale LocalizationService::currentLocale() const { return QLocale(QString(m_tag).replace(u'-', u'_')); }

QString LocalizationService::tr(const QString &key) const { return m_table.value(key, key); }

void LocalizationService::apply(const QString &tag)
{
    m_tag = tag;
    // The table has to be in place before the translator is installed below, as that triggers the
    // lookups at once.
    m_table = loadTable(tag);
    QLocale::setDefault(currentLocale());
    if (QCoreApplication::instance()) {
        // Re-installing makes Qt send LanguageChange, which the QML root turns
        // into a retranslation of every binding.
        QCoreApplication::removeTranslator(m_translator.get());
        QCoreApplication::installTranslator(m_translator.get());
    }
    emit localeChanged();
}

QCoro::Task<> LocalizationService::init(QString startTag)
{
    const std::optional<QString> stored = co_await m_store.readText(prefkeys::locale);
    // The start tag counts only when nothing is stored, and it is not written back.
    apply(stored ? matchStoredLocale(*stored) : (isSupported(startTag) ? startTag : QString::fromLatin1(fallbackTag)));
}

QCoro::Task<> LocalizationService::setLocale(QString tag)
{
    if (!isSupported(tag))
        tag = matchStoredLocale(tag);
    // Applied before the write is awaited, so the switch does not wait for the store.
    apply(tag);
    co_await m_store.writeText(prefkeys::locale, QString(tag).replace(u'-', u'_'));
}
