#pragma once

// The real root window, offscreen, over preferences in a temporary folder:
// what the view and end-to-end tests draw in.

#include "controllers/my_app.h"
#include "platform/localization.h"
#include "support/quick_support.h"
#include "support/test_support.h"
#include "ui/app_setup.h"
#include "utils/app_context.h"
#include "utils/navigator.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>

namespace quicksupport {

class RootWindow {
public:
    testsupport::TempPreferences prefs;
    std::unique_ptr<LocalizationService> localization;
    std::unique_ptr<MyApp> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    ~RootWindow() { close(); }

    // Loads the window in English at size, with context laid over the
    // installed collaborators (its preference store keeps the chosen
    // language too). False when it did not load.
    bool open(QSize size, const std::function<void(AppContext &)> &context = {})
    {
        WarningCollector::start();
        appsetup::configureApplication();
        AppContext ctx;
        ctx.preferences = prefs.store.get();
        if (context)
            context(ctx);
        AppContext::install(ctx);
        localization = std::make_unique<LocalizationService>(*ctx.preferences);
        QCoro::waitFor(localization->init(QStringLiteral("en-US")));
        root = std::make_unique<MyApp>(*localization);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = appsetup::loadRoot(*engine, *root);
        if (!window)
            return false;
        window->resize(size);
        return true;
    }

    // Puts screen on the navigation stack (on top, or in place of it) and
    // waits until its view has come to rest.
    template <typename T> T *showScreen(T *screen, bool push = false)
    {
        if (push)
            root->navigator().push(screen);
        else
            root->navigator().replaceAll(screen);
        const bool rested = QTest::qWaitFor(
            [&] {
                QQuickItem *view = currentView(window);
                return view && view->property("controller").value<QObject *>() == screen &&
                       !findItem(window->contentItem(), "navigationStack")->property("busy").toBool();
            },
            5000);
        if (!rested)
            qWarning("the screen did not come to rest");
        return screen;
    }

    // Opens over the collaborators already installed (a connection rig's),
    // installs the root's navigator and notices over them and shows the
    // window. False when it did not load or show.
    bool openOverInstalled(QSize size)
    {
        if (!open(size, [](AppContext &ctx) { ctx = AppContext::get(); }))
            return false;
        root->install();
        return show();
    }

    // Shows the window; the caller has started the root or installed it.
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }

    void close()
    {
        // Closed and torn down before the engine goes, so the scene graph
        // releases its textures; then whatever the window, the views and the
        // stack left to deleteLater() is deleted now: this may run after the
        // last event loop, and nothing else would delete it.
        if (window)
            window->close();
        testsupport::settleNetwork();
        engine.reset();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = nullptr;
        AppContext::install({});
        WarningCollector::stop();
    }
};

} // namespace quicksupport
