// What the tunnel service writes and reads back about itself: the state
// file's entries it may replay at start (only its own interfaces, only route
// deletions of the shape it writes), caller values as they reach the log
// (one line, bounded), and which kept lines each caller may read back.

#include "log.h"
#include "log_ring.h"
#include "state/state_file.h"

#include <QTest>

// The slots call the replay check, the log escaping and the ring of kept lines directly, with no
// service running. A slot whose name has a _data twin runs once per row of that twin and fetches
// the columns by name, so column names, types and streaming order have to agree between the two.
// The entry type is declared as a metatype here because rows carry it as a column value. Each slot
// builds its own ring, so no state passes from one slot to the next and their order does not
// matter.
Q_DECLARE_METATYPE(AppliedTunnel)

class TestTunneldRecords : public QObject {
    Q_OBJECT

private slots:
    // The first rows are entries that may be replayed. Each later row departs from them in one
    // respect, such as the interface name, the tool or the route words, so that the expected
    // refusal can be traced to that one change.
    void replay_data()
    {
        QTest::addColumn<AppliedTunnel>("entry");
        QTest::addColumn<QString>("refusal"); // a part of it; empty: replayed

        const QString own = QStringLiteral("lv-wireguard");
        // Wraps a single route command into an entry with an accepted interface name and no
        // resolver tool, which leaves the route words as the only thing that can be refused.
        const auto withRoute = [&](const QStringList &route) { return AppliedTunnel{own, {route}, {}}; };
        QTest::newRow("its own interface, no routes") << AppliedTunnel{own, {}, QStringLiteral("resolvectl")} << QString();
        QTest::newRow("endpoint route via a gateway")
            << withRoute({"-4", "route", "del", "10.251.0.1/32", "via", "192.168.1.1", "dev", "eth0"}) << QString();
        // The gateway pair is optional: a host route straight on a link has "dev" directly after
        // the host.
        QTest::newRow("endpoint route on a link") << withRoute({"-6", "route", "del", "2001:db8::1/128", "dev", "wlp2s0"})
                                                  << QString();

        const QString foreign = QStringLiteral("not one of this service's (lv-*)");
        QTest::newRow("another interface") << AppliedTunnel{QStringLiteral("eth0"), {}, {}} << foreign;
        // The dash belongs to the match. A test for names starting with "lv" alone would let this
        // one through.
        QTest::newRow("another prefix") << AppliedTunnel{QStringLiteral("lvx-wireguard"), {}, {}} << foreign;
        QTest::newRow("prefix alone") << AppliedTunnel{QStringLiteral("lv-"), {}, {}} << foreign;
        // This name has 16 characters, while Linux allows 15 in an interface name, so no real
        // interface can carry it.
        QTest::newRow("too long") << AppliedTunnel{QStringLiteral("lv-wireguard1234"), {}, {}} << foreign;
        QTest::newRow("upper case") << AppliedTunnel{QStringLiteral("lv-WireGuard"), {}, {}} << foreign;
        // An entry with every field at its default, as from a state file with nothing in it, is
        // refused for its empty name.
        QTest::newRow("no name") << AppliedTunnel{} << foreign;
        // The interface is acceptable here, so the refusal has to come from the tool field, which
        // is matched against known names and not taken as a program to run.
        QTest::newRow("unknown resolver tool") << AppliedTunnel{own, {}, QStringLiteral("/bin/sh")}
                                               << QStringLiteral("not one the service uses");

        const QString notOurs = QStringLiteral("not a route deletion this service writes");
        QTest::newRow("flush the main table") << withRoute({"route", "flush", "table", "main"}) << notOurs;
        QTest::newRow("a route added") << withRoute({"-4", "route", "add", "10.0.0.1/32", "dev", "eth0"}) << notOurs;
        QTest::newRow("a network, not a host") << withRoute({"-4", "route", "del", "0.0.0.0/0", "dev", "eth0"})
                                                << notOurs;
        // The ip tool itself reads a bare address as a /32, but the check wants the exact words
        // the service writes, so an equivalent spelling is refused too.
        QTest::newRow("host without a length") << withRoute({"-4", "route", "del", "10.0.0.1", "dev", "eth0"})
                                                << notOurs;
        QTest::newRow("family mismatch") << withRoute({"-4", "route", "del", "2001:db8::1/128", "dev", "eth0"})
                                         << notOurs;
        QTest::newRow("gateway of the other family")
            << withRoute({"-4", "route", "del", "10.0.0.1/32", "via", "fe80::1", "dev", "eth0"}) << notOurs;
        QTest::newRow("nothing after the host") << withRoute({"-4", "route", "del", "10.0.0.1/32"}) << notOurs;
        // The command has to end after the link name. Trailing words could point the deletion at
        // another table.
        QTest::newRow("extra words") << withRoute({"-4", "route", "del", "10.0.0.1/32", "dev", "eth0", "table", "main"})
                                     << notOurs;
        // All the words are valid and only their order differs, which shows that position counts
        // and not just presence.
        QTest::newRow("dev before via") << withRoute({"-4", "route", "del", "10.0.0.1/32", "dev", "eth0", "via", "10.0.0.9"})
                                        << notOurs;
        // A link name starting with a dash would be read by the ip tool as an option, and -batch
        // makes it take commands from a file.
        QTest::newRow("an option as the link") << withRoute({"-4", "route", "del", "10.0.0.1/32", "dev", "-batch"})
                                               << notOurs;
        QTest::newRow("a batch file") << withRoute({"-batch", "/tmp/commands"}) << notOurs;
    }

    void replay()
    {
        QFETCH(AppliedTunnel, entry);
        QFETCH(QString, refusal);
        // The prefix is passed without its dash. The rows for "lvx-" and for "lv-" with nothing
        // after it show that the check adds the dash and wants a name behind it.
        const std::optional<QString> why = replayRefusal(entry, QStringLiteral("lv"));
        // Every string contains the empty one, so a contains() check alone would accept any
        // refusal for a row that should be replayed. Those rows need their own branch, which
        // demands that there is no refusal at all.
        if (refusal.isEmpty())
            QVERIFY2(!why, qPrintable(why.value_or(QString())));
        else
            QVERIFY2(why && why->contains(refusal), qPrintable(why.value_or(QStringLiteral("replayed"))));
    }

    void callerValuesInTheLog_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "WireGuard" << "WireGuard";
        // The line break turns into a backslash and an "n", two visible characters, so the text
        // after it stays on the caller's line and cannot pass for an entry of the service.
        QTest::newRow("a forged line") << "x\nlumaveil-tunneld: status connected"
                                       << "x\\nlumaveil-tunneld: status connected";
        QTest::newRow("carriage return, tab") << "a\rb\tc" << "a\\rb\\tc";
        QTest::newRow("terminal escape") << "\x1b[2Jcleared" << "\\u{1b}[2Jcleared";
        QTest::newRow("NUL and DEL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b\x7f")
                                     << "a\\u{0}b\\u{7f}";
        QTest::newRow("C1 next line") << QStringLiteral("a") + QChar(0x85) + QStringLiteral("b") << "a\\u{85}b";
        QTest::newRow("line separator") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") << "a\\u{2028}b";
        // Printed raw, U+202E would make a viewer draw the rest from right to left, and "gpj.exe"
        // would look like "exe.jpg".
        QTest::newRow("right-to-left override") << QStringLiteral("a") + QChar(0x202e) + QStringLiteral("gpj.exe")
                                                << "a\\u{202e}gpj.exe";
        // Half of a surrogate pair is not a character and has no valid UTF-8 form, so it is
        // escaped by its number.
        QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xd800) << "a\\u{d800}";
        QTest::newRow("letters of any script") << "Tünnel-日本" << "Tünnel-日本";
        // The ellipsis comes on top of the 64 kept characters: 100 in, 64 and the mark out.
        QTest::newRow("cut at 64") << QString(100, u'x') << QString(64, u'x') + u'…';
        // Each lock takes two UTF-16 units. After 63 letters the first lock fills units 64 and 65,
        // so a cut at exactly 64 units would leave half a pair. The first lock is kept whole and
        // the second is dropped.
        QTest::newRow("emoji kept whole at the cut") << QString(63, u'x') + QStringLiteral("🔒🔒")
                                                     << QString(63, u'x') + QStringLiteral("🔒…");
    }

    void callerValuesInTheLog()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(logValue(value), shown);
    }

    // Lines about one user's tunnel, or naming a user, are that user's (and
    // root's); lines about no one are everyone's. The ring keeps the newest.
    void keptLinesByCaller_data()
    {
        QTest::addColumn<uint>("caller");
        QTest::addColumn<QStringList>("seen");
        // The eight lines that remain in the ring after keptLinesByCaller() has filled it, oldest
        // first. The texts have to match the ones appended there.
        const QStringList all{"listening", "connect from uid 1000: interface lv-wireguard",
                              "interface lv-wireguard up in 90 ms",
                              "connect from uid 1001 refused: the tunnel belongs to uid 1000",
                              "status disconnected", "protection set by uid 1001: lockdown on",
                              "refused pid 7 (uid 10010) on the request channel", "traffic is no longer blocked"};
        QTest::newRow("root") << 0u << all;
        QTest::newRow("the owner") << 1000u
                                   << QStringList{"listening", all[1], all[2], all[4], "traffic is no longer blocked"};
        QTest::newRow("another user") << 1001u << QStringList{"listening", all[5], "traffic is no longer blocked"};
        // Uid 1 is the first digit of every uid in these lines, and still only the lines about no
        // one are returned.
        QTest::newRow("a uid that only starts like another") << 1u
                                                             << QStringList{"listening", "traffic is no longer blocked"};
    }
    void keptLinesByCaller()
    {
        QFETCH(uint, caller);
        QFETCH(QStringList, seen);
        // Nine lines go into eight places, so the first one appended has to be gone from every
        // answer, root's included.
        LogRing ring(8);
        const QDateTime at(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);
        ring.append(QStringLiteral("dropped: the ring holds eight"), at);
        ring.append(QStringLiteral("listening"), at);
        // The four lines up to the next setSubject() belong to uid 1000, even "status
        // disconnected", which names nobody.
        ring.setSubject(1000);
        ring.append(QStringLiteral("connect from uid 1000: interface lv-wireguard"), at);
        ring.append(QStringLiteral("interface lv-wireguard up in 90 ms"), at);
        ring.append(QStringLiteral("connect from uid 1001 refused: the tunnel belongs to uid 1000"), at);
        ring.append(QStringLiteral("status disconnected"), at);
        // With the subject cleared, only a uid inside the text can restrict a line. The last line
        // has none and is open to everyone.
        ring.setSubject(std::nullopt);
        ring.append(QStringLiteral("protection set by uid 1001: lockdown on"), at);
        ring.append(QStringLiteral("refused pid 7 (uid 10010) on the request channel"), at);
        ring.append(QStringLiteral("traffic is no longer blocked"), at);
        // Every line was appended with the same fixed UTC time, so one prefix serves them all and
        // the result does not depend on the clock or time zone.
        QStringList expected;
        for (const QString &line : seen)
            expected << QStringLiteral("2026-12-17T08:00:00.000Z ") + line;
        QCOMPARE(ring.linesFor(uid_t(caller)), expected);
    }

    // However long the lines, one answer stays well inside a message.
    void keptLinesFitOneAnswer()
    {
        LogRing ring(LogRing::kCapacity);
        // Each line starts with its index so that it can be recognised later. The letter takes two
        // bytes in UTF-8, which makes about 8000 bytes a line and tells a budget in bytes from one
        // in characters.
        for (int i = 0; i < LogRing::kCapacity; ++i)
            ring.append(QStringLiteral("%1 ").arg(i) + QString(4000, u'é'));
        // Asking as root rules out the filter by user, so any line missing from the answer was
        // left out for its size.
        const QStringList lines = ring.linesFor(0);
        QVERIFY(!lines.isEmpty() && lines.size() < LogRing::kCapacity);
        // The newest line has to be in the answer, and in last place. The spaces around the index
        // keep it from matching inside a longer number.
        QVERIFY(lines.last().contains(QStringLiteral(" %1 ").arg(LogRing::kCapacity - 1)));
        QVERIFY(lines.join(u'\n').toUtf8().size() < LogRing::kAnswerBudget);
    }
};

QTEST_GUILESS_MAIN(TestTunneldRecords)
#include "test_tunneld_records.moc"
