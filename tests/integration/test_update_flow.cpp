// One update from end to end, with the real pieces: the content tool
// publishes a build with a nested file on the reference service, the
// controller finds and verifies what differs, and the helper installs it.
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

private slots:
    void publishedBuildIsOfferedDownloadedAndInstalled()
    {
        ServiceProcess service;
        QVERIFY2(service.start({}), qPrintable(service.output()));
        AppConfig config = AppConfig::fromBuild();
        config.updateHost = QUrl(service.baseUrl()).authority();
        config.caFile = service.caFile();
        AppConfig::set(config);

        QTemporaryDir build;
        QTemporaryDir program;
        const QByteArray library = QByteArray("new library ") + QByteArray(100000, 'L');
        QVERIFY(writeFile(build.filePath("client.exe"), "same program"));
        QVERIFY(writeFile(build.filePath("data/plugins/my plugin.dll"), library));
        QVERIFY(writeFile(program.filePath("client.exe"), "same program"));
        QVERIFY(writeFile(program.filePath("data/plugins/my plugin.dll"), "old library"));

        QProcess publish;
        publish.start(QStringLiteral(LUMAVEIL_UPDATE_PUBLISH),
                      {"--updates", QDir(service.dataDir()).filePath("updates"), "--build", build.path(),
                       "--name", "1.0.42", "--version", "1.0.42", "--short-version", "42", "--change",
                       "Nested plug-ins"});
        QVERIFY(publish.waitForFinished(30000));
        QVERIFY2(publish.exitCode() == 0, publish.readAllStandardError().constData());

        FolderPlatform platform;
        platform.folder = program.path();
        UpdaterController updater(UpdaterController::archiveUrlFromConfig(), UpdaterTexts{}, &platform);
        QTRY_VERIFY_WITH_TIMEOUT(updater.checkEnded(), 30000);
        QVERIFY(updater.offered());
        QCOMPARE(updater.versionText(), QStringLiteral("1.0.42"));
        QCOMPARE(updater.releaseNotes(), QStringList{"Nested plug-ins"});
        // Only the nested library differs.
        QCOMPARE(updater.state().changedFiles.size(), 1);
        QCOMPARE(updater.state().changedFiles.first().path, QStringLiteral("data\\plugins\\my plugin.dll"));

        updater.downloadUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(!updater.downloading(), 30000);
        QVERIFY2(updater.downloaded(), qPrintable(updater.failure()));
        QCOMPARE(readFile(program.filePath("update/data/plugins/my plugin.dll")), library);

        // The client has quit (a process that has already ended stands in for it).
        QProcess client;
        client.start(QStringLiteral("true"));
        QVERIFY(client.waitForStarted(10000));
        const qint64 clientPid = client.processId();
        QVERIFY(client.waitForFinished(10000));
        QVERIFY(
            writeFile(program.filePath("restarted.sh"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n"));
        QFile::setPermissions(program.filePath("restarted.sh"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess helper;
        helper.start(QStringLiteral(LUMAVEIL_UPDATE_HELPER),
                     {"--wait-pid", QString::number(clientPid), "--program-dir", program.path(),
                      "--executable", "restarted.sh"});
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(readFile(program.filePath("data/plugins/my plugin.dll")), library);
        QCOMPARE(readFile(program.filePath("client.exe")), QByteArray("same program"));
        QVERIFY(!QDir(program.filePath("update")).exists());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(program.filePath("started")), 20000);
        service.stop();
    }
};

QTEST_GUILESS_MAIN(TestUpdateFlow)
#include "test_update_flow.moc"
