#include "controllers/app_controller.h"

#include "platform/localization.h"
#include "platform/preference_store.h"
#include "platform/window_sizing.h"

AppController::AppController(LocalizationService &localization, PreferenceStore &store, WindowSizeService &window,
                             QObject *parent)
    : QObject(parent), m_localization(localization), m_store(store), m_window(window)
{
}

QCoro::Task<> AppController::init(QLocale system)
{
    // The localisation service reads its own stored "locale" on start; the
    // start tag below only applies when it has none.
    const std::optional<QString> selected = co_await m_store.readText(prefkeys::selectedLocale);

    m_window.setFrame(windowsizing::frameFor(m_window.currentScreenFrame()));
    m_window.setMinimumSize(windowsizing::minimumSize);
    m_window.setTitle(QString::fromLatin1(windowsizing::title));

    m_startTag = LocalizationService::resolveStartTag(selected, system);
    m_locale = QLocale(QString(m_startTag).replace(u'-', u'_'));
    emit localeChanged();

    co_await m_localization.init(m_startTag);
}
