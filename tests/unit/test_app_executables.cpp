// From the applications chosen for split tunnelling to the programs they run:
// desktop entries and bundle folders in a temporary folder with a "bin" of
// its own standing in for $PATH.
#include "split/app_executables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace appexecutables;

class TestAppExecutables : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept canonical because resolve gives back paths with links followed, as the "symbolic link"
    // row shows. If the temporary folder were itself reached through a link, the expected paths
    // would not match otherwise.
    QString m_root; // the folder's real path

    QString path(const QString &relative) const { return m_root + u'/' + relative; }

    // QVERIFY returns from the function it stands in, so this helper has to be void, and a failed
    // step ends only the helper while the test is marked as failed.
    void makeProgram(const QString &relative, bool executable = true)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(relative)).path()));
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // A file made by QFile has no execute permission of its own. This bit is the only thing
        // that sets bin/prog apart from bin/notexec.
        QVERIFY(file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner));
    }

    // Writes an entry whose keys sit in the main group, followed by an action group with an Exec
    // of its own. A reader that took keys from every group would find bin/other there, and the "no
    // Exec" row would no longer report an error. Returns an empty path when the file cannot be
    // opened.
    QString desktopFile(const QString &name, const QByteArray &keys)
    {
        QFile file(path(QStringLiteral("applications/") + name));
        QDir().mkpath(QFileInfo(file).path());
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("[Desktop Entry]\nType=Application\nName=Test\n" + keys +
                   "\n[Desktop Action new]\nExec=other --new\n");
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = QFileInfo(m_dir.path()).canonicalFilePath();
        makeProgram(QStringLiteral("bin/prog"));
        makeProgram(QStringLiteral("bin/other"));
        makeProgram(QStringLiteral("bin/notexec"), false);
        makeProgram(QStringLiteral("with space/prog2"));
        makeProgram(QStringLiteral("outside/app"));
        QVERIFY(QFile::link(path(QStringLiteral("bin/prog")), path(QStringLiteral("bin/linkprog"))));
        makeProgram(QStringLiteral("Tool.app/Contents/MacOS/Tool"));
        // A file in the bundle without the execute bit, which the bundle test expects to be left
        // out.
        makeProgram(QStringLiteral("Tool.app/Contents/Resources/readme"), false);
    }

    void execArguments_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << "prog --x" << QStringList{"prog", "--x"};
        // A field code that is a whole argument vanishes with it, so %U and %i leave nothing
        // behind. In "%f%%" the code goes and the doubled sign becomes one, which leaves "%".
        QTest::newRow("field codes") << "prog %U --icon %i %f%%" << QStringList{"prog", "--icon", "%"};
        QTest::newRow("quoted") << "\"/a b/prog\" \"x \\\"y\\\" \\$z\"" << QStringList{"/a b/prog", "x \"y\" $z"};
        // The \s escape turns into a space before the line is split into arguments: inside quotes
        // it stays within one argument, "a b", and outside them it separates "c" from "d".
        QTest::newRow("string escapes") << "prog \"a\\sb\" c\\sd" << QStringList{"prog", "a b", "c", "d"};
        // An empty pair of quotes is still an argument and must not be dropped.
        QTest::newRow("empty quotes") << "prog \"\"" << QStringList{"prog", ""};
    }

    void execArguments()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, arguments);
        QCOMPARE(appexecutables::execArguments(value), arguments);
    }

    void resolvesEntries_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QStringList>("executables"); // relative to the folder
        QTest::addColumn<QString>("error");           // a part of it
        QTest::newRow("plain Exec") << QByteArray("Exec=prog") << QStringList{"bin/prog"} << QString();
        QTest::newRow("field codes") << QByteArray("Exec=prog %U") << QStringList{"bin/prog"} << QString();
        QTest::newRow("quoted path") << QByteArray("Exec=\"ROOT/with space/prog2\" --flag \"a b\" %f")
                                     << QStringList{"with space/prog2"} << QString();
        // The program is the first word after env's own: the option -u with its operand X, then
        // the assignments, one of which has a quoted value with a space in it.
        QTest::newRow("env") << QByteArray("Exec=env -u X VAR=x OTHER=\"y z\" prog --x") << QStringList{"bin/prog"}
                             << QString();
        // The result has Exec's program first and TryExec's second, whatever the order of the keys
        // in the file.
        QTest::newRow("TryExec") << QByteArray("TryExec=other\nExec=prog") << QStringList{"bin/prog", "bin/other"}
                                 << QString();
        // A TryExec program that cannot be found fails the whole entry: no executables come back,
        // although prog exists.
        QTest::newRow("TryExec missing") << QByteArray("TryExec=nothere\nExec=prog") << QStringList()
                                         << "TryExec program nothere";
        QTest::newRow("missing program") << QByteArray("Exec=nothere %u") << QStringList() << "nothere";
        QTest::newRow("not executable") << QByteArray("Exec=notexec") << QStringList() << "notexec";
        QTest::newRow("symbolic link") << QByteArray("Exec=linkprog") << QStringList{"bin/prog"} << QString();
        QTest::newRow("outside PATH") << QByteArray("Exec=ROOT/outside/app %F") << QStringList{"outside/app"}
                                      << QString();
        QTest::newRow("no Exec") << QByteArray("Comment=x") << QStringList() << "no Exec";
    }

    void resolvesEntries()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QStringList, executables);
        QFETCH(QString, error);
        // The row's name gives each row a file of its own, so "plain Exec" is written as
        // plain-Exec.desktop. ROOT stands for the temporary folder in rows that need an absolute
        // path.
        const QString entry = desktopFile(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') +
                                              QStringLiteral(".desktop"),
                                          keys.replace("ROOT", m_root.toUtf8()));
        QStringList expected;
        for (const QString &relative : std::as_const(executables))
            expected << path(relative);
        // The search folders are passed in, so the machine's own programs cannot affect the
        // outcome. The "outside PATH" row is found through its absolute path alone.
        const Resolved resolved = resolve(entry, {path(QStringLiteral("bin"))});
        QCOMPARE(resolved.executables, expected);
        // A row without an expected error demands that there is none; otherwise the text only has
        // to occur somewhere in the message.
        QVERIFY2(error.isEmpty() ? resolved.error.isEmpty() : resolved.error.contains(error),
                 qPrintable(resolved.error));
    }

    // A bundle folder: its executable files, nothing else; a gone entry.
    void resolvesBundlesAndGoneEntries()
    {
        const Resolved bundle = resolve(path(QStringLiteral("Tool.app")), {});
        QCOMPARE(bundle.executables, QStringList{path(QStringLiteral("Tool.app/Contents/MacOS/Tool"))});
        QVERIFY(!resolve(path(QStringLiteral("gone.desktop")), {}).error.isEmpty());
    }

    // The connect's argument carries the resolved entries only.
    void appsArgumentLeavesOutUnresolved()
    {
        // When nothing was resolved the argument is empty text, not an empty JSON array.
        QCOMPARE(appsArgument({{"/a.desktop", {}, "gone"}}), QString());
        QCOMPARE(appsArgument({{"/a.desktop", {"/bin/a"}, {}}, {"/b.desktop", {}, "gone"}}),
                 QStringLiteral("[{\"entry\":\"/a.desktop\",\"executables\":[\"/bin/a\"]}]"));
    }

    void launchArgumentsFindTheProgram()
    {
        const QString entry = desktopFile(QStringLiteral("launch.desktop"), "Exec=env A=1 prog --x %U");
        // Unlike resolve, this keeps env and its assignment, since they are needed to start the
        // program, and drops only %U. The first argument is cut off before comparing because env
        // may be found in either system folder.
        QCOMPARE(launchArguments(entry, {path(QStringLiteral("bin")), QStringLiteral("/usr/bin"), QStringLiteral("/bin")}).mid(1),
                 (QStringList{"A=1", "prog", "--x"}));
        QVERIFY(launchArguments(desktopFile(QStringLiteral("none.desktop"), "Exec=nothere"), {}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppExecutables)
#include "test_app_executables.moc"
