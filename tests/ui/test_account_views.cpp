// The account views in an offscreen window: the account-number field by
// keyboard, reading order and spoken names of the controls, the device rows,
// the deletion form's checks and the sidebar's account block. Offline: no
// request gets anywhere.

#include "controllers/my_app.h"
#include "desktop/account/delete_account_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "desktop/account/welcome_screen_desktop.h"
#include "globals/app_globals.h"
#include "platform/localization.h"
#include "support/quick_support.h"
#include "support/root_window.h"
#include "support/test_support.h"
#include "ui/app_setup.h"
#include "utils/app_context.h"
#include "utils/navigator.h"
#include "utils/notice_host.h"

#include <QAccessible>
#include <QCoroTask>
#include <QQmlApplicationEngine>
#include <QTest>

using namespace quicksupport;

namespace {
bool takesTabFocus(QQuickItem *item)
{
    // Plain items opt in through activeFocusOnTab, controls through the TabFocus bit (1) of
    // focusPolicy: StrongFocus (11) contains it, ClickFocus (2) does not. An item without that
    // property yields 0.
    return item->isVisible() && item->isEnabled() &&
           (item->activeFocusOnTab() || item->property("focusPolicy").toInt() & Qt::TabFocus);
}

// The controls a Tab reaches inside root, in tree order.
void collectTabStops(QQuickItem *root, QList<QQuickItem *> &out)
{
    // A hidden item hides its children, so the branch ends here. A disabled item does not end it,
    // but its children inherit the disabled state and fail takesTabFocus.
    if (!root->isVisible())
        return;
    if (takesTabFocus(root))
        out << root;
    for (QQuickItem *child : root->childItems())
        collectTabStops(child, out);
}
} // namespace

// All tests share one window and one localization service. Each shows its own screen, and those
// that need an account fill AppGlobals before they create it.
class TestAccountViews : public QObject {
    Q_OBJECT

    RootWindow app;
    // These three point into app and are valid only from initTestCase until app.close().
    QQuickWindow *window = nullptr;
    LocalizationService *localization = nullptr;
    MyApp *root = nullptr;

    // Hands the screen back with its own type, so a test can create it, show it and go on calling
    // it in one line.
    template <typename T> T *show(T *screen) { return app.showScreen(screen); }
    // The named item must already be in the window, as the result is used without a null check;
    // wait for it first when it appears late.
    QString text(const char *name) { return control(window, name)->property("text").toString(); }

private slots:
    void initTestCase()
    {
        // If this fails, the pointers stay null and Qt Test runs none of the tests.
        QVERIFY(app.open({1100, 720}));
        window = app.window;
        localization = app.localization.get();
        root = app.root.get();
        root->install();
        QVERIFY(app.show());
    }

    // Runs before each test, so that an account or token set by one does not leak into the next.
    void init() { AppGlobals::reset(); }

    void cleanupTestCase()
    {
        // Closing comes before the check so that warnings raised while the window goes down can
        // count as well.
        app.close();
        QVERIFY2(WarningCollector::warnings().isEmpty(),
                 qPrintable(WarningCollector::warnings().join(u'\n')));
    }

    // The field has the keyboard when the screen opens, groups what is
    // typed, masks it until asked, and Tab goes on to the buttons.
    void accountNumberByKeyboard()
    {
        show(new WelcomeScreenDesktop);
        QQuickItem *field = control(window, "accountNumberField");
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        // Letters are dropped, leaving 17 digits, and the last one, 7, does not fit. The 16 that
        // stay form four groups with three spaces, so the cursor ends at 19.
        typeText(window, QStringLiteral("12ab345678901234567"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("1234 5678 9012 3456"));
        QCOMPARE(field->property("cursorPosition").toInt(), 19);

        click(window, control(window, "accountNumberEye"));
        // 0 is TextInput.Normal, the number in plain sight.
        QCOMPARE(field->property("echoMode").toInt(), 0);

        // The click may have moved the focus, so it is put back for the first Tab to start from
        // the field.
        field->forceActiveFocus();
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            order << window->activeFocusItem()->objectName();
        }
        QCOMPARE(order, (QStringList{"accountNumberEye", "loginButton", "registerButton"}));
    }

    void shortNumberShowsTheError()
    {
        auto *welcome = show(new WelcomeScreenDesktop);
        QQuickItem *field = control(window, "accountNumberField");
        field->forceActiveFocus();
        typeText(window, QStringLiteral("1234"));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(text("accountNumberError"), localization->tr(QStringLiteral("your_account_number_numbers")));
        // The short number is turned down before any login begins, so nothing is loading. The
        // error is compared without waiting and must be there as soon as Return is handled.
        QVERIFY(!welcome->isLoginLoading());
    }

    // Every control that Tab reaches says what it is for.
    void controlsHaveSpokenNames()
    {
        AppGlobals::accountNumber = QStringLiteral("1234567812345678");
        AppGlobals::deviceToken = QStringLiteral("tok");
        AppGlobals::privacyPolicyActive = true;
        auto *welcome = show(new WelcomeScreenDesktop);
        authloginfailed::Devices device;
        device.id = QStringLiteral("1");
        // The refusal adds a device row, so its remove button is among the controls checked.
        welcome->showRefusal({device});
        QTRY_VERIFY(control(window, "removeDevice_0"));
        QList<QQuickItem *> stops;
        collectTabStops(currentView(window), stops);
        // Guards against a walk that finds next to nothing, in which case the loop below would
        // prove little.
        QVERIFY(stops.size() >= 6);
        for (QQuickItem *stop : stops) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(stop);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                     qPrintable(stop->objectName()));
        }
    }

    void deviceRows()
    {
        auto *welcome = show(new WelcomeScreenDesktop);
        const auto device = [](const char *source, const char *name) {
            authloginfailed::Devices d;
            d.id = QStringLiteral("id");
            d.source = QString::fromLatin1(source);
            // A null name leaves displayName unset, which is how the last row comes to show the
            // text for an unknown device.
            if (name)
                d.displayName = QString::fromLatin1(name);
            return d;
        };
        welcome->showRefusal({device("android", "Pixel"), device("ios", "Phone"), device("windows", "PC"),
                              device("macos", "Mac"), device("Windows", nullptr)});
        // Index 4 is the last of the five devices.
        QTRY_VERIFY(control(window, "removeDevice_4"));
        QVERIFY(!control(window, "entryView"));
        QQuickItem *lastRow = findItem(currentView(window), "deviceRow_4");
        QVERIFY(lastRow);
        // Waits until layout has given the row a real width.
        QTRY_VERIFY(lastRow->width() > 400);
        QCOMPARE(findItem(lastRow, "deviceName")->property("text").toString(),
                 localization->tr(QStringLiteral("unknown_device")));
        // Below the fold: reached and pressed from the keyboard.
        findItem(currentView(window), "cancelRelogin")->forceActiveFocus(Qt::TabFocusReason);
        // Space presses the focused button, and the entry view that the refusal replaced comes
        // back.
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(control(window, "entryView"));
    }

    // Offline the reasons cannot come; the form still checks both fields.
    void deletionFormChecksItsFields()
    {
        AppGlobals::deviceToken = QStringLiteral("tok");
        show(new DeleteAccountScreenDesktop);
        QTRY_VERIFY(control(window, "deleteButton"));
        // Nothing has been filled in, so one press must mark both fields with the same text.
        click(window, control(window, "deleteButton"));
        const QString required = localization->tr(QStringLiteral("answer_is_required"));
        QCOMPARE(text("reasonError"), required);
        QCOMPARE(text("messageError"), required);
        // A list that arrives chooses nothing by itself.
        auto *screen = qobject_cast<DeleteAccountScreenDesktop *>(root->navigator().current());
        screen->showReasons({{QStringLiteral("1"), QStringLiteral("Too slow")}});
        QTRY_COMPARE(control(window, "reasonField")->property("count").toInt(), 1);
        // The view shows no choice and the controller holds none, although the list has just one
        // entry.
        QCOMPARE(control(window, "reasonField")->property("displayText").toString(), QString());
        QVERIFY(screen->reason().isEmpty());

        click(window, control(window, "backButton"));
        // Comparing class names rather than casting makes a failure print which screen was
        // current.
        QTRY_COMPARE(QString::fromLatin1(root->navigator().current()->metaObject()->className()),
                     QStringLiteral("HomeScreenDesktop"));
    }

    void sidebarAccountBlock()
    {
        AppGlobals::accountNumber = QStringLiteral("1234567812345678");
        AppGlobals::deviceToken = QStringLiteral("tok");
        AppGlobals::thisDeviceName = QStringLiteral("Quiet Falcon");
        show(new HomeScreenDesktop);
        QTRY_VERIFY(control(window, "sidebarAccount"));
        // The number starts out masked in groups of four; the toggle shows it as stored, without
        // spaces.
        QCOMPARE(text("sidebarAccountNumber"), QStringLiteral("**** **** **** ****"));
        QCOMPARE(text("sidebarDeviceName"), QStringLiteral("Quiet Falcon"));
        click(window, control(window, "sidebarToggleNumber"));
        QCOMPARE(text("sidebarAccountNumber"), QStringLiteral("1234567812345678"));
        QVERIFY(control(window, "menu_delete_account_page_title"));
        click(window, control(window, "menu_split_tunneling"));
        QTRY_VERIFY(control(window, "splitSwitch"));
        // A depth of 2 means the screen was put on top of home rather than in its place, so Back
        // returns to the same sidebar at depth 1.
        QCOMPARE(root->navigator().depth(), 2);
        click(window, control(window, "backButton"));
        QTRY_VERIFY(control(window, "sidebarAccount"));
        QCOMPARE(root->navigator().depth(), 1);
    }

    void rightToLeftDrawsCleanly()
    {
        // waitFor runs the event loop until the change is complete, so the screen is created with
        // the new language in force. Warnings raised while it is drawn surface in cleanupTestCase.
        QCoro::waitFor(localization->setLocale(QStringLiteral("ar-SA")));
        show(new WelcomeScreenDesktop);
        QTRY_VERIFY(control(window, "loginButton"));
        // Only the 14 fixed characters are compared, as the version after them varies.
        QCOMPARE(text("sidebarVersion").left(14), QStringLiteral("Lumaveil VPN V"));
        // The service is shared with the other tests, which expect the language they started with.
        QCoro::waitFor(localization->setLocale(QStringLiteral("en-US")));
    }
};

QTEST_MAIN(TestAccountViews)
#include "test_account_views.moc"
