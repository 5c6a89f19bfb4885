// The floor of the start-up and memory benchmarks: the least a Qt Quick
// window program does, brought up the way the client is (a QML module linked
// in statically, loaded by a QQmlApplicationEngine). Prints "first frame
// shown" once its first frame has been swapped and keeps running until it is
// told to stop. With --controls the window holds Qt Quick Controls (the style
// from QT_QUICK_CONTROLS_STYLE): what the controls cost by themselves.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(BenchFloorPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const bool controls = argc > 1 && qstrcmp(argv[1], "--controls") == 0;
    engine.load(QUrl(controls ? QStringLiteral("qrc:/BenchFloor/floor/FloorControlsWindow.qml")
                              : QStringLiteral("qrc:/BenchFloor/floor/FloorWindow.qml")));
    auto *window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    QMetaObject::Connection once;
    once = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&once] {
        QObject::disconnect(once);
        std::puts("first frame shown");
        std::fflush(stdout);
    });
    window->show();
    return app.exec();
}
