// The tunnel service's reading of WireGuard's counters, from wireguard-go's
// control socket and from `wg show … dump`: sums over the peers, the newest
// handshake, the first peer's endpoint, and nothing from a broken answer.

#include "wireguard/wireguard_counters.h"

#include <QTest>

// Lets the optional travel through QTest's data columns, so a row can expect no value at all.
Q_DECLARE_METATYPE(std::optional<WireGuardCounters>)

namespace {

// Received bytes come first, then sent, although the socket text below lists tx_bytes before
// rx_bytes.
std::optional<WireGuardCounters> counters(quint64 rx, quint64 tx, qint64 handshake, const char *endpoint)
{
    return WireGuardCounters{rx, tx, handshake, QString::fromLatin1(endpoint)};
}

} // namespace

class TestWireguardCounters : public QObject {
    Q_OBJECT

private slots:
    void controlSocket_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<WireGuardCounters>>("read");
        const QByteArray iface = "private_key=aa\nlisten_port=51820\nfwmark=19542\n";
        const QByteArray peerA =
            "public_key=bb\nendpoint=10.251.0.1:51820\nlast_handshake_time_sec=1700000000\n"
            "last_handshake_time_nsec=5\ntx_bytes=100\nrx_bytes=200\n"
            "persistent_keepalive_interval=25\nallowed_ip=0.0.0.0/0\n";
        // This peer has no endpoint line, so joined after peerA it leaves the first peer's
        // endpoint in place.
        const QByteArray peerB =
            "public_key=cc\nlast_handshake_time_sec=1700000100\ntx_bytes=1\nrx_bytes=2\n";
        QTest::newRow("one peer") << iface + peerA + "errno=0\n\n"
                                  << counters(200, 100, 1700000000, "10.251.0.1:51820");
        // Received is 200 + 2, sent is 100 + 1, and the later handshake, 1700000100, wins.
        QTest::newRow("two peers: sums, newest handshake, first endpoint")
            << iface + peerA + peerB + "errno=0\n\n"
            << counters(202, 101, 1700000100, "10.251.0.1:51820");
        // An interface without peers is still a valid answer: zeros and an empty endpoint, not
        // nullopt.
        QTest::newRow("no peers") << iface + "errno=0\n\n" << counters(0, 0, 0, "");
        QTest::newRow("an error") << QByteArray("errno=19\n\n") << std::optional<WireGuardCounters>();
        // Without the closing errno line the reply counts as incomplete, even though the peer's
        // fields are all there.
        QTest::newRow("cut short") << iface + peerA << std::optional<WireGuardCounters>();
        // One unreadable number voids the whole reply, although errno=0 reports success.
        QTest::newRow("garbled number") << iface + "public_key=bb\nrx_bytes=12x\nerrno=0\n\n"
                                        << std::optional<WireGuardCounters>();
        QTest::newRow("nothing") << QByteArray() << std::optional<WireGuardCounters>();
    }
    void controlSocket()
    {
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<WireGuardCounters>, read);
        compare(wgcounters::fromUapi(reply), read);
    }

    void dump_data()
    {
        QTest::addColumn<QByteArray>("dump");
        QTest::addColumn<std::optional<WireGuardCounters>>("read");
        // The interface line has four tab-separated fields, while a complete peer line below has
        // eight.
        const QByteArray iface = "cHJpdmF0ZQ==\tcHVibGlj\t51820\t0x4c56\n";
        // The last four fields are handshake, received, sent and keepalive, so received comes
        // before sent here.
        QTest::newRow("one peer")
            << iface + "cGVlcg==\t(none)\t10.251.0.1:51820\t0.0.0.0/0\t1700000000\t200\t100\t25\n"
            << counters(200, 100, 1700000000, "10.251.0.1:51820");
        // The literal "(none)" in the endpoint field must turn into an empty string.
        QTest::newRow("no endpoint, no handshake")
            << iface + "cGVlcg==\t(none)\t(none)\t10.0.0.0/8\t0\t0\t0\toff\n"
            << counters(0, 0, 0, "");
        // Sums are 1 + 10 and 2 + 20, and the newest handshake is 9. The first peer's IPv6
        // endpoint keeps its brackets.
        QTest::newRow("two peers") << iface + "a\t(none)\t[fd00::1]:51820\t::/0\t5\t1\t2\toff\n"
                                              "b\t(none)\t10.0.0.1:1\t10.0.0.0/8\t9\t10\t20\toff\n"
                                   << counters(11, 22, 9, "[fd00::1]:51820");
        // The peer line stops after the received count, so nothing is returned rather than a
        // partial sum.
        QTest::newRow("a field missing") << iface + "a\t(none)\t(none)\t::/0\t5\t1\n"
                                         << std::optional<WireGuardCounters>();
        QTest::newRow("nothing") << QByteArray() << std::optional<WireGuardCounters>();
    }
    void dump()
    {
        QFETCH(QByteArray, dump);
        QFETCH(std::optional<WireGuardCounters>, read);
        compare(wgcounters::fromDump(dump), read);
    }

private:
    // Compares field by field, so a failure names the counter that differs. A failed QCOMPARE
    // returns only from this helper, which is why the tests call it as their last step.
    static void compare(const std::optional<WireGuardCounters> &got,
                        const std::optional<WireGuardCounters> &want)
    {
        // Must come first: once both sides agree on holding a value, the check on want also guards
        // the dereferences of got.
        QCOMPARE(got.has_value(), want.has_value());
        if (!want)
            return;
        QCOMPARE(got->rxBytes, want->rxBytes);
        QCOMPARE(got->txBytes, want->txBytes);
        QCOMPARE(got->lastHandshake, want->lastHandshake);
        QCOMPARE(got->endpoint, want->endpoint);
    }
};

QTEST_GUILESS_MAIN(TestWireguardCounters)
#include "test_wireguard_counters.moc"
