/*
 * Offers a fixed table of interface languages and keeps the code of the marked one. The mark
 * starts from the current locale, follows later locale changes, and moves when a row is tapped.
 * Only saveSelection applies it: it looks the code up in the table, switches the locale, stores
 * the code and then shows the main screen.
 */
#include "desktop/settings/language_screen_desktop.h"

#include "desktop/startup/main_screen.h"
#include "platform/localization.h"
#include "platform/preference_store.h"
#include "utils/app_context.h"

#include <QPointer>
#include <algorithm>

// The table is built on the first call and lives until the program ends, so references and
// iterators into it stay valid across the waits in saveSelection.
const std::array<LanguageEntry, 15> &LanguageScreenDesktop::languages()
{
    // The order and codes are those of the supported locales.
    static const std::array<LanguageEntry, 15> table{{
        {"English", "en-US", "assets/images/flag_enUS.png"},
        {"汉语", "zh-CN", "assets/images/flag_zhCN.png"},
        {"हिंदी", "hi-IN", "assets/images/flag_hiIN.png"},
        {"Español", "es-ES", "assets/images/flag_esES.png"},
        {"عربى", "ar-SA", "assets/images/flag_arSA.png"},
        {"Português", "pt-PT", "assets/images/flag_ptPT.png"},
        {"Русский", "ru-RU", "assets/images/flag_ruRU.png"},
        {"اُردُو", "ur-PK", "assets/images/flag_urPK.png"},
        {"فارسی", "fa-IR", "assets/images/flag_faIR.png"},
        {"Français", "fr-FR", "assets/images/flag_frFR.png"},
        {"Deutsch", "de-DE", "assets/images/flag_deDE.png"},
        {"Türkçe", "tr-TR", "assets/images/flag_trTR.png"},
        {"日本語", "ja-JP", "assets/images/flag_jaJP.png"},
        {"한국어", "ko-KR", "assets/images/flag_koKR.png"},
        {"Italiano", "it-IT", "assets/images/flag_itIT.png"},
    }};
    return table;
}

LanguageScreenDesktop::LanguageScreenDesktop(QObject *parent) : Screen(parent)
{
    // Called once by hand so that a code is marked before any localeChanged arrives. A later
    // locale change also replaces a tapped but unsaved choice.
    followInterfaceLanguage();
    if (LocalizationService *localization = AppContext::get().localization)
        connect(localization, &LocalizationService::localeChanged, this,
                &LanguageScreenDesktop::followInterfaceLanguage);
}

void LanguageScreenDesktop::followInterfaceLanguage()
{
    const LocalizationService *localization = AppContext::get().localization;
    const QString name = localization ? localization->currentLocale().name()
                                      : QString::fromLatin1(LocalizationService::fallbackTag);
    // QLocale names use an underscore and the table a hyphen: pt_PT becomes pt-PT, which then
    // matches the Português row.
    m_selectedCode = QString(name).replace(u'_', u'-');
    emit changed();
}

QVariantList LanguageScreenDesktop::languageRows() const
{
    QVariantList rows;
    for (const LanguageEntry &entry : languages())
        rows << QVariantMap{
            {QStringLiteral("name"), QString::fromUtf8(entry.name)},
            {QStringLiteral("code"), QString::fromLatin1(entry.code)},
            {QStringLiteral("flag"), QStringLiteral("qrc:/") + QString::fromLatin1(entry.flag)}};
    return rows;
}

// The code is taken as given; whether it is in the table is checked only on saving.
void LanguageScreenDesktop::select(const QString &code)
{
    m_selectedCode = code;
    emit changed();
}

void LanguageScreenDesktop::back()
{
    if (isMounted())
        mainscreen::show();
}

QCoro::Task<> LanguageScreenDesktop::saveSelection()
{
    QPointer<LanguageScreenDesktop> self(this);
    const auto &table = languages();
    const auto entry = std::find_if(table.begin(), table.end(), [this](const LanguageEntry &e) {
        return m_selectedCode == QLatin1String(e.code);
    });
    // A code outside the table, such as a current locale that is not offered, ends here: nothing
    // is switched or stored and the screen stays open.
    if (entry == table.end())
        co_return;
    // A local copy, since setLocale can lead to localeChanged, which rewrites m_selectedCode, and
    // the screen itself may be gone after a wait.
    const QString code = QString::fromLatin1(entry->code);
    PreferenceStore &store = *AppContext::get().preferences;
    if (LocalizationService *localization = AppContext::get().localization)
        co_await localization->setLocale(code);
    // The choice is stored even when there is no localization service to switch.
    co_await store.writeText(prefkeys::selectedLocale, code);
    if (stillShown(self))
        emit self->changed();
    mainscreen::show();
}
