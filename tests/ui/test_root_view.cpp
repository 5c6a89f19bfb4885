// The real root window and shared components, loaded offscreen.

#include "controllers/my_app.h"
#include "desktop/startup/splash_screen_desktop.h"
#include "platform/localization.h"
#include "support/quick_support.h"
#include "support/root_window.h"
#include "support/test_support.h"
#include "ui/app_setup.h"
#include "ui/asset_image_provider.h"
#include "ui/icon_image_provider.h"
#include "ui/quick_window_service.h"
#include "updater/updater_controller.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"
#include "widgets/forced_update_screen.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace quicksupport;

class TestRootView : public QObject {
    Q_OBJECT

    RootWindow app;
    QQuickWindow *window = nullptr;
    LocalizationService *localization = nullptr;
    MyApp *root = nullptr;
    QStringList shown; // class names of the screens shown, in order

    // The item made of qml (with QtQuick and Lumaveil imported) on the
    // window's content; none if it did not load.
    std::unique_ptr<QQuickItem> hostOnWindow(const char *qml)
    {
        QQmlComponent component(app.engine.get());
        component.setData(QByteArray("import QtQuick\nimport Lumaveil\n") + qml,
                          QUrl(QStringLiteral("qrc:/test/Host.qml")));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        if (!item) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        item->setParentItem(window->contentItem());
        return item;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app.open({1000, 680}));
        window = app.window;
        localization = app.localization.get();
        root = app.root.get();
        connect(&root->navigator(), &Navigator::changed, this, [this](Navigator::Operation, QObject *screen) {
            shown << screen->metaObject()->className();
        });
        // As the client starts: the splash screen is drawn before start-up
        // begins (no updater, no request), and start() goes on with that
        // same splash screen.
        root->showSplash();
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        QVERIFY(app.show());
        QTRY_VERIFY(!swapped.isEmpty());
        QCOMPARE(shown, QStringList{"SplashScreenDesktop"});
        QVERIFY(!root->updater());
        QTest::qWait(100);
        QCOMPARE(shown, QStringList{"SplashScreenDesktop"});
        root->start();
    }

    void cleanupTestCase()
    {
        app.close();
        QVERIFY2(WarningCollector::warnings().isEmpty(),
                 qPrintable(WarningCollector::warnings().join(u'\n')));
    }

    // Offline and signed out (the suite's environment), start-up goes from
    // the splash screen to the welcome screen.
    void splashIsFirst()
    {
        QCOMPARE(window->title(), QStringLiteral("Lumaveil VPN"));
        QTRY_COMPARE_WITH_TIMEOUT(shown, (QStringList{"SplashScreenDesktop", "WelcomeScreenDesktop"}), 10000);
        QTRY_VERIFY(findItem(window->contentItem(), "loginButton"));
        QCOMPARE(root->navigator().depth(), 1);
        // The root made the updater once; with the splash screen gone, a
        // check that ends now offers nothing.
        QVERIFY(root->updater());
        QVERIFY(!root->updater()->offerOpen());
    }

    void noticeIsDrawnAndReplaced()
    {
        AlertManager::showAlert(QStringLiteral("error"), QStringLiteral("first"));
        AlertManager::showAlert(QStringLiteral("warning"), QStringLiteral("second"));
        auto *message = findItem(window->contentItem(), "alertMessage");
        auto *card = findItem(window->contentItem(), "alertCard");
        QVERIFY(message && card);
        QTRY_COMPARE(message->property("text").toString(), QStringLiteral("second"));
        QCOMPARE(card->property("color").value<QColor>(), QColor(0xFC, 0xA6, 0x52));
        // 1.6 % of the window's height.
        QCOMPARE(message->property("font").value<QFont>().pixelSize(), int(window->height() * 0.016));
        root->notices().dismiss();
    }

    // A busy button swallows presses with a console line; an idle one acts.
    void busyButtonNeverActs()
    {
        std::unique_ptr<QQuickItem> host = hostOnWindow("Item { width: 300; height: 100\n"
                                                        "  ButtonElevated { objectName: 'button'; width: 300; "
                                                        "text: qsTr('save') } }");
        QVERIFY(host);
        QQuickItem *item = host.get();
        auto *button = findItem(item, "button");
        QSignalSpy activated(button, SIGNAL(activated()));

        testsupport::ConsoleCapture console;
        button->setProperty("isLoading", true);
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(150, 28)).toPoint());
        QCOMPARE(activated.size(), 0);
        QCOMPARE(console.lines, QStringList{QStringLiteral("process is active")});
        QVERIFY(findItem(button, "busySpinner")->isVisible());
        QVERIFY(!findItem(button, "buttonLabel")->isVisible());

        button->setProperty("isLoading", false);
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(150, 28)).toPoint());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(button->property("implicitHeight").toReal(), 56.0);
    }

    // The screens' buttons, made on PlainButton: a press is a click only if
    // it is let go over the button; Space clicks; focus from Tab shows, a
    // click's does not.
    void plainButtonActsAsAControl()
    {
        std::unique_ptr<QQuickItem> host =
            hostOnWindow("Item { width: 300; height: 200\n"
                         "  PlainButton { objectName: 'first'; width: 100; height: 40 }\n"
                         "  PlainButton { objectName: 'second'; y: 100; width: 100; height: 40 } }");
        QVERIFY(host);
        QQuickItem *item = host.get();
        item->setZ(1000);
        QQuickItem *first = findItem(item, "first");
        QQuickItem *second = findItem(item, "second");
        QSignalSpy clicked(first, SIGNAL(clicked()));
        const QPoint inside = first->mapToScene(QPointF(50, 20)).toPoint();

        QTest::mousePress(window, Qt::LeftButton, {}, inside);
        QVERIFY(first->property("down").toBool());
        QVERIFY(first->hasActiveFocus());
        QVERIFY(!first->property("visualFocus").toBool()); // a click's focus
        QTest::mouseMove(window, inside + QPoint(0, 60));
        QVERIFY(!first->property("down").toBool());
        QTest::mouseRelease(window, Qt::LeftButton, {}, inside + QPoint(0, 60));
        QCOMPARE(clicked.size(), 0); // let go elsewhere
        QTest::mouseClick(window, Qt::LeftButton, {}, inside);
        QCOMPARE(clicked.size(), 1);

        QTest::keyPress(window, Qt::Key_Space);
        QVERIFY(first->property("down").toBool());
        QCOMPARE(clicked.size(), 1);
        QTest::keyRelease(window, Qt::Key_Space);
        QCOMPARE(clicked.size(), 2);
        QTest::keyClick(window, Qt::Key_Return); // not a button's key
        QCOMPARE(clicked.size(), 2);

        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(second->hasActiveFocus());
        QVERIFY(second->property("visualFocus").toBool());
        QVERIFY(!first->property("visualFocus").toBool());
        second->setEnabled(false);
        QVERIFY(!second->property("visualFocus").toBool());
    }

    // The icons and pictures come only from the application's own assets:
    // any other id gives nothing.
    void imageProvidersReadOnlyTheirAssets()
    {
        IconImageProvider icons;
        QSize size;
        const QImage close = icons.requestImage(QStringLiteral("FF3838/close"), &size, QSize(20, 20));
        QCOMPARE(close.size(), QSize(20, 20));
        QCOMPARE(size, QSize(20, 20));
        int filled = 0;
        for (int y = 0; y < close.height(); ++y)
            for (int x = 0; x < close.width(); ++x)
                if (const QColor c = close.pixelColor(x, y).toRgb(); c.alpha() >= 128) {
                    ++filled;
                    QVERIFY(qAbs(c.red() - 0xFF) <= 3 && qAbs(c.green() - 0x38) <= 3 && qAbs(c.blue() - 0x38) <= 3);
                }
        QVERIFY(filled > 10);
        QVERIFY(!icons.requestImage(QStringLiteral("80FF3838/close"), nullptr, QSize(24, 24)).isNull());

        AssetImageProvider pictures;
        QVERIFY(!pictures.requestImage(QStringLiteral("images/icon.png"), &size, {}).isNull());
        QVERIFY(!size.isEmpty());

        for (const char *id : {"FF3838/../images/icon", "FF3838/Close", "FF38/close", "zzzzzz/close", "/close",
                               "FF3838/", "FF3838/no-such-icon"})
            QVERIFY2(icons.requestImage(QString::fromLatin1(id), nullptr, QSize(20, 20)).isNull(), id);
        for (const char *id : {"images/../images/icon.png", "icons/close.svg", "images/icon.svg", "/images/icon.png",
                               "images/no-such.png", "images/Icon.png"})
            QVERIFY2(pictures.requestImage(QString::fromLatin1(id), nullptr, {}).isNull(), id);
    }

    // Switching the language re-renders visible texts and mirrors the layout
    // for right-to-left languages.
    void languageSwitchRetranslates()
    {
        QQmlComponent component(app.engine.get());
        component.setData(
            "import QtQuick\nimport Lumaveil\nTextWidget { objectName: 'label'; text: qsTr('save') }",
            QUrl(QStringLiteral("qrc:/test/Label.qml")));
        std::unique_ptr<QObject> label(component.create());
        QVERIFY2(label, qPrintable(component.errorString()));
        QCOMPARE(label->property("text").toString(), localization->tr(QStringLiteral("save")));

        QCoro::waitFor(localization->setLocale(QStringLiteral("de-DE")));
        QCOMPARE(label->property("text").toString(), LocalizationService::loadTable("de-DE").value("save"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);

        QCoro::waitFor(localization->setLocale(QStringLiteral("fa-IR")));
        QCOMPARE(label->property("text").toString(), LocalizationService::loadTable("fa-IR").value("save"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QCoro::waitFor(localization->setLocale(QStringLiteral("en-US")));
    }

    // The fixed texts, and a button that opens the update page every time.
    void forcedUpdateScreen()
    {
        int opened = 0;
        root->navigator().replaceAll(new ForcedUpdateScreen("1.3.9", "1.4.0", [&opened] { ++opened; }));
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findItem(window->contentItem(), "forcedUpdateButton")));
        QTRY_VERIFY(button->isVisible() && button->width() > 0);
        // Let the replace transition end before pressing anything.
        QTRY_VERIFY(!findItem(window->contentItem(), "navigationStack")->property("busy").toBool());
        QCOMPARE(findItem(window->contentItem(), "forcedUpdateTitle")->property("text").toString(),
                 QStringLiteral("Güncelleme Gerekli"));
        QCOMPARE(findItem(window->contentItem(), "forcedUpdateBody")->property("text").toString(),
                 QStringLiteral("Uygulamayı kullanmaya devam etmek için yeni sürümü yüklemelisiniz.\n\n"
                                "Mevcut: 1.3.9\nGerekli: 1.4.0"));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Güncellemeyi Yükle"));
        const QPoint centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        QCOMPARE(opened, 2);
        QVERIFY(!root->navigator().back()); // no way back
    }

    // The frame asked for is the outer frame, title bar included.
    void windowIsPlacedByItsFrame()
    {
        const QRect before = window->geometry();
        QuickWindowService service(window);
        service.setFrame(QRectF(360, 170, 1200, 780));
        QTRY_COMPARE(window->frameGeometry(), QRect(360, 170, 1200, 780));
        QCOMPARE(window->geometry().size(), QSize(1200, 780).shrunkBy(window->frameMargins()));
        window->setGeometry(before);
    }

    // The client's own start: the window alone draws the splash screen's
    // logo while its content (the stack and the notice) compiles.
    // Screens replaced meanwhile go at once. The splash screen on top when the
    // content is made is left to the window (no view is made for it) until
    // another screen follows; the stack follows the navigator from then on.
    void contentIsMadeBehindTheFirstFrame()
    {
        MyApp other(*localization);
        QQmlApplicationEngine engine;
        QQuickWindow *w = appsetup::loadRoot(engine, other, appsetup::Content::BehindFirstFrame);
        QVERIFY(w);
        w->resize(800, 600);
        Navigator &navigator = other.navigator();
        QVERIFY(!w->property("contentReady").toBool());
        QVERIFY(!findItem(w->contentItem(), "navigationStack"));
        QQuickItem *logo = findItem(w->contentItem(), "firstFrameLogo");
        QVERIFY(logo && logo->isVisible());
        QSignalSpy attached(&navigator, &Navigator::viewHostAttachedChanged);

        QPointer<Screen> replaced = new ForcedUpdateScreen("1.0.0", "2.0.0", [] {});
        navigator.replaceAll(replaced);
        QPointer<Screen> splash = new SplashScreenDesktop;
        navigator.replaceAll(splash);
        QTRY_VERIFY(replaced.isNull()); // no view host: nothing to wait for

        QTRY_VERIFY(w->property("contentReady").toBool());
        QCOMPARE(attached.count(), 1);
        QVERIFY(navigator.viewHostAttached());
        QQuickItem *stack = findItem(w->contentItem(), "navigationStack");
        QVERIFY(stack);
        QCOMPARE(stack->property("depth").toInt(), 0);
        QVERIFY(!findItem(w->contentItem(), "splashLogo")); // its view was not made
        QVERIFY(logo->isVisible());

        navigator.replaceAll(new ForcedUpdateScreen("1.3.9", "1.4.0", [] {}));
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        QVERIFY(findItem(w->contentItem(), "forcedUpdateBody")->property("text").toString().contains(u"1.4.0"));
        QVERIFY(!logo->isVisible());
        QVERIFY(logo->property("source").toUrl().isEmpty()); // the decoded logo is let go
        QTRY_VERIFY(splash.isNull()); // released without a view

        navigator.push(new ForcedUpdateScreen("1.3.9", "1.5.0", [] {}));
        QTRY_COMPARE(stack->property("depth").toInt(), 2);
        QVERIFY(navigator.back());
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
    }

    // The splash screen as the window draws it before its view exists (the
    // first frame, and after it while start-up's requests are out) is the
    // splash screen as its view draws it.
    void windowDrawsTheSplashScreenAsItsView()
    {
        const QSize size(800, 600);
        const auto drawn = [](QQuickWindow *window) {
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->show();
            window->update();
            return QTest::qWaitFor([&] { return !swapped.isEmpty(); }, 5000) ? window->grabWindow() : QImage();
        };
        // A root window over its own engine, the splash screen on its stack.
        struct Root {
            MyApp app;
            QQmlApplicationEngine engine;
            QQuickWindow *window;
            Root(LocalizationService &localization, appsetup::Content content, QSize size)
                : app(localization), window(appsetup::loadRoot(engine, app, content))
            {
                if (window)
                    window->resize(size);
                app.navigator().replaceAll(new SplashScreenDesktop);
            }
        };
        Root early(*localization, appsetup::Content::BehindFirstFrame, size);
        QVERIFY(early.window);
        QTRY_VERIFY(early.window->property("contentReady").toBool());
        QVERIFY(findItem(early.window->contentItem(), "firstFrameLogo")->isVisible());
        const QImage logo = drawn(early.window);

        Root made(*localization, appsetup::Content::Now, size);
        QVERIFY(made.window);
        QTRY_VERIFY(findItem(made.window->contentItem(), "splashLogo"));
        QTRY_VERIFY(!findItem(made.window->contentItem(), "navigationStack")->property("busy").toBool());
        const QImage view = drawn(made.window);

        QVERIFY(!logo.isNull() && logo.size() == view.size());
        int differing = 0;
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x)
                differing += logo.pixel(x, y) != view.pixel(x, y);
        QCOMPARE(differing, 0);
        early.window->close();
        made.window->close();
    }

    void replacedScreensAreReleased()
    {
        QPointer<Screen> first = root->navigator().current();
        root->start(); // a second splash replaces the whole stack
        QVERIFY(!first->isMounted());
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 3000);
        QCOMPARE(root->navigator().depth(), 1);
    }
};

QTEST_MAIN(TestRootView)
#include "test_root_view.moc"
