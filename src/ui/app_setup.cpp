#include "ui/app_setup.h"

#include "build_settings.h"
#include "controllers/my_app.h"
#include "platform/localization.h"
#include "utils/app_config.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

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
    // LUMAVEIL_CONTROLS_STYLE (a development override) draws the same views
    // with another Qt Quick Controls style, for measuring what the style costs.
    QString style = QStringLiteral("Material");
    if constexpr (buildsettings::devOverrides)
        if (const QString chosen = qEnvironmentVariable("LUMAVEIL_CONTROLS_STYLE"); !chosen.isEmpty())
            style = chosen;
    QQuickStyle::setStyle(style);
    if (fonts == Fonts::Now)
        loadFonts();
}

void loadFonts()
{
    QDirIterator fonts(QStringLiteral(":/assets/fonts"), {QStringLiteral("*.ttf")});
    while (fonts.hasNext())
        QFontDatabase::addApplicationFont(fonts.next());
}

QQuickWindow *loadRoot(QQmlApplicationEngine &engine, MyApp &root)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&root.localization(), &LocalizationService::localeChanged, &engine, [&engine, &root] {
        engine.retranslate();
        QGuiApplication::setLayoutDirection(root.localization().rightToLeft() ? Qt::RightToLeft
                                                                              : Qt::LeftToRight);
    });
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root)}});
    engine.load(QUrl(QStringLiteral("qrc:/Lumaveil/controllers/MyAppView.qml")));
    if (engine.rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
}

} // namespace appsetup
