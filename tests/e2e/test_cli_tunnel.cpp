// End to end: `lumaveil connect --wait` through the real tunnel service and
// wireguard-go to a real peer of the reference service, in network
// namespaces (TunnelWorld); `lumaveil status --json` then reports the tunnel
// up with a handshake, and `lumaveil disconnect` takes it down. Needs root;
// says why it skips.

#include "../integration/cli_run.h"
#include "fixtures/tunnel_world.h"
#include "utils/app_config.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

using namespace tunneltest;

class TestCliTunnel : public QObject {
    Q_OBJECT

    TunnelWorld m_world;
    QTemporaryDir m_home;

    clitest::Outcome tool(const QStringList &arguments, const QByteArray &input = {})
    {
        const AppConfig &config = AppConfig::get();
        return clitest::run({config.apiHost, config.caFile, m_home.path(), config.tunnelSocket, {},
                             QString::fromLatin1(testSourceToken)},
                            arguments, input);
    }

private slots:
    void initTestCase()
    {
        if (const auto why = tunnelSkipReason())
            QSKIP(qPrintable(*why));
        const QString failed = m_world.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase() { m_world.stop(); }

    void connectWaitBringsUpARealTunnel()
    {
        ServiceClient client(m_world.service());
        client.headers["sourceToken"] = testSourceToken;
        const QString number = client.registerAccount().accountNumber;
        QCOMPARE(tool({"account", "login"}, number.toLatin1() + '\n').exitCode, 0);

        const clitest::Outcome up = tool({"connect", "--wait"});
        QVERIFY2(up.exitCode == 0, qPrintable(up.out + up.err));
        QVERIFY(up.out.startsWith(QLatin1String("Connected to ")));
        QVERIFY(m_world.clientNs().hasLink(m_world.clientInterface()));

        // The handshake counts from WireGuard itself; the first may take a
        // moment to be reported, so status is asked again until it says so.
        boost::json::value status;
        const bool handshake = QTest::qWaitFor(
            [&] {
                status = tool({"status", "--json"}).json();
                const auto *age = status.is_object() ? status.as_object().at("connection").as_object().if_contains(
                                                           "handshakeAgeSeconds")
                                                     : nullptr;
                return age && !age->is_null();
            },
            20000);
        QVERIFY2(handshake, boost::json::serialize(status).c_str());
        const boost::json::object &connection = status.as_object().at("connection").as_object();
        QCOMPARE(connection.at("state").as_string(), "connected");
        QVERIFY(connection.at("handshakeAgeSeconds").to_number<qint64>() >= 0);
        QVERIFY(connection.at("rxBytes").to_number<quint64>() > 0);

        const clitest::Outcome down = tool({"disconnect"});
        QCOMPARE(down.exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!m_world.clientNs().hasLink(m_world.clientInterface()), 15000);
        QCOMPARE(tool({"account", "logout"}).exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestCliTunnel)
#include "test_cli_tunnel.moc"
