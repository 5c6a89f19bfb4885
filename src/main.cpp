#include "controllers/app_controller.h"
#include "controllers/my_app.h"
#include "account/sign_in_watch.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/startup/main_screen.h"
#include "desktop/startup/splash_screen_desktop.h"
#include "widgets/forced_update_screen.h"
#include "connection/auto_connect.h"
#include "connection/connection.h"
#include "connection/connection_health.h"
#include "split/open_in_tunnel.h"
#include "connection/recent_server_recorder.h"
#include "desktop/tray/tray_controller.h"
#include "connection/tunnel_notifier.h"
#include "globals/saved_servers.h"
#include "platform/app_lifecycle.h"
#include "platform/app_version.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/localization.h"
#include "platform/login_autostart.h"
#include "platform/platform_registration.h"
#include "platform/plugin_service_log.h"
#include "platform/preference_store.h"
#include "platform/single_instance.h"
#include "platform/system_events.h"
#include "platform/updater_platform.h"
#include "shell/status_notifier_tray.h"
#include "shell/widgets_tray_loader.h"
#include "ui/app_setup.h"
#include "ui/desktop_clipboard.h"
#include "ui/desktop_url_launcher.h"
#include "ui/quick_web_view.h"
#include "ui/quick_window_service.h"
#include "ui/shown_screen_report.h"
#include "api/network_access.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/console.h"
#include "utils/console_ring.h"
#include "utils/start_trace.h"
#include "utils/navigator.h"
#include "utils/time_limits.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSslSocket>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace {
// What the splash screen does not draw, loaded behind its first frame: the
// fonts of the screens after it and the TLS back end's check (the first
// request loads the back end on the network thread anyway).
void loadBehindFirstFrame()
{
    appsetup::loadFonts();
    starttrace::step("fonts loaded");
    platformregistration::registerAll({
        {QStringLiteral("TLS backend"),
         []() -> std::optional<QString> {
             if (QSslSocket::supportsSsl())
                 return std::nullopt;
             return QStringLiteral("no TLS library available");
         }},
    });
    starttrace::step("TLS back end loaded");
}

// A coroutine's parameters live in its frame for as long as it runs; a
// lambda's captures would die with the temporary closure at the first wait.
// The splash screen's first frame comes first: start-up (the updater's check,
// then the splash screen's requests, in their usual order) begins once it has
// been drawn, and the rest loads behind it.
QCoro::Task<> startUp(AppController &controller, MyApp &root, QQmlEngine &engine, QPointer<QQuickWindow> window)
{
    co_await controller.init();
    starttrace::step("controller initialised");
    root.showSplash();
    const auto goOn = [app = &root, engine = &engine] {
        app->start();
        starttrace::step("start-up started");
        loadBehindFirstFrame();
        // While start-up's requests are out, the screens that may follow
        // the splash screen are compiled on the loader thread.
        appsetup::preloadViews(*engine, {WelcomeScreenDesktop::viewFile(), HomeScreenDesktop::viewFile()});
        starttrace::step("next views requested");
    };
    if (!window) { // minimised to the tray: nothing to draw first
        goOn();
        co_return;
    }
    auto once = std::make_shared<bool>(false);
    const auto first = [once, goOn] {
        if (!std::exchange(*once, true))
            goOn();
    };
    // Queued to this thread: a threaded render loop swaps on its own thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, &root, first,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // A window that is never exposed (another workspace) draws nothing; the
    // start does not wait for it beyond a moment.
    QTimer::singleShot(2000, &root, first);
    window->show();
}
} // namespace

int main(int argc, char *argv[])
{
    // For menus and scripts: one chosen application started inside the
    // tunnel, without a window (and beside a running client).
    if (argc >= 2 && qstrcmp(argv[1], "--open-in-tunnel") == 0)
        return openintunnel::runCommand(argc, argv);
    starttrace::step("main");
    appsetup::prepareApplication();
    // The tray is a StatusNotifierItem where the desktop shows those (a
    // StatusNotifierWatcher on the session bus), which needs no Qt Widgets.
    // Elsewhere the X11 tray protocol through QSystemTrayIcon needs a
    // QApplication, so that is decided before the application object exists;
    // the Widgets module is loaded then and only then. Closing the window
    // still quits (the tray is no reason to stay), so closing still
    // disconnects.
    const bool statusNotifier = StatusNotifierTray::watcherOnSessionBus();
    WidgetsTrayLoader widgetsTray; // holds QApplication's code: outlives app
    std::unique_ptr<QGuiApplication> application;
    // The X11 tray exists only on X11 (not offscreen, nor on Wayland).
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform.startsWith("xcb"));
    if (!statusNotifier && x11 && widgetsTray.load())
        application.reset(widgetsTray.createApplication(argc, argv));
    if (!application)
        application = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication &app = *application;
    starttrace::step(widgetsTray.loaded() ? "application (QApplication, Widgets tray)" : "application");
    appsetup::configureApplication(appsetup::Fonts::Later);
    starttrace::step("configured (names, style)");

    // Two clients must never drive one tunnel: a second launch brings the
    // running client to the front and ends here.
    SingleInstance instance(SingleInstance::defaultFolder());
    switch (instance.claim()) {
    case SingleInstance::Role::Primary:
        break;
    case SingleInstance::Role::Secondary:
        return 0;
    case SingleInstance::Role::Failed:
        console::line(QStringLiteral("Lumaveil VPN is already running but does not answer"));
        return 1;
    }
    starttrace::step("single instance");
    // Only the running instance writes the kept lines: two would rotate the
    // same files under each other.
    ConsoleRing consoleRing(ConsoleRing::defaultFolder());
    consoleRing.attachToConsole();
    consoleRing.attachToQtWarnings();

    std::unique_ptr<PreferenceStore> store;
    platformregistration::registerAll({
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
    starttrace::step("registrations (paths, preference store)");
    LocalizationService localization(*store);
    BuildAppVersion appVersion;
    DesktopUrlLauncher urlLauncher;
    DesktopClipboard clipboard;
    LocalTunnelPlugin tunnel(LocalTunnelPlugin::defaultChannelName(), TunnelSettings::fromBuild());
    QuickWebViewFactory webViews;
    AppLifecycle lifecycle;
    HelperUpdaterPlatform updaterPlatform;
    SavedServers savedServers(*store);
    savedServers.load(); // the settings file answers at once
    RecentServerRecorder recents(tunnel, savedServers);
    // After resume from suspend and when the default route changes, the
    // tunnel's health is judged at once instead of at the next reading.
    ConnectionHealth health(tunnel);
    SystemEvents systemEvents;
    QObject::connect(&systemEvents, &SystemEvents::resumed, &health, &ConnectionHealth::checkNow);
    QObject::connect(&systemEvents, &SystemEvents::defaultRouteChanged, &health, &ConnectionHealth::checkNow);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &lifecycle,
                     [&lifecycle](Qt::ApplicationState s) {
                         using S = AppLifecycle::State;
                         lifecycle.setState(s == Qt::ApplicationActive     ? S::Resumed
                                            : s == Qt::ApplicationInactive ? S::Inactive
                                            : s == Qt::ApplicationHidden   ? S::Hidden
                                                                           : S::Paused);
                     });
    // The home screen asks for "disconnect" here, while the screens still exist.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &lifecycle,
                     [&lifecycle] { lifecycle.setState(AppLifecycle::State::Detached); });
    // After the screens' last requests have been made: the network thread
    // ends here, not during OpenSSL's clean-up at exit.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { networkaccess::settleShared(); });
    AppContext context;
    context.preferences = store.get();
    context.appVersion = &appVersion;
    context.urlLauncher = &urlLauncher;
    context.clipboard = &clipboard;
    context.localization = &localization;
    context.tunnel = &tunnel;
    context.health = &health;
    context.lifecycle = &lifecycle;
    context.webViews = &webViews;
    context.updater = &updaterPlatform;
    context.savedServers = &savedServers;
    context.consoleRing = &consoleRing;
    PluginServiceLog serviceLog(&tunnel);
    context.serviceLog = &serviceLog;
    LoginAutostart autostart(LoginAutostart::defaultFolder(), QCoreApplication::applicationFilePath());
    context.autostart = &autostart;
    AppContext::install(context);
    // Made once the context has the plug-in it speaks to; the screens that
    // show it come and go, it stays.
    Connection connection;
    context.connection = &connection;
    AppContext::install(context);

    starttrace::step("services");
    // The TLS back end (its plug-in, OpenSSL and its configuration) loads on
    // another core while the root window loads here, with the default TLS
    // configuration the requests start from: the first request, made behind
    // the splash screen's first frame, finds them ready.
    QThreadPool::globalInstance()->start([] {
        QSslSocket::supportsSsl();
        networkaccess::prepare();
    });
    MyApp root(localization);
    QQmlApplicationEngine engine;
    QQuickWindow *window = appsetup::loadRoot(engine, root, appsetup::Content::BehindFirstFrame);
    if (!window)
        return 1;
    starttrace::step("root window loaded");
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [] { starttrace::step("first frame"); },
                     Qt::SingleShotConnection);

    const auto bringToFront = [window] {
        window->show();
        window->raise();
        window->requestActivate();
    };
    QObject::connect(&instance, &SingleInstance::activationRequested, window, bringToFront);
    shownscreenreport::install(window, root.navigator());
    // Where the desktop has no tray, the client runs exactly as without one.
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<TrayController> trayController;
    std::unique_ptr<TunnelNotifier> notifier;
    if (statusNotifier)
        tray = std::make_unique<StatusNotifierTray>();
    else if (widgetsTray.loaded() && widgetsTray.trayAvailable())
        tray = widgetsTray.createTray();
    if (tray) {
        trayController = std::make_unique<TrayController>(root.navigator(), *tray, &savedServers);
        QObject::connect(
            &root, &MyApp::updaterChanged, trayController.get(),
            [&root, controller = trayController.get()] { controller->followUpdater(root.updater()); });
        notifier = std::make_unique<TunnelNotifier>(tunnel, *dynamic_cast<DesktopNotifier *>(tray.get()));
        QObject::connect(trayController.get(), &TrayController::showWindowRequested, window, bringToFront);
        QObject::connect(trayController.get(), &TrayController::quitRequested, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    }
    starttrace::step("tray");
    // A sign-in or sign-out made by the command-line tool meanwhile: the
    // window follows it (once start-up has chosen its first screen), so that
    // it never shows an account that is no longer this device's.
    SignInWatch signInWatch(*store);
    QObject::connect(&signInWatch, &SignInWatch::changedElsewhere, &root, [&root] {
        const Navigator &navigator = root.navigator();
        if (!navigator.stack().isEmpty() && !qobject_cast<SplashScreenDesktop *>(navigator.stack().first()) &&
            !qobject_cast<ForcedUpdateScreen *>(navigator.stack().first()))
            mainscreen::show();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &signInWatch, [&signInWatch](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            signInWatch.check();
    });
    signInWatch.start();
    QuickWindowService windowService(window);
    AppController controller(localization, *store, windowService);
    AutoConnect autoConnect(*store, &savedServers);
    autoConnect.start();
    // Started at login by the autostart entry: the window stays in the tray
    // until asked for, where there is a tray to stay in.
    const bool minimized =
        tray && QCoreApplication::arguments().contains(QLatin1String(LoginAutostart::kMinimizedOption));
    startUp(controller, root, engine, minimized ? nullptr : window);
    starttrace::step("event loop");
    const int status = app.exec();
    // A "disconnect" started while closing must reach the tunnel service, or
    // the tunnel would stay up after the user closed the client; an absent
    // or silent service keeps the process only for a bounded moment.
    tunnel.settle(timelimits::tunnelShutdown());
    return status;
}
