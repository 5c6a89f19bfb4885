// The tunnel plug-in client against the tunnel service double: the wire
// format, failures, time-outs, an absent or restarting service, the size
// limit and the report channel.

#include "fixtures/tunnel_double.h"
#include "platform/chosen_program_watch.h"
#include "platform/local_tunnel_plugin.h"
#include "platform/tunnel_cgroup.h"
#include "platform/tunnel_wire.h"
#include "utils/app_config.h"
#include "utils/time_limits.h"

#include <QCoroTask>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestTunnelPlugin : public QObject {
    Q_OBJECT

    std::unique_ptr<TunnelServiceDouble> service;
    std::unique_ptr<LocalTunnelPlugin> plugin;

    TunnelAnswer run(QCoro::Task<TunnelAnswer> task) { return QCoro::waitFor(std::move(task)); }

private slots:
    // Requests wait 200 ms ("connect" 600 ms), the report channel retries every 20 ms.
    void initTestCase() { timelimits::setScaleForTests(0.02); }

    void init()
    {
        service = std::make_unique<TunnelServiceDouble>();
        QVERIFY(service->start());
        TunnelSettings settings;
        settings.bundleId = QStringLiteral("com.example.tunnel");
        plugin = std::make_unique<LocalTunnelPlugin>(service->channelName(), settings);
    }
    void cleanup()
    {
        plugin.reset();
        service.reset();
    }

    // Which way the service catches chosen programs is taken from a split
    // connect's notice, and only from one: a connect without apps, or one
    // refused, leaves the last word as it was.
    void splitWayFollowsTheSplitConnectsNotice()
    {
        const QString apps = QStringLiteral(R"([{"entry":"/x/a.desktop","executables":["/usr/bin/true"]}])");
        const QString moved = QLatin1String(tunnelwire::splitMovedWhenSeenNotice) + QStringLiteral(" (no BTF)");
        const QString marked = QLatin1String(tunnelwire::splitMarkedNotice);
        const QString dns = QStringLiteral("the configuration's DNS is not set");
        struct Step {
            const char *name;
            QString apps;
            std::optional<QString> notice; // nothing: the connect is refused
            bool movedAfter;
        };
        QSignalSpy changed(plugin.get(), &TunnelPlugin::splitWayChanged);
        int changes = 0;
        for (const Step &step : {Step{"marked", apps, marked, false},
                                 Step{"moved when seen, after DNS's notice", apps, dns + QStringLiteral("; ") + moved, true},
                                 Step{"no apps: no word", QString(), marked, true},
                                 Step{"refused: no word", apps, std::nullopt, true},
                                 Step{"marked again", apps, marked, false}}) {
            const bool before = plugin->splitMovedWhenSeen();
            if (step.notice)
                service->answerWithNotice(QStringLiteral("connect"), nullptr, *step.notice);
            else
                service->fail(QStringLiteral("connect"), QStringLiteral("refused"));
            run(plugin->connectTunnel(QStringLiteral("[Interface]\n"), step.apps));
            QVERIFY2(plugin->splitMovedWhenSeen() == step.movedAfter, step.name);
            changes += before != step.movedAfter ? 1 : 0;
            QVERIFY2(changed.size() == changes, step.name);
        }
    }

    void requestsCarryTheirArguments()
    {
        QVERIFY(run(plugin->nativeInit()).ok());
        QVERIFY(run(plugin->setupTunnel()).ok());
        service->answer(QStringLiteral("checkTunnelConfiguration"), false);
        const TunnelAnswer check = run(plugin->checkTunnelConfiguration());
        QVERIFY(check.ok() && check.result.is_bool() && !check.result.get_bool());
        QVERIFY(run(plugin->connectTunnel(QStringLiteral("[Interface]\n"))).ok());
        QVERIFY(run(plugin->connectTunnel(QString())).ok());
        const TunnelAnswer status = run(plugin->status());
        QCOMPARE(QString::fromStdString(std::string(status.result.get_string())),
                 QStringLiteral("disconnected"));
        QVERIFY(run(plugin->disconnectTunnel()).ok());

        const auto &r = service->requests();
        QCOMPARE(service->methods(), (QStringList{"nativeInit", "setupTunnel", "checkTunnelConfiguration",
                                                  "connect", "connect", "status", "disconnect"}));
        QCOMPARE(r[1].args.size(), 3u);
        QCOMPARE(r[1].arg("bundleId"), QStringLiteral("com.example.tunnel"));
        QCOMPARE(r[1].arg("win32ServiceName"), QStringLiteral("Lumaveil VPN"));
        QCOMPARE(r[2].args.size(), 2u);
        QCOMPARE(r[2].arg("tunnelName"), QStringLiteral("WireGuard"));
        QCOMPARE(r[3].arg("cfg"), QStringLiteral("[Interface]\n"));
        QVERIFY(r[4].args.contains("cfg") && r[4].arg("cfg").isEmpty());
        QVERIFY(r[0].args.empty() && r[6].args.empty());
        QVERIFY(r[0].id < r[1].id);
    }

    // Two requests in a row leave in order, the first answered first.
    void backToBackInOrder()
    {
        auto first = plugin->nativeInit();
        auto second = plugin->setupTunnel();
        QVERIFY(run(std::move(second)).ok());
        QVERIFY(run(std::move(first)).ok());
        QCOMPARE(service->methods(), (QStringList{"nativeInit", "setupTunnel"}));
    }

    void failures()
    {
        service->fail(QStringLiteral("connect"), QStringLiteral("bad configuration"));
        const TunnelAnswer refused = run(plugin->connectTunnel(QStringLiteral("x")));
        QCOMPARE(refused.error, std::optional(QStringLiteral("bad configuration")));
        QVERIFY(refused.trace.contains(QStringLiteral("connect")));
        QVERIFY(!refused.trace.contains(QStringLiteral("x\"")));

        service->silence(QStringLiteral("checkTunnelConfiguration"));
        const TunnelAnswer silent = run(plugin->checkTunnelConfiguration());
        QVERIFY(silent.error && silent.error->contains(QStringLiteral("no answer")));
        // The late answer of a given-up request does not confuse the next one.
        QVERIFY(run(plugin->nativeInit()).ok());
    }

    // No service: requests fail at once; once it runs, the next one goes through.
    void absentThenRestartedService()
    {
        service->stop();
        const TunnelAnswer absent = run(plugin->nativeInit());
        QVERIFY(absent.error && absent.error->contains(QStringLiteral("not running")));
        QVERIFY(service->start());
        QVERIFY(run(plugin->nativeInit()).ok());

        // Stopping with a request in flight fails that request.
        service->silence(QStringLiteral("status"));
        auto waiting = plugin->status();
        QTRY_COMPARE(service->methods().count(QStringLiteral("status")), 1);
        service->stop();
        const TunnelAnswer lost = run(std::move(waiting));
        QVERIFY(lost.error && lost.error->contains(QStringLiteral("closed")));
        QVERIFY(service->start());
        QVERIFY(run(plugin->disconnectTunnel()).ok());
    }

    // A requester whose request was answered is resumed even when the
    // plug-in goes before the event loop runs again (as at the client's
    // exit: settle, then the plug-in is destroyed); else it would stay
    // suspended for good, its frame leaked. One pass of the event loop sees
    // the channel close and fails the request; resuming its requester waits
    // for a later pass, which never comes.
    void answeredRequesterResumedWhenThePluginGoes()
    {
        service->silence(QStringLiteral("status"));
        std::optional<TunnelAnswer> got;
        auto requester = [](TunnelPlugin *tunnel, std::optional<TunnelAnswer> *out) -> QCoro::Task<> {
            *out = co_await tunnel->status();
        };
        QCoro::Task<> waiting = requester(plugin.get(), &got);
        QTRY_COMPARE(service->methods().count(QStringLiteral("status")), 1);
        service->stop();
        QTest::qSleep(50); // the channel's end is there to be read
        QCoreApplication::processEvents();
        plugin.reset();
        QVERIFY(got);
        QVERIFY(got->error && got->error->contains(QStringLiteral("closed")));
    }

    // A service that breaks the protocol loses the channel, not the client.
    void protocolViolations_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("hello\n");
        QTest::newRow("no id") << QByteArray("{\"result\":1}\n");
        QTest::newRow("over the limit") << QByteArray(tunnelwire::maxMessageBytes + 1, ' ');
    }
    void protocolViolations()
    {
        QFETCH(QByteArray, bytes);
        service->silence(QStringLiteral("status"));
        auto waiting = plugin->status();
        QTRY_COMPARE(service->methods().size(), 1);
        service->sendRaw(bytes);
        const TunnelAnswer broken = run(std::move(waiting));
        QVERIFY(!broken.ok());
        QVERIFY(run(plugin->nativeInit()).ok());
    }

    void oversizedRequestIsNotSent()
    {
        const TunnelAnswer tooBig = run(plugin->connectTunnel(QString(tunnelwire::maxMessageBytes, u'a')));
        QVERIFY(!tooBig.ok());
        QVERIFY(run(plugin->nativeInit()).ok());
        QCOMPARE(service->methods(), QStringList{"nativeInit"});
    }

    // Reports arrive as sent; the channel comes back after a restart.
    void reportChannel()
    {
        service->stop();
        QSignalSpy reports(plugin.get(), &TunnelPlugin::statusReported);
        plugin->listen();
        QTest::qWait(60); // a few failed attempts
        QVERIFY(service->start());
        QTRY_COMPARE(service->listenerCount(), 1);
        service->report(QStringLiteral("connecting"));
        service->report(QStringLiteral("connecting"));
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports[0][0].toString(), QStringLiteral("connecting"));

        service->stop();
        QVERIFY(service->start());
        QTRY_COMPARE(service->listenerCount(), 1);
        service->report(QStringLiteral("connected"));
        QTRY_COMPARE(reports.size(), 3);
        QCOMPARE(reports[2][0].toString(), QStringLiteral("connected"));
    }

    // Each line of the report channel, then a status line that marks where
    // the row ends: only lines with a status reach the status logic, only
    // whole protection objects are taken.
    void reportLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("protection"); // lockdown,allowLan,blocking as 0/1; "-" for none
        QTest::newRow("status") << QByteArray(R"({"status":"connected"})") << QStringList{"connected"} << "-";
        QTest::newRow("status not a text") << QByteArray(R"({"status":7})") << QStringList{""} << "-";
        QTest::newRow("protection")
            << QByteArray(R"({"protection":{"lockdown":true,"allowLan":false,"blocking":true}})")
            << QStringList{} << "101";
        QTest::newRow("protection missing a member")
            << QByteArray(R"({"protection":{"lockdown":true,"blocking":true}})") << QStringList{} << "-";
        QTest::newRow("protection not booleans")
            << QByteArray(R"({"protection":{"lockdown":"true","allowLan":false,"blocking":true}})")
            << QStringList{} << "-";
        QTest::newRow("neither") << QByteArray(R"({"notice":"hello"})") << QStringList{} << "-";
        QTest::newRow("not an object") << QByteArray("[1,2]") << QStringList{} << "-";
    }
    void reportLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, statuses);
        QFETCH(QString, protection);
        QSignalSpy reports(plugin.get(), &TunnelPlugin::statusReported);
        plugin->listen();
        // A new listener is told the protection first (all off here).
        QTRY_VERIFY(plugin->protectionReachable());
        QSignalSpy protectionChanges(plugin.get(), &TunnelPlugin::protectionChanged);
        service->sendRawReport(line + "\n" + R"({"status":"end"})" + "\n");
        QTRY_VERIFY(!reports.isEmpty() && reports.constLast().at(0).toString() == u"end");
        QStringList seen;
        for (const QList<QVariant> &report : std::as_const(reports))
            seen << report.at(0).toString();
        QCOMPARE(seen, statuses + QStringList{"end"});
        const TunnelProtection p = *plugin->lastProtection();
        QCOMPARE(protection == u"-"
                     ? QStringLiteral("-")
                     : QStringLiteral("%1%2%3").arg(p.lockdown).arg(p.allowLan).arg(p.blocking),
                 protection);
        QCOMPARE(protectionChanges.size(), protection == u"-" ? 0 : 1);
    }

    // The protection requests carry only the settings given; answers and
    // reports both update what the plug-in knows; losing the report channel
    // makes protection unreachable but keeps the last word.
    void protectionRequests()
    {
        QVERIFY(!plugin->lastProtection());
        QVERIFY(!plugin->protectionReachable());
        service->setProtection({false, false, true});
        TunnelAnswer answer = run(plugin->protection());
        QVERIFY(answer.ok());
        QCOMPARE(plugin->lastProtection(), std::optional(TunnelProtection{false, false, true}));
        QVERIFY(plugin->protectionReachable());

        answer = run(plugin->setProtection(true, std::nullopt));
        QVERIFY(answer.ok());
        QCOMPARE(TunnelProtection::fromJson(answer.result),
                 std::optional(TunnelProtection{true, false, true}));
        QCOMPARE(plugin->lastProtection(), std::optional(TunnelProtection{true, false, true}));
        QVERIFY(run(plugin->setProtection(std::nullopt, true)).ok());
        QVERIFY(run(plugin->setProtection(false, false)).ok());
        const auto &r = service->requests();
        QCOMPARE(service->methods(),
                 (QStringList{"protection", "setProtection", "setProtection", "setProtection"}));
        QVERIFY(r[0].args.empty());
        QCOMPARE(r[1].args.size(), 1u);
        QCOMPARE(r[1].arg("lockdown"), QStringLiteral("true"));
        QCOMPARE(r[2].args.size(), 1u);
        QCOMPARE(r[2].arg("allowLan"), QStringLiteral("true"));
        QCOMPARE(r[3].arg("lockdown"), QStringLiteral("false"));
        QCOMPARE(r[3].arg("allowLan"), QStringLiteral("false"));

        // A refusal changes nothing the plug-in knows.
        service->fail(QStringLiteral("setProtection"), QLatin1String(tunnelwire::notOwnerError));
        answer = run(plugin->setProtection(true, std::nullopt));
        QCOMPARE(answer.error, std::optional(QString::fromLatin1(tunnelwire::notOwnerError)));
        QCOMPARE(plugin->lastProtection(), std::optional(TunnelProtection{false, false, true}));

        plugin->listen();
        QTRY_COMPARE(service->listenerCount(), 1);
        service->stop();
        QTRY_VERIFY(!plugin->protectionReachable());
        QCOMPARE(plugin->lastProtection(), std::optional(TunnelProtection{false, false, true}));
        QVERIFY(plugin->internetBlocked()); // no status report yet: not "connected"
        QVERIFY(service->start());
        QTRY_VERIFY(plugin->protectionReachable());
    }

    void settleWaitsForAnswers()
    {
        QVERIFY(plugin->settle(std::chrono::milliseconds(10)));
        service->silence(QStringLiteral("disconnect"));
        (void)plugin->disconnectTunnel();
        QVERIFY(!plugin->settle(std::chrono::milliseconds(50)));
        QCOMPARE(service->methods(), QStringList{"disconnect"});
        service->answer(QStringLiteral("disconnect"), nullptr);
        (void)plugin->disconnectTunnel();
        // The first one is still waiting for its own time-out (200 ms).
        QVERIFY(plugin->settle(std::chrono::milliseconds(5000)));
    }

    // Where the client makes its split tunnelling cgroup: the cgroup v2
    // mount, and its user manager's cgroup above it.
    void splitCgroupPlaces_data()
    {
        QTest::addColumn<QByteArray>("mountinfo");
        QTest::addColumn<QByteArray>("ownCgroup");
        QTest::addColumn<QStringList>("mounts");
        QTest::addColumn<QString>("manager");
        const QByteArray unified = "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n";
        const QByteArray hybrid = "30 24 0:26 / /sys/fs/cgroup ro - tmpfs tmpfs ro\n"
                                  "31 30 0:27 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
                                  "32 30 0:28 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n";
        const QByteArray app = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-x.scope\n";
        const QString manager = QStringLiteral("/user.slice/user-1000.slice/user@1000.service");
        QTest::newRow("unified, in an application's scope") << unified << app << QStringList{"/sys/fs/cgroup"} << manager;
        QTest::newRow("hybrid layout") << hybrid << ("9:name=systemd:/x\n" + app)
                                       << QStringList{"/sys/fs/cgroup/unified"} << manager;
        QTest::newRow("in the manager's own cgroup")
            << unified << QByteArray("0::/user.slice/user-1000.slice/user@1000.service/init.scope\n")
            << QStringList{"/sys/fs/cgroup"} << manager;
        QTest::newRow("a login session's scope, outside the manager")
            << unified << QByteArray("0::/user.slice/user-1000.slice/session-2.scope\n")
            << QStringList{"/sys/fs/cgroup"} << QString();
        QTest::newRow("another user's manager")
            << unified << QByteArray("0::/user.slice/user-1001.slice/user@1001.service/app.slice/a.scope\n")
            << QStringList{"/sys/fs/cgroup"} << QString();
        QTest::newRow("one mounted over another")
            << (hybrid + "40 30 0:40 / /sys/fs/cgroup rw - cgroup2 none rw\n") << app
            << QStringList{"/sys/fs/cgroup/unified", "/sys/fs/cgroup"} << manager;
        QTest::newRow("cgroup v1 only") << QByteArray("32 30 0:28 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n")
                                        << QByteArray("4:cpu:/\n") << QStringList() << QString();
    }
    void splitCgroupPlaces()
    {
        QFETCH(QByteArray, mountinfo);
        QFETCH(QByteArray, ownCgroup);
        QFETCH(QStringList, mounts);
        QFETCH(QString, manager);
        QCOMPARE(TunnelCgroup::cgroup2Mounts(mountinfo), mounts);
        QCOMPARE(TunnelCgroup::managerCgroup(ownCgroup, 1000), manager);
    }

    // A chosen program that runs for a moment only is moved while it runs
    // (the look once a second alone would miss it more often than not);
    // another program is left alone. The cgroup is a stand-in folder whose
    // cgroup.procs is a plain file: each move writes the process id over
    // the start of it.
    void watchMovesAChosenProgramAsItStarts()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString chosen = dir.filePath(QStringLiteral("chosen")), other = dir.filePath(QStringLiteral("other"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), chosen) && QFile::copy(QStringLiteral("/bin/sleep"), other));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cgroup")));
        QFile procs(dir.filePath(QStringLiteral("cgroup/cgroup.procs")));
        QVERIFY(procs.open(QIODevice::WriteOnly));
        procs.close();

        ChosenProgramWatch watch({QFileInfo(chosen).canonicalFilePath()}, dir.filePath(QStringLiteral("cgroup")),
                                 QStringLiteral("/not-a-cgroup-of-this-machine"));
        for (int round = 0; round < 3; ++round) {
            QProcess chosenRun, otherRun;
            otherRun.start(other, {QStringLiteral("0.5")});
            chosenRun.start(chosen, {QStringLiteral("0.5")});
            QVERIFY(chosenRun.waitForStarted() && otherRun.waitForStarted());
            const QByteArray expected = QByteArray::number(chosenRun.processId());
            QVERIFY(chosenRun.waitForFinished() && otherRun.waitForFinished());
            QVERIFY(procs.open(QIODevice::ReadWrite));
            QCOMPARE(procs.readAll(), expected);
            QVERIFY(procs.resize(0));
            procs.close();
        }
    }
};

QTEST_GUILESS_MAIN(TestTunnelPlugin)
#include "test_tunnel_plugin.moc"
