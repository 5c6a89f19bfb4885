#include "controllers/app_controller.h"
#include "controllers/my_app.h"
#include "platform/app_version.h"
#include "platform/localization.h"
#include "platform/platform_registration.h"
#include "platform/preference_store.h"
#include "ui/app_setup.h"
#include "ui/desktop_url_launcher.h"
#include "ui/quick_window_service.h"
#include "utils/app_config.h"
#include "utils/app_context.h"

#include <QDir>
#include <QGuiApplication>
#include <QSslSocket>
#include <QStandardPaths>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    appsetup::configureApplication();

    std::unique_ptr<PreferenceStore> store;
    platformregistration::registerAll({
        {QStringLiteral("TLS backend"),
         []() -> std::optional<QString> {
             if (QSslSocket::supportsSsl())
                 return std::nullopt;
             return QStringLiteral("no TLS library available");
         }},
        {QStringLiteral("platform paths"),
         []() -> std::optional<QString> {
             const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
             if (!dir.isEmpty() && QDir().mkpath(dir))
                 return std::nullopt;
             return QStringLiteral("no writable configuration folder");
         }},
        {QStringLiteral("preference store"),
         [&store]() -> std::optional<QString> {
             store = PreferenceStore::createDefault();
             return std::nullopt;
         }},
    });
    if (!store) // start-up goes on whatever a registration did
        store = PreferenceStore::createDefault();
    LocalizationService localization(*store);
    BuildAppVersion appVersion;
    DesktopUrlLauncher urlLauncher;
    AppContext context;
    context.preferences = store.get();
    context.appVersion = &appVersion;
    context.urlLauncher = &urlLauncher;
    context.localization = &localization;
    AppContext::install(context);

    MyApp root(localization);
    QQmlApplicationEngine engine;
    QQuickWindow *window = appsetup::loadRoot(engine, root);
    if (!window)
        return 1;

    QuickWindowService windowService(window);
    AppController controller(localization, *store, windowService);
    QCoro::Task<> startup = [&]() -> QCoro::Task<> {
        co_await controller.init();
        root.start();
        window->show();
    }();
    return app.exec();
}
