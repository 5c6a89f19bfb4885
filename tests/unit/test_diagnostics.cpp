// Diagnostics: the secret scrubber, the console lines kept on disk, and the
// exported archive, which must open with tar and hold none of the secrets
// planted in every place it reads from.

#include "diagnostics/diagnostics_exporter.h"
#include "fixtures/tunnel_double.h"
#include "globals/app_globals.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/plugin_service_log.h"
#include "platform/tunnel_service_log.h"
#include "support/test_support.h"
#include "utils/console_ring.h"
#include "utils/secret_scrubber.h"
#include "utils/time_limits.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <boost/json/parse.hpp>
#include <sys/stat.h>

namespace {

const QString privateKey = QStringLiteral("LdHP3L64e7OO6PKmMYe/m09+hFYgAaECJO133JxhBc0=");
const QString presharedKey = QStringLiteral("egii0ykuMCOwuJ0SMn5o18vE/KLw0BaqcbTbOs6zJEA=");
const QString peerKey = QStringLiteral("FEsgXvbmUROJG8ioih9QnQ0K+d1wGAJ8QTbtSPBr+yk=");
const QString deviceToken = QStringLiteral("876f99e004507d6daeb71352d3f367244b7e4867223434c4fbbbe1b9f4500dc7");
const QString configuration = QStringLiteral("[Interface]\n"
                                             "PrivateKey = %1\n"
                                             "Address = 10.64.0.7/32\n"
                                             "DNS = 10.64.0.1\n"
                                             "\n"
                                             "[Peer]\n"
                                             "PublicKey = %2\n"
                                             "PresharedKey = %3\n"
                                             "Endpoint = 198.51.100.23:51820\n"
                                             "AllowedIPs = 0.0.0.0/0\n")
                                  .arg(privateKey, peerKey, presharedKey);

// Each planted text with the pieces of it that must not survive.
struct Planted {
    const char *name;
    QString text;
    QStringList secrets;
};

QString percentEncoded(const QString &text);
QString urlSafe(const QString &key);

QList<Planted> plantedSecrets()
{
    QString escaped = configuration;
    escaped.replace(u'\n', QStringLiteral("\\n"));
    return {
        {"account number", QStringLiteral("account 1234567890123456 signed in"), {"1234567890123456"}},
        {"account number, spaced", QStringLiteral("account 2345 6789 0123 4567 signed in"),
         {"2345 6789 0123 4567", "2345678901234567"}},
        {"account number, dashed", QStringLiteral("account 3456-7890-1234-5678 signed in"),
         {"3456-7890-1234-5678", "3456789012345678"}},
        {"account number, JSON", QStringLiteral("{\"account_number\":\"4567890123456789\"}"), {"4567890123456789"}},
        {"device token", QStringLiteral("device %1 added").arg(deviceToken), {deviceToken}},
        {"token header", QStringLiteral("headers: {token: tok_Qx7Zp2VwLm9s, activeLang: en}"), {"tok_Qx7Zp2VwLm9s"}},
        {"bearer header", QStringLiteral("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"),
         {"eyJhbGciOiJIUzI1NiJ9", "c2lnbmF0dXJl"}},
        {"token scheme", QStringLiteral("Authorization: Token Zm9vYmFyYmF6cXV4"), {"Zm9vYmFyYmF6cXV4"}},
        {"private key", QStringLiteral("key %1 loaded").arg(privateKey), {privateKey}},
        {"preshared key", QStringLiteral("PresharedKey=%1").arg(presharedKey), {presharedKey}},
        {"configuration", QStringLiteral("config follows\n") + configuration + QStringLiteral("end of config"),
         {privateKey, presharedKey, peerKey, "Address = 10.64.0.7/32", "Endpoint = 198.51.100.23:51820",
          "AllowedIPs = 0.0.0.0/0"}},
        {"configuration in JSON", QStringLiteral("{\"cfg\":\"%1\",\"ok\":true}").arg(escaped),
         {privateKey, presharedKey, peerKey, "10.64.0.7/32", "198.51.100.23"}},
        // The other ways the same secrets are written.
        {"account number, dotted", QStringLiteral("account 1234.5678.9012.3456 in"), {"1234.5678.9012.3456"}},
        {"account number, double spaces", QStringLiteral("account 1234  5678  9012  3456 in"), {"5678  9012"}},
        {"account number, thin spaces", QStringLiteral("account 1234\u20095678\u202F9012\u20093456 in"),
         {"1234\u20095678"}},
        {"account number, tabs", QStringLiteral("account 1234\t5678\t9012\t3456 in"), {"1234\t5678"}},
        {"account number, en dashes", QStringLiteral("account 1234\u20135678\u20139012\u20133456 in"),
         {"1234\u20135678"}},
        {"account number, slashes", QStringLiteral("account 1234/5678/9012/3456 in"), {"1234/5678"}},
        {"key, percent-encoded", QStringLiteral("GET /v1/connect?pubkey=%1&port=51820").arg(percentEncoded(privateKey)),
         {percentEncoded(privateKey), "LdHP3L64e7OO6PKmMYe"}},
        {"key, URL-safe", QStringLiteral("key %1 loaded").arg(urlSafe(privateKey)), {urlSafe(privateKey)}},
        {"key, unpadded", QStringLiteral("key %1 loaded").arg(privateKey.chopped(1)), {privateKey.chopped(1)}},
        {"key, JSON-escaped slash", QStringLiteral("{\"pubkey\":\"%1\"}").arg(QString(privateKey).replace(u'/', "\\/")),
         {"LdHP3L64e7OO6PKmMYe", "m09+hFYgAaECJO133JxhBc0"}},
        {"configuration in Base64", QStringLiteral("{\"config\":\"%1\"}").arg(QString::fromLatin1(configuration.toUtf8().toBase64())),
         {QString::fromLatin1(configuration.toUtf8().toBase64()).left(40)}},
        {"value in brackets", QStringLiteral("password=(hunter2x) token: [tok_Qx7Zp2]"), {"hunter2x", "tok_Qx7Zp2"}},
    };
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString urlSafe(const QString &key)
{
    return QString::fromLatin1(QByteArray::fromBase64(key.toLatin1())
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

unsigned modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0xffff;
}

// One that takes its time, as a service over a socket does.
struct SlowServiceLog final : TunnelServiceLog {
    QCoro::Task<std::optional<QStringList>> recentLines() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return QStringList{};
    }
};

// tar's listing of, or one entry of, an archive; empty when tar fails.
QByteArray tarOutput(const QStringList &arguments)
{
    QProcess tar;
    tar.start(QStringLiteral("tar"), arguments);
    if (!tar.waitForFinished(10000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return {};
    return tar.readAllStandardOutput();
}

} // namespace

class TestDiagnostics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { timelimits::setScaleForTests(0.02); }
    void cleanup() { AppGlobals::reset(); }

    void scrubberTakesSecretsAndKeepsTheRest_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QStringList>("kept");
        for (const Planted &p : plantedSecrets())
            QTest::newRow(p.name) << p.text << p.secrets << QStringList();
        // What support needs stays, digits and all.
        QTest::newRow("ordinary lines")
            << QStringLiteral("2026-12-17T04:30:00.123Z interface lv-wireguard up in 130 ms\n"
                              "Version 1.0.42+1734409800, Qt 6.4.2\nServer Code: se-sto-01\n"
                              "reached 10.64.0.1:51820 after 123456789012345 ns\n"
                              "[Peer] sections: 2\nshow_account_number = false\naccount_number = (not set)")
            << QStringList()
            << QStringList{"2026-12-17T04:30:00.123Z", "lv-wireguard up in 130 ms", "1.0.42+1734409800",
                           "se-sto-01", "10.64.0.1:51820", "123456789012345", "[Peer] sections: 2",
                           "show_account_number = false", "account_number = (not set)"};
        QTest::newRow("around a configuration")
            << QStringLiteral("config follows\n") + configuration + QStringLiteral("end of config")
            << QStringList() << QStringList{"config follows\n", "\nend of config"};
        QTest::newRow("known value") << QStringLiteral("signed in as ab12cd34-extra") << QStringList{"ab12cd34"}
                                     << QStringList{"signed in as"};
    }
    void scrubberTakesSecretsAndKeepsTheRest()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, kept);
        const QString out = secretscrubber::scrub(text, {QStringLiteral("ab12cd34")});
        for (const QString &secret : gone)
            QVERIFY2(!out.contains(secret), qPrintable(secret + QStringLiteral(" left in: ") + out));
        for (const QString &piece : kept)
            QVERIFY2(out.contains(piece), qPrintable(piece + QStringLiteral(" lost from: ") + out));
    }

    // A known account number goes however its digits are grouped or split;
    // the same digits in a longer number, and other numbers, stay.
    void scrubberTakesAKnownNumberInAnyForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("removed");
        QTest::newRow("plain") << QStringLiteral("as 6789012345678901.") << true;
        QTest::newRow("odd groups") << QStringLiteral("as 678-901-234-567-8901.") << true;
        QTest::newRow("pairs") << QStringLiteral("as 67 89 01 23 45 67 89 01.") << true;
        QTest::newRow("mixed") << QStringLiteral("as 6789 .0123\u2013 4567/\t8901.") << true;
        QTest::newRow("longer number") << QStringLiteral("as 16789012345678901.") << false;
        QTest::newRow("another number") << QStringLiteral("as 6789 0123 4567 8902.") << false;
        QTest::newRow("far apart") << QStringLiteral("as 6789 then 0123 then 4567 then 8901.") << false;
    }
    void scrubberTakesAKnownNumberInAnyForm()
    {
        QFETCH(QString, text);
        QFETCH(bool, removed);
        // A number that is no account number's shape: only the known value can take it.
        const QString out = secretscrubber::scrub(text, {QStringLiteral("6789-0123-4567-8901")});
        const bool gone = out.contains(QStringLiteral("[secret removed]"));
        QVERIFY2(gone == removed, qPrintable(out));
        if (removed)
            QCOMPARE(out, QStringLiteral("as [secret removed]."));
    }

    void consoleRingRotatesWithinItsBound()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("logs"));
        constexpr qint64 fileBytes = 1024;
        {
            ConsoleRing ring(folder, fileBytes);
            ring.attachToConsole();
            testsupport::ConsoleCapture capture; // keeps stdout quiet; the ring still records
            for (int i = 0; i < 100; ++i)
                console::line(QStringLiteral("line %1 of the console").arg(i));
            console::line(QString(3000, u'x')); // longer than a file
            console::line(QStringLiteral("signed in with ") + deviceToken);
            console::line(QStringLiteral("last line before the restart"));
            QCOMPARE(capture.lines.size(), 103);
        }
        console::line(QStringLiteral("after the ring is gone")); // must not reach it
        ConsoleRing ring(folder, fileBytes);
        ring.append(QStringLiteral("first line after the restart"));
        ring.attachToQtWarnings();
        qDebug("debug noise");
        qWarning("a binding failed");

        QDir logs(folder);
        QCOMPARE(logs.entryList(QDir::Files), (QStringList{"console.log", "console.log.1"}));
        for (const QString &name : logs.entryList(QDir::Files)) {
            const QFileInfo info(logs.filePath(name));
            QVERIFY2(info.size() <= fileBytes, qPrintable(name));
            QCOMPARE(modeOf(info.filePath()), 0600u);
        }
        QCOMPARE(modeOf(folder), 0700u);
        const QByteArray text = ring.recentText();
        QVERIFY(text.contains("Z last line before the restart\n"));
        QVERIFY(text.contains("Z first line after the restart\n"));
        QVERIFY(text.endsWith("a binding failed\n"));
        QVERIFY(!text.contains("debug noise"));
        QVERIFY(text.indexOf("before the restart") < text.indexOf("after the restart"));
        QVERIFY(!text.contains("line 0 of the console"));
        QVERIFY(!text.contains("after the ring is gone"));
        QVERIFY(text.contains("Z signed in with "));
        QVERIFY(!text.contains(deviceToken.toUtf8()));
    }

    void archiveHoldsNoPlantedSecret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("secrets");
        for (const Planted &p : plantedSecrets())
            QTest::newRow(p.name) << p.text << p.secrets;
    }
    void archiveHoldsNoPlantedSecret()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty())
            QSKIP("no tar here to open the archive with");
        QFETCH(QString, text);
        QFETCH(QStringList, secrets);
        QTemporaryDir dir;

        // Everywhere the archive reads from: the console lines, the stored
        // settings (and the secret store, which must not be read at all),
        // the session, the tunnel service's answer and its log lines.
        testsupport::TempPreferences prefs;
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::accountNumber, QStringLiteral("5678901234567890"))));
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::deviceToken, QStringLiteral("stored-device-token"))));
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::updateDownloadUrl, text)));
        QVERIFY(QCoro::waitFor(prefs.store->writeTextList(prefkeys::recentServers, {text, QStringLiteral("se-sto")})));
        QVERIFY(QCoro::waitFor(prefs.store->writeText(prefkeys::selectedLocale, QStringLiteral("de-DE"))));
        AppGlobals::accountNumber = QStringLiteral("6789012345678901");
        AppGlobals::deviceToken = QStringLiteral("session-token-Zq81");
        AppGlobals::selectedServerLocation = QStringLiteral("Stockholm ") + AppGlobals::deviceToken;

        ConsoleRing ring(dir.filePath(QStringLiteral("logs")));
        ring.append(QStringLiteral("before the secret"));
        ring.append(text);
        ring.append(QStringLiteral("session %1 %2").arg(AppGlobals::accountNumber, AppGlobals::deviceToken));

        TunnelServiceDouble service;
        QVERIFY(service.start());
        service.fail(QStringLiteral("status"), text);
        const QByteArray planted = text.toUtf8();
        service.answer(QStringLiteral("log"),
                       boost::json::object{{"lines", boost::json::array{"interface lv-wireguard up",
                                                                        std::string_view(planted.constData(),
                                                                                         size_t(planted.size()))}}});
        LocalTunnelPlugin tunnel(service.channelName(), TunnelSettings{});
        PluginServiceLog serviceLog(&tunnel);

        DiagnosticsExporter exporter(
            DiagnosticsExporter::Sources{prefs.store.get(), &tunnel, nullptr, &ring, &serviceLog});
        const QString path = dir.filePath(QStringLiteral("diagnostics.tar"));
        const QDateTime when(QDate(2026, 12, 17), QTime(4, 30, 5), Qt::UTC);
        const DiagnosticsExporter::Result result = QCoro::waitFor(exporter.exportTo(path, when));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(modeOf(path), 0600u);

        const QString folder = QStringLiteral("lumaveil-diagnostics-20261217-043005/");
        QCOMPARE(QString::fromUtf8(tarOutput({QStringLiteral("-tf"), path})).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{folder + "summary.txt", folder + "settings.txt", folder + "connection.txt",
                              folder + "client-console.log", folder + "tunnel-service.log"}));
        const auto entry = [&](const char *name) { return tarOutput({QStringLiteral("-xOf"), path, folder + name}); };
        QVERIFY(entry("client-console.log").contains("Z before the secret\n"));
        QVERIFY(entry("settings.txt").contains("selected_locale = de-DE\n"));
        QVERIFY(entry("settings.txt").contains("device_token (kept in the secret store, not included)\n"));
        QVERIFY(entry("connection.txt").contains("Chosen server: Stockholm"));
        QVERIFY(entry("tunnel-service.log").startsWith("interface lv-wireguard up\n"));

        // Not in any entry, nor anywhere else in the file.
        const QByteArray archive = testsupport::readFile(path);
        for (const QString &secret : secrets + QStringList{"5678901234567890", "stored-device-token",
                                                           AppGlobals::accountNumber, AppGlobals::deviceToken})
            QVERIFY2(!archive.contains(secret.toUtf8()), qPrintable(secret));
    }

    // The service's answer to "log" as the archive takes it: only an array
    // of texts is lines; anything else, or a failed request, is none.
    void serviceLogAnswers_data()
    {
        QTest::addColumn<QByteArray>("result"); // JSON; empty: the request fails
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("given");
        QTest::newRow("lines") << QByteArray(R"({"lines":["a","b \u00e9"]})") << QStringList{"a", "b é"} << true;
        QTest::newRow("none yet") << QByteArray(R"({"lines":[]})") << QStringList{} << true;
        QTest::newRow("null") << QByteArray("null") << QStringList{} << false;
        QTest::newRow("not an array") << QByteArray(R"({"lines":"a"})") << QStringList{} << false;
        QTest::newRow("a line that is no text") << QByteArray(R"({"lines":["a",1]})") << QStringList{} << false;
        QTest::newRow("unknown method") << QByteArray() << QStringList{} << false;
    }
    void serviceLogAnswers()
    {
        QFETCH(QByteArray, result);
        QFETCH(QStringList, lines);
        QFETCH(bool, given);
        TunnelServiceDouble service;
        QVERIFY(service.start());
        if (result.isEmpty())
            service.fail(QStringLiteral("log"), QStringLiteral("unknown method \"log\""));
        else
            service.answer(QStringLiteral("log"), boost::json::parse(result.toStdString()));
        LocalTunnelPlugin tunnel(service.channelName(), TunnelSettings{});
        PluginServiceLog serviceLog(&tunnel);
        const std::optional<QStringList> got = QCoro::waitFor(serviceLog.recentLines());
        QCOMPARE(got.has_value(), given);
        if (given)
            QCOMPARE(*got, lines);
        QCOMPARE(service.methods(), QStringList{QStringLiteral("log")});
    }

    void aFailedWriteLeavesNothing()
    {
        QTemporaryDir dir;
        DiagnosticsExporter exporter(DiagnosticsExporter::Sources{});
        const QString path = dir.filePath(QStringLiteral("missing/diagnostics.tar"));
        const DiagnosticsExporter::Result result = QCoro::waitFor(exporter.exportTo(path));
        QVERIFY(!result.ok());
        QVERIFY(result.error.contains(path));
        QVERIFY(!QFileInfo::exists(path));
    }

    // Whatever was at the chosen path is replaced by a new file of the
    // user's alone: a link there is replaced, never written through.
    void archiveReplacesWhatIsAtThePath_data()
    {
        QTest::addColumn<QString>("existing"); // "link", "dangling link", "file"
        QTest::newRow("link to a file") << QStringLiteral("link");
        QTest::newRow("link to nothing") << QStringLiteral("dangling link");
        QTest::newRow("file readable by others") << QStringLiteral("file");
    }
    void archiveReplacesWhatIsAtThePath()
    {
        QFETCH(QString, existing);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("diagnostics.tar"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        if (existing == u"link") {
            QVERIFY(testsupport::writeFile(elsewhere, "keep me"));
            QVERIFY(QFile::link(elsewhere, path));
        } else if (existing == u"dangling link") {
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            QVERIFY(testsupport::writeFile(path, "old"));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
        const mode_t old = ::umask(0);
        DiagnosticsExporter exporter(DiagnosticsExporter::Sources{});
        const DiagnosticsExporter::Result result = QCoro::waitFor(exporter.exportTo(path));
        ::umask(old);
        QVERIFY2(result.ok(), qPrintable(result.error));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_mode & 0777, 0600u);
        if (existing == u"link")
            QCOMPARE(testsupport::readFile(elsewhere), QByteArray("keep me"));
        else
            QVERIFY(!QFileInfo::exists(elsewhere));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(),
                 existing == u"link" ? 2 : 1);
    }

    // What a view's save dialog calls: busy while it writes, then one outcome.
    void viewEntryPointReportsItsOutcome()
    {
        QTemporaryDir dir;
        SlowServiceLog serviceLog;
        DiagnosticsExporter::Sources sources;
        sources.serviceLog = &serviceLog;
        DiagnosticsExporter exporter(sources);
        QSignalSpy finished(&exporter, &DiagnosticsExporter::exportFinished);
        QVERIFY(exporter.suggestedFileName().startsWith(QStringLiteral("lumaveil-diagnostics-")));
        QVERIFY(exporter.suggestedFileName().endsWith(QStringLiteral(".tar")));

        const QString path = dir.filePath(exporter.suggestedFileName());
        exporter.exportToUrl(QUrl::fromLocalFile(path));
        QVERIFY(exporter.busy());
        exporter.exportToUrl(QUrl::fromLocalFile(path)); // ignored while busy
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), true);
        QVERIFY(!exporter.busy());
        QVERIFY(QFileInfo(path).size() > 0);

        exporter.exportToUrl(QUrl(QStringLiteral("https://127.0.0.1:9/upload")));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[1][0].toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "test_diagnostics.moc"
