// The tunnel service's firewall table as text for nft: what each
// configuration lets out of the machine, and in which order, so that DNS
// never reaches a resolver but the configuration's through the tunnel and a
// LAN exception never comes first; which states install the table at all.
// Where nft and a network namespace of its own are at hand (root), every
// script is also read by nft itself (`nft --check`, nothing is installed).

#include "firewall/rule_set.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <unistd.h>

Q_DECLARE_METATYPE(firewall::RuleInput)
Q_DECLARE_METATYPE(firewall::Phase)

using firewall::Endpoint;
using firewall::RuleInput;

namespace {

QHostAddress ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text));
}

// The chain's rules, one per line, without indentation.
QStringList chain(const QByteArray &script, const char *name)
{
    const QStringList lines = QString::fromLatin1(script).split(u'\n');
    QStringList rules;
    bool in = false;
    for (const QString &line : lines) {
        const QString rule = line.trimmed();
        if (rule == QStringLiteral("chain %1 {").arg(QLatin1String(name)))
            in = true;
        else if (in && rule == u"}")
            break;
        else if (in)
            rules << rule;
    }
    return rules;
}

qsizetype firstWith(const QStringList &rules, const QString &part)
{
    for (qsizetype i = 0; i < rules.size(); ++i)
        if (rules[i].contains(part))
            return i;
    return -1;
}

RuleInput tunnel(QList<Endpoint> endpoints, QList<QHostAddress> dns, bool v6, bool allowLan)
{
    RuleInput in;
    in.interfaceName = QStringLiteral("lv-wireguard");
    in.endpoints = std::move(endpoints);
    in.dnsServers = std::move(dns);
    in.routesIpv6 = v6;
    in.allowLan = allowLan;
    in.apiAddresses = {ip("198.51.100.7")};
    return in;
}

// nft's own reading of a script, in a network namespace made for it.
std::optional<QString> nftRefusal(const QByteArray &script)
{
    QProcess nft;
    nft.start(QStringLiteral("unshare"),
              {QStringLiteral("--net"), QStringLiteral("nft"), QStringLiteral("--check"),
               QStringLiteral("-f"), QStringLiteral("-")});
    nft.write(script);
    nft.closeWriteChannel();
    if (!nft.waitForFinished(10000) || nft.exitCode() != 0)
        return QString::fromLocal8Bit(nft.readAllStandardError());
    return std::nullopt;
}

bool nftAtHand()
{
    return ::geteuid() == 0 &&
           !QStandardPaths::findExecutable(QStringLiteral("nft"),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                .isEmpty();
}

} // namespace

class TestFirewallRules : public QObject {
    Q_OBJECT

private slots:
    void ruleSet_data()
    {
        QTest::addColumn<RuleInput>("input");
        QTest::addColumn<QStringList>("allowedOut"); // what rules of the output chain must hold
        QTest::addColumn<QStringList>("absent");     // text no output rule may hold

        const Endpoint v4{ip("203.0.113.5"), 51820};
        const Endpoint v6{ip("2001:db8::5"), 51821};
        const QString viaTunnel = QStringLiteral("oifname \"lv-wireguard\" ");
        const QString lan4 = QStringLiteral("ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16");
        const QString lan6 = QStringLiteral("ip6 daddr { fe80::/10, fc00::/7");

        QTest::newRow("IPv4 only")
            << tunnel({v4}, {ip("10.64.0.1")}, false, false)
            << QStringList{"meta mark 0x4c56 ip daddr 203.0.113.5 udp dport 51820 accept",
                           viaTunnel + "ip daddr { 10.64.0.1 } udp dport 53 accept",
                           viaTunnel + "ip daddr { 10.64.0.1 } tcp dport 53 accept", viaTunnel + "accept"}
            << QStringList{lan4, lan6, "ip6 daddr 2001"};
        QTest::newRow("IPv6 only")
            << tunnel({v6}, {ip("fd00::1")}, true, false)
            << QStringList{"meta mark 0x4c56 ip6 daddr 2001:db8::5 udp dport 51821 accept",
                           viaTunnel + "ip6 daddr { fd00::1 } udp dport 53 accept"}
            << QStringList{lan4, lan6, "ip daddr 203"};
        QTest::newRow("dual stack, several endpoints")
            << tunnel({v4, v6, {ip("203.0.113.9"), 443}}, {ip("10.64.0.1"), ip("fd00::1")}, true, false)
            << QStringList{"meta mark 0x4c56 ip daddr 203.0.113.5 udp dport 51820 accept",
                           "meta mark 0x4c56 ip6 daddr 2001:db8::5 udp dport 51821 accept",
                           "meta mark 0x4c56 ip daddr 203.0.113.9 udp dport 443 accept",
                           viaTunnel + "ip daddr { 10.64.0.1 } udp dport 53 accept",
                           viaTunnel + "ip6 daddr { fd00::1 } udp dport 53 accept"}
            << QStringList{lan4};
        QTest::newRow("allow LAN, IPv4 tunnel")
            << tunnel({v4}, {ip("10.64.0.1")}, false, true) << QStringList{lan4 + ", 169.254.0.0/16"}
            << QStringList{lan6};
        QTest::newRow("allow LAN, dual stack")
            << tunnel({v4}, {ip("10.64.0.1")}, true, true) << QStringList{lan4, lan6 + ", ff02::/16 } accept"}
            << QStringList{};
        // A resolver on the LAN, or outside the tunnel's subnet: still only
        // through the tunnel, and never by the LAN exception.
        QTest::newRow("DNS outside the tunnel subnet, allow LAN")
            << tunnel({v4}, {ip("192.168.1.1")}, false, true)
            << QStringList{viaTunnel + "ip daddr { 192.168.1.1 } udp dport 53 accept"} << QStringList{};
        QTest::newRow("DNS inside the tunnel subnet")
            << tunnel({v4}, {ip("10.64.0.1"), ip("10.64.0.1")}, false, false)
            << QStringList{viaTunnel + "ip daddr { 10.64.0.1 } udp dport 53 accept"} << QStringList{};
        RuleInput blocked;
        blocked.apiAddresses = {ip("198.51.100.7"), ip("2001:db8::7")};
        blocked.apiPort = 8443;
        blocked.resolverUid = 991;
        QTest::newRow("no tunnel: the API host and the service's look-ups only")
            << blocked
            << QStringList{"ip daddr { 198.51.100.7 } tcp dport 8443 accept",
                           "ip6 daddr { 2001:db8::7 } tcp dport 8443 accept",
                           "meta skuid 991 udp dport 53 accept", "meta skuid 991 tcp dport 53 accept"}
            << QStringList{"oifname \"lv", "meta mark", lan4};
    }

    void ruleSet()
    {
        QFETCH(RuleInput, input);
        QFETCH(QStringList, allowedOut);
        QFETCH(QStringList, absent);
        const QByteArray script = firewall::blockingScript(input);
        const QStringList out = chain(script, "output");

        // One transaction that replaces whatever table there was.
        QVERIFY(
            script.startsWith("table inet lumaveil {}\ndelete table inet lumaveil\ntable inet lumaveil {\n"));
        for (const char *name : {"input", "output", "forward"})
            QVERIFY2(chain(script, name).value(0) ==
                         QStringLiteral("type filter hook %1 priority filter; policy drop;")
                             .arg(QLatin1String(name)),
                     name);
        QCOMPARE(out.value(1), QStringLiteral("oifname \"lo\" accept"));
        for (const QString &rule : allowedOut)
            QVERIFY2(firstWith(out, rule) >= 0,
                     qPrintable(rule + QStringLiteral(" missing from\n") + out.join(u'\n')));
        for (const QString &text : absent)
            QVERIFY2(firstWith(out, text) < 0, qPrintable(text));

        // DNS: every accept of port 53 is through the tunnel (or the
        // service's own look-ups), and the rejection comes before the
        // tunnel's general accept, the API host and any LAN range.
        const qsizetype dnsReject =
            out.indexOf(QStringLiteral("udp dport 53 reject with icmpx type admin-prohibited"));
        QVERIFY(dnsReject > 0);
        QCOMPARE(out.value(dnsReject + 1), QStringLiteral("tcp dport 53 reject with tcp reset"));
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out[i].contains(u"dport 53 accept"))
                QVERIFY2(i < dnsReject &&
                             (out[i].startsWith(u"oifname \"lv-wireguard\"") || out[i].contains(u"skuid")),
                         qPrintable(out[i]));
            if (out[i].contains(u"10.0.0.0/8") || out[i].contains(u"tcp dport 443") ||
                out[i] == u"oifname \"lv-wireguard\" accept")
                QVERIFY2(i > dnsReject, qPrintable(out[i]));
        }
        // The endpoints only for WireGuard's marked packets.
        for (const QString &rule : out)
            if (rule.contains(u"udp dport 5182"))
                QVERIFY2(rule.startsWith(u"meta mark 0x4c56 "), qPrintable(rule));
        // DHCP and neighbour discovery always, but only to broadcast,
        // link-local and multicast addresses; everything else rejected.
        QVERIFY(out.contains(QStringLiteral("ip daddr 255.255.255.255 udp sport 68 udp dport 67 accept")));
        QVERIFY(firstWith(out, QStringLiteral("ip6 daddr { fe80::/10, ff02::/16 } icmpv6 type { nd-router-solicit, "
                                              "nd-neighbor-solicit")) > 0);
        for (const QString &rule : out)
            if (rule.contains(u"dport 67") || rule.contains(u"nd-neighbor"))
                QVERIFY2(rule.startsWith(u"ip daddr 255.255.255.255 ") || rule.startsWith(u"ip6 daddr { fe80::/10"),
                         qPrintable(rule));
        QCOMPARE(out.mid(out.size() - 2),
                 (QStringList{QStringLiteral("meta l4proto tcp reject with tcp reset"),
                              QStringLiteral("reject with icmpx type admin-prohibited")}));
        const QStringList in = chain(script, "input");
        QVERIFY(in.contains(QStringLiteral("ct state established,related accept")));
        QCOMPARE(in.contains(QStringLiteral("iifname \"lv-wireguard\" accept")),
                 !input.interfaceName.isEmpty());
        QCOMPARE(chain(script, "forward").size(), 1);

        if (nftAtHand()) {
            const auto refusal = nftRefusal(script);
            QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
        }
    }

    void removal()
    {
        // Valid with or without the table: created empty, then deleted.
        QCOMPARE(firewall::removalScript(),
                 QByteArray("table inet lumaveil {}\ndelete table inet lumaveil\n"));
        if (nftAtHand())
            QVERIFY(!nftRefusal(firewall::removalScript()));
    }

    void states_data()
    {
        QTest::addColumn<firewall::Phase>("phase");
        QTest::addColumn<bool>("lockdown");
        QTest::addColumn<bool>("blocks");
        using P = firewall::Phase;
        QTest::newRow("disconnected") << P::Disconnected << false << false;
        QTest::newRow("disconnected, lockdown") << P::Disconnected << true << true;
        QTest::newRow("connecting") << P::Connecting << false << true;
        QTest::newRow("connected") << P::Connected << false << true;
        QTest::newRow("dropped") << P::Dropped << false << true;
        QTest::newRow("dropped, lockdown") << P::Dropped << true << true;
        QTest::newRow("connected, lockdown") << P::Connected << true << true;
    }

    void states()
    {
        QFETCH(firewall::Phase, phase);
        QFETCH(bool, lockdown);
        QFETCH(bool, blocks);
        QCOMPARE(firewall::blocks(phase, lockdown), blocks);
    }
};

QTEST_GUILESS_MAIN(TestFirewallRules)
#include "test_firewall_rules.moc"
