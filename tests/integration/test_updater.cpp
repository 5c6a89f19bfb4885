// The updater controller against a scripted update host: what is offered,
// what is downloaded and verified, and what is staged for the restart.
#include "platform/updater_platform.h"
#include "support/client_env.h"
#include "support/test_support.h"
#include "updater/file_hasher.h"
#include "updater/release_manifest.h"
#include "updater/updater_controller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <boost/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the same form the hash list carries for a file: Blake2b-512 as base64, so 64 raw bytes
// become 88 characters. It uses Qt's own Blake2b, so an accepted file also shows that the
// updater's digest agrees with an independent implementation.
QString digest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_512).toBase64());
}

using testsupport::readFile;
using testsupport::writeFile;

// The program folder and build number a test chooses; restarts are counted.
struct TestPlatform final : UpdaterPlatform {
    QString folder;
    // An empty optional stands for a build that cannot be told, which is not the same as an old
    // one: nothingOffered expects no offer for it.
    std::optional<QString> build = QStringLiteral("41");
    int restarts = 0;
    QString programFolder() const override { return folder; }
    std::optional<QString> getCurrentVersion() const override { return build; }
    // Only counts and reports success, so the test process lives on and can check whether the
    // controller asked for a restart at all.
    bool restartApp() override
    {
        ++restarts;
        return true;
    }
};

// The texts are matched to the fields by position, so their order here matters. The tests compare
// the filled results: "{} {} is now available." becomes "Lumaveil VPN 1.0.42 is now available.",
// and "Download ({} MB)" takes a size with two decimals.
UpdaterTexts texts()
{
    return {"Update available",
            "{} {} is now available.",
            "Download ({} MB)",
            "Restart",
            "Warning",
            "Restart now?",
            "Cancel",
            "Restart now",
            "Updates come through the package manager."};
}

} // namespace

// Each test publishes a build with serveBuild, lists it with serveArchive and then calls check,
// which creates a controller and waits for its check to end. Routes must be in place before check,
// as the controller starts asking on its own. The tests then look at the controller's state, the
// requests the host saw, the console lines and the files in the program folder.
class TestUpdater : public QObject {
    Q_OBJECT

private:
    // Holds the update host and the captured console. A new one for every test keeps routes,
    // recorded requests and console lines of one row out of the next.
    std::unique_ptr<testsupport::ClientEnv> m_env;
    // One folder serves all tests, because Qt Test runs them on a single object; init empties it,
    // so a stage left by one test cannot satisfy another.
    QTemporaryDir m_program;
    // Controllers get a pointer to this, so it has to outlive them. It also keeps its values
    // between tests, which is why init sets every field again.
    TestPlatform m_platform;
    // The release key the client trusts; builds are signed with it.
    const releasekey::KeyPair m_key = releasekey::generate();

    // The installed program: app.exe and data\app.dll.
    const QByteArray m_exe = QByteArray("MZ old program ") + QByteArray(4000, 'o');
    const QByteArray m_dll = "old library";

    // The items are pasted in as raw JSON, so several must already be joined with commas. A later
    // call replaces the archive served before, which signedReleaseChecked uses for its oversized
    // one.
    void serveArchive(const QByteArray &items)
    {
        m_env->server.route(
            "GET", "/updates/app-archive.json",
            HttpsFixture::json(200, "{\"appName\":\"Lumaveil VPN\",\"description\":\"d\",\"items\":[" +
                                        items + "]}"));
    }
    QByteArray item(int shortVersion, const QByteArray &folder, bool mandatory = false,
                    const char *platform = "windows") const
    {
        return itemAt(shortVersion, m_env->server.url(QString::fromLatin1(folder)), mandatory, platform);
    }
    // Takes a whole address, so that a test can point a build away from the update host; item
    // covers the usual case of a folder on it. The second change has a null type on purpose: its
    // message must still show up in the release notes.
    QByteArray itemAt(int shortVersion, const QString &url, bool mandatory = false,
                      const char *platform = "windows") const
    {
        namespace json = boost::json;
        const json::object object{
            {"version", "1.0." + std::to_string(shortVersion)},
            {"shortVersion", shortVersion},
            {"changes", json::array{json::object{{"type", "fix"}, {"message", "Faster start"}},
                                    json::object{{"type", nullptr}, {"message", "New icons"}}}},
            {"date", "2025-05-01"},
            {"mandatory", mandatory},
            {"url", url.toStdString()},
            {"platform", platform}};
        return QByteArray::fromStdString(json::serialize(object));
    }
    // Publishes files under folder with their hash list, signed as release
    // 1.0.<build> (build 42 unless told).
    void serveBuild(const QByteArray &folder, const QList<QPair<QString, QByteArray>> &files,
                    SignedRelease release = {"1.0.42", 42})
    {
        // The list keeps the paths as given, with backslashes, while the files are served under
        // forward slashes: "data\app.dll" in "/b/42" is listed as is and answered at
        // "/b/42/data/app.dll".
        QList<HashEntry> entries;
        for (const auto &[path, content] : files) {
            entries.append({path, digest(content), content.size()});
            m_env->server.route("GET", folder + '/' + QString(path).replace(u'\\', u'/').toUtf8(),
                                HttpsFixture::text(200, "application/octet-stream", content));
        }
        // The same bytes are served and signed. Serializing separately for the two would tie the
        // signature to the output being identical, since one changed byte in hashes.json makes the
        // release fail.
        const QByteArray hashes = hashlist::serialize(entries);
        m_env->server.route("GET", folder + "/hashes.json", HttpsFixture::json(200, hashes));
        m_env->server.route(
            "GET", folder + "/release.json",
            HttpsFixture::json(200, releasemanifest::write(release, hashes, m_key.secretKey)));
    }
    // Constructing the controller starts the check; nothing else is called. Waiting runs the event
    // loop, which the network replies need. Returns null when the check has not ended within 20
    // seconds, so callers must verify the pointer before they use it.
    std::unique_ptr<UpdaterController> check()
    {
        auto updater = std::make_unique<UpdaterController>(
            QUrl(m_env->server.url("/updates/app-archive.json")), texts(), &m_platform);
        if (!QTest::qWaitFor([&] { return updater->checkEnded(); }, 20000))
            return nullptr;
        return updater;
    }
    QString staged(const QString &relative) const
    {
        return QDir(m_program.path()).filePath(QStringLiteral("update/") + relative);
    }

private slots:
    // Runs before every row, not just every test function. The installed program is build 41 with
    // two files, and the client trusts the key that serveBuild signs with.
    void init()
    {
        m_env = std::make_unique<testsupport::ClientEnv>();
        QVERIFY(m_env->start());
        // Changes a copy of the current settings and sets it back, so whatever the environment
        // configured stays. It has to come after the start of the environment and before a
        // controller is made.
        AppConfig config = AppConfig::get();
        config.updatePublicKey = QString::fromLatin1(m_key.publicKey.toBase64());
        AppConfig::set(config);
        // Removes the folder itself as well as its content, so the writes below have to create it
        // again along with "data".
        QDir(m_program.path()).removeRecursively();
        QVERIFY(writeFile(m_program.filePath("app.exe"), m_exe));
        QVERIFY(writeFile(m_program.filePath("data/app.dll"), m_dll));
        m_platform.folder = m_program.path();
        m_platform.build = QStringLiteral("41");
        m_platform.restarts = 0;
    }
    // Runs after the test function has returned, when its local controllers are already destroyed,
    // so the host goes away last.
    void cleanup() { m_env.reset(); }

    // Qt Test calls a _data function before init, when there is no host yet to build addresses
    // from. The rows therefore hold placeholders, which the test replaces with real items once the
    // host runs.
    void nothingOffered_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QString>("build");
        QTest::newRow("other platforms only") << QByteArray("ITEM_MAC") << "41";
        QTest::newRow("running build is newest") << QByteArray("ITEM_42") << "42";
        // The empty string is turned into an empty optional by the test; it is not passed on as a
        // version.
        QTest::newRow("running build unknown") << QByteArray("ITEM_42") << "";
        QTest::newRow("path leaves the program folder") << QByteArray("ITEM_ESCAPE") << "41";
        QTest::newRow("hash list missing") << QByteArray("ITEM_NOLIST") << "41";
    }

    // Both builds are served for every row, so only the item and the running build decide. The
    // escaping build is properly signed: its refusal comes from the path "..\..\evil.exe", not
    // from a bad signature.
    void nothingOffered()
    {
        QFETCH(QByteArray, items);
        QFETCH(QString, build);
        serveBuild("/b/42", {{"app.exe", m_exe}});
        serveBuild("/b/escape", {{"app.exe", "x"}, {"..\\..\\evil.exe", "evil"}});
        // Works on the row's fetched copy, so the table is not altered. The macOS item is build
        // 50, newer than the running 41, which leaves the platform as the reason to pass it over.
        items.replace("ITEM_MAC", item(50, "/b/42", false, "macos"))
            .replace("ITEM_42", item(42, "/b/42"))
            .replace("ITEM_ESCAPE", item(42, "/b/escape"))
            .replace("ITEM_NOLIST", item(42, "/b/none"));
        serveArchive(items);
        m_platform.build = build.isEmpty() ? std::nullopt : std::optional(build);
        const auto updater = check();
        QVERIFY(updater);
        QVERIFY(!updater->offered());
        // Nothing is routed under "/b/none", so the list cannot be fetched. Comparing the whole
        // console also rules out a second message.
        if (QByteArray(QTest::currentDataTag()) == "hash list missing")
            QCOMPARE(m_env->console.lines, QStringList{"Failed to download hashes.json"});
    }

    // A newer build whose files all match the installed ones is still offered, with nothing to
    // fetch. The total is zero, so progress must come out as 1.0 without being a share of the
    // total, and the restart is allowed although no file was requested.
    void identicalFilesOfferedAndEndAtOnce()
    {
        serveBuild("/b/42", {{"app.exe", m_exe}, {"data\\app.dll", m_dll}});
        serveArchive(item(41, "/b/41") + ',' + item(42, "/b/42"));
        const auto updater = check();
        QVERIFY(updater && updater->offered());
        QCOMPARE(updater->line(), QStringLiteral("Lumaveil VPN 1.0.42 is now available."));
        QCOMPARE(updater->body(), QStringLiteral("Download (0.00 MB)"));
        QCOMPARE(updater->releaseNotes(), (QStringList{"Faster start", "New icons"}));
        QVERIFY(updater->state().changedFiles.isEmpty());
        updater->downloadUpdate();
        QTRY_VERIFY(updater->downloaded());
        QCOMPARE(updater->progress(), 1.0);
        QVERIFY(m_env->server.requestsTo("/b/42/app.exe").isEmpty());
        updater->restartApp();
        QCOMPARE(m_platform.restarts, 1);
    }

    // Covers the three cases a listed file can be in: app.exe is the same and must not be staged,
    // data\app.dll differs, and the plugin is not installed yet. Hence two changed files out of
    // three.
    void changedFilesDownloadedVerifiedAndStaged()
    {
        const QByteArray newDll = QByteArray("new library ") + QByteArray(300000, 'n');
        const QByteArray plugin = "plugin bytes";
        serveBuild("/b/42",
                   {{"app.exe", m_exe}, {"data\\app.dll", newDll}, {"data\\plugins\\p.dll", plugin}});
        // The item is mandatory while the default release states no such flag, and that is
        // accepted. Only a flag that was signed and differs is refused, as the "forced" row of
        // signedReleaseChecked shows.
        serveArchive(item(42, "/b/42", true));
        const auto updater = check();
        QVERIFY(updater && updater->offered());
        QVERIFY(updater->mandatory());
        updater->skipThisVersion(); // a mandatory build cannot be skipped
        QVERIFY(updater->offered());
        QCOMPARE(updater->state().changedFiles.size(), 2);
        QCOMPARE(updater->totalSizeKiB(), double(newDll.size() + plugin.size()) / 1024.0);

        QList<double> progress;
        // Connected before the download starts, so the earliest steps are recorded too. Equal
        // neighbours are fine for the sorted check below; a step back is not.
        connect(updater.get(), &UpdaterController::changed, this, [&] {
            if (updater->downloading())
                progress << updater->progress();
        });
        updater->downloadUpdate();
        QVERIFY(updater->downloading());
        // No event loop has run since the call, so nothing has arrived yet. The total is 300012 +
        // 12 = 300024 bytes, or about 292.99 KiB, and divided by 1024 again 0.286, shown as 0.29
        // MB.
        QCOMPARE(updater->progressLabel(), QStringLiteral("0% (0.00 MB / 0.29 MB)"));
        QTRY_VERIFY_WITH_TIMEOUT(updater->downloaded(), 20000);
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QCOMPARE(updater->downloadedSizeKiB(), updater->totalSizeKiB());
        // Fetched with "/" in the address; staged under "update" with the same paths.
        QCOMPARE(m_env->server.requestsTo("/b/42/data/plugins/p.dll").size(), 1);
        QCOMPARE(readFile(staged("data/app.dll")), newDll);
        QCOMPARE(readFile(staged("data/plugins/p.dll")), plugin);
        // The signed list goes with the files, for the installer to check them again.
        QCOMPARE(readFile(staged("hashes.json")), updater->state().hashesJson);
        QCOMPARE(readFile(staged("release.json")), updater->state().releaseManifest);
        QVERIFY(releasemanifest::verify(updater->state().releaseManifest, updater->state().hashesJson,
                                        m_key.publicKey)
                    .release);
        QVERIFY(!QFile::exists(staged("app.exe")));
        QVERIFY(!QDir(m_program.filePath("update.partial")).exists());
        // The installed program is untouched until the restart.
        QCOMPARE(readFile(m_program.filePath("data/app.dll")), m_dll);
    }

    // The listed file is "new library", 11 bytes. The corrupted one has the same length, so only
    // the digest tells it apart; the too long one starts with the right 11 bytes, so a match on
    // the beginning must not be enough.
    void failedFileShownAndNothingStaged_data()
    {
        QTest::addColumn<QByteArray>("served"); // what the host sends for data\app.dll
        QTest::addColumn<int>("status");
        QTest::newRow("corrupted") << QByteArray("new librarX") << 200;
        QTest::newRow("short") << QByteArray("new") << 200;
        QTest::newRow("too long") << QByteArray("new library and more") << 200;
        QTest::newRow("not found") << QByteArray() << 404;
    }

    void failedFileShownAndNothingStaged()
    {
        QFETCH(QByteArray, served);
        QFETCH(int, status);
        const QByteArray newDll = "new library";
        serveBuild("/b/42", {{"app.exe", "new program"}, {"data\\app.dll", newDll}});
        // Replaces just this reply. The signed list still describes the right content, so the
        // offer stands and the fault shows during the download.
        m_env->server.route("GET", "/b/42/data/app.dll",
                            HttpsFixture::text(status, "application/octet-stream", served));
        serveArchive(item(42, "/b/42"));
        const auto updater = check();
        QVERIFY(updater && updater->offered());
        updater->downloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!updater->downloading(), 20000);
        QVERIFY(!updater->downloaded());
        const QString failure =
            QStringLiteral("Failed to download file: ") + m_env->server.url("/b/42/data/app.dll");
        QCOMPARE(updater->failure(), failure);
        QVERIFY(m_env->console.lines.contains(failure));
        // The good app.exe must not be staged either: an update is staged whole or not at all.
        QVERIFY(!QDir(m_program.filePath("update")).exists());
        QVERIFY(!QDir(m_program.filePath("update.partial")).exists());
        // Without a complete download the request must not reach the platform.
        updater->restartApp();
        QCOMPARE(m_platform.restarts, 0);

        // The host is mended: trying again stages the whole update.
        m_env->server.route("GET", "/b/42/data/app.dll",
                            HttpsFixture::text(200, "application/octet-stream", newDll));
        // The same controller is used again, so this also checks that a failure does not stick:
        // the message is cleared and both files are fetched and staged.
        updater->downloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(updater->downloaded(), 20000);
        QVERIFY(updater->failure().isEmpty());
        QCOMPARE(readFile(staged("data/app.dll")), newDll);
        QCOMPARE(readFile(staged("app.exe")), QByteArray("new program"));
    }

    void redirectOffTheUpdateHostNotFollowed()
    {
        serveBuild("/b/42", {{"app.exe", "new program"}});
        serveArchive(item(42, "/b/42"));
        // Another host (a port of its own) with the very file: followed, it would match.
        HttpsFixture elsewhere;
        QVERIFY(elsewhere.start());
        elsewhere.route("GET", "/b/42/app.exe",
                        HttpsFixture::text(200, "application/octet-stream", "new program"));
        HttpsFixture::Reply redirect = HttpsFixture::text(302, "text/plain", {});
        redirect.headers = {{"Location", elsewhere.url("/b/42/app.exe").toLatin1()}};
        m_env->server.route("GET", "/b/42/app.exe", redirect);
        const auto updater = check();
        QVERIFY(updater && updater->offered());
        updater->downloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!updater->downloading(), 20000);
        QCOMPARE(updater->failure(), "Failed to download file: " + m_env->server.url("/b/42/app.exe"));
        // The failure alone would not prove much, as a followed redirect could fail for other
        // reasons. That the other host saw no request does.
        QVERIFY(elsewhere.requestsTo("/b/42/app.exe").isEmpty());
        QVERIFY(!QDir(m_program.filePath("update")).exists());
    }

    void skipHidesTheCardForThisRun()
    {
        serveBuild("/b/42", {{"app.exe", m_exe}});
        serveArchive(item(42, "/b/42"));
        const auto updater = check();
        QVERIFY(updater && updater->offered());
        updater->skipThisVersion();
        QVERIFY(!updater->offered());
        // Skipping hides the offer only; the controller still knows that a newer build exists.
        QVERIFY(updater->updateNeeded());
    }

    // The refusal is the complete console output, with lines joined by a newline, so an extra or
    // missing message fails the row. The sizes in the texts repeat the values in updatelimits and
    // have to change with them.
    void signedReleaseChecked_data()
    {
        QTest::addColumn<QString>("change");  // what is wrong with build 42 as served
        QTest::addColumn<QString>("refusal"); // the console line; empty: offered
        QTest::newRow("good") << ""
                              << "";
        QTest::newRow("signed with another key")
            << "wrong key"
            << "Refused the update: the release signature does not verify";
        QTest::newRow("one byte of hashes.json changed")
            << "hashes byte"
            << "Refused the update: the release signature does not verify";
        QTest::newRow("signed version differs from the item")
            << "version"
            << "Refused the update: the signed version differs from the offered version";
        QTest::newRow("signed build differs from the item")
            << "build"
            << "Refused the update: the signed build 43 differs from the offered build 42";
        // Build 40 also differs from the offered 42, and so does its version. The expected text
        // fixes the order: being newer than the installed 41 is checked before the comparison with
        // the item.
        QTest::newRow("older signed release replayed as 42")
            << "older"
            << "Refused the update: the signed build 40 is not newer than the installed build 41";
        QTest::newRow("missing signature") << "unsigned"
                                           << "Refused the update: the release is not signed";
        QTest::newRow("no release key built in") << "no key"
                                                 << "Refused the update: no release key is built in";
        // Releases sign the mandatory flag: the host cannot force the card.
        QTest::newRow("signed as mandatory") << "mandatory"
                                             << "";
        QTest::newRow("mandatory forced by the host")
            << "forced"
            << "Refused the update: the signed mandatory flag differs from the offered one";
        // Two lines are expected, because a release.json over the limit is dropped and the release
        // then counts as unsigned. The list behaves alike in the next row.
        QTest::newRow("release.json past its limit")
            << "huge manifest"
            << "Refused the update: release.json is larger than 16384 bytes\n"
               "Refused the update: the release is not signed";
        QTest::newRow("hashes.json past its limit")
            << "huge list"
            << "Refused the update: hashes.json is larger than 4194304 bytes\nFailed to download hashes.json";
        QTest::newRow("archive past its limit")
            << "huge archive"
            << "Refused the update: app-archive.json is larger than 1048576 bytes";
        QTest::newRow("http address") << "http"
                                      << "Refused the update: the build's address is not https";
        QTest::newRow("address on another host")
            << "foreign"
            << "Refused the update: the build's address is not on the update host";
    }

    void signedReleaseChecked()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        const QList<QPair<QString, QByteArray>> files{{"app.exe", "new program"}};
        SignedRelease release{"1.0.42", 42};
        if (change == u"version")
            release.version = "1.0.99";
        else if (change == u"build")
            release.shortVersion = 43;
        else if (change == u"older")
            release = {"1.0.40", 40};
        else if (change == u"mandatory")
            release = {"1.0.42", 42, QStringLiteral("windows"), true};
        else if (change == u"forced")
            release = {"1.0.42", 42, QStringLiteral("windows"), false};
        // Publishes a complete build first; the branches below then replace one document each, so
        // that a row is wrong in a single respect.
        serveBuild("/b/42", files, release);
        if (change == u"huge manifest")
            m_env->server.route("GET", "/b/42/release.json",
                                HttpsFixture::json(200, QByteArray(updatelimits::manifestBytes + 1, ' ')));
        else if (change == u"huge list")
            m_env->server.route("GET", "/b/42/hashes.json",
                                HttpsFixture::json(200, QByteArray(updatelimits::hashListBytes + 1, ' ')));
        // For the wrong key the signed list equals the served one, "new program" being 11 bytes,
        // so only the key differs. For the changed byte the listed size becomes 12 while the
        // signature still covers 11.
        if (change == u"wrong key")
            m_env->server.route(
                "GET", "/b/42/release.json",
                HttpsFixture::json(
                    200, releasemanifest::write(release,
                                                hashlist::serialize({{"app.exe", digest("new program"), 11}}),
                                                releasekey::generate().secretKey)));
        else if (change == u"hashes byte")
            m_env->server.route(
                "GET", "/b/42/hashes.json",
                HttpsFixture::json(200, hashlist::serialize({{"app.exe", digest("new program"), 12}})));
        else if (change == u"unsigned")
            m_env->server.route("GET", "/b/42/release.json",
                                HttpsFixture::text(404, "text/plain", "Not found"));
        if (change == u"no key") {
            AppConfig config = AppConfig::get();
            config.updatePublicKey.clear();
            AppConfig::set(config);
        }
        QString url = m_env->server.url("/b/42");
        if (change == u"http")
            url.replace("https://", "http://");
        else if (change == u"foreign")
            url = "https://updates.other.example/b/42";
        const bool mandatory = change == u"mandatory" || change == u"forced";
        serveArchive(itemAt(42, url, mandatory));
        // The padding is white space between two items, so the archive stays valid JSON and only
        // its size can be the reason for the refusal.
        if (change == u"huge archive")
            serveArchive(itemAt(42, url) + ',' + QByteArray(updatelimits::archiveBytes, ' ') + itemAt(42, url));

        const auto updater = check();
        QVERIFY(updater);
        QCOMPARE(updater->offered(), refusal.isEmpty());
        QCOMPARE(m_env->console.lines.join(u'\n'), refusal);
        if (refusal.isEmpty())
            QCOMPARE(updater->mandatory(), mandatory);
        // An address off the update host is never asked for anything.
        if (change == u"http" || change == u"foreign")
            QVERIFY(m_env->server.requestsTo("/b/42/hashes.json").isEmpty());
        if (!refusal.isEmpty())
            return;
        updater->downloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(updater->downloaded(), 20000);
    }

    void programFolderOfTheSystemDownloadsNothing_data()
    {
        QTest::addColumn<bool>("chown");
        // Root writes every folder, so for root the sign is the owner; for
        // anyone else a folder they cannot write is enough.
        if (::geteuid() == 0)
            QTest::newRow("folder owned by another user") << true;
        else
            QTest::newRow("folder the user cannot write") << false;
    }

    // The update is still offered, but the card points to the package manager and a download
    // request does nothing: no state change, no fetch, no folder.
    void programFolderOfTheSystemDownloadsNothing()
    {
        // This variable hides the system function of the same name, so the calls below need the
        // leading "::".
        QFETCH(bool, chown);
        serveBuild("/b/42", {{"app.exe", "new program"}});
        serveArchive(item(42, "/b/42"));
        const QByteArray folder = QFile::encodeName(m_program.path());
        // Set up before the folder is changed, because a failing QVERIFY returns early. Without
        // it, init could not empty the shared folder for the tests that follow.
        const auto restore = qScopeGuard([&] {
            QVERIFY(::chmod(folder.constData(), 0700) == 0);
            if (chown)
                QVERIFY(::chown(folder.constData(), 0, 0) == 0);
        });
        if (chown)
            QVERIFY(::chown(folder.constData(), 65534, 65534) == 0);
        else
            QVERIFY(::chmod(folder.constData(), 0555) == 0);

        const auto updater = check();
        QVERIFY(updater && updater->offered());
        QVERIFY(updater->managed());
        QCOMPARE(updater->body(), QStringLiteral("Updates come through the package manager."));
        updater->downloadUpdate();
        QVERIFY(!updater->downloading());
        QVERIFY(m_env->server.requestsTo("/b/42/app.exe").isEmpty());
        QVERIFY(!QDir(m_program.filePath("update.partial")).exists());
        QVERIFY(!QDir(m_program.filePath("update")).exists());
    }

    // An update waits only when the check has found one, the offer has been closed and the build
    // is not skipped. The two controllers reach this in opposite orders.
    void updateWaitsOnceTheSplashScreenIsGone()
    {
        serveBuild("/b/42", {{"app.exe", m_exe}});
        serveArchive(item(42, "/b/42"));
        // A check that ends on the splash screen offers on its card...
        const auto early = check();
        QVERIFY(early && early->offered());
        QVERIFY(!early->waiting());
        early->closeOffer();
        QVERIFY(early->waiting());
        // ...and so does one that ends after it left, from the sidebar and the tray.
        UpdaterController late(QUrl(m_env->server.url("/updates/app-archive.json")), texts(), &m_platform);
        // Made directly instead of through check, which would wait for the end of the check; here
        // the offer has to be closed while the check is still running.
        late.closeOffer();
        QVERIFY(!late.waiting());
        QTRY_VERIFY_WITH_TIMEOUT(late.checkEnded(), 20000);
        QVERIFY(late.waiting());
        late.downloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(late.downloaded(), 20000);
        // A skipped build waits nowhere.
        early->skipThisVersion();
        QVERIFY(!early->waiting());
    }
};

// Runs on a QCoreApplication, which gives the event loop for network and timers without needing a
// display.
QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
