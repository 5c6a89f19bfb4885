#include "ui/app_setup.h"

#include "ui/asset_image_provider.h"
#include "ui/icon_image_provider.h"

#include "build_settings.h"
#include "controllers/my_app.h"
#include "desktop/startup/splash_screen_desktop.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "platform/localization.h"
#include "utils/app_config.h"
#include "utils/start_trace.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QTimer>
#include <QQuickWindow>
#include <QResource>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(LumaveilPlugin)

namespace appsetup {

void prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void configureApplication(Fonts fonts)
{
    QGuiApplication::setApplicationName(QStringLiteral("Lumaveil VPN"));
    QGuiApplication::setOrganizationName(QStringLiteral("Lumaveil"));
    QGuiApplication::setApplicationVersion(AppConfig::get().version);
    // The Qt Quick Controls style (Material) is named in the resources'
    // qtquickcontrols2.conf, read when a view first imports the controls: the
    // program does not link them, and nothing of them loads before that.
    // LUMAVEIL_CONTROLS_STYLE (a development override) draws the same views
    // with another style, for measuring what the style costs.
    if constexpr (buildsettings::devOverrides)
        if (const QByteArray chosen = qgetenv("LUMAVEIL_CONTROLS_STYLE"); !chosen.isEmpty())
            qputenv("QT_QUICK_CONTROLS_STYLE", chosen);
    if (fonts == Fonts::Now)
        loadFonts();
}

void loadFonts()
{
    QDirIterator fonts(QStringLiteral(":/assets/fonts"), {QStringLiteral("*.ttf")});
    while (fonts.hasNext()) {
        const QString path = fonts.next();
        // Added by path, a font is read into memory once for the database
        // and again for every face made of it. Stored uncompressed, it is
        // used in place: nothing is copied, and only the pages FreeType
        // reads are ever loaded.
        const QResource resource(path);
        if (resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
            QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
        else
            QFontDatabase::addApplicationFont(path);
    }
}

namespace {
// Makes the window's content from component, now ready or failed. False when
// it failed.
bool makeContent(QQmlComponent &component, QQuickWindow &window, MyApp &root, bool drawnSplash)
{
    if (!component.isReady()) {
        for (const QQmlError &error : component.errors())
            qWarning().noquote() << error.toString();
        return false;
    }
    QObject *object = component.beginCreate(qmlContext(&window));
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        return false;
    }
    QVariantMap properties{{QStringLiteral("app"), QVariant::fromValue(&root)}};
    // Made behind the splash screen's first frame, the content leaves it to
    // the window for as long as there is nothing else to draw.
    const Navigator &navigator = root.navigator();
    if (drawnSplash && navigator.depth() == 1)
        if (auto *splash = qobject_cast<SplashScreenDesktop *>(navigator.current()))
            properties.insert(QStringLiteral("splashDrawnByWindow"), QVariant::fromValue<QObject *>(splash));
    component.setInitialProperties(item, properties);
    item->setParent(&window);
    item->setParentItem(window.contentItem());
    component.completeCreate();
    window.setProperty("contentReady", true);
    starttrace::step("window content made");
    return true;
}
} // namespace

QQuickWindow *loadRoot(QQmlApplicationEngine &engine, MyApp &root, Content content)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The views' one-colour icons (TintedIcon) and pictures.
    engine.addImageProvider(QStringLiteral("icons"), new IconImageProvider);
    engine.addImageProvider(QStringLiteral("assets"), new AssetImageProvider);
    QObject::connect(&root.localization(), &LocalizationService::localeChanged, &engine, [&engine, &root] {
        engine.retranslate();
        QGuiApplication::setLayoutDirection(root.localization().rightToLeft() ? Qt::RightToLeft
                                                                              : Qt::LeftToRight);
    });
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root)}});
    engine.load(QUrl(QStringLiteral("qrc:/Lumaveil/controllers/MyAppView.qml")));
    if (engine.rootObjects().isEmpty())
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return nullptr;
    const QUrl url(QStringLiteral("qrc:/Lumaveil/controllers/MyAppContentView.qml"));
    if (content == Content::Now) {
        QQmlComponent component(&engine, url);
        return makeContent(component, *window, root, false) ? window : nullptr;
    }
    auto *component = new QQmlComponent(&engine, url, QQmlComponent::Asynchronous, window);
    // A window on screen draws the splash screen's logo first: the content is
    // made once that frame is out (start-up's requests go out first, on the
    // same frame), or after a moment if the window is never exposed. A window
    // that is not shown (started to the tray) has no frame to wait for.
    // framed is set where the frame is swapped (the render thread, with a
    // threaded render loop), so that a frame already out is never waited for.
    auto framed = std::make_shared<std::atomic_bool>(false);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [framed] { *framed = true; },
                     Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    auto made = std::make_shared<bool>(false);
    const auto make = [component, window, &root, made] {
        if (std::exchange(*made, true))
            return;
        if (!makeContent(*component, *window, root, true))
            QCoreApplication::exit(1);
        component->deleteLater();
    };
    const auto ready = [component, window, framed, make] {
        if (component->isLoading())
            return;
        starttrace::step("window content compiled");
        if (*framed || !window->isVisible()) {
            make();
            return;
        }
        QObject::connect(window, &QQuickWindow::frameSwapped, component, make,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        QTimer::singleShot(2000, component, make);
        // Swapped meanwhile: the connection above came too late for it.
        if (*framed)
            QMetaObject::invokeMethod(component, make, Qt::QueuedConnection);
    };
    // Compiled at once (nothing to load on the loader's thread), it is still
    // made on a later turn of the event loop, never inside this call.
    if (component->isLoading())
        QObject::connect(component, &QQmlComponent::statusChanged, window, ready);
    else
        QMetaObject::invokeMethod(window, ready, Qt::QueuedConnection);
    return window;
}

void preloadViews(QQmlEngine &engine, const QStringList &paths)
{
    auto *holder = new QObject(&engine);
    for (const QString &path : paths)
        new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/Lumaveil/") + path), QQmlComponent::Asynchronous,
                          holder);
    Navigator *navigator = AppContext::get().navigator;
    if (!navigator)
        return;
    // The stack's view of the next screen is made in the handler of the same
    // change; the compiled types it does not use go after it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        navigator, &Navigator::changed, holder,
        [holder, engine = &engine, connection](Navigator::Operation, QObject *screen) {
            if (qobject_cast<SplashScreenDesktop *>(screen))
                return;
            QObject::disconnect(*connection);
            QTimer::singleShot(0, engine, [holder, engine] {
                delete holder;
                engine->trimComponentCache();
            });
        });
}

} // namespace appsetup
