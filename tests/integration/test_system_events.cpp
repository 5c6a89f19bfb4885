// The system-event watcher: logind's resume signal on a system bus of the
// test's own, and default-route changes inside a network namespace the test
// makes (root only), debounced into one signal per burst.

#include "fixtures/tunneld_fixture.h"
#include "platform/system_events.h"
#include "support/private_bus.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs make() with this thread inside the named network namespace, so that
// the sockets it opens belong there; back in the test's own afterwards.
template <typename Make> auto insideNamespace(const QString &name, Make make) -> decltype(make())
{
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
    decltype(make()) made{};
    if (own >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
        made = make();
        if (::setns(own, CLONE_NEWNET) != 0)
            qFatal("could not return to the test's own network namespace");
    }
    for (const int fd : {own, target})
        if (fd >= 0)
            ::close(fd);
    return made;
}

} // namespace

class TestSystemEvents : public QObject {
    Q_OBJECT

private slots:
    // A system bus of the test's own, with a stand-in logind on it: going to
    // sleep says nothing, waking says resumed(), once.
    void resumeFromSleep()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        QTemporaryDir folder;
        testsupport::PrivateBus bus;
        QVERIFY(bus.start(folder.path()));
        // Read at the first use of the system bus, which is the watcher's.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
        SystemEvents events;
        QVERIFY(events.watchesSleep());
        QSignalSpy resumed(&events, &SystemEvents::resumed);

        QDBusConnection logind = QDBusConnection::connectToBus(bus.address(), QStringLiteral("logind"));
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        const auto prepare = [&](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << sleeping;
            QVERIFY(logind.send(signal));
        };
        prepare(true);
        QVERIFY(!resumed.wait(300));
        prepare(false);
        QVERIFY(resumed.wait(5000));
        QCOMPARE(resumed.size(), 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    }

    // Route changes in a namespace of the test's own: other destinations and
    // other tables stay silent; a burst of default-route changes is one
    // signal once it has been quiet for the debounce time; removing it is
    // another.
    void defaultRouteChanges()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to make a network namespace");
        if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
            QSKIP("needs ip (iproute2)");
        tunneltest::Netns::removeLeftovers({QStringLiteral("lvse-")});
        tunneltest::Netns ns(QStringLiteral("lvse-%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(ns.create());
        QVERIFY(ns.ip(QStringLiteral("link add va type veth peer name vb")));
        QVERIFY(ns.ip(QStringLiteral("addr add 10.254.0.2/24 dev va")));
        QVERIFY(ns.ip(QStringLiteral("link set va up")));
        QVERIFY(ns.ip(QStringLiteral("link set vb up")));

        constexpr auto debounce = 300ms;
        std::unique_ptr<SystemEvents> events(
            insideNamespace(ns.name(), [&] { return new SystemEvents(nullptr, debounce); }));
        QVERIFY(events && events->watchesRoutes());
        QSignalSpy changed(events.get(), &SystemEvents::defaultRouteChanged);

        QVERIFY(ns.ip(QStringLiteral("route add 10.77.0.0/16 via 10.254.0.1")));
        QVERIFY(ns.ip(QStringLiteral("route add default via 10.254.0.1 table 100")));
        QVERIFY(!changed.wait(1000));

        QElapsedTimer quiet;
        QVERIFY(ns.ip(QStringLiteral("route add default via 10.254.0.1")));
        QVERIFY(ns.ip(QStringLiteral("route replace default via 10.254.0.3")));
        QVERIFY(ns.ip(QStringLiteral("route replace default via 10.254.0.4")));
        quiet.start();
        QVERIFY(changed.wait(5000));
        QVERIFY(quiet.elapsed() >= debounce.count() - 50);
        QVERIFY(!changed.wait(1000));
        QCOMPARE(changed.size(), 1);

        QVERIFY(ns.ip(QStringLiteral("route del default")));
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSystemEvents)
#include "test_system_events.moc"
