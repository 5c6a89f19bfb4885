// The tunnel service's own reading of WireGuard configurations: one table of
// accepted and refused texts (refused keys, bad keys, bad prefixes, bad
// endpoints, empty), and the interface names derived from tunnel names.

#include "config/config_check.h"
#include "config/interface_name.h"
#include "split/split_cgroup.h"

#include <QTest>

namespace {
const QString privateKey = QStringLiteral("yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=");
// The two keys differ, so a replace() on a finished text swaps just one of them. Each is 44
// characters of Base64 with one padding sign, which is 32 bytes.
const QString publicKey = QStringLiteral("xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=");

// Wraps the given lines in a configuration that is otherwise complete, with one peer, so a row's
// error can only come from the lines it passes in.
QString config(const QString &interfaceLines, const QString &peerLines)
{
    // The call with four arguments fills the markers in a single pass, so a %1 inside the passed
    // lines would not be replaced by a key.
    return QStringLiteral("[Interface]\nPrivateKey = %1\n%2\n[Peer]\nPublicKey = %3\n%4\n")
        .arg(privateKey, interfaceLines, publicKey, peerLines);
}
// Both fragments end with a line break so that a row can append one more line to them directly.
const QString address = QStringLiteral("Address = 10.64.0.2/32\n");
const QString peer = QStringLiteral("Endpoint = 10.250.0.1:51820\nAllowedIPs = 10.64.0.0/10\n");
} // namespace

// Both check() and bounds() judge a text by whether it is accepted and, if not, by a part of its
// error; the other tests look at the values read and at the derived names.
class TestTunnelConfig : public QObject {
    Q_OBJECT

private slots:
    // The error column is searched for inside the message, so a row fixes the key and the reason
    // but leaves the rest of the wording free.
    void check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // a part of the error; empty: accepted

        // Accepted.
        QTest::newRow("issued by the reference service")
            << QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.64.0.2/32, fd4c:756d::2/128\n"
                              "DNS = 10.64.0.1\n\n[Peer]\nPublicKey = %2\nEndpoint = 127.0.0.1:51820\n"
                              "AllowedIPs = 0.0.0.0/0, ::/0\nPersistentKeepalive = 25\n")
                   .arg(privateKey, publicKey)
            << QString();
        // Also covers a bare address without a prefix, no spaces around the equals sign, and
        // Address and AllowedIPs given on two lines each. The preshared key reuses the private
        // key's text only because it has the right form.
        QTest::newRow("every key, comments, any case, CRLF")
            << QStringLiteral("# made by hand\r\n[interface]\r\nprivatekey = %1\r\nAddress = 10.0.0.2/32\r\n"
                              "Address = fd00::2/128 # second\r\nDNS = 1.1.1.1, corp.example\r\nMTU = 1380\r\n"
                              "ListenPort = 51000\r\n[Peer]\r\nPublicKey=%2\r\nPresharedKey = %1\r\n"
                              "Endpoint = [2001:db8::1]:443\r\nAllowedIPs = 10.0.0.0/8\r\nAllowedIPs = 192.168.1.7\r\n"
                              "PersistentKeepalive = off\r\n")
                   .arg(privateKey, publicKey)
            << QString();
        // The inner arg() fills the second peer's key before config() sees the lines. It takes the
        // private key's text, so the two peers have different keys.
        QTest::newRow("host name endpoint, no endpoint on the second peer")
            << config(address, QStringLiteral("Endpoint = vpn.lumaveil.example:51820\nAllowedIPs = 10.0.0.0/8\n"
                                              "[Peer]\nPublicKey = %1\nAllowedIPs = 10.9.0.1/32")
                                   .arg(privateKey))
            << QString();

        // Keys that would run commands, and keys the service does not know.
        for (const char *key : {"PreUp", "PostUp", "PreDown", "PostDown"})
            QTest::newRow(key) << config(address + QLatin1String(key) + QStringLiteral(" = iptables -F"), peer)
                               << QLatin1String(key) + QStringLiteral(" is refused");
        // The text has the key in lower case, but the error must name it in its usual spelling.
        QTest::newRow("postup in lower case") << config(address + QStringLiteral("postup = true"), peer)
                                              << QStringLiteral("PostUp is refused");
        for (const char *key : {"Table", "FwMark", "SaveConfig"})
            QTest::newRow(key) << config(address + QLatin1String(key) + QStringLiteral(" = off"), peer)
                               << QLatin1String(key) + QStringLiteral(" is not a key the tunnel service accepts");
        // Endpoint is a known key, so this has to fail on the section it stands in and not as an
        // unknown key.
        QTest::newRow("peer key in [Interface]") << config(address + QStringLiteral("Endpoint = 1.2.3.4:5"), peer)
                                                 << QStringLiteral("Endpoint does not belong in [Interface]");
        QTest::newRow("unknown section") << config(address, peer) + QStringLiteral("[Extra]\n")
                                         << QStringLiteral("not a section");
        QTest::newRow("key before any section") << QStringLiteral("MTU = 1400\n") + config(address, peer)
                                                << QStringLiteral("outside any section");
        // Unlike Address and AllowedIPs, which may be repeated, MTU holds a single value, so a
        // second one is an error and does not replace the first.
        QTest::newRow("repeated MTU") << config(address + QStringLiteral("MTU = 1400\nMTU = 1300"), peer)
                                      << QStringLiteral("MTU is given twice");
        QTest::newRow("line without =") << config(address + QStringLiteral("PrivateKey"), peer)
                                        << QStringLiteral("not a \"Key = Value\" line");

        // Keys: 32 bytes in Base64, nothing else.
        QTest::newRow("private key too short")
            << config(address, peer).replace(privateKey, privateKey.mid(4)) << QStringLiteral("PrivateKey: not a key");
        // 33 bytes encode to 44 characters without padding, just as long as a good key, so the
        // length of the text cannot tell them apart; the decoded size has to be checked.
        QTest::newRow("public key of 33 bytes")
            << config(address, peer).replace(publicKey, QByteArray(33, 'k').toBase64()) << QStringLiteral("PublicKey: not a key");
        // Qt's Base64 decoding skips foreign characters by default, so this needs a strict check.
        // The key is copied first because replace() changes the string it is called on.
        QTest::newRow("public key with a stray character")
            << config(address, peer).replace(publicKey, QString(publicKey).replace(5, 1, u'*'))
            << QStringLiteral("PublicKey: not a key");
        QTest::newRow("preshared key not Base64") << config(address, peer + QStringLiteral("PresharedKey = secret"))
                                                  << QStringLiteral("PresharedKey: not a key");

        // Addresses and prefixes.
        QTest::newRow("IPv4 prefix 33") << config(QStringLiteral("Address = 10.0.0.2/33"), peer)
                                        << QStringLiteral("Address: not an address");
        // 128 is the longest IPv6 prefix, as 32 is for IPv4 in the row before.
        QTest::newRow("IPv6 prefix 129") << config(address, QStringLiteral("AllowedIPs = ::/129"))
                                         << QStringLiteral("AllowedIPs: not an address");
        QTest::newRow("prefix not a number") << config(address, QStringLiteral("AllowedIPs = 10.0.0.0/eight"))
                                             << QStringLiteral("AllowedIPs: not an address");
        QTest::newRow("negative prefix") << config(address, QStringLiteral("AllowedIPs = 10.0.0.0/-1"))
                                         << QStringLiteral("AllowedIPs: not an address");
        QTest::newRow("octet over 255") << config(QStringLiteral("Address = 10.0.300.2/32"), peer)
                                        << QStringLiteral("Address: not an address");
        QTest::newRow("short address form") << config(QStringLiteral("Address = 10.2/32"), peer)
                                            << QStringLiteral("Address: not an address");
        QTest::newRow("address /0") << config(QStringLiteral("Address = 10.0.0.2/0"), peer)
                                    << QStringLiteral("Address: not an address");
        // DNS takes search domains as well as addresses, so a mistyped address must not slip
        // through as a name.
        QTest::newRow("DNS not an address") << config(address + QStringLiteral("DNS = 10.0.0.256"), peer)
                                            << QStringLiteral("DNS: neither");

        // A NUL ends the text for inet_pton but not for the rest of the service.
        const QString nul(QChar(0));
        QTest::newRow("address with a NUL") << config(QStringLiteral("Address = 10.0.0.2") + nul + QStringLiteral("x/32"), peer)
                                            << QStringLiteral("Address: not an address");
        QTest::newRow("allowed IPs with a NUL") << config(address, QStringLiteral("AllowedIPs = ::") + nul + QStringLiteral("/0"))
                                                << QStringLiteral("AllowedIPs: not an address");
        QTest::newRow("DNS with a NUL") << config(address + QStringLiteral("DNS = 1.1.1.1") + nul, peer)
                                        << QStringLiteral("DNS: neither");
        QTest::newRow("endpoint host with a NUL")
            << config(address, QStringLiteral("Endpoint = 10.0.0.1") + nul + QStringLiteral("x:51820"))
            << QStringLiteral("neither an address nor a host name");

        // Endpoints.
        QTest::newRow("endpoint without port") << config(address, QStringLiteral("Endpoint = 10.0.0.1"))
                                               << QStringLiteral("Endpoint: not host:port");
        QTest::newRow("endpoint port 0") << config(address, QStringLiteral("Endpoint = 10.0.0.1:0"))
                                         << QStringLiteral("Endpoint: the port");
        // One above the largest port; kept in 16 bits it would wrap to 0.
        QTest::newRow("endpoint port 65536") << config(address, QStringLiteral("Endpoint = 10.0.0.1:65536"))
                                             << QStringLiteral("Endpoint: the port");
        // Without brackets the last group could be the port or a part of the address, so the text
        // is refused and not guessed at.
        QTest::newRow("IPv6 endpoint without brackets") << config(address, QStringLiteral("Endpoint = fd00::1:51820"))
                                                        << QStringLiteral("in brackets");
        QTest::newRow("IPv4 in brackets") << config(address, QStringLiteral("Endpoint = [10.0.0.1]:51820"))
                                          << QStringLiteral("not an IPv6 address");
        QTest::newRow("endpoint host with a space") << config(address, QStringLiteral("Endpoint = a b:51820"))
                                                    << QStringLiteral("neither an address nor a host name");

        // Other numbers.
        QTest::newRow("MTU too small") << config(address + QStringLiteral("MTU = 100"), peer) << QStringLiteral("MTU:");
        // WireGuard's keepalive is a 16-bit number of seconds, so 65535 is the most it can hold.
        QTest::newRow("keepalive too large") << config(address, peer + QStringLiteral("PersistentKeepalive = 70000"))
                                             << QStringLiteral("PersistentKeepalive:");

        // Missing parts, and nothing at all.
        QTest::newRow("no private key") << QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n[Peer]\nPublicKey = %1\n").arg(publicKey)
                                        << QStringLiteral("no PrivateKey");
        QTest::newRow("no address") << config(QString(), peer) << QStringLiteral("no Address");
        // Written out by hand, since config() puts in a peer section in any case.
        QTest::newRow("no peer") << QStringLiteral("[Interface]\nPrivateKey = %1\n%2").arg(privateKey, address)
                                 << QStringLiteral("no [Peer]");
        // The first peer is complete, so the number in the error shows that peers are counted from
        // 1 in the order of the text.
        QTest::newRow("peer without public key") << config(address, peer) + QStringLiteral("[Peer]\nAllowedIPs = 10.1.0.0/16\n")
                                                 << QStringLiteral("[Peer] number 2 has no PublicKey");
        QTest::newRow("empty") << QString() << QStringLiteral("the configuration is empty");
        // White space must give the same error as no text at all, and not a complaint about a
        // missing key.
        QTest::newRow("white space only") << QStringLiteral(" \n\t\n") << QStringLiteral("the configuration is empty");
    }

    // The expected error picks the branch: an accepted text must give a configuration and no
    // error, a refused one an error and no configuration. The message is printed on failure, to
    // show which rule answered.
    void check()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const ConfigCheck result = checkConfiguration(text);
        if (error.isEmpty()) {
            QVERIFY2(result.config, qPrintable(result.error));
            QVERIFY(result.error.isEmpty());
        } else {
            QVERIFY(!result.config);
            QVERIFY2(result.error.contains(error), qPrintable(result.error));
            // An error names keys, never a value.
            QVERIFY(!result.error.contains(privateKey.left(12)));
            // This word stands in the values of the PreUp to PostDown rows, so it would show up if
            // an error quoted the line it refuses.
            QVERIFY(!result.error.contains(u"iptables"));
        }
    }

    // What a member of the caller group may ask for: a VPN tunnel, not a
    // system port, another machine's address or unbounded work.
    void bounds_data()
    {
        // The columns must keep the names used in check_data, because bounds() hands its rows to
        // check(), which fetches them by name.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // a part of the error; empty: accepted

        const auto withInterface = [](const QString &lines) { return config(lines, peer); };
        // The rows sit on both sides of the limit: 0, 1024 and 65535 pass, 1023 does not. With
        // port 0 the system picks a free one.
        QTest::newRow("ListenPort 0") << withInterface(address + QStringLiteral("ListenPort = 0")) << QString();
        QTest::newRow("ListenPort 1024") << withInterface(address + QStringLiteral("ListenPort = 1024")) << QString();
        QTest::newRow("ListenPort 65535") << withInterface(address + QStringLiteral("ListenPort = 65535")) << QString();
        QTest::newRow("ListenPort 53") << withInterface(address + QStringLiteral("ListenPort = 53"))
                                       << QStringLiteral("ListenPort: 0 (any port) or a port from 1024");
        QTest::newRow("ListenPort 1023") << withInterface(address + QStringLiteral("ListenPort = 1023"))
                                         << QStringLiteral("ListenPort: 0 (any port) or a port from 1024");

        const QString notHost = QStringLiteral("Address: a tunnel address is one host");
        const QString outside = QStringLiteral("Address: the address is outside the private and shared ranges");
        const struct {
            const char *address;
            QString error;
        } addresses[] = {
            {"10.255.255.254/32", {}},  {"172.16.0.1", {}},       {"172.31.255.254/32", {}},
            {"192.168.7.9/32", {}},     {"100.64.0.1/32", {}},    {"100.127.255.254/32", {}},
            {"fd4c:756d::2/128", {}},   {"fc00::1/128", {}},      {"10.64.0.2/31", notHost},
            {"10.64.0.2/24", notHost},  {"fd00::2/64", notHost},  {"172.15.255.255/32", outside},
            {"172.32.0.1/32", outside}, {"100.63.255.255/32", outside}, {"100.128.0.1/32", outside},
            {"8.8.8.8/32", outside},    {"127.0.0.2/32", outside}, {"169.254.1.1/32", outside},
            {"fe80::1/128", outside},   {"2001:db8::1/128", outside}, {"::ffff:10.0.0.1/128", outside},
        };
        for (const auto &[text, error] : addresses)
            QTest::newRow(qPrintable(QStringLiteral("Address %1").arg(QLatin1String(text))))
                << withInterface(QStringLiteral("Address = %1\n").arg(QLatin1String(text))) << error;

        // Peers: 16 at most, each with its own key.
        const auto peers = [](int count) {
            // Each key is 31 equal letters and one byte holding the peer's index, 32 bytes in all,
            // so no two peers share a key. The index is also the third octet of the peer's network
            // and so must stay below 256.
            QString text = QStringLiteral("[Interface]\nPrivateKey = %1\n%2").arg(privateKey, address);
            for (int i = 0; i < count; ++i)
                text += QStringLiteral("[Peer]\nPublicKey = %1\nAllowedIPs = 10.1.%2.0/24\n")
                            .arg(QString::fromLatin1(QByteArray(31, char('a' + i / 26)).append(char(i)).toBase64()))
                            .arg(i);
            return text;
        };
        QTest::newRow("16 peers") << peers(16) << QString();
        QTest::newRow("17 peers") << peers(17) << QStringLiteral("line 52: more than 16 [Peer] sections");

        // Prefixes: 1024 in Address and AllowedIPs together; repeats count once.
        const auto prefixes = [](int count) {
            QStringList list;
            for (int i = 0; i < count; ++i)
                list << QStringLiteral("10.%1.%2.0/24").arg(i / 256).arg(i % 256);
            return config(address, QStringLiteral("AllowedIPs = %1\nAllowedIPs = 10.0.0.0/24\n")
                                       .arg(list.join(QStringLiteral(", "))));
        };
        QTest::newRow("1024 prefixes") << prefixes(1023) << QString();
        QTest::newRow("1025 prefixes") << prefixes(1024)
                                       << QStringLiteral("AllowedIPs: more than 1024 prefixes in Address and AllowedIPs");
    }

    void bounds()
    {
        // Called as a plain function, check() still reads the current row of bounds_data. A failed
        // check returns only from check(), so nothing may follow here that relies on its success.
        check();
    }

    // The other tables only ask whether a text is accepted; this one looks at the values that come
    // out, field by field.
    void readsWhatItAccepts()
    {
        const ConfigCheck result = checkConfiguration(
            config(QStringLiteral("Address = 10.0.0.2, fd00::2\nDNS = 10.0.0.1, corp.example\nMTU = 1380"),
                   QStringLiteral("Endpoint = [2001:db8::1]:443\nAllowedIPs = 10.1.2.3/8, ::/0\n"
                                  "PersistentKeepalive = 25")));
        QVERIFY2(result.config, qPrintable(result.error));
        const TunnelConfig &c = *result.config;
        // The key stays in its Base64 form and is not decoded to bytes.
        QCOMPARE(c.privateKey, privateKey.toLatin1());
        QCOMPARE(c.addresses.size(), 2);
        // An address written without a prefix gets the full length, 32 for IPv4 and 128 for IPv6.
        QCOMPARE(c.addresses[0].text(), QStringLiteral("10.0.0.2/32"));
        QCOMPARE(c.addresses[1].text(), QStringLiteral("fd00::2/128"));
        // The one DNS line is split by kind: addresses become servers, names become search
        // domains.
        QCOMPARE(c.dnsServers, QList<QHostAddress>{QHostAddress(QStringLiteral("10.0.0.1"))});
        QCOMPARE(c.dnsSearch, QStringList{QStringLiteral("corp.example")});
        QCOMPARE(c.mtu, 1380);
        QCOMPARE(c.peers.size(), 1);
        // The brackets only separate the address from the port and are not part of the host.
        QCOMPARE(c.peers[0].endpointHost, QStringLiteral("2001:db8::1"));
        QCOMPARE(c.peers[0].endpointPort, quint16(443));
        // Routes take networks: host bits are cleared.
        QCOMPARE(c.peers[0].allowedIps[0].text(), QStringLiteral("10.0.0.0/8"));
        QCOMPARE(c.peers[0].allowedIps[1].text(), QStringLiteral("::/0"));
        QCOMPARE(c.peers[0].persistentKeepalive, 25);
    }

    void interfaceNames_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("tunnelName");
        QTest::addColumn<QString>("name");
        QTest::newRow("the client's tunnel") << "lv" << "WireGuard" << "lv-wireguard";
        // The whole name, lv12345-wireguard, has 17 characters, so the last two are dropped. Linux
        // allows 15, as its 16-byte field also holds the closing NUL.
        QTest::newRow("cut to 15 characters") << "lv12345" << "WireGuard" << "lv12345-wiregua";
        // Only ASCII counts: the ü is a letter too, but it is dropped along with the spaces and
        // the punctuation.
        QTest::newRow("only letters and digits") << "lv" << "My VPN/2: ü" << "lv-myvpn2";
        // When no character is left, a fixed word takes the place of the tunnel's part, so the
        // name never ends in a bare hyphen.
        QTest::newRow("nothing usable") << "lv" << " /:" << "lv-tunnel";
    }

    void interfaceNames()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, tunnelName);
        QFETCH(QString, name);
        QCOMPARE(ifname::forTunnel(prefix, tunnelName), name);
        QVERIFY(name.size() <= 15);
        QVERIFY(ifname::isValidPrefix(prefix));
        // A prefix must not hold capitals or the hyphen that joins it to the tunnel's part, and
        // nine characters are too many, as they would leave little room for that part within 15.
        QVERIFY(!ifname::isValidPrefix(QStringLiteral("Lv")));
        QVERIFY(!ifname::isValidPrefix(QStringLiteral("lv-")));
        QVERIFY(!ifname::isValidPrefix(QStringLiteral("lv3456789")));
    }

    // A client's own split tunnelling cgroup is used only when it is the one
    // below the caller's own user manager, in a form that cannot leave the
    // rule's quotes, and there. Every row is refused before or at the look
    // at the file system.
    void callerCgroupRefused_data()
    {
        // The user id is not a column: the test passes 1000 for each row, so the paths are written
        // against that user.
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("path");
        const QString mine = QStringLiteral("/user.slice/user-1000.slice/user@1000.service/lumaveil-tunnel");
        QTest::newRow("another user's manager")
            << "/sys/fs/cgroup" << "/user.slice/user-1001.slice/user@1001.service/lumaveil-tunnel";
        QTest::newRow("not directly below the manager")
            << "/sys/fs/cgroup" << "/user.slice/user-1000.slice/user@1000.service/app.slice/lumaveil-tunnel";
        QTest::newRow("another name") << "/sys/fs/cgroup" << "/user.slice/user-1000.slice/user@1000.service/other";
        QTest::newRow("the manager itself") << "/sys/fs/cgroup" << "/user.slice/user-1000.slice/user@1000.service";
        // The end of this path has the right form, so a check that looked only at the last two
        // parts would let it through; the step back up has to be found as well.
        QTest::newRow("a way back up")
            << "/sys/fs/cgroup" << "/user@1000.service/../user.slice/user@1000.service/lumaveil-tunnel";
        QTest::newRow("relative") << "/sys/fs/cgroup" << "user@1000.service/lumaveil-tunnel";
        // The path goes between quotes in an nftables rule, and a quote inside it would end the
        // string and let the rest be read as rule text. Here too the last two parts are as they
        // should be.
        QTest::newRow("a quote to leave the rule")
            << "/sys/fs/cgroup" << "/x\" accept;/user@1000.service/lumaveil-tunnel";
        QTest::newRow("a new line") << "/sys/fs/cgroup" << "/x\n/user@1000.service/lumaveil-tunnel";
        QTest::newRow("empty") << "/sys/fs/cgroup" << "";
        // The path itself is in the accepted form, so here the refusal has to come from the mount
        // point, which does not exist.
        QTest::newRow("no cgroup v2 hierarchy there") << "/nonexistent" << mine;
    }
    void callerCgroupRefused()
    {
        QFETCH(QString, mount);
        QFETCH(QString, path);
        const SplitCgroup::CallerCgroup cgroup = SplitCgroup::callerCgroup(mount, path, 1000);
        QVERIFY(!cgroup.error.isEmpty());
        // An error must come with an empty path, so that a caller cannot build a rule from a path
        // that was refused.
        QVERIFY(cgroup.nftPath.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTunnelConfig)
#include "test_tunnel_config.moc"
