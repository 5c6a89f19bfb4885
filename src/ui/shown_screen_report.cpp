#include "ui/shown_screen_report.h"

#include "desktop/startup/splash_screen_desktop.h"
#include "utils/app_config.h"
#include "utils/console.h"
#include "utils/navigator.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <memory>

namespace shownscreenreport {

namespace {
void reportNextFrame(QQuickWindow *window, const QString &name)
{
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(window, &QQuickWindow::frameSwapped, window, [once, name] {
        QObject::disconnect(*once);
        console::line(QStringLiteral("screen shown: ") + name);
    });
}
} // namespace

void install(QQuickWindow *window, Navigator &navigator)
{
    if (!window || !AppConfig::get().reportShownScreens)
        return;
    // The view host handles the same signal and was connected first, so the
    // screen's view exists when this runs; the next swapped frame draws it.
    // Before the window's content (the view host) has been made, the window
    // itself draws the splash screen; any other screen waits for the content.
    QObject::connect(&navigator, &Navigator::changed, window,
                     [window, nav = &navigator](Navigator::Operation, QObject *screen) {
                         if (!screen)
                             return;
                         const QString name = QString::fromLatin1(screen->metaObject()->className());
                         if (nav->viewHostAttached() || qobject_cast<SplashScreenDesktop *>(screen)) {
                             reportNextFrame(window, name);
                             return;
                         }
                         QPointer<QObject> waiting(screen);
                         auto once = std::make_shared<QMetaObject::Connection>();
                         *once = QObject::connect(nav, &Navigator::viewHostAttachedChanged, window,
                                                  [once, nav, window, waiting, name] {
                                                      QObject::disconnect(*once);
                                                      if (waiting && nav->current() == waiting)
                                                          reportNextFrame(window, name);
                                                  });
                     });
}

} // namespace shownscreenreport
