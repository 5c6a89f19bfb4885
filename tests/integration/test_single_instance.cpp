// One client per user: a second launch of the real client hands over to the
// running instance and exits 0; a lock left by a crashed client does not
// block the next start.

#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The client as a second launch, with its runtime folder in dir.
int launchClient(const QString &dir)
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("LUMAVEIL_CONFIG_DIR"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("LUMAVEIL_TUNNEL_SOCKET"), dir + QStringLiteral("/no-tunnel"));
    client.setProcessEnvironment(env);
    client.start(QStringLiteral(LUMAVEIL_CLIENT_BINARY), {});
    if (!client.waitForStarted(10000))
        return -1;
    // The hand-over is answered by this test's event loop, so wait with it.
    for (int waited = 0; client.state() != QProcess::NotRunning && waited < 30000; waited += 20)
        QTest::qWait(20);
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished(5000);
        return -1;
    }
    return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
}

// The process id of a process that has ended.
qint64 deadPid()
{
    QProcess p;
    p.start(QStringLiteral("true"), {});
    p.waitForFinished(10000);
    return p.processId() ? p.processId() : 999999;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondLaunchHandsOverAndExits()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SingleInstance first(dir.path());
        QCOMPARE(first.claim(), SingleInstance::Role::Primary);
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        QCOMPARE(launchClient(dir.path()), 0);
        QTRY_COMPARE(activated.size(), 1);
        // The first still holds its place: a third launch hands over as well.
        QCOMPARE(launchClient(dir.path()), 0);
        QTRY_COMPARE(activated.size(), 2);
    }

    // A crash leaves the lock file (with a process id that is gone) and the
    // socket file behind; the next start takes both over.
    void staleLockOfACrashedClientIsTakenOver()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile lock(dir.filePath(QStringLiteral("lumaveil-vpn.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid()) + "\nlumaveil-vpn\n" + QSysInfo::machineHostName().toUtf8() +
                   "\n");
        lock.close();
        QFile leftover(dir.filePath(QStringLiteral("lumaveil-vpn.instance")));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        SingleInstance next(dir.path());
        QCOMPARE(next.claim(), SingleInstance::Role::Primary);
        QSignalSpy activated(&next, &SingleInstance::activationRequested);
        QCOMPARE(launchClient(dir.path()), 0);
        QTRY_COMPARE(activated.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
