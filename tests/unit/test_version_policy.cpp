/*
 * Checks, row by row, the rules that decide whether a running app version is blocked and which
 * page an update should open. A policy and a running version go into blockingVersion, which gives
 * back the version that blocks or nothing. updatePageLink is tried against links held in
 * AppGlobals, state that outlives a single row and so is set up anew each time. A last test covers
 * how the running version is cleaned up and how a locale name becomes a language code.
 */
#include "desktop/startup/splash_screen_desktop.h"
#include "startup/version_policy.h"
#include "globals/app_globals.h"
#include "platform/app_version.h"

#include <QTest>

namespace {
AppUpdatePolicy policy(QString newest, QString minimum, bool force, QString url = {})
{
    // Aggregate initialisation goes by position, so the arguments must keep the order of the
    // struct's fields.
    return AppUpdatePolicy{std::move(newest), std::move(minimum), force, std::move(url)};
}

// Stands in for the platform's version lookup. Until a test sets v, version() returns nullopt,
// which is the unknown-version case.
struct FixedVersion final : AppVersionQuery {
    std::optional<QString> v;
    std::optional<QString> version() const override { return v; }
    std::optional<QString> buildNumber() const override { return std::nullopt; }
};
} // namespace

Q_DECLARE_METATYPE(AppUpdatePolicy)

class TestVersionPolicy : public QObject {
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<AppUpdatePolicy>("policy");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("blockedBy"); // empty: not blocked
        QTest::newRow("above minimum, not forced") << policy("2.0.0", "1.4.0", false) << "1.5.0" << "";
        // 1.5.0 satisfies the minimum of 1.4.0, but force raises the bar to 2.0.0.
        QTest::newRow("forced to newest") << policy("2.0.0", "1.4.0", true) << "1.5.0" << "2.0.0";
        QTest::newRow("forced, no newest: minimum") << policy("", "1.4.0", true) << "1.3.9" << "1.4.0";
        // Both versions are blank once trimmed, so even force leaves nothing to compare with.
        QTest::newRow("only blanks never block") << policy("  ", " ", true) << "0.0.0" << "";
        QTest::newRow("equal is fine") << policy("", "1.4.0", false) << "1.4.0" << "";
        QTest::newRow("newest ignored unless forced") << policy("9.0.0", "", false) << "1.0.0" << "";
        QTest::newRow("trimmed required") << policy(" 2.1 ", "", true) << "2.0.9" << "2.1";
        // 0.0.0 is what runningVersion yields for an unknown version, so a minimum as low as 0.0.1
        // blocks it.
        QTest::newRow("unknown running version") << policy("", "0.0.1", false) << "0.0.0" << "0.0.1";
    }
    void check()
    {
        QFETCH(AppUpdatePolicy, policy);
        QFETCH(QString, running);
        QFETCH(QString, blockedBy);
        // An unblocked result is nullopt, folded here into the empty string the rows use.
        QCOMPARE(versionpolicy::blockingVersion(running, policy).value_or(QString()), blockedBy);
    }

    void updatePage_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("windowsLink");
        QTest::addColumn<QString>("downloadLink");
        QTest::addColumn<QString>("expected");
        const QString home = "https://www.lumaveil.example";
        QTest::newRow("windows link") << "windows" << "https://dl/win" << "" << "https://dl/win";
        QTest::newRow("empty windows link: home page") << "windows" << "" << "" << home;
        QTest::newRow("download link wins") << "windows" << "https://dl/win" << " https://dl/new " << "https://dl/new";
        QTest::newRow("blank download link ignored") << "windows" << "https://dl/win" << "   " << "https://dl/win";
        // The macos row gets the iosLink value set in updatePage().
        QTest::newRow("macos falls back to ios") << "macos" << "" << "" << "https://dl/ios";
        QTest::newRow("android") << "android" << "" << "" << "https://dl/android";
        QTest::newRow("unknown platform: home page") << "linux" << "https://dl/win" << "" << home;
    }
    void updatePage()
    {
        QFETCH(QString, platform);
        QFETCH(QString, windowsLink);
        QFETCH(QString, downloadLink);
        QFETCH(QString, expected);
        // Reset comes before the assignments, so a row starts without links left by the one
        // before.
        AppGlobals::reset();
        AppGlobals::windowsLink = windowsLink;
        AppGlobals::iosLink = "https://dl/ios";
        AppGlobals::androidLink = "https://dl/android";
        QCOMPARE(versionpolicy::updatePageLink(platform, downloadLink, "https://www.lumaveil.example"), expected);
    }

    void runningVersionAndActiveLang()
    {
        FixedVersion query;
        QCOMPARE(appversion::runningVersion(query), QStringLiteral("0.0.0"));
        query.v = QStringLiteral("1.4.2+17");
        QCOMPARE(appversion::runningVersion(query), QStringLiteral("1.4.2"));
        // Underscore names lose everything after the language, while the hyphenated en-US keeps
        // its region.
        QCOMPARE(SplashScreenDesktop::activeLangFor("tr_TR"), QStringLiteral("TR"));
        QCOMPARE(SplashScreenDesktop::activeLangFor("en-US"), QStringLiteral("EN-US"));
        QCOMPARE(SplashScreenDesktop::activeLangFor("zh_Hant_TW"), QStringLiteral("ZH"));
    }
};

QTEST_GUILESS_MAIN(TestVersionPolicy)
#include "test_version_policy.moc"
