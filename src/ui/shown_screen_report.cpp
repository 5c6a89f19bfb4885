#include "ui/shown_screen_report.h"

#include "utils/app_config.h"
#include "utils/console.h"
#include "utils/navigator.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <memory>

namespace shownscreenreport {

void install(QQuickWindow *window, Navigator &navigator)
{
    if (!window || !AppConfig::get().reportShownScreens)
        return;
    // The view host handles the same signal and was connected first, so the
    // screen's view exists when this runs; the next swapped frame draws it.
    QObject::connect(&navigator, &Navigator::changed, window,
                     [window](Navigator::Operation, QObject *screen) {
                         if (!screen)
                             return;
                         const QString name = QString::fromLatin1(screen->metaObject()->className());
                         auto once = std::make_shared<QMetaObject::Connection>();
                         *once = QObject::connect(window, &QQuickWindow::frameSwapped, window, [once, name] {
                             QObject::disconnect(*once);
                             console::line(QStringLiteral("screen shown: ") + name);
                         });
                     });
}

} // namespace shownscreenreport
