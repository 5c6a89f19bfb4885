// Renders the client's screens offscreen, in chosen states, to PNG files, so
// that the interface can be looked at without a display.
//
//   lumaveil-gallery OUTPUT_DIR [--locale TAG] [SCENE ...]
//
// Without scenes it renders all of them; --list prints their names.

#include "controllers/my_app.h"
#include "desktop/created_account_screen_desktop.h"
#include "desktop/delete_account_screen_desktop.h"
#include "desktop/home_screen_desktop.h"
#include "desktop/splash_screen_desktop.h"
#include "desktop/welcome_screen_desktop.h"
#include "globals/app_globals.h"
#include "platform/localization.h"
#include "platform/preference_store.h"
#include "ui/app_setup.h"
#include "utils/alert_manager.h"
#include "utils/app_config.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"
#include "widgets/forced_update_screen.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <iostream>

namespace {

class KitScreen : public Screen {
public:
    QString viewPath() const override { return QStringLiteral("qrc:/gallery/KitSheet.qml"); }
};

void settle(int ms = 350)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Scene {
    const char *name;
    std::function<void(MyApp &)> prepare;
    // Scenes draw without a service: the notices its absence raises are
    // cleared, except in the scenes that show a notice on purpose.
    bool showsAlert = false;
};

void signIn(bool signedIn)
{
    AppGlobals::accountNumber = signedIn ? QStringLiteral("4821937465019283") : QString();
    AppGlobals::deviceToken = signedIn ? QStringLiteral("gallery-token") : QString();
    AppGlobals::thisDeviceName = signedIn ? QStringLiteral("Quiet Falcon") : QString();
    AppGlobals::showAccountNumber = false;
    for (bool *flag : {&AppGlobals::termsOfServiceActive, &AppGlobals::privacyPolicyActive,
                       &AppGlobals::cookiePolicyActive, &AppGlobals::refundPolicyActive})
        *flag = true;
}

WelcomeScreenDesktop *showWelcome(MyApp &app)
{
    signIn(false);
    auto *welcome = new WelcomeScreenDesktop;
    app.navigator().replaceAll(welcome);
    return welcome;
}

// A loopback port that accepts and never answers: a reachability probe to it
// keeps a request "running" for as long as a scene needs to show it busy.
QString silentProbe()
{
    static QTcpServer server;
    if (!server.isListening())
        server.listen(QHostAddress::LocalHost);
    return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
}

std::vector<authloginfailed::Devices> galleryDevices()
{
    const auto device = [](const char *id, const char *source, const char *name, const char *date) {
        authloginfailed::Devices d;
        d.id = QString::fromLatin1(id);
        if (source)
            d.source = QString::fromLatin1(source);
        if (name)
            d.displayName = QString::fromUtf8(name);
        d.registeredAt = QString::fromLatin1(date);
        return d;
    };
    return {device("1", "android", "Pixel 8", "2026-03-14 09:12"),
            device("2", "ios", "iPhone 15", "2026-05-02 18:40"),
            device("3", "windows", "Office PC", "2026-07-21 08:05"),
            device("4", "macos", "MacBook Air", "2026-09-30 21:17"),
            device("5", "Windows", nullptr, "2026-11-11 11:11")};
}

void showSplash(MyApp &app)
{
    app.notices().dismiss();
    app.navigator().replaceAll(new SplashScreenDesktop);
}

std::vector<Scene> scenes()
{
    const auto alert = [](const char *kind, const char *message) {
        return [kind, message](MyApp &app) {
            showSplash(app);
            settle();
            AlertManager::showAlert(QString::fromLatin1(kind), QString::fromUtf8(message));
        };
    };
    return {
        {"splash", showSplash},
        {"alert-error", alert("error", "No active internet connection found!"), true},
        {"alert-success", alert("success", "Your account number has been copied."), true},
        {"alert-warning", alert("warning", "This account already has the maximum number of devices."), true},
        {"alert-help",
         alert("help", "A new version is being downloaded in the background; the application "
                       "will offer a restart when it is ready."),
         true},
        {"forced-update",
         [](MyApp &app) {
             app.notices().dismiss();
             app.navigator().replaceAll(
                 new ForcedUpdateScreen(QStringLiteral("1.3.9"), QStringLiteral("1.4.0"), {}));
         }},
        {"kit",
         [](MyApp &app) {
             app.notices().dismiss();
             app.navigator().replaceAll(new KitScreen);
         }},
        {"welcome", [](MyApp &app) { showWelcome(app); }},
        {"welcome-field-error",
         [](MyApp &app) { showWelcome(app)->editNumber(QStringLiteral("1234 5678 12"), 12); }},
        {"welcome-busy",
         [](MyApp &app) {
             WelcomeScreenDesktop *welcome = showWelcome(app);
             welcome->editNumber(QStringLiteral("4821937465019283"), 16);
             AppConfig config = AppConfig::get();
             config.probeUrls = {silentProbe()};
             AppConfig::set(config);
             welcome->logIn();
             welcome->createAccount();
             config.probeUrls.clear();
             AppConfig::set(config);
         }},
        {"welcome-devices", [](MyApp &app) { showWelcome(app)->showRefusal(galleryDevices()); }},
        {"created-account",
         [](MyApp &app) {
             signIn(true);
             app.navigator().replaceAll(new CreatedAccountScreenDesktop);
         }},
        {"delete-account",
         [](MyApp &app) {
             signIn(true);
             auto *screen = new DeleteAccountScreenDesktop;
             app.navigator().replaceAll(screen);
             settle();
             screen->showReasons(
                 {{QStringLiteral("1"), QStringLiteral("It is too expensive")},
                  {QStringLiteral("2"), QStringLiteral("The connection is too slow")},
                  {QStringLiteral("3"), QStringLiteral("I only needed it for a short time")}});
             screen->setMessage(QString());
         }},
        {"sidebar-signed-in",
         [](MyApp &app) {
             signIn(true);
             app.navigator().replaceAll(new HomeScreenDesktop);
         }},
    };
}

} // namespace

int main(int argc, char *argv[])
{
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
    QGuiApplication qapp(argc, argv);
    appsetup::configureApplication();

    QStringList args = qapp.arguments().mid(1);
    if (args.contains(QStringLiteral("--list"))) {
        for (const Scene &s : scenes())
            std::cout << s.name << '\n';
        return 0;
    }
    if (args.isEmpty()) {
        std::cerr << "usage: lumaveil-gallery OUTPUT_DIR [--locale TAG] [--size WxH] [SCENE ...]\n";
        return 2;
    }
    const QString outDir = args.takeFirst();
    QString tag = QStringLiteral("en-US");
    QSize size(1100, 720);
    if (const qsizetype i = args.indexOf(QStringLiteral("--locale")); i >= 0 && i + 1 < args.size()) {
        tag = args.at(i + 1);
        args.remove(i, 2);
    }
    if (const qsizetype i = args.indexOf(QStringLiteral("--size")); i >= 0 && i + 1 < args.size()) {
        const QStringList wh = args.at(i + 1).split(u'x');
        size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        args.remove(i, 2);
    }
    QDir().mkpath(outDir);

    // Preferences of the gallery's own, never the user's.
    QTemporaryDir prefsDir;
    PreferenceStore store(
        prefsDir.filePath(QStringLiteral("preferences.ini")),
        std::make_unique<FileSecretStore>(prefsDir.filePath(QStringLiteral("credentials.json"))));
    LocalizationService localization(store);
    AppContext context;
    context.preferences = &store;
    context.localization = &localization;
    AppContext::install(context);

    MyApp root(localization);
    QQmlApplicationEngine engine;
    QQuickWindow *window = appsetup::loadRoot(engine, root);
    if (!window)
        return 1;
    QCoro::waitFor(localization.setLocale(tag));
    window->resize(size);
    root.install(); // no start-up sequence: each scene sets its own state
    window->show();

    int failures = 0;
    for (const Scene &scene : scenes()) {
        if (!args.isEmpty() && !args.contains(QString::fromLatin1(scene.name)))
            continue;
        scene.prepare(root);
        settle();
        if (!scene.showsAlert) {
            root.notices().dismiss();
            settle(250);
        }
        const QString path = QDir(outDir).filePath(QString::fromLatin1(scene.name) + u'-' + tag + ".png");
        if (window->grabWindow().save(path)) {
            std::cout << path.toStdString() << '\n';
        } else {
            std::cerr << "could not write " << path.toStdString() << '\n';
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
