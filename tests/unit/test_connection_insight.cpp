// What the client makes of the tunnel's counters: the statistics answer, the
// home screen's numbers and speeds, the health judge's verdicts and where a
// probe goes.

#include "connection/connection_health.h"
#include "connection/connection_statistics.h"
#include "platform/tunnel_plugin.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <boost/json/parse.hpp>

// Lets these types be stored in a QVariant, which the test data columns rely on. QList of a
// declared type is then known to Qt as well, so the list columns need no declaration of their own.
Q_DECLARE_METATYPE(HealthJudge::Verdict)
Q_DECLARE_METATYPE(TunnelStatistics)

namespace {

// Builds a reading with the received bytes first and the sent bytes second. The handshake is a
// time in seconds since the epoch, not an age, so tests that need an age subtract it from their
// "now".
TunnelStatistics sample(quint64 rx, quint64 tx, qint64 handshake = 1000)
{
    return {rx, tx, handshake, QStringLiteral("192.0.2.1:51820")};
}

// Notes the methods asked for; answers each with nothing.
struct RecordingPlugin : TunnelPlugin {
    RecordingPlugin() : TunnelPlugin({}) {}
    void listen() override {}
    bool settle(std::chrono::milliseconds) override { return true; }
    QCoro::Task<TunnelAnswer> request(QString method, boost::json::object args) override
    {
        // Both lists grow together, so an index found in methods also fits arguments. A QCoro task
        // starts running when it is called, so the request is noted by the time request() returns,
        // without the event loop.
        methods << method;
        arguments << args;
        co_return TunnelAnswer{};
    }
    QStringList methods;
    QList<boost::json::object> arguments;
};

} // namespace

class TestConnectionInsight : public QObject {
    Q_OBJECT

private slots:
    void statisticsAnswer_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("read");
        QTest::newRow("complete")
            << R"({"rxBytes":10,"txBytes":20,"lastHandshake":1700000000,"endpoint":"h:1"})" << true;
        // Zero and an empty endpoint are valid values for a tunnel that is up but has had no
        // handshake; only a missing or wrongly typed field refuses the answer.
        QTest::newRow("no handshake yet")
            << R"({"rxBytes":0,"txBytes":0,"lastHandshake":0,"endpoint":""})" << true;
        // The largest unsigned 64-bit number. It does not fit a signed integer, and a double could
        // not hold it exactly, so the counter has to be read as unsigned; statisticsAnswer checks
        // the exact value for this row.
        QTest::newRow("beyond 2^63 bytes")
            << R"({"rxBytes":18446744073709551615,"txBytes":1,"lastHandshake":1,"endpoint":"h:1"})" << true;
        QTest::newRow("null: no tunnel up") << "null" << false;
        QTest::newRow("negative bytes")
            << R"({"rxBytes":-1,"txBytes":0,"lastHandshake":0,"endpoint":""})" << false;
        // Types are taken strictly: text that holds a number is not converted, and the fraction in
        // the next row is not rounded.
        QTest::newRow("bytes as text")
            << R"({"rxBytes":"1","txBytes":0,"lastHandshake":0,"endpoint":""})" << false;
        QTest::newRow("fractional bytes")
            << R"({"rxBytes":1.5,"txBytes":0,"lastHandshake":0,"endpoint":""})" << false;
        QTest::newRow("no endpoint") << R"({"rxBytes":1,"txBytes":0,"lastHandshake":0})" << false;
        QTest::newRow("handshake as text")
            << R"({"rxBytes":1,"txBytes":0,"lastHandshake":"0","endpoint":""})" << false;
    }
    void statisticsAnswer()
    {
        QFETCH(QString, json);
        QFETCH(bool, read);
        const auto stats = TunnelStatistics::fromJson(boost::json::parse(json.toStdString()));
        QCOMPARE(stats.has_value(), read);
        if (read && json.contains(u"18446744073709551615"))
            QCOMPARE(stats->rxBytes, std::numeric_limits<quint64>::max());
    }

    void reasonOfAReport()
    {
        const TunnelReport failed =
            TunnelReport::fromLine(R"({"status":"disconnected","reason":"the server did not answer"})");
        QCOMPARE(failed.status, QStringLiteral("disconnected"));
        QCOMPARE(failed.reason, QStringLiteral("the server did not answer"));
        QVERIFY(TunnelReport::fromLine(R"({"status":"connected"})").reason.isEmpty());
        // A reason that is not text is treated like a missing one and does not turn into "7".
        QVERIFY(TunnelReport::fromLine(R"({"status":"disconnected","reason":7})").reason.isEmpty());
    }

    void numbersAsShown_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << "0 B";
        QTest::newRow("bytes") << 1023.0 << "1023 B";
        QTest::newRow("one KB") << 1024.0 << "1.00 KB";
        // Numbers are shown with three digits in all: 15360 / 1024 gives "15.0", one KB gives
        // "1.00" and 512 MB needs no decimals. Plain bytes are whole numbers, up to 1023.
        QTest::newRow("KB, three digits") << 1536.0 * 10 << "15.0 KB";
        QTest::newRow("MB") << 512.0 * 1024 * 1024 << "512 MB";
        QTest::newRow("GB") << 2.5 * 1024 * 1024 * 1024 << "2.50 GB";
        // TB is the last unit, so the number in front of it grows past three digits instead of
        // moving on to another unit.
        QTest::newRow("TB and beyond stays TB") << 3000.0 * 1024 * 1024 * 1024 * 1024 << "3000 TB";
    }
    void numbersAsShown()
    {
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(ConnectionStatistics::formatBytes(bytes), text);
    }

    void durations()
    {
        QCOMPARE(ConnectionStatistics::formatDuration(0), QStringLiteral("0:00:00"));
        QCOMPARE(ConnectionStatistics::formatDuration(59), QStringLiteral("0:00:59"));
        QCOMPARE(ConnectionStatistics::formatDuration(3600 + 2 * 60 + 3), QStringLiteral("1:02:03"));
        // Hours do not roll over into days.
        QCOMPARE(ConnectionStatistics::formatDuration(100 * 3600), QStringLiteral("100:00:00"));
        // Seconds are cut off, not rounded: 7199 s is one second short of two hours and still
        // shows 1:59.
        QCOMPARE(ConnectionStatistics::formatHoursMinutes(3600 + 59 * 60 + 59), QStringLiteral("1:59"));
    }

    // Speeds are the change between two answers over the time between them;
    // the history keeps one minute; counters that start again give no
    // negative speed.
    void speedsAndHistory()
    {
        // Works without a plugin because the readings are handed in directly, each with a clock in
        // milliseconds and a time in seconds.
        ConnectionStatistics stats(nullptr);
        stats.addSample(sample(1000, 500), 0, 2000);
        QVERIFY(stats.isAvailable());
        // One reading has nothing to be compared with, so it makes the statistics available but
        // gives no speed.
        QVERIFY(stats.downRates().isEmpty());
        // 2048 bytes received in 2000 ms make 1024 B/s, shown as 1.00 KB/s; 1024 bytes sent in the
        // same time make 512 B/s.
        stats.addSample(sample(1000 + 2048, 500 + 1024), 2000, 2002);
        QCOMPARE(stats.downSpeed(), QStringLiteral("1.00 KB/s"));
        QCOMPARE(stats.upSpeed(), QStringLiteral("512 B/s"));
        QCOMPARE(stats.received(), QStringLiteral("2.98 KB")); // 3048 B
        // One reading a second with 4096 more bytes each. The first of them jumps from 3048 to
        // 10000 bytes, a rate of 6952 B/s, and is followed by 99 steady ones, more than the
        // history holds.
        for (int i = 0; i < 100; ++i)
            stats.addSample(sample(10000 + quint64(i) * 4096, 2000), 3000 + i * 1000, 2003 + i);
        QCOMPARE(stats.downRates().size(), ConnectionStatistics::historySeconds);
        // The peak belongs to the kept history, not to the whole connection: the 6952 B/s from the
        // start of the loop has dropped out by now.
        QCOMPARE(stats.peakRate(), 4096.0 * 1.0);
        // The received counter falls from 415504 to 10, as when a tunnel starts anew. The entry is
        // still added to the history, with a speed of 0.
        stats.addSample(sample(10, 10), 200000, 2200);
        QCOMPARE(stats.downRates().last().toDouble(), 0.0);
    }

    // It asks the service only while the tunnel is up and the block is seen.
    void pollsOnlyWhileConnectedAndShown()
    {
        // Declared before the object that uses it, here and in the health tests, so that it is
        // destroyed after it.
        RecordingPlugin plugin;
        ConnectionStatistics stats(&plugin);
        stats.setShown(true);
        QVERIFY(!stats.isPolling());
        stats.setConnected(true);
        QVERIFY(stats.isPolling());
        // The whole list is compared: turning both conditions on sends exactly one request
        // straight away, before any timer has run.
        QCOMPARE(plugin.methods, QStringList{QStringLiteral("statistics")}); // at once
        stats.setShown(false);
        QVERIFY(!stats.isPolling());
        stats.setShown(true);
        // The block is visible again here, so it is the lost connection alone that stops the
        // polling.
        stats.setConnected(false);
        QVERIFY(!stats.isPolling());
    }

    // The health keeper reads the counters itself only when nobody else
    // has for its check's wait: while the home screen reads them every
    // second, it adds no request of its own.
    void healthCheckWaitsForOtherReadings()
    {
        RecordingPlugin plugin;
        ConnectionHealth health(plugin);
        // The loop below lasts about a second, more than three of these intervals, yet must cause
        // no request because a reading arrives every 100 ms and starts the wait afresh. Once the
        // readings stop, the keeper's own request is due after one interval.
        health.setCheckInterval(300);
        health.tunnelRequested(QStringLiteral("[Interface]\nAddress = 10.64.0.2/32\n"));
        emit plugin.statusReported(QStringLiteral("connected"));
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(100);
            // The counters stand still and the handshake is current, so the readings look healthy
            // and give the keeper no other cause to send something.
            health.observe(sample(100, 100, QDateTime::currentSecsSinceEpoch()));
        }
        QCOMPARE(plugin.methods, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(plugin.methods.contains(QStringLiteral("statistics")), 1000);
    }

    // A reconnect asks for the tunnel the user asked for: the same
    // configuration and, with split tunnelling, the same programs.
    void reconnectKeepsTheSplitChoice()
    {
        RecordingPlugin plugin;
        ConnectionHealth health(plugin);
        const QString config = QStringLiteral("[Interface]\nAddress = 10.64.0.2/32\n");
        const QString apps = QStringLiteral(R"([{"entry":"/a.desktop","executables":["/usr/bin/a"]}])");
        health.tunnelRequested(config, apps);
        emit plugin.statusReported(QStringLiteral("connected"));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The first reading is only the starting point. The second shows 200 more bytes sent, none
        // received and a handshake 1000 s old, which is the judge's case for a dead tunnel.
        health.observe(sample(100, 100, now - 1000));
        health.observe(sample(100, 300, now - 1000)); // sent, nothing back, handshake long gone
        QVERIFY(health.isReconnecting());
        QTRY_VERIFY_WITH_TIMEOUT(plugin.methods.contains(QStringLiteral("connect")), 3000);
        // A reference into the plugin's list, valid only until another request is appended.
        // Nothing below runs the event loop, so none can come in between.
        const boost::json::object &asked = plugin.arguments[plugin.methods.indexOf(QStringLiteral("connect"))];
        QCOMPARE(QString::fromStdString(std::string(asked.at("cfg").as_string())), config);
        // Checked before the read below because at() throws when the key is missing.
        QVERIFY(asked.contains("apps"));
        QCOMPARE(QString::fromStdString(std::string(asked.at("apps").as_string())), apps);
    }

    // A sequence of readings, each with the verdict it must get.
    void healthVerdicts_data()
    {
        using V = HealthJudge::Verdict;
        QTest::addColumn<QList<TunnelStatistics>>("samples");
        QTest::addColumn<QList<qint64>>("atSeconds");
        QTest::addColumn<QList<V>>("verdicts");
        const qint64 t = 10000;
        // The handshake is 1000 s old at the second reading, but nothing was sent, so no answer
        // was due: age alone is no sign of a loss.
        QTest::newRow("quiet both ways for ages: healthy")
            << QList{sample(100, 100, t), sample(100, 100, t)} << QList<qint64>{t + 10, t + 1000}
            << QList{V::Healthy, V::Healthy};
        // Received bytes rose from 100 to 200, which counts as life even with a handshake 500 s
        // old.
        QTest::newRow("sending, answers coming back")
            << QList{sample(100, 100, t), sample(200, 300, t)} << QList<qint64>{t + 10, t + 500}
            << QList{V::Healthy, V::Healthy};
        // This row and the next two have the same counters and differ only in the handshake's age:
        // 100 s is healthy, 150 s is suspect and 181 s is dead.
        QTest::newRow("sending without answer, recent handshake: healthy")
            << QList{sample(100, 100, t), sample(100, 300, t)} << QList<qint64>{t + 10, t + 100}
            << QList{V::Healthy, V::Healthy};
        QTest::newRow("sending without answer, handshake getting old: suspect")
            << QList{sample(100, 100, t), sample(100, 300, t)} << QList<qint64>{t + 10, t + 150}
            << QList{V::Healthy, V::Suspect};
        QTest::newRow("sending without answer past reject-after: dead")
            << QList{sample(100, 100, t), sample(100, 300, t)} << QList<qint64>{t + 10, t + 181}
            << QList{V::Healthy, V::Dead};
        // Bytes were sent and the handshake is 500 s old, which would otherwise mean dead. The
        // received counter fell from 100 to 10, though, so the reading is taken as a new start.
        QTest::newRow("counters start again: a new tunnel, healthy")
            << QList{sample(100, 100, t), sample(10, 300, t)} << QList<qint64>{t + 10, t + 500}
            << QList{V::Healthy, V::Healthy};
    }
    void healthVerdicts()
    {
        QFETCH(QList<TunnelStatistics>, samples);
        QFETCH(QList<qint64>, atSeconds);
        QFETCH(QList<HealthJudge::Verdict>, verdicts);
        // One judge serves the whole row, because each verdict depends on the reading before it.
        HealthJudge judge;
        for (qsizetype i = 0; i < samples.size(); ++i)
            QCOMPARE(judge.observe(samples[i], atSeconds[i] * 1000, atSeconds[i]), verdicts[i]);
    }

    // A probe decides: something back within the wait is life, nothing is
    // death; also when it went out before the first reading (a check right
    // after the tunnel came up).
    void probeDecides()
    {
        using V = HealthJudge::Verdict;
        const qint64 t = 10000;
        // All four pairs of "answered" and "probe sent before the first reading"; the order must
        // make no difference to the verdicts.
        for (const auto &[answered, probeFirst] : {std::pair{true, false}, std::pair{false, false},
                                                   std::pair{true, true}, std::pair{false, true}}) {
            HealthJudge judge;
            if (probeFirst)
                judge.probeSent(1000);
            QCOMPARE(judge.observe(sample(100, 100, t), 0, t), V::Healthy);
            if (!probeFirst)
                judge.probeSent(1000);
            // The first reading must not end a probe that is already under way.
            QVERIFY(judge.probing());
            // Four seconds after the probe nothing has come back. The handshake is only 5 s old,
            // so it is the open probe that makes this suspect, and it is not yet dead because the
            // wait is still running.
            QCOMPARE(judge.observe(sample(100, 101, t), 5000, t + 5), V::Suspect);
            // Taken exactly when the wait ends, so the limit itself counts as over. The received
            // counter either rose from 100 to 132, which is life, or stands still, which is death
            // despite the handshake being only 13 s old.
            QCOMPARE(
                judge.observe(sample(answered ? 132 : 100, 101, t), 1000 + HealthJudge::probeWaitMs, t + 13),
                answered ? V::Healthy : V::Dead);
            // The decision ends the probe either way, so later readings are judged without it.
            QVERIFY(!judge.probing());
        }
    }

    // After a route change or resume a probe goes out (the health keeper's
    // checkNow), and a reading 13 s later decides. With split tunnelling the
    // client's probe leaves outside the tunnel: it counts for nothing, and
    // the counters and the handshake's age decide alone.
    void verdictAfterAProbe_data()
    {
        using V = HealthJudge::Verdict;
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("replyThroughTunnel");
        QTest::addColumn<bool>("sending"); // data went out since the first reading
        // Taken off the fixed time t. Both readings use the same t, so the age does not change
        // between them.
        QTest::addColumn<qint64>("handshakeAge");
        QTest::addColumn<V>("verdict");
        //                                      split  reply  sending  age  verdict
        QTest::newRow("whole, reply") << false << true << false << qint64(20) << V::Healthy;
        // Without split tunnelling an unanswered probe is enough for dead, with a handshake only
        // 20 s old and whether or not other data was sent.
        QTest::newRow("whole, no reply, idle") << false << false << false << qint64(20) << V::Dead;
        QTest::newRow("whole, no reply, sending") << false << false << true << qint64(20) << V::Dead;
        QTest::newRow("split, idle: a route change is not a loss") << true << false << false << qint64(20) << V::Healthy;
        // The counterpart of the last row: 500 s is far older than 181 s, but nothing was sent, so
        // silence proves nothing.
        QTest::newRow("split, idle, old handshake") << true << false << false << qint64(500) << V::Healthy;
        // The reply flag only makes the received counter rise. With split tunnelling that stands
        // for traffic of the chosen programs, and it counts as life in the same way.
        QTest::newRow("split, programs answered") << true << true << true << qint64(20) << V::Healthy;
        QTest::newRow("split, sending, recent handshake") << true << false << true << qint64(20) << V::Healthy;
        QTest::newRow("split, sending, handshake getting old") << true << false << true << qint64(150) << V::Suspect;
        QTest::newRow("split, sending, past reject-after") << true << false << true << qint64(181) << V::Dead;
    }
    void verdictAfterAProbe()
    {
        QFETCH(bool, split);
        QFETCH(bool, replyThroughTunnel);
        QFETCH(bool, sending);
        QFETCH(qint64, handshakeAge);
        QFETCH(HealthJudge::Verdict, verdict);
        const qint64 t = 10000;
        HealthJudge judge;
        judge.setSplit(split);
        judge.reset(); // keeps the setting
        QCOMPARE(judge.observe(sample(100, 100, t - handshakeAge), 0, t), HealthJudge::Verdict::Healthy);
        judge.probeSent(1000);
        // With split tunnelling probeSent leaves no open probe, so the judge does not wait for an
        // answer that cannot come through the tunnel.
        QCOMPARE(judge.probing(), !split);
        const qint64 later = 1000 + HealthJudge::probeWaitMs;
        QCOMPARE(judge.observe(sample(replyThroughTunnel ? 132 : 100, sending ? 400 : 100, t - handshakeAge),
                               later, t),
                 verdict);
    }

    // With split tunnelling the keeper sends no probe of its own: not on a
    // route change, not when a reading looks suspect.
    void splitSendsNoProbe()
    {
        for (const bool split : {false, true}) {
            RecordingPlugin plugin;
            ConnectionHealth health(plugin);
            int probes = 0;
            // Counts the probes instead of sending them, so no packet leaves the machine.
            health.setProbeSender([&probes](const QHostAddress &) { ++probes; });
            health.tunnelRequested(QStringLiteral("[Interface]\nAddress = 10.64.0.2/32\nDNS = 10.64.0.1\n"),
                                   split ? QStringLiteral(R"([{"entry":"/a.desktop","executables":["/usr/bin/a"]}])")
                                         : QString());
            emit plugin.statusReported(QStringLiteral("connected"));
            // Stands for the route change. For a whole tunnel this is where the probe goes out, to
            // a target taken from the configuration above.
            health.checkNow();
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            health.observe(sample(100, 100, now - 150));
            // Sent bytes rose without an answer and the handshake is 150 s old, the suspect case
            // from healthVerdicts.
            health.observe(sample(100, 300, now - 150)); // suspect
            // One probe in all for the whole tunnel: the suspect reading adds no second one to
            // that of checkNow.
            QCOMPARE(probes, split ? 0 : 1);
            // Suspect alone never starts a reconnect, and the event loop has not run since, so no
            // wait can have ended in the meantime.
            QVERIFY(!health.isReconnecting());
        }
    }

    void probeTargets_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("target");
        const QString head =
            QStringLiteral("[Interface]\nPrivateKey = k\nAddress = 10.64.3.7/32, fd00::7/128\n");
        // The DNS server comes first even though it lies outside the peer's allowed range, and the
        // IPv4 one of the two is taken.
        QTest::newRow("DNS first") << head + "DNS = 10.64.0.53, fd00::53\n[Peer]\nAllowedIPs = 10.8.0.0/16\n"
                                   << "10.64.0.53";
        QTest::newRow("a routed prefix's first host")
            << head + "[Peer]\nAllowedIPs = 0.0.0.0/0, 10.8.0.0/16\n"
            << "10.8.0.1";
        QTest::newRow("full tunnel: the address's gateway") << head + "[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\n"
                                                            << "10.64.3.1";
        // An IPv6 address alone gives no target, and the result is a null address.
        QTest::newRow("nothing usable") << QStringLiteral("[Interface]\nAddress = fd00::7/128\n") << "";
    }
    void probeTargets()
    {
        QFETCH(QString, config);
        QFETCH(QString, target);
        const QHostAddress found = ConnectionHealth::probeTarget(config);
        QCOMPARE(found.isNull() ? QString() : found.toString(), target);
    }
};

QTEST_GUILESS_MAIN(TestConnectionInsight)
#include "test_connection_insight.moc"
