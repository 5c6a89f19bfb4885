#include "controllers/my_app.h"

#include "desktop/startup/splash_screen_desktop.h"
#include "platform/localization.h"
#include "updater/updater_controller.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

MyApp::MyApp(LocalizationService &localization, QObject *parent)
    : QObject(parent), m_localization(localization), m_navigator(new Navigator(this)),
      m_notices(new NoticeHost(this))
{
}

MyApp::~MyApp()
{
    AppContext &ctx = AppContext::get();
    if (ctx.navigator == m_navigator) {
        ctx.navigator = nullptr;
        ctx.notices = nullptr;
    }
}

void MyApp::install()
{
    AppContext &ctx = AppContext::get();
    ctx.navigator = m_navigator;
    ctx.notices = m_notices;
    ctx.localization = &m_localization;
}

void MyApp::createUpdater()
{
    if (m_updater)
        return;
    m_updater = new UpdaterController(UpdaterController::archiveUrlFromConfig(),
                                      UpdaterTexts::fromTranslations(), AppContext::get().updater, this);
    emit updaterChanged();
}

void MyApp::showSplash()
{
    install();
    if (m_splash)
        return;
    m_splash = new SplashScreenDesktop;
    m_navigator->replaceAll(m_splash);
}

void MyApp::start()
{
    showSplash();
    QPointer<SplashScreenDesktop> splash = std::exchange(m_splash, nullptr);
    // The updater's check comes before the splash screen's requests, as it
    // always has; the splash screen may already be drawn meanwhile.
    createUpdater();
    if (!splash)
        return; // replaced before start-up began
    // The card belongs to the splash screen: once it has gone, a check that
    // ends later offers nothing in this run.
    connect(splash, &Screen::mountedChanged, m_updater, [updater = m_updater, splash = splash.data()] {
        if (!splash->isMounted())
            updater->closeOffer();
    });
    splash->start();
}
