// lumaveil-update-helper on a program folder of its own: it waits for the
// client, swaps the staged files in (or none of them) and starts the client
// again.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeFile(const QString &path, const QByteArray &content,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.setPermissions(permissions);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

class TestUpdateHelper : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_program;

    // A stand-in client: a script that notes its start in "started".
    void installClient(const QByteArray &build)
    {
        QVERIFY(writeFile(m_program.filePath("client"),
                          "#!/bin/sh\necho " + build + " > \"$(dirname \"$0\")/started\"\n", executable));
    }
    // Runs the helper for a "client" that is still running when it starts.
    int runHelper(QByteArray *output)
    {
        QProcess client;
        client.start(QStringLiteral("sleep"), {QStringLiteral("1")});
        if (!client.waitForStarted())
            return -1;
        QProcess helper;
        helper.start(QStringLiteral(LUMAVEIL_UPDATE_HELPER),
                     {"--wait-pid", QString::number(client.processId()), "--program-dir", m_program.path(),
                      "--executable", "client"});
        helper.waitForFinished(60000);
        *output = helper.readAllStandardOutput();
        // It waited for the client to end before touching anything.
        if (client.state() != QProcess::NotRunning && !client.waitForFinished(0))
            return -2;
        return helper.exitCode();
    }

private slots:
    void init()
    {
        QDir(m_program.path()).removeRecursively();
        QDir().mkpath(m_program.path());
    }

    void installsAndRestartsTheClient()
    {
        installClient("old");
        QVERIFY(writeFile(m_program.filePath("data/app.dll"), "old library"));
        QVERIFY(writeFile(m_program.filePath("keep.txt"), "untouched"));
        // The new client keeps the old one's permission to run.
        QVERIFY(writeFile(m_program.filePath("update/client"),
                          "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n"));
        QVERIFY(writeFile(m_program.filePath("update/data/app.dll"), "new library"));
        QVERIFY(writeFile(m_program.filePath("update/data/plugins/p.dll"), "plugin"));

        QByteArray output;
        QCOMPARE(runHelper(&output), 0);
        QVERIFY2(output.contains("Installed 3 files."), output.constData());
        QCOMPARE(readFile(m_program.filePath("data/app.dll")), QByteArray("new library"));
        QCOMPARE(readFile(m_program.filePath("data/plugins/p.dll")), QByteArray("plugin"));
        QCOMPARE(readFile(m_program.filePath("keep.txt")), QByteArray("untouched"));
        QVERIFY(!QDir(m_program.filePath("update")).exists());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m_program.filePath("started")), QByteArray("new\n"), 20000);
        const QStringList leftovers = QDir(m_program.filePath("data")).entryList({"*.update-backup"});
        QVERIFY(leftovers.isEmpty());
    }

    void interruptedInstallRollsBack()
    {
        installClient("old");
        QVERIFY(writeFile(m_program.filePath("a.dll"), "old a"));
        // "b.dll" cannot be replaced: a folder of that name is in the way.
        QVERIFY(QDir().mkpath(m_program.filePath("b.dll/inside")));
        QVERIFY(writeFile(m_program.filePath("update/a.dll"), "new a"));
        QVERIFY(writeFile(m_program.filePath("update/added.dll"), "added"));
        QVERIFY(writeFile(m_program.filePath("update/b.dll"), "new b"));

        QByteArray output;
        QCOMPARE(runHelper(&output), 1);
        QVERIFY2(output.contains("Update not installed: b.dll"), output.constData());
        // Every file is the old build's again, and nothing new is left behind.
        QCOMPARE(readFile(m_program.filePath("a.dll")), QByteArray("old a"));
        QVERIFY(!QFile::exists(m_program.filePath("added.dll")));
        QVERIFY(QFileInfo(m_program.filePath("b.dll")).isDir());
        QVERIFY(QDir(m_program.path()).entryList({"*.update-backup"}).isEmpty());
        QVERIFY(!QDir(m_program.filePath("update")).exists());
        // The old client is started again.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m_program.filePath("started")), QByteArray("old\n"), 20000);
    }

    void refusesAnExecutableOutsideTheFolder()
    {
        QProcess helper;
        helper.start(QStringLiteral(LUMAVEIL_UPDATE_HELPER),
                     {"--wait-pid", "1", "--program-dir", m_program.path(), "--executable", "../client"});
        QVERIFY(helper.waitForFinished(20000));
        QCOMPARE(helper.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestUpdateHelper)
#include "test_update_helper.moc"
