// The update card on the real splash view: its controls in every state,
// collapsed and expanded, the release notes and the restart confirmation;
// and, once the splash screen has gone, the sidebar's offer that opens the
// same card over the current screen.
#include "desktop/startup/splash_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "platform/updater_platform.h"
#include "support/quick_support.h"
#include "support/root_window.h"
#include "updater/updater_controller.h"
#include "utils/navigator.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace quicksupport;

namespace {
// Feeds made-up updater states to one shared window and reads back the items its views draw. The
// platform below stands in for the system and counts restarts instead of performing them.
// initTestCase() opens the window, lets the updater's own check end and only then shows the splash
// screen. From there a test calls setState(), waits for an item by name and clicks it. Qt Test
// runs the slots in the order they are declared, and the last one replaces the splash screen that
// init() relies on.
struct CountingPlatform final : UpdaterPlatform {
    QTemporaryDir folder;
    int restarts = 0;
    QString programFolder() const override { return folder.path(); }
    std::optional<QString> getCurrentVersion() const override { return QStringLiteral("41"); }
    bool restartApp() override
    {
        ++restarts;
        return true;
    }
};
} // namespace

class TestUpdateCard : public QObject {
    Q_OBJECT

    RootWindow app;
    // Given to the app's context by address, so restartAsksFirst() reads the count from the same
    // object the updater calls.
    CountingPlatform platform;
    // Borrowed from the root, and null until initTestCase() has called createUpdater().
    UpdaterController *updater = nullptr;

    // The base that tests alter one flag at a time: an optional update with no download begun and
    // no failure. Its 2048 KiB are what the card's text gives as 2.00 MB.
    UpdaterState offer(bool mandatory = false) const
    {
        UpdaterState s;
        s.updateNeeded = true;
        s.mandatory = mandatory;
        s.appName = QStringLiteral("Lumaveil VPN");
        s.versionText = QStringLiteral("1.4.0");
        s.totalSizeKiB = 2048;
        s.releaseNotes = {QStringLiteral("Faster start"), QStringLiteral("New icons")};
        return s;
    }
    // Existence alone proves little, as hidden or collapsed controls can stay in the item tree.
    // isVisible() also takes hidden parents into account, and the height test drops items folded
    // to nothing. Opacity and clipping are not looked at, so an item scrolled out of view still
    // counts. Null means not shown, which lets callers poll it.
    QQuickItem *shown(const char *name) const
    {
        QQuickItem *item = findItem(app.window->contentItem(), name);
        return item && item->isVisible() && item->height() > 0 ? item : nullptr;
    }
    QQuickItem *overlay() const { return findItem(app.window->contentItem(), "splashUpdateOverlay"); }

private slots:
    void initTestCase()
    {
        // The platform has to be in the context before createUpdater() makes the updater that
        // works with it.
        QVERIFY(app.open({1000, 680}, [this](AppContext &ctx) { ctx.updater = &platform; }));
        app.root->install();
        app.root->createUpdater(); // its check finds no update host and ends
        updater = app.root->updater();
        QVERIFY(updater);
        // Waiting here keeps the updater's own check from mixing with the states the tests set
        // later.
        QTRY_VERIFY_WITH_TIMEOUT(updater->checkEnded(), 20000);
        app.root->navigator().replaceAll(new SplashScreenDesktop);
        QVERIFY(app.show());
        QTRY_VERIFY(overlay());
    }

    void cleanupTestCase()
    {
        // The window closes before the warnings are read, so those raised while it is torn down
        // count too.
        app.close();
        QVERIFY2(WarningCollector::warnings().isEmpty(),
                 qPrintable(WarningCollector::warnings().join(u'\n')));
    }

    // The client makes the window's content behind the splash screen's first
    // frame: the window's own logo stands for the splash screen, whose view
    // is made once an update is offered.
    void splashViewIsMadeForAnOffer()
    {
        // A second root with its own engine and window, sharing the localization. The engine is
        // declared after the root, so it is destroyed first and its QML objects do not outlive the
        // root they use.
        MyApp other(*app.localization);
        QQmlApplicationEngine engine;
        QQuickWindow *w = appsetup::loadRoot(engine, other, appsetup::Content::BehindFirstFrame);
        QVERIFY(w);
        w->resize(1000, 680);
        other.navigator().replaceAll(new SplashScreenDesktop);
        other.createUpdater();
        QTRY_VERIFY_WITH_TIMEOUT(other.updater()->checkEnded(), 20000);
        QTRY_VERIFY(w->property("contentReady").toBool());
        QQuickItem *stack = findItem(w->contentItem(), "navigationStack");
        // The navigator already holds the splash screen, but the stack has been given no view for
        // it.
        QCOMPARE(stack->property("depth").toInt(), 0);
        QVERIFY(findItem(w->contentItem(), "firstFrameLogo")->isVisible());

        // The offer alone brings the view: no navigation happens between depth 0 and depth 1.
        other.updater()->setState(offer());
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        QVERIFY(findItem(w->contentItem(), "splashUpdateOverlay"));
        QTRY_VERIFY(findItem(w->contentItem(), "downloadButton"));
        QVERIFY(!findItem(w->contentItem(), "firstFrameLogo")->isVisible());
    }

    // Runs before each test and each data row. It undoes the scroll to 208 that
    // controlsFollowTheState() leaves behind and withdraws the last offer. It uses overlay()
    // without a check, so the splash view must still be on the window; a test added after the one
    // that replaces it would find null here.
    void init()
    {
        overlay()->setProperty("contentY", 0);
        updater->setState({});
    }

    void controlsFollowTheState_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("hidden");
        // A control missing from this list is never checked as hidden, so a new one has to be
        // added here as well.
        const QStringList all{"downloadButton", "skipButton", "progressButton", "restartButton",
                              "updateFailure"};
        // Each row names what it expects to see, and the rest is derived: "downloading" shows
        // progressButton, so the other four must be hidden.
        const auto except = [&all](const QStringList &shown) {
            QStringList rest = all;
            for (const QString &name : shown)
                rest.removeAll(name);
            return rest;
        };
        QTest::newRow("offered") << "offered" << QStringList{"downloadButton", "skipButton"}
                                 << except({"downloadButton", "skipButton"});
        QTest::newRow("mandatory") << "mandatory" << QStringList{"downloadButton"}
                                   << except({"downloadButton"});
        QTest::newRow("downloading") << "downloading" << QStringList{"progressButton"}
                                     << except({"progressButton"});
        QTest::newRow("downloaded") << "downloaded" << QStringList{"restartButton"}
                                    << except({"restartButton"});
        QTest::newRow("failed") << "failed" << QStringList{"downloadButton", "skipButton", "updateFailure"}
                                << except({"downloadButton", "skipButton", "updateFailure"});
        // The package manager brings this update, so there is nothing to download or restart here,
        // only an offer to put aside.
        QTest::newRow("program folder of the system")
            << "managed" << QStringList{"skipButton"} << except({"skipButton"});
    }

    // The stage name sets at most one flag or the failure text on top of offer(). A misspelt stage
    // would therefore run as a plain offer.
    void controlsFollowTheState()
    {
        QFETCH(QString, stage);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, hidden);
        UpdaterState s = offer(stage == u"mandatory");
        s.downloading = stage == u"downloading";
        s.downloaded = stage == u"downloaded";
        // Half of 2048 KiB is 1024 KiB, which the label must give as 50% (1.00 MB / 2.00 MB).
        s.progress = s.downloading ? 0.5 : 0;
        s.downloadedSizeKiB = s.downloading ? 1024 : 0;
        if (stage == u"failed")
            s.failure = QStringLiteral("Failed to download file: https://h/b/app.dll");
        s.managed = stage == u"managed";
        updater->setState(s);
        QTRY_VERIFY(shown("updateCard"));
        // The full height, which holds because init() put the scroll position back to 0.
        QCOMPARE(shown("updateHeader")->height(), 300.0);
        QCOMPARE(shown("updateLine")->property("text").toString(),
                 QStringLiteral("Lumaveil VPN 1.4.0 is now available."));
        if (s.managed)
            QCOMPARE(shown("updateBody")->property("text").toString(),
                     QStringLiteral("This update comes through your system's package manager."));
        else
            QVERIFY(shown("updateBody")->property("text").toString().contains(QStringLiteral("2.00")));
        for (const QString &name : visible)
            QVERIFY2(shown(name.toLatin1()), qPrintable(name));
        for (const QString &name : hidden)
            QVERIFY2(!shown(name.toLatin1()), qPrintable(name));
        if (s.downloading)
            QCOMPARE(shown("progressLabel")->property("text").toString(),
                     QStringLiteral("50% (1.00 MB / 2.00 MB)"));
        // A retry uses the same button as the first download, under another text.
        if (!s.failure.isEmpty())
            QCOMPARE(shown("downloadButton")->property("text").toString(), QStringLiteral("Try again"));

        // Scrolled up, the header shrinks to 92 and keeps only icon, title and line.
        overlay()->setProperty("contentY", 208);
        // The header gives up exactly what is scrolled: 300 - 208 = 92.
        QTRY_COMPARE(shown("updateHeader")->height(), 92.0);
        QVERIFY(shown("updateTitle") && shown("updateLine") && shown("updateIcon"));
        for (const char *name : {"updateBody", "updateActions", "releaseNotesButton"})
            QVERIFY2(!shown(name), name);
    }

    void skipHidesTheCard()
    {
        updater->setState(offer());
        QTRY_VERIFY(shown("skipButton"));
        click(app.window, shown("skipButton"));
        QTRY_VERIFY(!shown("updateHeader"));
        // With the content just as tall as the overlay, there is nothing left to scroll.
        QCOMPARE(overlay()->property("contentHeight").toReal(), overlay()->height());
    }

    void releaseNotesSheet()
    {
        updater->setState(offer());
        QTRY_VERIFY(shown("releaseNotesButton"));
        click(app.window, shown("releaseNotesButton"));
        // Once the sheet has slid in completely.
        QTRY_VERIFY(
            shown("releaseNotesClose") &&
            shown("releaseNotesClose")->mapToScene(QPointF(0, shown("releaseNotesClose")->height())).y() <=
                app.window->height() - 20);
        QStringList lines;
        // The notes share one object name, so the whole tree is walked instead of asking for a
        // single item. The lambda calls itself, which needs the named std::function type.
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == u"releaseNote")
                lines << item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(app.window->contentItem());
        // Sorting makes the check independent of the order in which the items are found, so it
        // covers the texts but not their order.
        lines.sort();
        QCOMPARE(lines, (QStringList{"• Faster start", "• New icons"}));
        click(app.window, shown("releaseNotesClose"));
        QTRY_VERIFY(!shown("releaseNotesClose"));
    }

    // Goes through the dialog twice, first cancelling and then confirming. The counter runs for
    // the whole program, so the expected 0 and 1 also rely on no earlier test restarting.
    void restartAsksFirst()
    {
        UpdaterState s = offer();
        s.downloaded = true;
        s.progress = 1;
        updater->setState(s);
        QTRY_VERIFY(shown("restartButton"));
        click(app.window, shown("restartButton"));
        QTRY_VERIFY(shown("restartCancel"));
        // Compared with the updater's own text, so this checks that the dialog shows it, not how
        // it is worded.
        QCOMPARE(shown("restartWarning")->property("text").toString(), updater->restartWarning());
        click(app.window, shown("restartCancel"));
        QTRY_VERIFY(!shown("restartCancel"));
        QCOMPARE(platform.restarts, 0);
        click(app.window, shown("restartButton"));
        QTRY_VERIFY(shown("restartConfirm"));
        click(app.window, shown("restartConfirm"));
        QTRY_COMPARE(platform.restarts, 1);
    }

    // Last: the splash screen leaves for good.
    void sidebarOpensAWaitingUpdateOverTheScreen()
    {
        // The offer is set while the splash screen is still current, so that its card is the first
        // to hold it.
        updater->setState(offer());
        app.root->navigator().replaceAll(new WelcomeScreenDesktop);
        // Once the splash screen's view, and its card, are gone.
        QTRY_VERIFY(shown("sidebarVersion") && !shown("updateCard"));
        QVERIFY(!shown("sidebarUpdateAvailable")); // the splash screen's card had it
        // The offer itself stays in the updater's state; closing it on the card is what lets the
        // sidebar show it.
        updater->closeOffer();
        QTRY_VERIFY(shown("sidebarUpdateAvailable"));
        QCOMPARE(shown("sidebarUpdateAvailable")->property("text").toString(),
                 QStringLiteral("Update available"));

        click(app.window, shown("sidebarUpdateAvailable"));
        QTRY_VERIFY(shown("updateCard") && shown("downloadButton"));
        QCOMPARE(shown("updateLine")->property("text").toString(),
                 QStringLiteral("Lumaveil VPN 1.4.0 is now available."));
        // Closing is not skipping: the sidebar keeps its entry, which is clicked again below.
        click(app.window, shown("updateCardClose"));
        QTRY_VERIFY(!shown("updateCard"));

        // Skipped from the card, it is offered nowhere for the rest of the run.
        click(app.window, shown("sidebarUpdateAvailable"));
        QTRY_VERIFY(shown("skipButton"));
        click(app.window, shown("skipButton"));
        QTRY_VERIFY(!shown("updateCard"));
        QTRY_VERIFY(!shown("sidebarUpdateAvailable"));
    }
};

// The window needs a GUI application, which this macro creates.
QTEST_MAIN(TestUpdateCard)
#include "test_update_card.moc"
