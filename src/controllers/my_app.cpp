#include "controllers/my_app.h"

#include "desktop/splash_screen_desktop.h"
#include "platform/localization.h"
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

void MyApp::start()
{
    install();
    auto *splash = new SplashScreenDesktop;
    m_navigator->replaceAll(splash);
    splash->start();
}

QObject *MyApp::navigatorObject() const { return m_navigator; }
QObject *MyApp::noticesObject() const { return m_notices; }
QObject *MyApp::localizationObject() const { return &m_localization; }
