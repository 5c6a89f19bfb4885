// The reference service killed (SIGKILL) in the middle of its writes and
// started again on the same data folder: whatever it answered before dying
// is still there, and nothing it was writing is left half done.
#include "fixtures/service_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>

namespace {

const QStringList kArguments{QStringLiteral("--device-limit"), QStringLiteral("50"),
                             QStringLiteral("--source-token"),
                             QStringLiteral("windows:") + QLatin1String(testSourceToken)};

// What the service acknowledged: accounts, device tokens and the tunnel key
// each device was given.
struct Acknowledged {
    QStringList accounts;
    QMap<QString, QString> tokenAccount;                // device token -> account number
    QMap<QString, QPair<QString, QByteArray>> tokenKey; // device token -> server token, configuration's key
};

QByteArray keyLine(const Reply &reply)
{
    const QByteArray config = QByteArray::fromBase64(jsonText(reply.data(), "config").toLatin1());
    for (const QByteArray &line : config.split('\n'))
        if (line.startsWith("PrivateKey"))
            return line;
    return {};
}

} // namespace

class TestServiceCrash : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;

    // Registers, signs in a second device and fetches a configuration for
    // both, over and over, until the service stops answering.
    static void writeUntilKilled(ServiceClient &client, Acknowledged &seen)
    {
        for (int round = 0; round < 500; ++round) {
            const SignedIn account = client.registerAccount();
            if (account.token.isEmpty())
                return;
            seen.accounts << account.accountNumber;
            seen.tokenAccount.insert(account.token, account.accountNumber);
            const Reply second = client.login(account.accountNumber);
            if (second.status != 200)
                return;
            const SignedIn device = signedInFrom(second);
            seen.tokenAccount.insert(device.token, account.accountNumber);
            for (const QString &token : {account.token, device.token}) {
                const Reply connect = client.connect(token, QString());
                if (connect.status != 200)
                    return;
                seen.tokenKey.insert(token, {jsonText(connect.data(), "server_token"), keyLine(connect)});
            }
        }
    }

private slots:
    void killedMidWriteLosesNothing_data()
    {
        QTest::addColumn<int>("killAfterMs");
        // Spread so that the kill lands in different requests of the round.
        QTest::newRow("early") << 120;
        QTest::newRow("later") << 470;
        QTest::newRow("late") << 930;
    }
    void killedMidWriteLosesNothing()
    {
        QFETCH(int, killAfterMs);
        QVERIFY(m_data.isValid());
        Acknowledged seen;
        {
            ServiceProcess service;
            QVERIFY2(service.start(kArguments, m_data.path()), qPrintable(service.output()));
            ServiceClient client(service);
            const qint64 pid = service.pid();
            QTimer::singleShot(killAfterMs, [pid] { ::kill(pid_t(pid), SIGKILL); });
            writeUntilKilled(client, seen);
            service.waitForExit(10000); // no exit code: it was killed
            QVERIFY(QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
        }
        QVERIFY2(!seen.accounts.isEmpty(), "the service was killed before it answered anything");
        qInfo("killed after %lld accounts, %lld device tokens and %lld keys were acknowledged",
              qint64(seen.accounts.size()), qint64(seen.tokenAccount.size()), qint64(seen.tokenKey.size()));

        ServiceProcess service;
        QVERIFY2(service.start(kArguments, m_data.path()), qPrintable(service.output()));
        ServiceClient client(service);
        // Every device token it handed out still signs in as its account, and
        // every key it handed out is still the device's key.
        for (auto it = seen.tokenAccount.cbegin(); it != seen.tokenAccount.cend(); ++it) {
            client.setToken(it.key());
            const Reply me = client.get(QStringLiteral("account/me"));
            QCOMPARE(me.statusWord(), QStringLiteral("success"));
            QCOMPARE(jsonText(jsonMember(me.data(), "account"), "account_number"), it.value());
        }
        for (auto it = seen.tokenKey.cbegin(); it != seen.tokenKey.cend(); ++it) {
            const Reply connect = client.connect(it.key(), it.value().first);
            QCOMPARE(connect.status, 200);
            QCOMPARE(keyLine(connect), it.value().second);
        }

        // And in the file: no account without its device, no device without
        // its token, nothing pointing at a row that is not there.
        const QString db = service.databaseFile();
        QCOMPARE(databaseColumn(db, QStringLiteral("PRAGMA integrity_check")),
                 QStringList{QStringLiteral("ok")});
        QCOMPARE(databaseColumn(db, QStringLiteral("PRAGMA foreign_key_check")), QStringList());
        QCOMPARE(databaseColumn(db, QStringLiteral("SELECT number FROM accounts WHERE id NOT IN "
                                                   "(SELECT account_id FROM devices)")),
                 QStringList());
        QCOMPARE(databaseColumn(db, QStringLiteral("SELECT id FROM devices WHERE id NOT IN "
                                                   "(SELECT device_id FROM device_tokens)")),
                 QStringList());
        const QStringList numbers = databaseColumn(db, QStringLiteral("SELECT number FROM accounts"));
        for (const QString &number : std::as_const(seen.accounts))
            QVERIFY2(numbers.contains(number), qPrintable(number));
        service.stop();
    }
};

QTEST_GUILESS_MAIN(TestServiceCrash)
#include "test_service_crash.moc"
