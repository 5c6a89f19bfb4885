// The home, server-selection and settings views, loaded offscreen with their
// real controllers, a scripted service and the tunnel service double.

#include "desktop/servers/change_server_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/settings/settings_screen_desktop.h"
#include "support/connection_rig.h"
#include "support/root_window.h"

#include <QAccessible>
#include <QDateTime>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>

using quicksupport::control;
using quicksupport::findItem;

namespace {
int countItems(QQuickItem *root, const QString &prefix)
{
    int n = root->objectName().startsWith(prefix) && root->isVisible() ? 1 : 0;
    for (QQuickItem *child : root->childItems())
        n += countItems(child, prefix);
    return n;
}

// 1,000 countries of 3 cities of 4 servers.
QByteArray bigCatalogue()
{
    QByteArray countries;
    for (int c = 0; c < 1000; ++c) {
        QByteArray cities;
        for (int t = 0; t < 3; ++t) {
            QByteArray servers;
            for (int s = 0; s < 4; ++s)
                servers +=
                    QStringLiteral(
                        "%1{\"code\":\"s%2-%3-%4\",\"protocol\":\"wireguard\",\"server_token\":\"t%2%3%4\"}")
                        .arg(s ? "," : "")
                        .arg(c)
                        .arg(t)
                        .arg(s)
                        .toUtf8();
            cities +=
                QStringLiteral("%1\"c%2\":{\"city\":{\"code\":\"c%2\",\"city\":\"City %2\"},\"servers\":[")
                    .arg(t ? "," : "")
                    .arg(t)
                    .toUtf8() +
                servers + "]}";
        }
        countries += QStringLiteral("%1\"K%2\":{\"country\":{\"code\":\"%3\",\"flag\":\"F\",\"country\":"
                                    "\"Land %2\"},\"cities\":{")
                         .arg(c ? "," : "")
                         .arg(c)
                         .arg(c % 2 ? "de" : "zz")
                         .toUtf8() +
                     cities + "}}";
    }
    return "{\"status\":{\"status\":\"success\"},\"data\":{\"servers\":{" + countries + "}}}";
}
} // namespace

class TestConnectionViews : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::ConnectionRig> rig;
    quicksupport::RootWindow app;
    MyApp *root = nullptr;
    QQuickWindow *window = nullptr;

    QQuickItem *item(const char *name) { return findItem(window->contentItem(), name); }

private slots:
    void initTestCase()
    {
        rig = std::make_unique<testsupport::ConnectionRig>();
        QVERIFY(rig->start());
        rig->server.route("GET", "/api/v1/servers/get-easy-connect",
                          HttpsFixture::json(200, R"({"status":{"status":"error","errors":[]}})"));
        QVERIFY(app.openOverInstalled({1100, 720}));
        root = app.root.get();
        window = app.window;
    }

    void cleanupTestCase()
    {
        const QStringList warnings = quicksupport::WarningCollector::warnings();
        app.close();
        rig.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }

    // The panel follows the reports only, row by row of the view table.
    void homeFollowsReports()
    {
        AppGlobals::selectedServerToken = QStringLiteral("tokDE1");
        AppGlobals::selectedServerCode = QStringLiteral("de-fra-1");
        AppGlobals::selectedServerLocation = QStringLiteral("Frankfurt, Germany");
        AppGlobals::selectedServerCountryCode = QStringLiteral("DE");
        auto *home = new HomeScreenDesktop;
        root->navigator().replaceAll(home);
        QTRY_VERIFY(item("connectButton"));
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        QVERIFY(item("sidebar"));
        QCOMPARE(item("sidebar")->width(), 300.0);
        QVERIFY(item("serverFlagImage")->isVisible());

        const auto check = [&](const QString &status, const QString &line, const QString &button,
                               QColor color) {
            rig->tunnelService.setStatus(status);
            rig->tunnelService.report(status);
            QTRY_COMPARE(item("statusLine")->property("text").toString(), line);
            QCOMPARE(item("connectButton")->property("text").toString(), button);
            QCOMPARE(item("connectButton")->property("backgroundColor").value<QColor>(), color);
            QCOMPARE(item("serverCardBackground")->property("color").value<QColor>(),
                     line == u"CONNECTED" ? QColor(0x3A, 0xE3, 0x74) : QColor(0xFF, 0x38, 0x38));
        };
        const QColor green(0x3A, 0xE3, 0x74), red(0xFF, 0x38, 0x38);
        check(QStringLiteral("connected"), QStringLiteral("CONNECTED"), QStringLiteral("Disconnect"), red);
        // The service on its way up: stopping is what the button offers.
        check(QStringLiteral("connecting"), QStringLiteral("CONNECTING…"), QStringLiteral("Cancel"), red);
        check(QStringLiteral("bogus"), QStringLiteral("NOT CONNECTED"), QStringLiteral("Connect"), green);
        QCOMPARE(item("serverLocation")->property("color").value<QColor>(), QColor(Qt::white));

        // From the press on, no Connect: the button cancels, and a failed
        // attempt gives Connect back.
        HttpsFixture::Reply slow = HttpsFixture::json(200, R"({"status":{"status":"error","errors":[]}})");
        slow.delay = std::chrono::milliseconds(600);
        rig->server.route("GET", "/api/v1/servers/connect/tokDE1", slow);
        QSignalSpy finished(home, &HomeScreenDesktop::pressFinished);
        QQuickItem *button = item("connectButton");
        const auto clickButton = [&] {
            QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(20, 20)).toPoint());
        };
        clickButton();
        QTRY_COMPARE(button->property("text").toString(), QStringLiteral("Cancel"));
        QCOMPARE(item("statusLine")->property("text").toString(), QStringLiteral("CONNECTING…"));
        QVERIFY(finished.wait(10000));
        QTRY_COMPARE(button->property("text").toString(), QStringLiteral("Connect"));

        // Cancel sends "disconnect" at once, and the attempt sends no connect.
        rig->tunnelService.clearRequests();
        clickButton();
        QTRY_COMPARE(button->property("text").toString(), QStringLiteral("Cancel"));
        clickButton();
        QTRY_VERIFY(rig->tunnelService.methods().contains(QStringLiteral("disconnect")));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Connect"));
        QTest::qWait(800); // the configuration's answer comes and is given up on
        QVERIFY(!rig->tunnelService.methods().contains(QStringLiteral("connect")));
        QCOMPARE(button->property("text").toString(), QStringLiteral("Connect"));
    }

    // Only the rows on screen get a delegate, however long the list grows.
    void serverListCreatesOnlyVisibleRows()
    {
        rig->server.route("GET", "/api/v1/servers/list", HttpsFixture::json(200, bigCatalogue()));
        auto *screen = new ChangeServerScreenDesktop;
        QSignalSpy loaded(screen, &ChangeServerScreenDesktop::loaded);
        rig->console.lines.clear();
        root->navigator().push(screen);
        QVERIFY(loaded.wait(20000));
        QCOMPARE(screen->servers().rowCount(), 1000);
        QTRY_VERIFY(item("serverList"));
        QQuickItem *list = item("serverList");
        // Rows are 52 (servers) or 56 high; one partly shown at each end.
        const int onScreen = int(list->height() / 52) + 2;
        QTRY_VERIFY(countItems(list, QStringLiteral("serverRow_")) > 0);
        QVERIFY2(countItems(list, QStringLiteral("serverRow_")) <= onScreen,
                 qPrintable(QString::number(countItems(list, QStringLiteral("serverRow_")))));

        // Unfold the first country and city: rows are inserted, still only those on screen exist.
        QTRY_VERIFY(!item("navigationStack")->property("busy").toBool()); // the push has slid in
        QQuickItem *first = item("serverRow_0");
        QTest::mouseClick(window, Qt::LeftButton, {}, first->mapToScene(QPointF(40, 20)).toPoint());
        QTRY_COMPARE(screen->servers().rowCount(), 1003);
        screen->servers().toggle(1);
        QCOMPARE(screen->servers().rowCount(), 1007);
        QTRY_VERIFY(item("serverRow_2"));
        QCOMPARE(findItem(item("serverRow_2"), "selectionMark") != nullptr, true);
        // Rows taken out of view wait in a small reuse pool; nothing near the
        // 1,007 rows of the model is made.
        QTRY_VERIFY2(countItems(list, QStringLiteral("serverRow_")) <= 2 * onScreen,
                     qPrintable(QString::number(countItems(list, QStringLiteral("serverRow_")))));
        // An image flag for a code the application carries, the text otherwise.
        QVERIFY(findItem(item("serverRow_0"), "flagText")->isVisible());
        QTRY_VERIFY(findItem(item("serverRow_8"), "flagImage")->isVisible());
        root->navigator().replaceAll(new HomeScreenDesktop);
    }

    // Server selection by keyboard alone: the search has the keys when the
    // screen opens, arrows walk and unfold, F stars, typing anywhere searches,
    // Escape empties the search, Enter chooses.
    void serverSelectionByKeyboard()
    {
        rig->server.route(
            "GET", "/api/v1/servers/list",
            HttpsFixture::json(
                200,
                R"({"status":{"status":"success"},"data":{"servers":{)"
                R"("NL":{"country":{"code":"NL","flag":"F","country":"Netherlands"},"cities":{"AMS":{"city":{"code":"AMS","city":"Amsterdam"},)"
                R"("servers":[{"code":"nl-1","server_token":"tNL1"},{"code":"nl-2","server_token":"tNL2"}]}}},)"
                R"("DE":{"country":{"code":"DE","flag":"F","country":"Germany"},"cities":{"FRA":{"city":{"code":"FRA","city":"Frankfurt"},)"
                R"("servers":[{"code":"de-fra-1","server_token":"tDE1"}]}}}}}})"));
        auto *screen = new ChangeServerScreenDesktop;
        QSignalSpy loaded(screen, &ChangeServerScreenDesktop::loaded);
        root->navigator().push(screen);
        QVERIFY(loaded.wait(10000));
        QTRY_VERIFY(!item("navigationStack")->property("busy").toBool());
        ServerListModel &m = screen->servers();
        QQuickItem *field = item("serverSearchField");
        QQuickItem *list = item("serverList");
        QTRY_COMPARE(window->activeFocusItem(), field);
        // A row as the list shows it now (reused rows wait hidden in a pool
        // under their old names), or null until the list has laid it out.
        const std::function<QQuickItem *(QQuickItem *, const QString &)> shown =
            [&](QQuickItem *root, const QString &name) -> QQuickItem * {
            if (root->objectName() == name && root->isVisible())
                return root;
            for (QQuickItem *child : root->childItems())
                if (QQuickItem *found = shown(child, name))
                    return found;
            return nullptr;
        };
        const auto rowPart = [&](int row, const char *part) {
            QQuickItem *item = shown(list, QStringLiteral("serverRow_%1").arg(row));
            return item ? findItem(item, part) : nullptr;
        };
        const auto typeText = [&](const char *text) {
            for (const char *c = text; *c; ++c)
                QTest::keyClick(window, *c);
        };
        const auto current = [&] { return list->property("currentIndex").toInt(); };
        const auto currentName = [&] {
            auto *row = list->property("currentItem").value<QQuickItem *>();
            QAccessibleInterface *iface = row ? QAccessible::queryAccessibleInterface(row) : nullptr;
            return iface ? iface->text(QAccessible::Name) : QString();
        };

        typeText("frank");
        QCOMPARE(m.rowCount(), 3);
        QTRY_VERIFY(rowPart(1, "rowTitle"));
        QTRY_COMPARE(rowPart(1, "rowTitle")->property("text").toString(),
                     QStringLiteral("<font color=\"#0789fe\">Frank</font>furt"));
        typeText("z");
        QTRY_VERIFY(item("serverSearchEmpty")->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(m.rowCount(), 2);
        QVERIFY(!item("serverSearchEmpty")->isVisible());

        QTest::keyClick(window, Qt::Key_Down); // from the field into the list
        QTRY_VERIFY(list->hasActiveFocus());
        QCOMPARE(current(), 0);
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(m.rowCount(), 3);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(current(), 2);
        QTRY_COMPARE(currentName(), QStringLiteral("Amsterdam, Netherlands, nl-1"));
        QTest::keyClick(window, Qt::Key_F);
        // The favourites' heading and row come in above; the same server
        // stays current, and says that it is a favourite.
        QCOMPARE(rig->saved->favourites().size(), 1);
        QTRY_COMPARE(current(), 4);
        QTRY_COMPARE(currentName(), QStringLiteral("Amsterdam, Netherlands, nl-1, favourite"));
        QTRY_VERIFY(rowPart(1, "favouriteStar") && rowPart(1, "favouriteStar")->isVisible());
        QTest::keyClick(window, Qt::Key_Left); // a server: out to its city
        QCOMPARE(current(), 3);
        QTest::keyClick(window, Qt::Key_Left); // an unfolded city: folds
        QCOMPARE(m.rowCount(), 5);
        QCOMPARE(current(), 3);

        // The mouse stars too: a city of the catalogue joins the favourites.
        QTRY_VERIFY(rowPart(3, "favouriteStar"));
        QQuickItem *star = rowPart(3, "favouriteStar");
        QTest::mouseClick(window, Qt::LeftButton, {},
                          star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
        QCOMPARE(rig->saved->favourites().size(), 2);
        QCOMPARE(rig->saved->favourites().constLast().cityKey, QStringLiteral("AMS"));
        QCOMPARE(m.rowCount(), 6);

        typeText("g"); // typing in the list searches
        QTRY_COMPARE(window->activeFocusItem(), field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("g"));
        QCOMPARE(m.rowCount(), 2); // Germany, and Frankfurt in it, folded
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(m.rowCount(), 5); // heading, two favourites, two countries

        QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY(list->hasActiveFocus());
        list->setProperty("currentIndex", 0);
        QTest::keyClick(window, Qt::Key_Return); // a heading: nothing happens
        QCOMPARE(root->navigator().current(), screen);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(AppGlobals::selectedServerToken, QStringLiteral("tNL1"));
        QVERIFY(qobject_cast<HomeScreenDesktop *>(root->navigator().current()));
    }

    // A dropped tunnel: the home screen says the internet is blocked above
    // its connect button and offers a way online without the VPN (not under
    // lockdown); the settings screen's switch moves once the
    // service reports; with the service gone the switches are disabled and
    // the screen says why.
    void blockedHomeAndSettings()
    {
        auto *home = new HomeScreenDesktop;
        root->navigator().replaceAll(home);
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        rig->tunnelService.setStatus(QStringLiteral("connected"));
        rig->tunnelService.report(QStringLiteral("connected"));
        rig->tunnelService.setProtection({false, false, true});
        QTRY_VERIFY(home->isConnected());
        QVERIFY(!control(window, "blockedBanner"));
        // The report of the drop comes before the status the screen asks
        // for: until that answer the button says Disconnect, and no banner
        // says the VPN is not connected above it.
        rig->tunnelService.setStatus(QStringLiteral("disconnected"));
        rig->tunnelService.silence(QStringLiteral("status"));
        rig->tunnelService.clearRequests();
        rig->tunnelService.report(QStringLiteral("disconnected"));
        QTRY_COMPARE(rig->tunnelService.methods().count(QStringLiteral("status")), 1);
        QTest::qWait(50);
        QVERIFY(home->isConnected());
        QVERIFY(!control(window, "blockedBanner"));
        rig->tunnelService.unscript(QStringLiteral("status"));
        rig->tunnelService.report(QStringLiteral("connecting"));
        rig->tunnelService.report(QStringLiteral("disconnected"));
        QTRY_VERIFY(control(window, "blockedBanner"));
        QCOMPARE(item("blockedTitle")->property("text").toString(), QStringLiteral("Internet blocked"));
        QVERIFY(item("blockedReason")
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("The VPN is not connected")));
        QQuickItem *connect = control(window, "connectButton");
        QVERIFY(connect);
        QCOMPARE(connect->property("text").toString(), QStringLiteral("Connect"));
        QVERIFY(item("blockedBanner")->mapToScene({0, 0}).y() < connect->mapToScene({0, 0}).y());

        // Lockdown blocks on purpose: no way out from the banner.
        rig->tunnelService.setProtection({true, false, true});
        QTRY_VERIFY(item("blockedReason")->property("text").toString().startsWith(QStringLiteral("Lockdown mode")));
        QVERIFY(!control(window, "unblockButton"));
        // After a drop: the service hears "disconnect", and its report takes
        // the banner away.
        rig->tunnelService.setProtection({false, false, true});
        QTRY_VERIFY(control(window, "unblockButton"));
        rig->tunnelService.clearRequests();
        quicksupport::click(window, control(window, "unblockButton"));
        QTRY_COMPARE(rig->tunnelService.methods(), QStringList{"disconnect"});
        rig->tunnelService.setProtection({false, false, false});
        QTRY_VERIFY(!control(window, "blockedBanner"));

        auto *settings = new SettingsScreenDesktop;
        root->navigator().push(settings);
        QTRY_VERIFY(control(window, "lockdownSwitch") && settings->isAvailable());
        QVERIFY(control(window, "killSwitchState"));
        QVERIFY(!control(window, "settingsUnavailable"));
        QQuickItem *lockdown = control(window, "lockdownSwitch");
        QVERIFY(lockdown->isEnabled() && !lockdown->property("checked").toBool());
        rig->tunnelService.clearRequests();
        quicksupport::click(window, lockdown);
        QTRY_VERIFY(lockdown->property("checked").toBool());
        QCOMPARE(rig->tunnelService.methods(), QStringList{"setProtection"});
        QTRY_VERIFY(!item("lockdownBusy")->isVisible());

        rig->tunnelService.stop();
        QTRY_VERIFY(control(window, "settingsUnavailable"));
        QVERIFY(!control(window, "lockdownSwitch")->isEnabled());
        QVERIFY(!control(window, "allowLanSwitch")->isEnabled());
        QVERIFY(rig->tunnelService.start());
        QTRY_VERIFY(!control(window, "settingsUnavailable"));
        quicksupport::click(window, control(window, "backButton"));
        QTRY_COMPARE(root->navigator().current(), static_cast<Screen *>(home));
    }

    // The settings' start-up and diagnostics rows, scrolled into view: a
    // switch press reaches the controller and moves the switch; without an
    // autostart entry to write, "Start at login" is disabled; an export ends
    // with its line under the row.
    void settingsStartupAndDiagnostics()
    {
        QTemporaryDir dir;
        auto *settings = new SettingsScreenDesktop;
        root->navigator().replaceAll(settings);
        QTRY_VERIFY(control(window, "settingsList"));
        QQuickItem *list = item("settingsList");
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        QTRY_VERIFY(control(window, "connectOnStartSwitch"));
        QVERIFY(!control(window, "startAtLoginSwitch")->isEnabled());
        QVERIFY(!control(window, "diagnosticsOutcome"));

        quicksupport::click(window, control(window, "connectOnStartSwitch"));
        QTRY_VERIFY(settings->connectOnStart());
        QVERIFY(control(window, "connectOnStartSwitch")->property("checked").toBool());

        settings->exportDiagnostics(QUrl::fromLocalFile(dir.filePath(settings->suggestedDiagnosticsName())));
        QTRY_VERIFY(control(window, "diagnosticsOutcome"));
        QCOMPARE(item("diagnosticsOutcome")->property("text").toString(), QStringLiteral("Diagnostics saved."));
        QVERIFY(control(window, "exportDiagnosticsButton")->isEnabled());
        settings->setConnectOnStart(false);
    }

    // Connected: the block under the server card shows the time, the data,
    // the speeds, the graph and the handshake's age, from the service's
    // counters asked for once a second while the home screen is seen; with
    // another screen over it, or the tunnel down, nothing is asked.
    void statisticsWhileConnectedAndSeen()
    {
        auto *home = new HomeScreenDesktop;
        root->navigator().replaceAll(home);
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        quint64 rx = 5 * 1024 * 1024, tx = 1024;
        const qint64 handshake = QDateTime::currentSecsSinceEpoch() - 7;
        const auto answerCounters = [&] {
            rig->tunnelService.answer(QStringLiteral("statistics"),
                                      boost::json::object{{"rxBytes", rx},
                                                          {"txBytes", tx},
                                                          {"lastHandshake", handshake},
                                                          {"endpoint", "192.0.2.1:51820"}});
        };
        answerCounters();
        QVERIFY(!control(window, "statisticsBlock"));
        rig->tunnelService.clearRequests();
        rig->tunnelService.setStatus(QStringLiteral("connected"));
        rig->tunnelService.report(QStringLiteral("connected"));
        QTRY_VERIFY(control(window, "statisticsBlock"));
        QTRY_COMPARE(item("statisticsDownloadTotal")->property("text").toString(), QStringLiteral("5.00 MB"));
        QCOMPARE(item("statisticsUploadTotal")->property("text").toString(), QStringLiteral("1.00 KB"));
        QVERIFY(item("statisticsDuration")->property("text").toString().startsWith(u"0:00:0"));
        QTRY_VERIFY(item("statisticsHandshake")->property("text").toString().startsWith(u"Last handshake "));
        QVERIFY(item("statisticsBlock")->mapToScene({0, 0}).y() > item("serverCard")->mapToScene({0, 0}).y());

        // A second later the speeds follow the counters, and the graph has a line.
        rx += 2 * 1024 * 1024;
        answerCounters();
        QTRY_VERIFY_WITH_TIMEOUT(
            item("statisticsDownloadSpeed")->property("text").toString().endsWith(u" MB/s"), 3000);
        QVERIFY(home->statistics()->downRates().size() >= 1);
        const int asked = int(rig->tunnelService.methods().count(QStringLiteral("statistics")));
        QVERIFY2(asked >= 2 && asked <= 4, qPrintable(QString::number(asked)));

        // Covered by another screen: not seen, not asked.
        root->navigator().push(new SettingsScreenDesktop);
        QTRY_VERIFY(!home->statistics()->isShown());
        rig->tunnelService.clearRequests();
        QTest::qWait(1500);
        QVERIFY(!rig->tunnelService.methods().contains(QStringLiteral("statistics")));
        root->navigator().back();
        QTRY_VERIFY(home->statistics()->isPolling());

        rig->tunnelService.setStatus(QStringLiteral("disconnected"));
        rig->tunnelService.report(QStringLiteral("disconnected"));
        QTRY_VERIFY(!home->isConnected());
        QVERIFY(!home->statistics()->isPolling());
        QTRY_VERIFY(!control(window, "statisticsBlock"));
    }

    // A connect the service gave up on: the user is told why, in their words.
    void connectFailureIsShown()
    {
        auto *home = new HomeScreenDesktop;
        root->navigator().replaceAll(home);
        QTRY_COMPARE(rig->tunnelService.listenerCount(), 1);
        // The sidebar's own requests may end in alerts of their own meanwhile.
        // Listening ends with this test (the alerts that come later, at
        // the latest when the window closes, must not reach a dead list).
        QStringList shown;
        QObject listening;
        QObject::connect(&root->notices(), &NoticeHost::changed, &listening,
                         [&shown, this] { shown << root->notices().message(); });
        rig->tunnelService.sendRawReport(R"({"status":"disconnected","reason":"the server did not answer"})"
                                         "\n");
        const QString expected = QStringLiteral(
            "The server did not answer, so the VPN is not connected. Try again or choose another server.");
        QTRY_VERIFY(shown.contains(expected));
        QVERIFY(!home->isConnected());
    }
};

QTEST_MAIN(TestConnectionViews)
#include "test_connection_views.moc"
