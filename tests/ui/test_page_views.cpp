// The sidebar's destinations in an offscreen window: the page viewer on the
// real web engine against the reference service, the language screen's
// right-to-left switch and the split tunnelling list.

#include "controllers/my_app.h"
#include "desktop/pages/page_viewer_screen_desktop.h"
#include "desktop/split/split_tunneling_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "fixtures/service_fixture.h"
#include "globals/app_globals.h"
#include "platform/localization.h"
#include "support/quick_support.h"
#include "support/root_window.h"
#include "ui/app_setup.h"
#include "ui/quick_web_view.h"
#include "utils/navigator.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace quicksupport;

namespace {
// What Qt WebEngine 6.4 itself prints when its QML module loads.
// What the web engine itself says on every start in an offscreen, GPU-less
// test run; nothing of ours.
bool engineNoise(const QString &warning)
{
    return warning.contains(QLatin1String("You should not use it as a QML type")) ||
           warning.startsWith(QLatin1String("No suitable graphics backend found")) ||
           warning.startsWith(QLatin1String("js: ")) || warning.startsWith(QLatin1String("crbug/"));
}

// A loopback address where nothing listens (a port just given up).
QString closedAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());
}
} // namespace

class TestPageViews : public QObject {
    Q_OBJECT

    RootWindow app;
    QQuickWindow *window = nullptr;
    MyApp *root = nullptr;
    ServiceProcess service;
    QuickWebViewFactory webViews;
    QTemporaryDir scratch;

    template <typename T> T *show(T *screen, bool push = false) { return app.showScreen(screen, push); }
    QString text(const char *name) { return control(window, name)->property("text").toString(); }
    QString currentScreen()
    {
        return QString::fromLatin1(root->navigator().current()->metaObject()->className());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        QVERIFY2(service.start({}), qPrintable(service.output()));
        QVERIFY(app.open({1100, 720}, [this](AppContext &ctx) { ctx.webViews = &webViews; }));
        window = app.window;
        root = app.root.get();
        root->install();
        QVERIFY(app.show());
    }

    void init() { AppGlobals::reset(); }

    void cleanupTestCase()
    {
        app.close();
        service.stop();
        QStringList left = WarningCollector::warnings();
        left.removeIf(engineNoise);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }

    // The spinner shows until the page has loaded, then the page does.
    void pageOfTheServiceLoads()
    {
        show(new WelcomeScreenDesktop);
        auto *viewer =
            show(new PageViewerScreenDesktop(service.baseUrl() + "/pages-ww/privacy-policy"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isLoading(), 60000);
        QVERIFY2(!viewer->hasError(), qPrintable(viewer->errorText()));
        QVERIFY(!control(window, "pageSpinner"));
        QQuickItem *page = control(window, "pageWebView");
        QVERIFY(page);
        QTRY_COMPARE(page->property("title").toString(), QStringLiteral("Privacy Policy - Lumaveil VPN"));
        QCOMPARE(page->property("backgroundColor").value<QColor>().alpha(), 0);
        QVERIFY(
            !page->property("settings").value<QObject *>()->property("javascriptCanOpenWindows").toBool());

        // Back goes to the main screen: the welcome screen, signed out.
        click(window, control(window, "backButton"));
        QTRY_COMPARE(currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(root->navigator().depth(), 1);
    }

    // Whatever step fails, the reason is shown in place of the page.
    void failuresShowTheReason_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("componentMissing");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unreachable") << closedAddress() + "/pages-ww/disclaimer" << false
                                     << "net::ERR_CONNECTION_REFUSED";
        QTest::newRow("component missing") << "https://127.0.0.1:9/" << true << "is not installed";
    }
    void failuresShowTheReason()
    {
        QFETCH(QString, address);
        QFETCH(bool, componentMissing);
        QFETCH(QString, reason);
        // A machine without the engine: the component's import cannot be met.
        const QString missing = scratch.filePath("MissingWebView.qml");
        QFile file(missing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nimport QtWebEngine 99.0\nWebEngineView {}\n");
        file.close();
        QuickWebViewFactory missingViews(QUrl::fromLocalFile(missing));
        AppContext::get().webViews =
            componentMissing ? static_cast<EmbeddedWebViewFactory *>(&missingViews) : &webViews;
        auto *viewer = show(new PageViewerScreenDesktop(address));
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isLoading(), 60000);
        AppContext::get().webViews = &webViews;
        QTRY_VERIFY(control(window, "pageError"));
        QVERIFY2(text("pageError").startsWith(QStringLiteral("Sayfa yüklenemedi:\n")),
                 qPrintable(text("pageError")));
        QVERIFY2(text("pageError").contains(reason), qPrintable(text("pageError")));
        QVERIFY(!control(window, "pageSpinner"));
        QVERIFY(!control(window, "pageWebView"));
    }

    // A page that starts but never finishes: the spinner goes once the
    // address is accepted, and the page shows what it has so far.
    void spinnerEndsWhenTheAddressIsAccepted()
    {
        QTcpServer endless;
        QVERIFY(endless.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&endless, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = endless.nextPendingConnection()) {
                held << socket;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000000\r\n\r\n"
                        "<html><head><title>Still coming</title></head><body>");
                });
            }
        });
        show(new WelcomeScreenDesktop);
        auto *viewer = show(
            new PageViewerScreenDesktop(QStringLiteral("http://127.0.0.1:%1/slow").arg(endless.serverPort())),
            true);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer->isLoading(), 60000);
        QVERIFY2(!viewer->hasError(), qPrintable(viewer->errorText()));
        QVERIFY(!control(window, "pageSpinner"));
        QQuickItem *page = control(window, "pageWebView");
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 30000);
        QVERIFY(page->property("loading").toBool()); // the page itself never finishes
        root->navigator().replaceAll(new WelcomeScreenDesktop);
        qDeleteAll(held);
    }

    // Back before the page has loaded: the view is let go at once and the
    // closed screen hears nothing more.
    void leavingEarlyReleasesTheView()
    {
        AppGlobals::deviceToken = QStringLiteral("tok");
        show(new WelcomeScreenDesktop);
        auto *viewer = show(new PageViewerScreenDesktop(service.baseUrl() + "/pages-ww/terms-of-use"), true);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(currentView(window), "pageWebView"), 60000);
        QPointer<QQuickItem> page = findItem(currentView(window), "pageWebView");
        QSignalSpy updates(viewer, &PageViewerScreenDesktop::changed);
        click(window, control(window, "backButton"));
        const qsizetype atLeaving = updates.count(); // the address may have been accepted already
        QTRY_VERIFY(!page);
        QTRY_COMPARE(currentScreen(), QStringLiteral("HomeScreenDesktop"));
        QTest::qWait(500);
        QCOMPARE(updates.count(), atLeaving);
        root->navigator().replaceAll(new WelcomeScreenDesktop); // nothing of home lingers
    }

    // As root the engine will not start with its sandbox on; the client
    // says so instead of letting it take the process down.
    void sandboxAsRoot()
    {
        const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        const auto obstacle = QuickWebView::sandboxObstacle();
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
        QCOMPARE(obstacle.has_value(), geteuid() == 0);
    }

    // Saving Arabic from the welcome screen's sidebar: the welcome screen
    // again, in Arabic, laid out right to left.
    void arabicMirrorsTheLayout()
    {
        show(new WelcomeScreenDesktop);
        QTRY_VERIFY(control(window, "menu_language_settings"));
        click(window, control(window, "menu_language_settings"));
        QTRY_VERIFY(control(window, "language_ar-SA"));
        click(window, control(window, "language_ar-SA"));
        QVERIFY(findItem(control(window, "language_ar-SA"), "languageCheck")->isVisible());
        QVERIFY(!findItem(control(window, "language_en-US"), "languageCheck")->isVisible());
        QCOMPARE(app.localization->currentTag(), QStringLiteral("en-US"));
        QQuickItem *save = control(window, "saveLanguage");
        save->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
        QCOMPARE(app.localization->currentTag(), QStringLiteral("ar-SA"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QTRY_VERIFY(control(window, "sidebarVersion"));
        // The sidebar now lies on the right.
        QQuickItem *version = control(window, "sidebarVersion");
        QVERIFY(version->mapToScene(QPointF(0, 0)).x() > window->width() / 2);
        QCoro::waitFor(app.localization->setLocale(QStringLiteral("en-US")));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    }

    // The switch brings the search field and the list; the search filters.
    void splitTunnellingList()
    {
        QVERIFY(QDir(scratch.path()).mkpath("Applications/Safari.app"));
        QVERIFY(QDir(scratch.path()).mkpath("Applications/Mail.app"));
        show(new WelcomeScreenDesktop);
        auto *screen = show(new SplitTunnelingScreenDesktop({{scratch.filePath("Applications")}, {}}), true);
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(!control(window, "splitSearch"));
        click(window, control(window, "splitSwitch"));
        QTRY_VERIFY(control(window, "splitSearch"));
        QVERIFY(control(window, "splitSwitch")->property("checked").toBool());
        // The list may still be laying itself out: no list counts as none.
        const auto rows = [this] {
            QQuickItem *list = control(window, "splitAppList");
            return list ? list->property("count").toInt() : -1;
        };
        QTRY_COMPARE(rows(), 2);
        control(window, "splitSearch")->forceActiveFocus();
        typeText(window, QStringLiteral("saf"));
        QTRY_COMPARE(rows(), 1);
        QTRY_VERIFY(control(window, "appToggle_0"));
        click(window, control(window, "appToggle_0"));
        QTRY_COMPARE(screen->chosenPaths(), QStringList{scratch.filePath("Applications/Safari.app")});
        QCOMPARE(control(window, "appToggle_0")->property("iconName").toString(),
                 QStringLiteral("minus-circle"));
        click(window, control(window, "backButton"));
        QTRY_COMPARE(currentScreen(), QStringLiteral("WelcomeScreenDesktop"));
    }
};

int main(int argc, char *argv[])
{
    // Chromium will not run as root with its sandbox on; switched off for
    // this test only, never in the client.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The reference service's certificate comes from the development
    // authority, which the engine's own trust store cannot be given; the
    // test reaches nothing but loopback.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-certificate-errors");
    appsetup::prepareApplication();
    QGuiApplication application(argc, argv);
    TestPageViews test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_page_views.moc"
