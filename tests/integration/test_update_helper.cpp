// lumaveil-update-helper on a program folder of its own: it waits for the
// client, checks the staged release again, swaps the staged files in (or none
// of them) and starts the client again.
#include "build_settings.h"
#include "updater/blake2b.h"
#include "updater/hash_list.h"
#include "updater/release_manifest.h"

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

QByteArray clientScript(const QByteArray &build)
{
    return "#!/bin/sh\necho " + build + " > \"$(dirname \"$0\")/started\"\n";
}

} // namespace

class TestUpdateHelper : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_program;
    const releasekey::KeyPair m_key = releasekey::generate();
    // One build newer than the helper's own.
    const qint64 m_nextBuild = QByteArray(buildsettings::buildNumber).toLongLong() + 1;

    // A stand-in client: a script that notes its start in "started".
    void installClient(const QByteArray &build)
    {
        QVERIFY(writeFile(m_program.filePath("client"), clientScript(build), executable));
    }
    // Stages files (paths with "/") as the client does: the files under
    // "update", with the signed list of them beside.
    // With executables given, the list flags every file (a program or not);
    // without, it is an older list that does not say.
    void stage(const QList<QPair<QString, QByteArray>> &files, qint64 build = 0,
               const QByteArray &secretKey = {}, const std::optional<QStringList> &executables = std::nullopt)
    {
        QList<HashEntry> entries;
        for (const auto &[path, content] : files) {
            QVERIFY(writeFile(m_program.filePath("update/" + path), content));
            entries.append({QString(path).replace(u'/', u'\\'),
                            QString::fromLatin1(Blake2b::hash(content).toBase64()), content.size()});
            if (executables)
                entries.last().executable = executables->contains(path);
        }
        const QByteArray hashes = hashlist::serialize(entries);
        const SignedRelease release{QStringLiteral("1.0.%1").arg(build ? build : m_nextBuild),
                                    build ? build : m_nextBuild, QStringLiteral("windows"), false};
        QVERIFY(writeFile(m_program.filePath("update/hashes.json"), hashes));
        QVERIFY(writeFile(
            m_program.filePath("update/release.json"),
            releasemanifest::write(release, hashes, secretKey.isEmpty() ? m_key.secretKey : secretKey)));
    }
    // Runs the helper, trusting the test's release key, for a "client" that
    // is still running when it starts.
    int runHelper(QByteArray *output)
    {
        QProcess client;
        client.start(QStringLiteral("sleep"), {QStringLiteral("1")});
        if (!client.waitForStarted())
            return -1;
        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LUMAVEIL_UPDATE_PUBLIC_KEY", QString::fromLatin1(m_key.publicKey.toBase64()));
        helper.setProcessEnvironment(env);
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
        stage({{"client", clientScript("new")},
               {"data/app.dll", "new library"},
               {"data/plugins/p.dll", "plugin"}});

        QByteArray output;
        QCOMPARE(runHelper(&output), 0);
        QVERIFY2(output.contains("Installed 3 files."), output.constData());
        QCOMPARE(readFile(m_program.filePath("data/app.dll")), QByteArray("new library"));
        QCOMPARE(readFile(m_program.filePath("data/plugins/p.dll")), QByteArray("plugin"));
        QCOMPARE(readFile(m_program.filePath("keep.txt")), QByteArray("untouched"));
        // The release's own documents are not program files.
        QVERIFY(!QFile::exists(m_program.filePath("hashes.json")));
        QVERIFY(!QFile::exists(m_program.filePath("release.json")));
        QVERIFY(!QDir(m_program.filePath("update")).exists());
        // The new client kept the old one's permission to run.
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
        stage({{"a.dll", "new a"}, {"added.dll", "added"}, {"b.dll", "new b"}});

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

    void stageThatFailsTheCheckInstallsNothing_data()
    {
        QTest::addColumn<QString>("change"); // what happened to the stage after the client's check
        QTest::addColumn<QByteArray>("problem");
        QTest::newRow("staged file changed after download, same length")
            << "changed" << QByteArray("data/app.dll: differs from the signed list");
        QTest::newRow("staged file grown")
            << "grown" << QByteArray("data/app.dll: differs from the signed list");
        QTest::newRow("file added to the stage") << "added" << QByteArray("evil.so: not in the signed list");
        QTest::newRow("link in the stage") << "link" << QByteArray("data/app.dll: not a plain file");
        QTest::newRow("list re-signed with another key")
            << "other key" << QByteArray("the release signature does not verify");
        QTest::newRow("signature removed") << "unsigned" << QByteArray("the release is not signed");
        QTest::newRow("release no newer than the installer")
            << "not newer" << QByteArray("is not newer than the installed build");
        QTest::newRow("staged under another spelling")
            << "spelling" << QByteArray("Data/App.dll: staged under another spelling than the signed list's");
        QTest::newRow("list past its limit")
            << "huge list" << QByteArray("no hashes.json staged, or a larger one than a list may be");
    }

    void stageThatFailsTheCheckInstallsNothing()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, problem);
        installClient("old");
        QVERIFY(writeFile(m_program.filePath("data/app.dll"), "old library"));
        const qint64 build = change == u"not newer" ? m_nextBuild - 1 : 0;
        stage({{"client", clientScript("new")}, {"data/app.dll", "new library"}}, build,
              change == u"other key" ? releasekey::generate().secretKey : QByteArray());
        const QString staged = m_program.filePath("update/data/app.dll");
        if (change == u"changed")
            QVERIFY(writeFile(staged, "NEW library"));
        else if (change == u"grown")
            QVERIFY(writeFile(staged, "new library, and more"));
        else if (change == u"added")
            QVERIFY(writeFile(m_program.filePath("update/evil.so"), "evil"));
        else if (change == u"link")
            QVERIFY(QFile::remove(staged) && QFile::link(m_program.filePath("client"), staged));
        else if (change == u"unsigned")
            QVERIFY(QFile::remove(m_program.filePath("update/release.json")));
        else if (change == u"spelling")
            QVERIFY(QDir(m_program.filePath("update")).rename("data", "Data") &&
                    QDir(m_program.filePath("update/Data")).rename("app.dll", "App.dll"));
        else if (change == u"huge list")
            QVERIFY(writeFile(m_program.filePath("update/hashes.json"),
                              QByteArray(updatelimits::hashListBytes + 1, ' ')));

        QByteArray output;
        QCOMPARE(runHelper(&output), 1);
        QVERIFY2(output.contains("Update not installed: ") && output.contains(problem), output.constData());
        // The program is as it was, the stage is gone, and the old client runs.
        QCOMPARE(readFile(m_program.filePath("data/app.dll")), QByteArray("old library"));
        QCOMPARE(readFile(m_program.filePath("client")), clientScript("old"));
        QVERIFY(!QFile::exists(m_program.filePath("evil.so")));
        QVERIFY(!QDir(m_program.filePath("update")).exists());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m_program.filePath("started")), QByteArray("old\n"), 20000);
    }

    // A link to a folder, anywhere below the program folder on the way to
    // a listed file, would carry the install outside the folder.
    void linkedFolderOnTheWayInstallsNothing_data()
    {
        QTest::addColumn<QString>("link"); // the folder that is a link to one outside
        QTest::newRow("a top folder") << "data";
        QTest::newRow("a nested folder") << "data/plugins";
    }
    void linkedFolderOnTheWayInstallsNothing()
    {
        QFETCH(QString, link);
        QTemporaryDir outside;
        installClient("old");
        QVERIFY(QDir().mkpath(m_program.filePath("data")));
        QVERIFY(writeFile(m_program.filePath("a.dll"), "old a"));
        stage({{"a.dll", "new a"}, {"data/plugins/p.dll", "plugin"}});
        const QString folder = m_program.filePath(link);
        if (QFileInfo::exists(folder))
            QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(outside.path(), folder));

        QByteArray output;
        QCOMPARE(runHelper(&output), 1);
        QVERIFY2(output.contains("Update not installed: ") && output.contains("a folder on the way is a link"),
                 output.constData());
        QCOMPARE(readFile(m_program.filePath("a.dll")), QByteArray("old a"));
        QVERIFY(!QFile::exists(outside.filePath("plugins/p.dll")));
        QVERIFY(!QFile::exists(outside.filePath("p.dll")));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m_program.filePath("started")), QByteArray("old\n"), 20000);
    }

    // A file new to the program is a program to run when the list says so;
    // an older list leaves the mode as it always did.
    void installedFilesTakeTheListedMode_data()
    {
        QTest::addColumn<bool>("flagged"); // the list carries the executable flag
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("executable");
        QTest::newRow("new program, flagged") << true << "tools/helper" << true;
        QTest::newRow("new library, flagged") << true << "data/new.dll" << false;
        QTest::newRow("replaced client, flagged") << true << "client" << true;
        QTest::newRow("replaced program, flagged as none") << true << "old-tool" << false;
        QTest::newRow("new program, older list") << false << "tools/helper" << false;
        QTest::newRow("replaced program, older list") << false << "old-tool" << true;
    }
    void installedFilesTakeTheListedMode()
    {
        QFETCH(bool, flagged);
        QFETCH(QString, path);
        QFETCH(bool, executable);
        installClient("old");
        QVERIFY(writeFile(m_program.filePath("old-tool"), "old tool", ::executable));
        const QStringList programs{"client", "tools/helper"};
        stage({{"client", clientScript("new")}, {"tools/helper", "#!/bin/sh\n"}, {"data/new.dll", "lib"},
               {"old-tool", "new tool"}},
              0, {}, flagged ? std::optional(programs) : std::nullopt);

        QByteArray output;
        QCOMPARE(runHelper(&output), 0);
        QVERIFY2(output.contains("Installed 4 files."), output.constData());
        QCOMPARE(QFileInfo(m_program.filePath(path)).isExecutable(), executable);
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m_program.filePath("started")), QByteArray("new\n"), 20000);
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
