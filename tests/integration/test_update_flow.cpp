// One update from end to end, with the real pieces: the content tool makes a
// release key and publishes a signed build with a nested file on the
// reference service, the controller verifies the release and what differs,
// and the helper checks it again and installs it. A build signed with any
// other key is refused before anything is staged.
#include "fixtures/service_fixture.h"
#include "platform/updater_platform.h"
#include "support/test_support.h"
#include "updater/updater_controller.h"
#include "utils/app_config.h"
#include "utils/app_context.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

struct FolderPlatform final : UpdaterPlatform {
    QString folder;
    QString programFolder() const override { return folder; }
    std::optional<QString> getCurrentVersion() const override { return QStringLiteral("41"); }
    bool restartApp() override { return true; }
};

} // namespace

class TestUpdateFlow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ServiceProcess> m_service;
    QTemporaryDir m_keys;
    QTemporaryDir m_build;
    QTemporaryDir m_program;
    const QByteArray m_library = QByteArray("new library ") + QByteArray(100000, 'L');

    // A new release key in the test's key folder; its public key.
    static QString makeKey(const QString &file)
    {
        QProcess make;
        make.start(QStringLiteral(LUMAVEIL_UPDATE_PUBLISH), {"--make-key", file});
        if (!make.waitForFinished(30000) || make.exitCode() != 0)
            return {};
        return QString::fromLatin1(readFile(file + ".pub").trimmed());
    }
    bool publish(const QString &keyFile)
    {
        QProcess publish;
        publish.start(QStringLiteral(LUMAVEIL_UPDATE_PUBLISH),
                      {"--updates", QDir(m_service->dataDir()).filePath("updates"), "--build", m_build.path(),
                       "--name", "1.0.42", "--version", "1.0.42", "--short-version", "42", "--signing-key",
                       keyFile, "--change", "Nested plug-ins"});
        publish.waitForFinished(30000);
        return publish.exitCode() == 0;
    }
    // The client's side, trusting publicKey: the finished check.
    std::unique_ptr<UpdaterController> check(FolderPlatform &platform, const QString &publicKey)
    {
        AppConfig config = AppConfig::fromBuild();
        config.updateHost = QUrl(m_service->baseUrl()).authority();
        config.caFile = m_service->caFile();
        config.updatePublicKey = publicKey;
        AppConfig::set(config);
        platform.folder = m_program.path();
        auto updater = std::make_unique<UpdaterController>(UpdaterController::archiveUrlFromConfig(),
                                                           UpdaterTexts{}, &platform);
        if (!QTest::qWaitFor([&] { return updater->checkEnded(); }, 30000))
            return nullptr;
        return updater;
    }

private slots:
    void init()
    {
        m_service = std::make_unique<ServiceProcess>();
        QVERIFY2(m_service->start({}), qPrintable(m_service->output()));
        QVERIFY(writeFile(m_build.filePath("client.exe"), "same program"));
        QVERIFY(writeFile(m_build.filePath("data/plugins/my plugin.dll"), m_library));
        // A program new in this build: it must arrive able to run.
        QVERIFY(writeFile(m_build.filePath("tools/run-me"), "#!/bin/sh\n"));
        QVERIFY(QFile::setPermissions(m_build.filePath("tools/run-me"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(m_program.filePath("client.exe"), "same program"));
        QVERIFY(writeFile(m_program.filePath("data/plugins/my plugin.dll"), "old library"));
    }
    void cleanup()
    {
        testsupport::settleNetwork();
        m_service->stop();
        m_service.reset();
    }

    void signedBuildIsOfferedDownloadedVerifiedAndInstalled()
    {
        const QString keyFile = m_keys.filePath("release.key");
        const QString publicKey = makeKey(keyFile);
        QVERIFY(!publicKey.isEmpty());
        // The private key is its owner's alone.
        QCOMPARE(QFile::permissions(keyFile) &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY(publish(keyFile));

        FolderPlatform platform;
        const auto updater = check(platform, publicKey);
        QVERIFY(updater && updater->offered());
        QCOMPARE(updater->versionText(), QStringLiteral("1.0.42"));
        QCOMPARE(updater->releaseNotes(), QStringList{"Nested plug-ins"});
        // Only the nested library differs, and the new program is added.
        QCOMPARE(updater->state().changedFiles.size(), 2);
        QCOMPARE(updater->state().changedFiles.first().path, QStringLiteral("data\\plugins\\my plugin.dll"));
        QCOMPARE(updater->state().changedFiles.first().executable, std::optional(false));
        QCOMPARE(updater->state().changedFiles.last().path, QStringLiteral("tools\\run-me"));
        QCOMPARE(updater->state().changedFiles.last().executable, std::optional(true));
        // The release signs the platform and the mandatory flag too.
        QVERIFY(updater->state().releaseManifest.contains("\"format\":\"lumaveil-release-2\""));

        updater->downloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!updater->downloading(), 30000);
        QVERIFY2(updater->downloaded(), qPrintable(updater->failure()));
        QCOMPARE(readFile(m_program.filePath("update/data/plugins/my plugin.dll")), m_library);

        // The client has quit (a process that has already ended stands in for it).
        QProcess client;
        client.start(QStringLiteral("true"));
        QVERIFY(client.waitForStarted(10000));
        const qint64 clientPid = client.processId();
        QVERIFY(client.waitForFinished(10000));
        QVERIFY(writeFile(m_program.filePath("restarted.sh"),
                          "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n"));
        QFile::setPermissions(m_program.filePath("restarted.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMAVEIL_UPDATE_PUBLIC_KEY", publicKey);
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(LUMAVEIL_UPDATE_HELPER),
                     {"--wait-pid", QString::number(clientPid), "--program-dir", m_program.path(),
                      "--executable", "restarted.sh"});
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardOutput().constData());
        QCOMPARE(readFile(m_program.filePath("data/plugins/my plugin.dll")), m_library);
        QCOMPARE(readFile(m_program.filePath("client.exe")), QByteArray("same program"));
        QVERIFY(QFileInfo(m_program.filePath("tools/run-me")).isExecutable());
        QVERIFY(!QFileInfo(m_program.filePath("data/plugins/my plugin.dll")).isExecutable());
        QVERIFY(!QDir(m_program.filePath("update")).exists());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_program.filePath("started")), 20000);
    }

    void buildSignedWithAnotherKeyIsRefused()
    {
        const QString trusted = makeKey(m_keys.filePath("trusted.key"));
        QVERIFY(!trusted.isEmpty());
        // Whoever took over the update host publishes with a key of their own.
        QVERIFY(!makeKey(m_keys.filePath("swapped.key")).isEmpty());
        QVERIFY(publish(m_keys.filePath("swapped.key")));

        testsupport::ConsoleCapture console;
        FolderPlatform platform;
        const auto updater = check(platform, trusted);
        QVERIFY(updater);
        QVERIFY(!updater->offered());
        QCOMPARE(console.lines, QStringList{"Refused the update: the release signature does not verify"});
        updater->downloadUpdate();
        QVERIFY(!QDir(m_program.filePath("update")).exists());
        QVERIFY(!QDir(m_program.filePath("update.partial")).exists());
        QCOMPARE(readFile(m_program.filePath("data/plugins/my plugin.dll")), QByteArray("old library"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
