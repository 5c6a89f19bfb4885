#include "controllers/my_app.h"
#include "gallery.h"
#include "platform/localization.h"
#include "platform/preference_store.h"
#include "platform/tunnel_plugin.h"
#include "ui/app_setup.h"
#include "ui/quick_web_view.h"
#include "utils/app_context.h"

#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <unistd.h>

namespace gallery {

void prepareProcess()
{
    // The page scenes run the web engine, which will not start as root with
    // its sandbox on. The gallery and its tests are development tools; the
    // client itself never switches the sandbox off.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    appsetup::prepareApplication();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // Screens are shown in fixed states and never reach a service, but keep
    // every address on loopback all the same.
    for (const char *name : {"LUMAVEIL_API_HOST", "LUMAVEIL_UPDATE_HOST"})
        qputenv(name, "127.0.0.1:9");
    qputenv("LUMAVEIL_WEB_BASE_URL", "https://127.0.0.1:9");
    qputenv("LUMAVEIL_PROBE_URLS", "");
}

struct Stage::Parts {
    // Preferences of the stage's own, never the user's.
    QTemporaryDir prefsDir;
    PreferenceStore store{
        prefsDir.filePath(QStringLiteral("preferences.ini")),
        std::make_unique<FileSecretStore>(prefsDir.filePath(QStringLiteral("credentials.json")))};
    LocalizationService localization{store};
    QuickWebViewFactory webViews;
    std::unique_ptr<MyApp> root;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

Stage::Stage(const QString &tag, QSize size) : m_parts(std::make_unique<Parts>())
{
    AppContext context;
    context.preferences = &m_parts->store;
    context.localization = &m_parts->localization;
    context.tunnel = &tunnel();
    context.webViews = &m_parts->webViews;
    AppContext::install(context);

    m_parts->root = std::make_unique<MyApp>(m_parts->localization);
    m_parts->window = appsetup::loadRoot(m_parts->engine, *m_parts->root);
    if (!m_parts->window)
        return;
    QCoro::waitFor(m_parts->localization.setLocale(tag));
    m_parts->window->resize(size);
    m_parts->root->install(); // no start-up sequence: each scene sets its own state
    setWindow(m_parts->window);
    m_parts->window->show();
}

Stage::~Stage()
{
    setWindow(nullptr);
}

QQuickWindow *Stage::window() const
{
    return m_parts->window;
}
MyApp &Stage::root() const
{
    return *m_parts->root;
}

} // namespace gallery
