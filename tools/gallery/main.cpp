// Renders the client's screens offscreen, in chosen states, to PNG files, so
// that the interface can be looked at without a display.
//
//   lumaveil-gallery OUTPUT_DIR [--locale TAG] [SCENE ...]
//
// Without scenes it renders all of them; --list prints their names.

#include "controllers/my_app.h"
#include "platform/localization.h"
#include "platform/preference_store.h"
#include "ui/app_setup.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <iostream>

#include "desktop/home_screen_desktop.h"
#include "desktop/splash_screen_desktop.h"
#include "desktop/welcome_screen_desktop.h"
#include "widgets/forced_update_screen.h"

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
};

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
        {"alert-error", alert("error", "No active internet connection found!")},
        {"alert-success", alert("success", "Your account number has been copied.")},
        {"alert-warning", alert("warning", "This account already has the maximum number of devices.")},
        {"alert-help", alert("help", "A new version is being downloaded in the background; the application "
                                     "will offer a restart when it is ready.")},
        {"forced-update", [](MyApp &app) {
             app.notices().dismiss();
             app.navigator().replaceAll(new ForcedUpdateScreen(QStringLiteral("1.3.9"), QStringLiteral("1.4.0"), {}));
         }},
        {"kit", [](MyApp &app) {
             app.notices().dismiss();
             app.navigator().replaceAll(new KitScreen);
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
    PreferenceStore store(prefsDir.filePath(QStringLiteral("preferences.ini")),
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
