/*
 * Raises alerts through AlertManager and checks what reaches the NoticeHost, then checks how
 * Navigator drops screens that are popped or replaced. The tests never hand the notice host to
 * AlertManager: both sides meet in AppContext, which init fills with fresh objects before every
 * test function and data row. An alert is shown only once a screen is on the navigator, so each
 * test that expects one pushes a PlainScreen first. cleanup empties the context again, so no state
 * passes from one run to the next.
 */
#include "support/test_support.h"
#include "utils/alert_manager.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QSignalSpy>
#include <QTest>

namespace {
class PlainScreen : public Screen {
public:
    QString viewPath() const override { return {}; }
};
} // namespace

class TestAlerts : public QObject {
    Q_OBJECT

    Navigator *navigator = nullptr;
    NoticeHost *notices = nullptr;

private slots:
    void init()
    {
        navigator = new Navigator(this);
        notices = new NoticeHost(this);
        AppContext ctx;
        ctx.navigator = navigator;
        ctx.notices = notices;
        AppContext::install(ctx);
    }
    void cleanup()
    {
        // The context is emptied before the deletes, so it never holds pointers to freed objects.
        // Deleting a child also takes it off its parent, so the test object does not delete it a
        // second time.
        AppContext::install({});
        delete navigator;
        delete notices;
    }

    void kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("color");
        QTest::newRow("error") << "error" << "Error" << "#C72C41";
        QTest::newRow("success") << "success" << "Success" << "#2D6A4F";
        QTest::newRow("warning") << "warning" << "Warning" << "#FCA652";
        // The title is not just the kind with a capital: "help" is titled "Info", while "info"
        // itself is refused as a kind in refusals_data.
        QTest::newRow("help") << "help" << "Info" << "#3282B8";
    }
    void kinds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, color);
        navigator->push(new PlainScreen);
        AlertManager::showAlert(kind, QStringLiteral("Hello"));
        QVERIFY(notices->isShown());
        QCOMPARE(notices->title(), title);
        QCOMPARE(notices->color(), color);
        QCOMPARE(notices->message(), QStringLiteral("Hello"));
        QVERIFY(!notices->icon().isEmpty());
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("no screen yet") << false << "error" << "Context bulunamadı. Uyarı gösterilemiyor.";
        QTest::newRow("capitalised kind") << true << "Error" << "Geçersiz uyarı türü: Error";
        QTest::newRow("unknown kind") << true << "info" << "Geçersiz uyarı türü: info";
    }
    void refusals()
    {
        QFETCH(bool, mounted);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        if (mounted)
            navigator->push(new PlainScreen);
        // Created after the push, and compared as a whole list below: a refused alert must write
        // exactly one line.
        testsupport::ConsoleCapture console;
        AlertManager::showAlert(kind, QStringLiteral("dropped"));
        QVERIFY(!notices->isShown());
        QCOMPARE(console.lines, QStringList{line});
    }

    // A second alert replaces the first at once and gets the full display time.
    void replacementAndTimeout()
    {
        navigator->push(new PlainScreen);
        AlertManager::showAlert(QStringLiteral("error"), QStringLiteral("first"));
        QTest::qWait(NoticeHost::displayMs / 2);
        AlertManager::showAlert(QStringLiteral("success"), QStringLiteral("second"));
        QCOMPARE(notices->message(), QStringLiteral("second"));
        QCOMPARE(notices->serial(), 2);
        // This ends 300 ms after the first alert's time would have run out, but only half the time
        // plus 300 ms into the second's. The check needs displayMs to be above 600.
        QTest::qWait(NoticeHost::displayMs / 2 + 300);
        QVERIFY2(notices->isShown(), "the first alert's timer must not dismiss the second");
        QTRY_VERIFY_WITH_TIMEOUT(!notices->isShown(), NoticeHost::displayMs);
    }

    void navigatorUnmountsReplacedScreens()
    {
        auto *first = new PlainScreen;
        auto *second = new PlainScreen;
        navigator->push(first);
        navigator->push(second);
        QPointer<Screen> guard(first), guardSecond(second);
        QVERIFY(stillShown(guard));
        QVERIFY(navigator->back());
        QVERIFY(!stillShown(guardSecond));
        QVERIFY(!navigator->back()); // the last screen stays
        navigator->replaceAll(new PlainScreen);
        // Being off the navigator and being deleted are two steps: the screen must stop counting
        // as shown at once, while the deletion may need the event loop, which QTRY_VERIFY runs.
        QVERIFY(!stillShown(guard));
        QTRY_VERIFY(guard.isNull()); // deleted without a view host
        QCOMPARE(navigator->depth(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAlerts)
#include "test_alerts.moc"
