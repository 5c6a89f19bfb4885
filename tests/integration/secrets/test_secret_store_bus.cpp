// The system secret store decides where credentials live by asking the
// session bus: with no secret service on it they go to the private file at
// once (and stay readable at the next start); with a real, unlocked Secret
// Service they go there and nowhere else; with a locked one the write is
// refused rather than silently lost or moved to the file.

#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
const QString kService = QStringLiteral("org.freedesktop.secrets");

// The environment of a desktop session on that bus, with every folder of
// its own.
QProcessEnvironment sessionEnvironment(const QString &home, const QString &bus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

// One run of the probe: its console lines and its outcome, the last line.
QStringList probe(const QProcessEnvironment &env, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SECRET_STORE_PROBE), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {QStringLiteral("timed out")};
    }
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (p.exitCode() != 0)
        lines << QStringLiteral("exit %1: %2")
                     .arg(p.exitCode())
                     .arg(QString::fromUtf8(p.readAllStandardError()));
    return lines;
}
} // namespace

class TestSecretStoreBus : public QObject {
    Q_OBJECT

    // Fresh for every case: nothing of one keyring or file reaches the next.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<testsupport::PrivateBus> bus;
    QProcess keyring;

    QString fallback() const { return home->filePath(QStringLiteral("config/credentials.json")); }
    QProcessEnvironment session() const { return sessionEnvironment(home->path(), bus->address()); }
    QStringList run(const QStringList &args) { return probe(session(), QStringList{fallback()} + args); }

    // gnome-keyring's Secret Service on the bus, its login keyring unlocked
    // with a password on standard input, or left locked.
    bool startKeyring(bool unlocked)
    {
        keyring.setProcessEnvironment(session());
        QStringList args{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (unlocked)
            args << QStringLiteral("--unlock");
        keyring.start(QStringLiteral("gnome-keyring-daemon"), args);
        if (!keyring.waitForStarted(5000))
            return false;
        if (unlocked)
            keyring.write("test-password");
        keyring.closeWriteChannel();
        return QTest::qWaitFor([this] { return bus->owned(kService); }, 20000);
    }

private slots:
    void init()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        bus = std::make_unique<testsupport::PrivateBus>();
        QVERIFY(bus->start(home->path()));
    }
    void cleanup()
    {
        if (keyring.state() != QProcess::NotRunning) {
            keyring.terminate();
            if (!keyring.waitForFinished(5000))
                keyring.kill();
            keyring.waitForFinished();
        }
        bus.reset();
        home.reset();
    }

    // A bus without a secret service: the private file, said once, and the
    // next start finds the sign-in.
    void noSecretServiceUsesTheFile()
    {
        QVERIFY(!bus->owned(kService));
        const QStringList written =
            run({QStringLiteral("write"), QStringLiteral("device_token"), QStringLiteral("tok-1")});
        QCOMPARE(written.constLast(), QStringLiteral("ok"));
        QVERIFY2(written.filter(QStringLiteral("No system secret store available")).size() == 1,
                 qPrintable(written.join(u'\n')));
        QVERIFY(QFile::exists(fallback()));
        QCOMPARE(QFile::permissions(fallback()) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(run({QStringLiteral("read"), QStringLiteral("device_token")}).constLast(),
                 QStringLiteral("value:tok-1"));
    }

    // An unlocked Secret Service keeps the entry; no file is written.
    void realSecretServiceKeepsTheEntry()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("gnome-keyring is not installed");
        QVERIFY(startKeyring(true));
        const QStringList written =
            run({QStringLiteral("write"), QStringLiteral("device_token"), QStringLiteral("tok-2")});
        QCOMPARE(written, QStringList{QStringLiteral("ok")});
        QCOMPARE(run({QStringLiteral("read"), QStringLiteral("device_token")}),
                 QStringList{QStringLiteral("value:tok-2")});
        QVERIFY(!QFile::exists(fallback()));
    }

    // A Secret Service whose keyring is locked (no unlock can be asked for
    // here): the write is refused, and not moved to the file behind the
    // user's back.
    void lockedSecretServiceRefuses()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("gnome-keyring is not installed");
        QVERIFY(startKeyring(false));
        const QStringList written =
            run({QStringLiteral("write"), QStringLiteral("device_token"), QStringLiteral("tok-3")});
        QCOMPARE(written, QStringList{QStringLiteral("refused")});
        QVERIFY(!QFile::exists(fallback()));
    }
};

QTEST_GUILESS_MAIN(TestSecretStoreBus)
#include "test_secret_store_bus.moc"
