/*
 * Checks which language the application starts in, how a switch is stored and shown, and whether
 * every translation file is complete. Two stored values take part in the start: a selected tag
 * such as de-DE, weighed against the system's language by resolveStartTag, and a locale such as
 * tr_TR, mapped by matchStoredLocale, which has the last word. The first tests try these two
 * functions on their own, the next ones run them through the controller and the service over
 * temporary preferences. The last test reads the translation files directly and holds them against
 * requiredKeys.
 */
#include "controllers/app_controller.h"
#include "platform/localization.h"
#include "platform/window_sizing.h"
#include "support/test_support.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {
// Every key the screens look up.
const QStringList requiredKeys = {"enter_account_number",
                                  "log_in",
                                  "your_account_number_numbers",
                                  "no_account",
                                  "create_account",
                                  "no_device_limit",
                                  "welcome",
                                  "an_error_occured",
                                  "sign_in_not_saved",
                                  "remove_device_prompt",
                                  "auto_login_after_remove",
                                  "device_info_warning",
                                  "unknown_device",
                                  "creation_date",
                                  "device_removed_success",
                                  "device_remove_failed",
                                  "want_to_try_another_account",
                                  "cancel_relogin",
                                  "congratulations",
                                  "save_account_number",
                                  "device_name",
                                  "copy_instruction",
                                  "your_account_number_copied",
                                  "continue",
                                  "delete_account_subtitle",
                                  "delete_account_question_1",
                                  "delete_account_question_2",
                                  "answer_is_required",
                                  "delete_account_cancel_button",
                                  "delete_account_delete_button",
                                  "delete_account_success",
                                  "delete_account_feedback_success",
                                  "connected",
                                  "disconnected",
                                  "connect",
                                  "connecting",
                                  "cancel_connecting",
                                  "change_server_named",
                                  "disconnect",
                                  "server_not_supported",
                                  "network_problem_detected",
                                  "tunnel_owned_by_another_user",
                                  "server_search_placeholder",
                                  "server_search_clear",
                                  "server_search_no_results",
                                  "server_favourites",
                                  "server_recent",
                                  "server_favourite",
                                  "server_add_favourite",
                                  "server_remove_favourite",
                                  "server_not_available",
                                  "server_last_connected",
                                  "tray_connect_to",
                                  "log_out_device",
                                  "terms_of_use",
                                  "privacy_policy",
                                  "cookie_policy",
                                  "billing_policy",
                                  "acceptable_use_policy",
                                  "disclaimer",
                                  "refund_policy",
                                  "language_settings",
                                  "delete_account_page_title",
                                  "logout_failed",
                                  "logout_success",
                                  "save",
                                  "update_available",
                                  "new_version_available",
                                  "new_version_long",
                                  "restart_to_update",
                                  "warning_title",
                                  "restart_warning",
                                  "warning_cancel",
                                  "warning_confirm",
                                  "update_via_package_manager",
                                  "tray_show_window",
                                  "tray_quit",
                                  "notification_connected",
                                  "notification_connection_lost",
                                  "settings",
                                  "settings_protection",
                                  "kill_switch",
                                  "kill_switch_description",
                                  "kill_switch_always_on",
                                  "lockdown_mode",
                                  "lockdown_mode_description",
                                  "allow_lan",
                                  "allow_lan_description",
                                  "settings_service_unavailable",
                                  "protection_change_failed",
                                  "internet_blocked",
                                  "internet_blocked_dropped",
                                  "internet_blocked_lockdown",
                                  "unblock_internet",
                                  "settings_startup",
                                  "connect_on_start",
                                  "connect_on_start_description",
                                  "start_at_login",
                                  "start_at_login_description",
                                  "start_at_login_failed",
                                  "settings_diagnostics",
                                  "export_diagnostics",
                                  "export_diagnostics_description",
                                  "export_diagnostics_button",
                                  "diagnostics_exported",
                                  "diagnostics_export_failed",
                                  "connection_server_no_answer",
                                  "connection_failed",
                                  "statistics_connection_time",
                                  "statistics_download",
                                  "statistics_upload",
                                  "statistics_last_handshake",
                                  "statistics_throughput",
                                  "connection_lost_reconnecting",
                                  "tray_connected_for",
                                  "split_tunneling_open",
                                  "open_in_tunnel_failed",
                                  "cli_not_signed_in",
                                  "cli_already_signed_in",
                                  "cli_service_not_running",
                                  "cli_no_server_matches",
                                  "cli_query_ambiguous",
                                  "cli_servers_unavailable",
                                  "cli_loading_servers",
                                  "cli_connecting_to",
                                  "cli_connected_to",
                                  "cli_disconnect_failed",
                                  "cli_state_disconnecting",
                                  "cli_on",
                                  "cli_off",
                                  "cli_none",
                                  "cli_seconds_ago",
                                  "cli_label_connection",
                                  "cli_label_server",
                                  "cli_label_since",
                                  "cli_label_handshake",
                                  "cli_label_blocking",
                                  "cli_label_account",
                                  "cli_signed_in_state",
                                  "cli_signed_out_state",
                                  "cli_signing_in",
                                  "cli_signed_in",
                                  "cli_creating_account",
                                  "cli_label_account_number",
                                  "cli_label_split",
                                  "cli_entry_not_found",
                                  "cli_command_not_found",
                                  "split_tunneling_moved_when_seen"};

// Takes the place of a real window: it shows nothing and keeps the last value of each request, so
// that a test can read back what the controller asked for at its start.
class NullWindow final : public WindowSizeService {
public:
    // A fixed screen makes the expected frame a matter of arithmetic. A window of 1200 by 780
    // centred on it starts at (1920 - 1200) / 2 = 360 and (1080 - 780) / 2 = 150, the frame
    // storedLocaleWinsAtStart expects.
    std::optional<QRectF> currentScreenFrame() const override { return QRectF(0, 0, 1920, 1080); }
    void setFrame(const QRectF &f) override { frame = f; }
    void setMinimumSize(const QSizeF &s) override { minimum = s; }
    void setTitle(const QString &t) override { title = t; }
    QRectF frame;
    QSizeF minimum;
    QString title;
};
} // namespace

class TestLocalization : public QObject {
    Q_OBJECT
private slots:
    // The rows pin the order of choice: a stored tag in exactly the supported form, then a
    // supported tag of the system's language, then en-US.
    void startTag_data()
    {
        // The column holds plain strings, so "-" marks the missing value and startTag turns it
        // into std::nullopt.
        QTest::addColumn<QString>("selected"); // "-" for none stored
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        // Only the language has to match: pt_BR has no file of its own and takes the European
        // Portuguese one.
        QTest::newRow("brazilian portuguese") << "-"
                                              << "pt_BR"
                                              << "pt-PT";
        // The script does not count either, so a system in traditional characters gets zh-CN
        // rather than English.
        QTest::newRow("traditional chinese") << "-"
                                             << "zh_TW"
                                             << "zh-CN";
        QTest::newRow("dutch") << "-"
                               << "nl_NL"
                               << "en-US";
        QTest::newRow("turkish system") << "-"
                                        << "tr_TR"
                                        << "tr-TR";
        // The old language code ends at the default, as Dutch does above.
        QTest::newRow("deprecated hebrew code") << "-"
                                                << "iw_IL"
                                                << "en-US";
        // The system's Turkish is supported too, so this row shows that the stored tag is asked
        // first.
        QTest::newRow("stored supported tag") << "de-DE"
                                              << "tr_TR"
                                              << "de-DE";
        // A stored tag without a file of its own is not moved to a related one, here en-US. It
        // counts as not stored, and the system's French decides.
        QTest::newRow("stored british english ignored") << "en-GB"
                                                        << "fr_FR"
                                                        << "fr-FR";
        // The tag must be written with a hyphen. German is supported, but de_DE is passed over and
        // the system's Japanese is taken.
        QTest::newRow("stored underscore form ignored") << "de_DE"
                                                        << "ja_JP"
                                                        << "ja-JP";
    }
    void startTag()
    {
        QFETCH(QString, selected);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        const std::optional<QString> stored = selected == u"-" ? std::nullopt : std::optional(selected);
        QCOMPARE(LocalizationService::resolveStartTag(stored, QLocale(system)), expected);
    }

    // Unlike the tag above, this value is written with an underscore and matched by language when
    // the country differs. The function is given no system locale, so whatever it cannot match
    // becomes en-US.
    void storedLocaleMatching_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "tr_TR"
                               << "tr-TR";
        // The country is given up before the language: pt_BR leads to pt-PT, not to the default.
        QTest::newRow("same language other country") << "pt_BR"
                                                     << "pt-PT";
        QTest::newRow("british english") << "en_GB"
                                         << "en-US";
        QTest::newRow("unsupported language") << "nl_NL"
                                              << "en-US";
        QTest::newRow("garbage") << ""
                                 << "en-US";
    }
    void storedLocaleMatching()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QCOMPARE(LocalizationService::matchStoredLocale(stored), expected);
    }

    // A stored "locale" of Turkish wins over a stored "selected_locale" of German.
    void storedLocaleWinsAtStart()
    {
        // Declared first and so destroyed last: the service and the controller below are both
        // given this store, and the controller the window as well.
        testsupport::TempPreferences prefs;
        // waitFor runs the event loop until the write is done. Both values have to be in the store
        // before init reads them.
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::locale, QStringLiteral("tr_TR"))));
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::selectedLocale, QStringLiteral("de-DE"))));
        LocalizationService localization(*prefs.store);
        NullWindow window;
        AppController controller(localization, *prefs.store, window);
        // The stored locale, the stored tag and the system each name another language, Turkish,
        // German and French, so the result tells which of them was followed.
        QCoro::waitFor(controller.init(QLocale(QStringLiteral("fr_FR"))));
        // startTag still reports the choice made from the selected tag. The language in effect is
        // a separate value, which the stored locale has replaced by the time init is done.
        QCOMPARE(controller.startTag(), QStringLiteral("de-DE"));
        QCOMPARE(localization.currentTag(), QStringLiteral("tr-TR"));
        // The expected text comes from the Turkish table itself, so a reworded translation does
        // not break the test.
        QCOMPARE(localization.tr(QStringLiteral("save")),
                 LocalizationService::loadTable("tr-TR").value("save"));
        // The window requests went out with the start.
        QCOMPARE(window.frame, QRectF(360, 150, 1200, 780));
        // The smallest size lies below the starting size of 1200 by 780, so the window can still
        // be made smaller by hand.
        QCOMPARE(window.minimum, QSizeF(950, 650));
        QCOMPARE(window.title, QStringLiteral("Lumaveil VPN"));
    }

    // Goes from a left-to-right language to a right-to-left one, so that the direction, the
    // signal, the stored value and the texts all have to change with one call.
    void switchingStoresAndMirrors()
    {
        testsupport::TempPreferences prefs;
        LocalizationService localization(*prefs.store);
        QCoro::waitFor(localization.init(QStringLiteral("en-US")));
        QVERIFY(!localization.rightToLeft());
        // The spy is set up after init, so only the signal of setLocale is counted. One switch
        // must give exactly one signal, not one for each thing that changes.
        QSignalSpy changed(&localization, &LocalizationService::localeChanged);
        QCoro::waitFor(localization.setLocale(QStringLiteral("ar-SA")));
        QCOMPARE(changed.size(), 1);
        QVERIFY(localization.rightToLeft());
        // The tag ar-SA is stored as ar_SA, the underscore form that matchStoredLocale is tested
        // with and that the start reads back under the same key.
        QCOMPARE(QCoro::waitFor(prefs.store->readText(prefkeys::locale)),
                 std::optional(QStringLiteral("ar_SA")));
        // A key that no file has shows as itself.
        QCOMPARE(localization.tr(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
        // The context name is arbitrary: a text asked for through Qt must follow the current
        // language whichever class asks. Without an installed translator Qt would hand back the
        // source text "save".
        QCOMPARE(QCoreApplication::translate("AnyView", "save"), localization.tr(QStringLiteral("save")));
        // Asked by tag alone, without switching to these languages first.
        QVERIFY(LocalizationService::isRightToLeft("ur-PK") && LocalizationService::isRightToLeft("fa-IR"));
    }

    // One row for each supported tag, so a failure names its language and the other files are
    // still checked. A newly supported language is covered without a change here.
    void everyFileHoldsEveryKey_data()
    {
        QTest::addColumn<QString>("tag");
        for (const QString &tag : LocalizationService::supportedLocales())
            QTest::newRow(qPrintable(tag)) << tag;
    }
    void everyFileHoldsEveryKey()
    {
        QFETCH(QString, tag);
        // The file is read from the resources and parsed here rather than through loadTable, so
        // that a missing file or a syntax error is reported with its own message.
        QFile f(QStringLiteral(":/assets/translations/") + tag + QStringLiteral(".json"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(error.errorString()));
        const QJsonObject object = doc.object();
        // English is the measure for the copy check below, which is why it is loaded for every
        // row.
        const QHash<QString, QString> english = LocalizationService::loadTable(QStringLiteral("en-US"));
        for (const QString &key : requiredKeys) {
            // toString gives an empty text for a value that is not a string, so the type is
            // checked first. The message names the tag and the key, since the first failure ends
            // the row.
            QVERIFY2(object.value(key).isString(), qPrintable(tag + ": " + key));
            // Blanks at either end are ignored, so a text of blanks alone counts as empty, and an
            // English text with a space added still counts as a copy.
            const QString text = object.value(key).toString().trimmed();
            QVERIFY2(!text.isEmpty(), qPrintable(tag + ": " + key));
            // English itself is exempt, as it would always equal its own text. In the other files
            // even a word spelled the same in both languages fails, so each translation has to
            // differ from the English.
            if (tag != u"en-US")
                QVERIFY2(text != english.value(key).trimmed(), qPrintable(tag + " copies English: " + key));
        }
        // The loop has found every required key, so equal counts mean that the file holds no
        // others. A new text therefore goes into requiredKeys and into every file together, and a
        // removed one leaves both. A key listed twice in requiredKeys would fail here for every
        // language, because a JSON object holds it only once.
        QCOMPARE(object.size(), requiredKeys.size());
    }
};

// Creates a QCoreApplication without a GUI. That is enough for the event loop behind waitFor and
// for the translators, since NullWindow stands where a window would be needed.
QTEST_GUILESS_MAIN(TestLocalization)
#include "test_localization.moc"
