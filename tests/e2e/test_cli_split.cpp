// End to end: `lumaveil split run -- COMMAND` starts a program that split
// tunnelling did not choose inside the tunnel, from its first datagram, in
// the world SplitWorld builds (network namespaces, a peer that counts which
// way datagrams came, a cgroup2 hierarchy). Needs root, /dev/net/tun,
// wireguard-go and nft.

#include "fixtures/split_world.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tunneltest;

namespace {
constexpr int chosenPort = 7101, otherPort = 7102;
}

class TestCliSplit : public QObject {
    Q_OBJECT

    std::unique_ptr<SplitWorld> m_world;
    QTemporaryDir m_home;

    std::optional<QByteArray> tool(const QStringList &arguments)
    {
        return m_world->clientNs().exec(QStringList{QStringLiteral("env"),
                                                    QStringLiteral("LUMAVEIL_TUNNEL_SOCKET=") +
                                                        m_world->tunneld().channel(),
                                                    QStringLiteral("LUMAVEIL_CONFIG_DIR=") + m_home.path(),
                                                    QStringLiteral(LUMAVEIL_CLI_BINARY)} +
                                        arguments);
    }

private slots:
    void initTestCase()
    {
        if (const auto why = SplitWorld::skipReason())
            QSKIP(qPrintable(*why));
        m_world = std::make_unique<SplitWorld>();
        const auto failed = m_world->setUp(QStringLiteral(LUMAVEIL_SPLIT_PROBE), {chosenPort, otherPort});
        QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    }

    void cleanupTestCase() { m_world.reset(); }

    // What arrives on the port until five datagrams have, or a bounded wait ends.
    SplitWorld::Arrived fiveOn(int port)
    {
        SplitWorld::Arrived total;
        (void)QTest::qWaitFor(
            [&] {
                const SplitWorld::Arrived now = m_world->arrived(port);
                total.tunnel += now.tunnel;
                total.plain += now.plain;
                return total.tunnel + total.plain >= 5;
            },
            5000);
        return total;
    }

    void runSendsTheFirstDatagramThroughTheTunnel()
    {
        // Only the chosen copy is split tunnelling's: the other copy goes the
        // plain way unless it was started inside the tunnel.
        const QString error = m_world->connectWith({m_world->chosen()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_world->forget();
        const QStringList probe{m_world->other(), QLatin1String(SplitWorld::target), QString::number(otherPort),
                                QStringLiteral("5"), QStringLiteral("20"), QStringLiteral("0")};

        const auto plain = m_world->clientNs().exec(probe);
        QVERIFY(plain);
        const SplitWorld::Arrived alone = fiveOn(otherPort);
        QVERIFY2(alone.tunnel == 0 && alone.plain == 5, qPrintable(alone.describe()));

        // No delay before the first datagram: it can only come through the
        // tunnel if the program was inside before its first instruction.
        const auto ran = tool(QStringList{QStringLiteral("split"), QStringLiteral("run"), QStringLiteral("--")} + probe);
        QVERIFY(ran); // the probe's own exit code, 0
        const SplitWorld::Arrived through = fiveOn(otherPort);
        QVERIFY2(through.tunnel == 5 && through.plain == 0, qPrintable(through.describe()));
        QVERIFY(m_world->disconnect());
    }
};

QTEST_GUILESS_MAIN(TestCliSplit)
#include "test_cli_split.moc"
