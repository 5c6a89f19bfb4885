// The tray as a desktop shows it: the client's tray icon docked into a real
// X11 tray host on a private Xvfb display, read back from the screen's
// pixels while the home screen connects and disconnects through the tray's
// own menu against the tunnel service double. LUMAVEIL_TRAY_SHOTS=<folder>
// keeps a picture of the tray per state. The client itself, on this display
// without a session bus, loads the Widgets tray module for it.

#include "desktop/home/home_screen_desktop.h"
#include "desktop/tray/tray_controller.h"
#include "fixtures/x_display.h"
#include "shell/system_tray.h"
#include "support/client_process.h"
#include "support/connection_rig.h"
#include "utils/time_limits.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>

using testsupport::ConnectionRig;
using testsupport::kEasy;

namespace {

QString g_displayProblem;

const QString kConfig =
    QStringLiteral("[Interface]\nPrivateKey = c2VjcmV0LWtleS1tYXRlcmlhbA==\nAddress = 10.8.0.2/32\n");

QByteArray goodConnect()
{
    return QByteArray(
               "{\"status\":{\"status\":\"success\"},\"data\":{\"flag\":\"DE-FLAG\",\"location\":"
               "\"Frankfurt, Germany\",\"country_code\":\"DE\",\"city_code\":\"FRA\",\"code\":\"de-fra-1\","
               "\"server_token\":\"tokDE1\",\"protocol\":\"wireguard\",\"ip\":\"203.0.113.7\",\"config\":"
               "\"") +
           kConfig.toUtf8().toBase64() + "\"}}";
}

// The status dot's colour of each tray icon.
const QColor kGreen(0x3A, 0xE3, 0x74), kAmber(0xF7, 0xB7, 0x31), kRed(0xFF, 0x38, 0x38);

bool near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60;
}

} // namespace

class TestTrayX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionRig> rig;
    std::unique_ptr<SystemTray> tray;
    std::unique_ptr<TrayController> controller;
    QPointer<HomeScreenDesktop> home;
    int shot = 0;

    // The docked icon as the screen shows it.
    QImage iconOnScreen() const
    {
        const QRect where = tray->geometry();
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, where.x(), where.y(), where.width(), where.height())
            .toImage();
    }
    // The status colour the screen shows in the icon's lower right quarter,
    // where the dot is: the one of the three with the most pixels there.
    QColor dotOnScreen(const QImage &icon) const
    {
        int counts[3] = {};
        const QColor dots[3] = {kGreen, kAmber, kRed};
        for (int y = icon.height() / 2; y < icon.height(); ++y)
            for (int x = icon.width() / 2; x < icon.width(); ++x)
                for (int i = 0; i < 3; ++i)
                    counts[i] += near(icon.pixelColor(x, y), dots[i]);
        const int best = int(std::max_element(counts, counts + 3) - counts);
        return counts[best] > 0 ? dots[best] : QColor();
    }
    void keepPicture(const char *state)
    {
        const QString folder = qEnvironmentVariable("LUMAVEIL_TRAY_SHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QRect bar = tray->geometry().adjusted(-8, -8, 8, 8);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, qMax(bar.right(), 160), qMax(bar.bottom(), 40))
            .scaled(QSize(640, 160), Qt::KeepAspectRatio)
            .save(QStringLiteral("%1/tray-%2-%3.png").arg(folder).arg(++shot).arg(QLatin1String(state)));
    }
    QAction *menuItem(const char *name) const
    {
        for (QAction *action : tray->menu().actions())
            if (action->objectName() == QLatin1String(name))
                return action;
        return nullptr;
    }
    void report(const char *status)
    {
        rig->tunnelService.setStatus(QString::fromLatin1(status));
        rig->tunnelService.report(QString::fromLatin1(status));
    }
    void expectShown(const char *state, QColor dot, const char *item)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(dotOnScreen(iconOnScreen()) == dot, state, 10000);
        QCOMPARE(menuItem("trayConnect")->text(), QString::fromLatin1(item));
        keepPicture(state);
    }

private slots:
    void initTestCase()
    {
        if (!g_displayProblem.isEmpty())
            QFAIL(qPrintable(g_displayProblem));
        timelimits::setScaleForTests(0.1);
        // The tray host takes the selection a moment after it starts.
        QTRY_VERIFY_WITH_TIMEOUT(SystemTray::available(), 20000);
    }

    void followsTheTunnelUpAndDown()
    {
        rig = std::make_unique<ConnectionRig>();
        QVERIFY(rig->start());
        rig->server.route("GET", "/api/v1/servers/get-easy-connect", HttpsFixture::json(200, kEasy));
        rig->server.route("GET", "/api/v1/servers/connect/tokDE1", HttpsFixture::json(200, goodConnect()));
        tray = std::make_unique<SystemTray>();
        controller = std::make_unique<TrayController>(rig->navigator, *tray);

        // Docked: the host gave the icon a place on its bar.
        QTRY_VERIFY_WITH_TIMEOUT(tray->geometry().width() > 8, 10000);
        expectShown("signed-out", kRed, "connect");
        QVERIFY(!menuItem("trayConnect")->isEnabled());

        home = new HomeScreenDesktop;
        rig->navigator.replaceAll(home);
        QTRY_COMPARE(AppGlobals::selectedServerToken, QStringLiteral("tokDE1"));
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        QTRY_VERIFY(menuItem("trayConnect")->isEnabled());
        QVERIFY(tray->toolTip().contains(QStringLiteral("Frankfurt, Germany")));

        // Connect from the tray's menu: the tunnel service is asked, the
        // icon follows its reports.
        menuItem("trayConnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(rig->tunnelService.methods().contains(QStringLiteral("connect")), 10000);
        report("connecting");
        // Connecting: the same item stops it.
        expectShown("connecting", kAmber, "disconnect");
        report("connected");
        expectShown("connected", kGreen, "disconnect");

        // And down again, from the same item.
        menuItem("trayConnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(rig->tunnelService.methods().contains(QStringLiteral("disconnect")), 10000);
        report("disconnected");
        expectShown("disconnected", kRed, "connect");

        controller.reset();
        tray.reset();
        rig.reset();
    }

    // No StatusNotifierWatcher (no session bus at all): the client takes the
    // X11 tray, from its module, with Qt Widgets mapped for it.
    void clientLoadsTheWidgetsTrayWithoutAWatcher()
    {
        testsupport::ClientProcess client;
        QVERIFY(client.start(QStringLiteral(LUMAVEIL_CLIENT_BINARY), {},
                             {QStringLiteral("DBUS_SESSION_BUS_ADDRESS")}));
        QTRY_VERIFY_WITH_TIMEOUT(client.maps().contains("liblumaveil-widgets-tray.so"), 20000);
        QVERIFY(client.maps().contains("libQt6Widgets.so"));
        QTest::qWait(500);
        QVERIFY(client.running());
    }
};

// The display comes first: the application connects to it on construction.
int main(int argc, char **argv)
{
    XDisplay display;
    g_displayProblem = display.start(true);
    if (g_displayProblem.isEmpty()) {
        qputenv("DISPLAY", display.name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // The X11 tray protocol, not a StatusNotifierItem on some session bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    int result;
    {
        QApplication app(argc, argv);
        TestTrayX11 test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "test_tray_x11.moc"
