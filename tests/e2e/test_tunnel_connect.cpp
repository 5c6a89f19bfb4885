// End to end: the home screen's connect button, through the client's real
// tunnel plug-in, the real tunnel service and wireguard-go, to a real peer
// that the reference service put on its WireGuard interface. Two network
// namespaces joined by a veth pair stand in for the server and the client
// machine; the issued configuration is a full tunnel (0.0.0.0/0), so the
// endpoint must stay reachable outside it. The tunnel service runs as its
// unit runs it: a uid of its own with the unit's capabilities only. Needs
// root; says why it skips.

#include "desktop/home/home_screen_desktop.h"
#include "fixtures/tunnel_world.h"
#include "globals/app_globals.h"
#include "platform/translations.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace tunneltest;

class TestTunnelConnect : public QObject {
    Q_OBJECT

    TunnelWorld m_world;
    QPointer<HomeScreenDesktop> m_home;

    std::optional<QByteArray> client(const QStringList &command, bool warn = true)
    {
        return m_world.client(command, warn);
    }

    // Processes whose command line names wireguard-go and the client's
    // interface (read from /proc; nothing is signalled).
    QStringList wireguardGoFor(const QString &interfaceName) const
    {
        QStringList found;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            const bool isDaemon = std::any_of(args.begin(), args.end(),
                                              [](const QByteArray &a) { return a.endsWith("wireguard-go"); });
            if (isDaemon && args.contains(interfaceName.toLatin1()))
                found << pid;
        }
        return found;
    }

    std::optional<TunnelStatistics> statistics()
    {
        const TunnelAnswer answer = QCoro::waitFor(m_world.tunnel().statistics());
        return answer.ok() ? TunnelStatistics::fromJson(answer.result) : std::nullopt;
    }

    bool connectFromHome()
    {
        QSignalSpy pressed(m_home.data(), &HomeScreenDesktop::pressFinished);
        m_home->pressConnect();
        return pressed.wait(30000) && QTest::qWaitFor([this] { return m_home->isConnected(); }, 15000);
    }

private slots:
    void initTestCase()
    {
        if (const auto why = tunnelSkipReason())
            QSKIP(qPrintable(*why));
        const QString failed = m_world.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The tunnel service runs with the unit's credentials only, and once
        // started holds CAP_NET_ADMIN alone: CAP_BPF and CAP_PERFMON (which
        // the unit's bounding set keeps) were for loading split tunnelling's
        // program and are given up from every other set.
        QFile status(QStringLiteral("/proc/%1/status").arg(m_world.tunneld().pid()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray credentials = status.readAll();
        QVERIFY2(credentials.contains(
                     QStringLiteral("\nUid:\t%1\t%1\t%1").arg(TunnelWorld::serviceUid).toLatin1()) &&
                     credentials.contains("\nCapEff:\t0000000000001000\n") &&
                     credentials.contains("\nCapPrm:\t0000000000001000\n") &&
                     credentials.contains("\nCapAmb:\t0000000000001000\n") &&
                     credentials.contains("\nCapBnd:\t000000c000001000\n"),
                 credentials.constData());
    }

    void cleanupTestCase() { m_world.stop(); }

    void connectButtonBringsUpARealTunnel()
    {
        // Opening: easy connect picks the server; the screen listens to the reports.
        m_home = new HomeScreenDesktop;
        m_world.navigator().replaceAll(m_home);
        QTRY_VERIFY_WITH_TIMEOUT(!AppGlobals::selectedServerToken.isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(m_home->tunnelStatus(), TunnelStatus::Disconnected, 10000);

        // The connect button: the service's configuration, the plug-in, the tunnel service.
        QSignalSpy pressed(m_home.data(), &HomeScreenDesktop::pressFinished);
        m_home->pressConnect();
        QVERIFY(pressed.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_home->isConnected(), 15000);
        QVERIFY(m_world.clientNs().hasLink(m_world.clientInterface()));

        // A handshake with the service's peer, and a ping through the tunnel
        // to the server's tunnel address.
        const QByteArray clientKey =
            m_world.tunneld()
                .execBeside({QStringLiteral("wg"), QStringLiteral("show"), m_world.clientInterface(),
                             QStringLiteral("public-key")})
                .value_or(QByteArray())
                .trimmed();
        QVERIFY(!clientKey.isEmpty());
        bool handshake = false;
        const QDeadlineTimer deadline(20000);
        while (!handshake && !deadline.hasExpired()) {
            const QByteArray times =
                m_world.serverNs()
                    .exec({QStringLiteral("wg"), QStringLiteral("show"), m_world.serverInterface(),
                           QStringLiteral("latest-handshakes")})
                    .value_or(QByteArray());
            for (const QByteArray &line : times.split('\n')) {
                const QList<QByteArray> fields = line.split('\t');
                handshake =
                    handshake || (fields.size() == 2 && fields[0] == clientKey && fields[1].toLongLong() > 0);
            }
            if (!handshake) {
                client({QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("1"),
                        QStringLiteral("-W"), QStringLiteral("1"), QStringLiteral("10.64.0.1")},
                       false);
            }
        }
        QVERIFY2(handshake, "no WireGuard handshake between the client's tunnel and the service's peer");
        const auto ping = client({QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("3"),
                                  QStringLiteral("-W"), QStringLiteral("2"), QStringLiteral("10.64.0.1")});
        QVERIFY2(ping && ping->contains(" 0% packet loss"), ping ? ping->constData() : "ping failed");
        // The ping went through the tunnel: its route is the tunnel's, and the
        // endpoint kept its way out beside it.
        const QByteArray via = client({QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("get"),
                                       QStringLiteral("10.64.0.1")})
                                   .value_or(QByteArray());
        QVERIFY2(via.contains("dev " + m_world.clientInterface().toLatin1()), via.constData());
        const QByteArray endpoint = client({QStringLiteral("ip"), QStringLiteral("route"),
                                            QStringLiteral("get"), QStringLiteral("10.251.0.1")})
                                        .value_or(QByteArray());
        QVERIFY2(endpoint.contains("dev lveb" + m_world.suffix().toLatin1()), endpoint.constData());
        const QByteArray transfer = m_world.tunneld()
                                        .execBeside({QStringLiteral("wg"), QStringLiteral("show"),
                                                     m_world.clientInterface(), QStringLiteral("transfer")})
                                        .value_or(QByteArray());
        QVERIFY2(transfer.split('\t').value(1).trimmed().toLongLong() > 0, transfer.constData());

        // The service's counters: what came back and went out grows with a
        // ping, the handshake is the one just made, the endpoint the server's.
        const std::optional<TunnelStatistics> before = statistics();
        QVERIFY(before);
        QVERIFY(before->rxBytes > 0 && before->txBytes > 0);
        QCOMPARE(before->endpoint, QStringLiteral("10.251.0.1:51820"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(before->lastHandshake > now - 60 && before->lastHandshake <= now + 1,
                 qPrintable(QString::number(now - before->lastHandshake)));
        QVERIFY(client({QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("2"),
                        QStringLiteral("-W"), QStringLiteral("2"), QStringLiteral("10.64.0.1")}));
        const std::optional<TunnelStatistics> after = statistics();
        QVERIFY(after);
        QVERIFY2(after->rxBytes >= before->rxBytes + 2 * 84 && after->txBytes >= before->txBytes + 2 * 84,
                 qPrintable(QStringLiteral("%1/%2 → %3/%4")
                                .arg(before->rxBytes)
                                .arg(before->txBytes)
                                .arg(after->rxBytes)
                                .arg(after->txBytes)));

        // Disconnect from the same button: reports bring the screen back, and
        // the interface and every route it had are gone.
        m_home->pressConnect();
        QVERIFY(pressed.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(m_home->tunnelStatus(), TunnelStatus::Disconnected, 15000);
        QVERIFY(!m_world.clientNs().hasLink(m_world.clientInterface()));
        const QByteArray routes =
            client({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray());
        QVERIFY2(!routes.contains("0.0.0.0/1") && !routes.contains("128.0.0.0/1") &&
                     !routes.contains("10.251.0.1 "),
                 routes.constData());
        const QByteArray routes6 =
            client({QStringLiteral("ip"), QStringLiteral("-6"), QStringLiteral("route")})
                .value_or(QByteArray());
        QVERIFY2(!routes6.contains("::/1") && !routes6.contains("8000::/1"), routes6.constData());
        QVERIFY(!m_world.tunneld().output().contains(u"PrivateKey"));
        // Nothing up: nothing to count.
        const TunnelAnswer down = QCoro::waitFor(m_world.tunnel().statistics());
        QVERIFY(down.ok() && down.result.is_null());
    }

    // The server stops answering while connected (its link down: wireguard-go
    // with its own interface down still answers): a check finds nothing
    // coming back, the screen says the connection is
    // lost and the client reconnects on its own once the server is back.
    // Stopped again, the user's Disconnect during the back-off ends it.
    void reconnectsWhenTheServerComesBack()
    {
        m_home = new HomeScreenDesktop;
        m_world.navigator().replaceAll(m_home);
        // It hears of the tunnel with the next report; until then it is not connected.
        QVERIFY(!m_home->isConnected());
        QVERIFY(connectFromHome());
        QVERIFY(!m_world.health().isReconnecting());

        const auto loseServer = [this] {
            QVERIFY(m_world.serverNs().ip(QStringLiteral("link set down dev lvea") + m_world.suffix()));
            const int noticesBefore = m_world.notices().serial();
            m_world.health().checkNow(); // as after a resume: a probe, then the verdict
            QTRY_VERIFY_WITH_TIMEOUT(m_world.health().isReconnecting(), 45000);
            QVERIFY(m_world.notices().serial() > noticesBefore);
            QCOMPARE(m_world.notices().message(), translations::text("connection_lost_reconnecting"));
            QVERIFY(m_home->isReconnecting());
        };
        loseServer();
        QVERIFY(m_world.serverNs().ip(QStringLiteral("link set up dev lvea") + m_world.suffix()));
        QTRY_VERIFY_WITH_TIMEOUT(m_home->isConnected() && !m_world.health().isReconnecting(), 40000);
        const auto ping = client({QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("1"),
                                  QStringLiteral("-W"), QStringLiteral("3"), QStringLiteral("10.64.0.1")});
        QVERIFY2(ping && ping->contains(" 0% packet loss"), ping ? ping->constData() : "ping failed");

        loseServer();
        QSignalSpy pressed(m_home.data(), &HomeScreenDesktop::pressFinished);
        m_home->pressConnect(); // the button disconnects while it reconnects
        QVERIFY(pressed.wait(15000));
        QVERIFY(!m_world.health().isReconnecting());
        QVERIFY(m_world.serverNs().ip(QStringLiteral("link set up dev lvea") + m_world.suffix()));
        QTRY_COMPARE_WITH_TIMEOUT(m_home->tunnelStatus(), TunnelStatus::Disconnected, 15000);
        QTest::qWait(3000); // no attempt left to bring it back
        QVERIFY(!m_home->isConnected());
        QVERIFY(!m_world.clientNs().hasLink(m_world.clientInterface()));
    }

    // The server answers with another key (it was given a new one after the
    // configuration was issued): WireGuard never completes a handshake, so
    // the screen never shows connected; once the service's limit is over it
    // returns to not connected, says why, and the interface is gone.
    void serverThatNeverAnswersIsNeverConnected()
    {
        QVERIFY(m_world.setServerKey(newKeyPair().privateKey));
        const auto restore = qScopeGuard([this] { m_world.setServerKey(m_world.serverKey()); });
        m_home = new HomeScreenDesktop;
        m_world.navigator().replaceAll(m_home);
        QVERIFY(!m_home->isConnected());
        QList<TunnelStatus> shown;
        QObject::connect(m_home, &HomeScreenDesktop::tunnelStatusChanged, m_home,
                         [&shown, this] { shown << m_home->tunnelStatus(); });
        const int noticesBefore = m_world.notices().serial();

        QElapsedTimer clock;
        clock.start();
        QSignalSpy pressed(m_home.data(), &HomeScreenDesktop::pressFinished);
        m_home->pressConnect();
        QVERIFY(pressed.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_world.notices().serial() > noticesBefore, 25000);
        QCOMPARE(m_world.notices().message(), translations::text("connection_server_no_answer"));
        QTRY_COMPARE_WITH_TIMEOUT(m_home->tunnelStatus(), TunnelStatus::Disconnected, 5000);
        // The limit is the build's (10 s); the configuration comes first.
        QVERIFY2(clock.elapsed() >= 9000 && clock.elapsed() < 20000,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(!shown.contains(TunnelStatus::Connected), "the screen showed connected");
        QVERIFY(shown.contains(TunnelStatus::Connecting));
        QVERIFY(!m_world.clientNs().hasLink(m_world.clientInterface()));
        QVERIFY(m_world.tunneld().output().contains(u"the server did not answer"));
    }

    // The tunnel service dies while connected: the tunnel it made outlives
    // it, so the screen keeps showing what was last reported; the next start
    // removes the interface, its routes and its wireguard-go, and says so on
    // the report channel the client opens again, which the screen follows.
    // A connect after that works as before.
    void tunnelServiceKilledWhileConnected()
    {
        // A screen of its own: presses in quick succession count towards
        // the press lock.
        m_home = new HomeScreenDesktop;
        m_world.navigator().replaceAll(m_home);
        // It hears of the tunnel with the next report; until then it is not connected.
        QTest::qWait(500);
        QVERIFY(!m_home->isConnected());
        QVERIFY(connectFromHome());
        QVERIFY(m_world.clientNs().hasLink(m_world.clientInterface()));
        QVERIFY(!wireguardGoFor(m_world.clientInterface()).isEmpty());
        const QByteArray before =
            client({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray());
        QVERIFY2(before.contains("10.251.0.1 "), before.constData()); // the endpoint's own route

        m_world.tunneld().crash();
        QTest::qWait(500);
        QVERIFY(m_home->isConnected()); // nothing reported otherwise
        QVERIFY(m_world.clientNs().hasLink(m_world.clientInterface()));

        QVERIFY2(m_world.tunneld().start(m_world.tunneldArguments(), m_world.clientNs().name()),
                 qPrintable(m_world.tunneld().output()));
        QVERIFY(m_world.tunneld().output().contains(
            QStringLiteral("removed interface %1, left behind").arg(m_world.clientInterface())));
        QVERIFY(!m_world.clientNs().hasLink(m_world.clientInterface()));
        const QByteArray after =
            client({QStringLiteral("ip"), QStringLiteral("route")}).value_or(QByteArray());
        QVERIFY2(!after.contains("0.0.0.0/1") && !after.contains("128.0.0.0/1") &&
                     !after.contains("10.251.0.1 "),
                 after.constData());
        QTRY_VERIFY_WITH_TIMEOUT(wireguardGoFor(m_world.clientInterface()).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_home->tunnelStatus(), TunnelStatus::Disconnected, 15000);

        QVERIFY(connectFromHome());
        QVERIFY(m_world.clientNs().hasLink(m_world.clientInterface()));
        QSignalSpy pressed(m_home.data(), &HomeScreenDesktop::pressFinished);
        m_home->pressConnect();
        QVERIFY(pressed.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(m_home->tunnelStatus(), TunnelStatus::Disconnected, 15000);
        QVERIFY(!m_world.clientNs().hasLink(m_world.clientInterface()));
    }
};

QTEST_GUILESS_MAIN(TestTunnelConnect)
#include "test_tunnel_connect.moc"
