// Renders the client's screens offscreen, in chosen states, to PNG files, so
// that the interface can be looked at without a display.
//
//   lumaveil-gallery OUTPUT_DIR [--locale TAG] [--size WxH] [SCENE ...]
//
// Without scenes it renders all of them; --list prints their names.

#include "controllers/my_app.h"
#include "gallery.h"
#include "ui/app_setup.h"
#include "utils/notice_host.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <iostream>

using namespace gallery;

// Options are cut out of the argument list as they are read, so what remains names scenes, and an
// empty rest selects every scene. Returns 0 on success, 2 without arguments, and 1 when the window
// did not load or an image could not be saved.
int main(int argc, char *argv[])
{
    // Has to run before QGuiApplication is constructed, because Qt picks its platform plugin in
    // that constructor.
    prepareProcess();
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
        // "800x600" gives 800 by 600; a missing or non-numeric part becomes 0.
        const QStringList wh = args.at(i + 1).split(u'x');
        size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
        args.remove(i, 2);
    }
    QDir().mkpath(outDir);

    Stage stage(tag, size);
    QQuickWindow *window = stage.window();
    if (!window)
        return 1;
    int failures = 0;
    for (const Scene &scene : scenes()) {
        if (!args.isEmpty() && !args.contains(QString::fromLatin1(scene.name)))
            continue;
        scene.prepare(stage.root());
        settle();
        // The second wait lets the dismissed notice leave the picture before the window is
        // grabbed.
        if (!scene.showsAlert) {
            stage.root().notices().dismiss();
            settle(250);
        }
        // Scene "splash" in en-US becomes splash-en-US.png, so runs in several languages can share
        // a folder.
        const QString path = QDir(outDir).filePath(QString::fromLatin1(scene.name) + u'-' + tag + ".png");
        if (window->grabWindow().save(path)) {
            std::cout << path.toStdString() << '\n';
        } else {
            std::cerr << "could not write " << path.toStdString() << '\n';
            // A failed save is only counted here, so the remaining scenes are still rendered.
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
