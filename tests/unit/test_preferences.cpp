/*
 * Checks how preferences are kept on disk, settings in an INI file and credentials in a separate
 * secret store. Most checks write through a store, reopen it and read back, so that the answer
 * comes from the file and not from a cache. The program plays two parts: started with --write-into
 * it writes a fixed set of values and exits, and tests launch it that way to stand for an earlier
 * run or for another process sharing the files. How the system keychain gives way to a private
 * file is tested with a scripted keychain that answers from a list.
 */
#include "platform/preference_store.h"
#include "support/test_support.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sys/stat.h>

using testsupport::TempPreferences;

namespace {
// The elements hold what an INI list can garble: backslashes, which start escapes there, a comma,
// which separates elements, and letters outside ASCII. Child and parent are the same program, so
// both compare against this one list.
const QStringList sampleList{QStringLiteral("C:\\Program Files\\App One\\one.exe"), QStringLiteral("a, b"),
                             QStringLiteral("üñí©ødé")};

// Run in a child process: writes one value of every type into dir.
int writeInChild(const QString &dir)
{
    // These two file names have to be the ones TempPreferences opens in the same folder, or the
    // parent would read back nothing.
    PreferenceStore store(dir + QStringLiteral("/preferences.ini"),
                          std::make_unique<FileSecretStore>(dir + QStringLiteral("/credentials.json")));
    // Results are gathered with &=, which doesn't short-circuit: a failed write still lets the
    // later ones run, and one failure is enough to turn the exit code to 1.
    bool ok = true;
    ok &= QCoro::waitFor(store.writeText(prefkeys::deviceToken, QStringLiteral("tok-123")));
    ok &= QCoro::waitFor(store.writeText(prefkeys::accountNumber, QStringLiteral("1234567812345678")));
    ok &= QCoro::waitFor(store.writeText(prefkeys::selectedLocale, QStringLiteral("de-DE")));
    // QSettings uses "@Invalid()" in INI files as its own notation for an invalid value, so this
    // text comes back whole only if it is escaped on the way.
    ok &= QCoro::waitFor(store.writeText(prefkeys::updateLatestVersion, QStringLiteral("@Invalid()")));
    // A stored false has to come back as false, not as "no value"; the true flag below could not
    // show that difference.
    ok &= QCoro::waitFor(store.writeFlag(prefkeys::showAccountNumber, false));
    ok &= QCoro::waitFor(store.writeFlag(prefkeys::updateForce, true));
    ok &= QCoro::waitFor(store.writeTextList(prefkeys::splitTunnelingApps, sampleList));
    return ok ? 0 : 1;
}
} // namespace

namespace {
using Outcome = KeychainAccess::Outcome;

// A keychain that answers each operation with the next scripted outcome
// (Ok once the script runs out) and keeps what was written.
struct ScriptedKeychain final : KeychainAccess {
    // Outcomes are used up from the front, one per operation, and the probe is a read like any
    // other, so a script must list an outcome for it too.
    QList<Outcome> next;
    // Changed by operations whose outcome is Ok; a scripted failure leaves it as it was.
    QHash<QString, QString> entries;
    // Counts the reads of the probe key whatever their outcome, so that a test can tell how often
    // the store was asked whether it exists.
    int probes = 0;

    // Takes the front outcome off the script. An empty script means Ok, so a test scripts just the
    // operations up to the last one that should go wrong.
    Outcome take() { return next.isEmpty() ? Outcome::Ok : next.takeFirst(); }
    // The key is taken by value because a coroutine's frame keeps its own copy, while a reference
    // could outlive the caller's string.
    QCoro::Task<Answer> read(QString key) override
    {
        if (key == QLatin1String("__probe__"))
            ++probes;
        // A scripted Ok becomes NotFound when the key was never stored. The probe key, never
        // written by these tests, therefore answers NotFound even with an empty script.
        Outcome outcome = take();
        if (outcome == Outcome::Ok && !entries.contains(key))
            outcome = Outcome::NotFound;
        co_return Answer{outcome, outcome == Outcome::Ok ? entries.value(key) : QString()};
    }
    QCoro::Task<Answer> write(QString key, QString value) override
    {
        const Outcome outcome = take();
        if (outcome == Outcome::Ok)
            entries.insert(key, value);
        co_return Answer{outcome, {}};
    }
    QCoro::Task<Answer> remove(QString key) override
    {
        const Outcome outcome = take();
        if (outcome == Outcome::Ok)
            entries.remove(key);
        // Removing a key that isn't there answers Ok, unlike a read of it, which answers NotFound.
        co_return Answer{outcome, {}};
    }
};
} // namespace

// There are no members and no init step: each test makes its own temporary folder, so the tests
// don't depend on their order. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    // Every type survives a process restart; secrets never reach the settings file.
    void roundTripAcrossRestart()
    {
        TempPreferences prefs;
        QProcess child;
        // The child is this same executable; main() sees the argument and calls writeInChild()
        // instead of running the tests.
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--write-into"), prefs.dir.path()});
        child.start();
        // False if the child didn't start or is still running after 20 seconds, so that a hang
        // becomes a failure.
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);

        prefs.reopen(); // a store opened before the child wrote would serve its own cache
        PreferenceStore &store = *prefs.store;
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::deviceToken)),
                 std::optional(QStringLiteral("tok-123")));
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::accountNumber)),
                 std::optional(QStringLiteral("1234567812345678")));
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::selectedLocale)),
                 std::optional(QStringLiteral("de-DE")));
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::updateLatestVersion)),
                 std::optional(QStringLiteral("@Invalid()")));
        QCOMPARE(QCoro::waitFor(store.readFlag(prefkeys::showAccountNumber)), std::optional(false));
        QCOMPARE(QCoro::waitFor(store.readFlag(prefkeys::updateForce)), std::optional(true));
        QCOMPARE(QCoro::waitFor(store.readTextList(prefkeys::splitTunnelingApps)), std::optional(sampleList));
        // Neither of these two keys was written by the child: a missing value must read as
        // nullopt, not as an empty text or false.
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::locale)), std::nullopt);
        QCOMPARE(QCoro::waitFor(store.readFlag(prefkeys::splitTunnelingEnabled)), std::nullopt);

        // The raw bytes are searched, so a credential would be found under whatever key it had
        // been written.
        QFile settings(prefs.settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        for (const char *secret : {"tok-123", "1234567812345678"})
            QVERIFY2(!text.contains(secret), secret);
        const QStringList keys = QSettings(prefs.settingsPath(), QSettings::IniFormat).allKeys();
        QVERIFY(!keys.contains(QStringLiteral("device_token")) &&
                !keys.contains(QStringLiteral("account_number")));
        // Shows that the file does spell its keys this way, without which the two absences above
        // would prove nothing.
        QVERIFY(keys.contains(QStringLiteral("show_account_number")));
        // Qt's permission bits are hexadecimal digits, not octal: 0x0070 is the group and 0x0007
        // the others, so the mask asks that neither has any right.
        QCOMPARE(QFile::permissions(prefs.secretsPath()) & 0x0077, QFileDevice::Permissions());
    }

    // The fallback file and a folder made for it are the user's alone from
    // the start, whatever the umask.
    void fallbackFileIsPrivateFromTheStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new/folder/credentials.json"));
        // With a umask of 0 nothing is taken away from the mode a file is created with, so any
        // wider mode the store asked for would show.
        const mode_t previous = ::umask(0);
        FileSecretStore store(path);
        // The result is kept and checked after the umask is restored: a failing QVERIFY returns
        // from the function at once and would leave the umask at 0 for the tests that follow.
        const bool written =
            QCoro::waitFor(store.write(QStringLiteral("device_token"), QStringLiteral("tok")));
        ::umask(previous);
        QVERIFY(written);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file type bits that st_mode also carries.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("new/folder"))).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("new/folder"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("credentials.json")}); // no temporary left behind
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("device_token"))),
                 std::optional(QStringLiteral("tok")));
    }

    // Lists of zero and one element must not come back as something else.
    void listShapes_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::newRow("empty") << QStringList{};
        QTest::newRow("one") << QStringList{QStringLiteral("/usr/bin/app")};
        // One element that is empty is not the same as no elements; the size tells them apart, 1
        // against 0.
        QTest::newRow("one empty text") << QStringList{QString()};
        QTest::newRow("comma inside") << QStringList{QStringLiteral("x,y"), QStringLiteral("z")};
    }
    void listShapes()
    {
        QFETCH(QStringList, list);
        TempPreferences prefs;
        QVERIFY(QCoro::waitFor(prefs.store->writeTextList(prefkeys::splitTunnelingApps, list)));
        prefs.reopen();
        // The empty list is compared as a present value, so a store that forgot it and answered
        // nullopt would fail.
        QCOMPARE(QCoro::waitFor(prefs.store->readTextList(prefkeys::splitTunnelingApps)),
                 std::optional(list));
    }

    // Both credentials are removed while two settings stay, and the check runs on a reopened
    // store, so it covers what reached the disk.
    void removalLeavesOtherKeys()
    {
        TempPreferences prefs;
        PreferenceStore &store = *prefs.store;
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::deviceToken, QStringLiteral("t"))));
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::accountNumber, QStringLiteral("1111222233334444"))));
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::selectedLocale, QStringLiteral("tr-TR"))));
        QVERIFY(QCoro::waitFor(store.writeFlag(prefkeys::splitTunnelingEnabled, true)));
        QVERIFY(QCoro::waitFor(store.remove(prefkeys::deviceToken)));
        QVERIFY(QCoro::waitFor(store.remove(prefkeys::accountNumber)));
        QVERIFY(QCoro::waitFor(store.remove(prefkeys::accountNumber))); // removing twice is fine
        prefs.reopen();
        QCOMPARE(QCoro::waitFor(prefs.store->readText(prefkeys::deviceToken)), std::nullopt);
        QCOMPARE(QCoro::waitFor(prefs.store->readText(prefkeys::accountNumber)), std::nullopt);
        QCOMPARE(QCoro::waitFor(prefs.store->readText(prefkeys::selectedLocale)),
                 std::optional(QStringLiteral("tr-TR")));
        QCOMPARE(QCoro::waitFor(prefs.store->readFlag(prefkeys::splitTunnelingEnabled)), std::optional(true));
    }

    // A batch is stored in full; a value the file already holds (as written
    // by this process or read back after a restart) is not written again,
    // and any other value is. Each rewrite replaces the file, so a new inode
    // tells a rewrite.
    void unchangedValuesAreNotRewritten()
    {
        TempPreferences prefs;
        // Gives 0 when the file can't be examined, which is why the first use below is checked
        // against 0 before it is compared.
        const auto inode = [&prefs] {
            struct stat info {};
            return ::stat(QFile::encodeName(prefs.settingsPath()).constData(), &info) == 0 ? info.st_ino : 0;
        };
        // Makes a fresh batch on each call, since one case changes its copy and moves it away.
        // windowsLink holds the text "true" beside real flags: it must come back as text and count
        // as unchanged text.
        const auto batch = [] {
            return std::vector<PreferenceStore::Setting>{{&prefkeys::updateLatestVersion, QStringLiteral("2.0.0")},
                                                         {&prefkeys::updateForce, false},
                                                         {&prefkeys::windowsLink, QStringLiteral("true")},
                                                         {&prefkeys::privacyPolicyActive, true}};
        };
        QVERIFY(QCoro::waitFor(prefs.store->writeSettings(batch())));
        // After reopening, "unchanged" has to be decided from values read back from the file, not
        // from ones this store wrote itself.
        prefs.reopen();
        PreferenceStore &store = *prefs.store;
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::updateLatestVersion)), std::optional(QStringLiteral("2.0.0")));
        QCOMPARE(QCoro::waitFor(store.readFlag(prefkeys::updateForce)), std::optional(false));
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::windowsLink)), std::optional(QStringLiteral("true")));
        QCOMPARE(QCoro::waitFor(store.readFlag(prefkeys::privacyPolicyActive)), std::optional(true));

        const auto before = inode();
        QVERIFY(before != 0);
        QVERIFY(QCoro::waitFor(store.writeSettings(batch())));
        QVERIFY(QCoro::waitFor(store.writeFlag(prefkeys::updateForce, false)));
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::windowsLink, QStringLiteral("true"))));
        QCOMPARE(inode(), before);

        // Each write is wrapped in a function so that it starts after the inode has been noted.
        struct Change {
            const char *what;
            std::function<QCoro::Task<bool>()> write;
        };
        const std::vector<Change> changes{
            {"a flag", [&store] { return store.writeFlag(prefkeys::updateForce, true); }},
            {"a text", [&store] { return store.writeText(prefkeys::windowsLink, QStringLiteral("false")); }},
            {"one of a batch",
             [&store, &batch] {
                 auto settings = batch();
                 // Against the first batch just this last value differs. Against the file three
                 // do, as the two cases before left updateForce true and windowsLink "false"; the
                 // batch sets them back to false and "true".
                 settings.back().value = false;
                 return store.writeSettings(std::move(settings));
             }},
            {"an empty text", [&store] { return store.writeText(prefkeys::updateLatestVersion, QString()); }},
        };
        for (const Change &change : changes) {
            // Noted anew for each change. A number freed by an earlier rewrite may be given out
            // again, so just the states right before and after a write are compared.
            const auto previous = inode();
            QVERIFY2(QCoro::waitFor(change.write()), change.what);
            QVERIFY2(inode() != previous, change.what);
        }
        prefs.reopen();
        // The batch put back what the single writes had changed.
        QCOMPARE(QCoro::waitFor(prefs.store->readFlag(prefkeys::updateForce)), std::optional(false));
        QCOMPARE(QCoro::waitFor(prefs.store->readText(prefkeys::windowsLink)), std::optional(QStringLiteral("true")));
        QCOMPARE(QCoro::waitFor(prefs.store->readFlag(prefkeys::privacyPolicyActive)), std::optional(false));
        // An empty text is a stored value and must not come back as nullopt.
        QCOMPARE(QCoro::waitFor(prefs.store->readText(prefkeys::updateLatestVersion)), std::optional(QString()));

        // Another process (the command-line tool) changed a value this store
        // holds: writing this store's value again is not taken as "unchanged".
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::selectedLocale, QStringLiteral("tr-TR"))));
        QProcess child; // writes "de-DE"
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--write-into"), prefs.dir.path()});
        child.start();
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        // The store is deliberately not reopened: it last wrote "tr-TR" itself while the file now
        // says "de-DE", so a comparison with its own memory alone would skip this write.
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::selectedLocale, QStringLiteral("tr-TR"))));
        // Read directly, because the store could answer from its cache.
        QFile file(prefs.settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains("selected_locale=tr-TR"), "the other process's value stayed");

        // A flag the file holds in some other form is written in its own.
        QSettings(prefs.settingsPath(), QSettings::IniFormat).setValue(QStringLiteral("show_account_number"),
                                                                       QStringLiteral("yes"));
        prefs.reopen();
        // Taken after the temporary QSettings above has gone, since its destructor writes the file
        // and may replace it too.
        const auto hand = inode();
        QVERIFY(QCoro::waitFor(prefs.store->writeFlag(prefkeys::showAccountNumber, true)));
        QVERIFY(inode() != hand);
    }

    // Without a system secret store, secrets go to the private file and the
    // console says so once.
    void systemStoreFallsBackToPrivateFile()
    {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("a session bus may offer a real secret store here");
        TempPreferences prefs;
        // Has to exist before the first secret is read, when the fallback is announced.
        testsupport::ConsoleCapture console;
        const QString fallback = prefs.dir.filePath(QStringLiteral("secrets.json"));
        PreferenceStore store(prefs.settingsPath(), std::make_unique<SystemSecretStore>(
                                                        QStringLiteral("Lumaveil VPN test"), fallback));
        // Two first calls at once still announce the fallback only once.
        QCoro::Task<std::optional<QString>> first = store.readText(prefkeys::deviceToken);
        // Started before the first is awaited, so that both calls may be deciding on the fallback
        // together.
        QCoro::Task<std::optional<QString>> second = store.readText(prefkeys::accountNumber);
        QCOMPARE(QCoro::waitFor(first), std::nullopt);
        QCOMPARE(QCoro::waitFor(second), std::nullopt);
        QVERIFY(QCoro::waitFor(store.writeText(prefkeys::deviceToken, QStringLiteral("secret-token"))));
        QCOMPARE(QCoro::waitFor(store.readText(prefkeys::deviceToken)),
                 std::optional(QStringLiteral("secret-token")));
        QVERIFY(QFile::exists(fallback));
        QCOMPARE(console.lines.size(), 1);
        // The notice must not carry the credential it is about.
        QVERIFY(!console.lines.constFirst().contains(QStringLiteral("secret-token")));
    }

    // A store that exists but fails once keeps the credentials where they
    // are: that one operation fails and the next one asks the store again.
    // Only a machine without any store moves them to the private file.
    void passingFailureKeepsTheSystemStore()
    {
        TempPreferences prefs;
        testsupport::ConsoleCapture console;
        const QString fallback = prefs.dir.filePath(QStringLiteral("secrets.json"));
        auto keychain = std::make_unique<ScriptedKeychain>();
        // Taken before the pointer is moved; the move hands over ownership but leaves the object
        // where it is, so the script can still be changed while secrets lives.
        ScriptedKeychain &k = *keychain;
        SystemSecretStore secrets(QStringLiteral("test"), fallback, std::move(keychain));

        k.next = {Outcome::Failed}; // the probe times out: nothing decided yet
        QVERIFY(!QCoro::waitFor(secrets.write(QStringLiteral("device_token"), QStringLiteral("t1"))));
        k.next = {Outcome::NotFound, Outcome::Ok}; // probe, then the write
        QVERIFY(QCoro::waitFor(secrets.write(QStringLiteral("device_token"), QStringLiteral("t1"))));
        // Both outcomes go to the read and the write themselves, as the store was found by the
        // second probe and isn't probed again.
        k.next = {Outcome::Failed, Outcome::Failed}; // a refused unlock, twice
        QCOMPARE(QCoro::waitFor(secrets.read(QStringLiteral("device_token"))), std::nullopt);
        QVERIFY(!QCoro::waitFor(secrets.write(QStringLiteral("account_number"), QStringLiteral("n"))));
        // The script has run out, so this read is answered Ok, and "t1" is still there because the
        // failures changed nothing.
        QCOMPARE(QCoro::waitFor(secrets.read(QStringLiteral("device_token"))),
                 std::optional(QStringLiteral("t1")));
        QVERIFY(!QFile::exists(fallback));
        QVERIFY(console.lines.isEmpty());
        // One probe for the write that failed and one for its repeat; the four later calls add
        // none.
        QCOMPARE(k.probes, 2);

        auto missing = std::make_unique<ScriptedKeychain>();
        // A single outcome is enough: once the probe reports no backend, the store stops asking.
        // The path is the one just seen not to exist, so the file found below comes from these
        // writes.
        missing->next = {Outcome::NoBackend};
        SystemSecretStore none(QStringLiteral("test"), fallback, std::move(missing));
        QVERIFY(QCoro::waitFor(none.write(QStringLiteral("device_token"), QStringLiteral("t2"))));
        QVERIFY(QCoro::waitFor(none.write(QStringLiteral("account_number"), QStringLiteral("n2"))));
        QCOMPARE(QCoro::waitFor(none.read(QStringLiteral("device_token"))),
                 std::optional(QStringLiteral("t2")));
        QVERIFY(QFile::exists(fallback));
        // Two writes and a read, but one notice.
        QCOMPARE(console.lines.size(), 1);
    }
};

// Written out instead of using a QTest macro, because the same program also serves as the child
// that writes.
int main(int argc, char *argv[])
{
    // Needed in both parts: QCoro::waitFor runs an event loop, and applicationFilePath() needs the
    // application object.
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--write-into") == 0)
        return writeInChild(QString::fromLocal8Bit(argv[2]));
    TestPreferences test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_preferences.moc"
