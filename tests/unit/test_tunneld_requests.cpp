// The tunnel service's requests before they act: every argument of every
// method given as a JSON number, array, object or null is an error naming
// the request, never a command; and the ownership rule for each action, each
// caller and each owner.

#include "service/ownership.h"
#include "service/request_parser.h"

#include <QTest>
#include <QElapsedTimer>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace json = boost::json;

namespace {

// A configuration that parse() accepts, so that when a connect in these tests is refused, the
// cause is the argument under test and not the tunnel settings.
const char *goodConfig = "[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
                         "Address = 10.99.0.2/32\n\n[Peer]\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\n"
                         "Endpoint = 10.253.0.1:51820\nAllowedIPs = 10.99.0.0/24\n";

// Each method with arguments that parse, every one of them given.
const QList<std::pair<QString, json::object>> goodRequests{
    {QStringLiteral("connect"), {{"cfg", goodConfig}, {"apps", "[]"}, {"cgroup", ""}}},
    {QStringLiteral("setupTunnel"),
     {{"bundleId", "com.lumaveil.vpn.tunnel"}, {"tunnelName", "WireGuard"}, {"win32ServiceName", "Lumaveil VPN"}}},
    {QStringLiteral("checkTunnelConfiguration"), {{"bundleId", "com.lumaveil.vpn.tunnel"}, {"tunnelName", "WireGuard"}}},
    {QStringLiteral("setProtection"), {{"lockdown", "true"}, {"allowLan", "false"}}},
    {QStringLiteral("placeInTunnel"), {{"pid", "1234"}}},
};

} // namespace

// The slots call the parser and the ownership rule directly, without a service or a socket.
// goodRequests feeds both the acceptance test and the wrong-type rows, so a method added there is
// covered by both.
class TestTunneldRequests : public QObject {
    Q_OBJECT

private slots:
    void wellFormedRequestsParse()
    {
        for (const auto &[method, args] : goodRequests)
            QVERIFY2(request::parse(method, args).command, qPrintable(method));
        // These methods take no arguments, so an empty object is enough for a command. An unknown
        // method yields none.
        for (const char *method : {"nativeInit", "status", "disconnect", "protection", "statistics", "log"})
            QVERIFY(request::parse(QString::fromLatin1(method), {}).command);
        QVERIFY(!request::parse(QStringLiteral("reboot"), {}).command);
    }

    void argumentOfAnotherTypeIsRefused_data()
    {
        // The rows are the product of methods, arguments and wrong JSON values: 11 arguments in
        // goodRequests times 4 values make 44 rows.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("given"); // JSON
        for (const auto &[method, args] : goodRequests)
            for (const auto &member : args)
                for (const char *given : {"1", "[\"x\"]", "{\"a\":\"b\"}", "null"})
                    QTest::addRow("%s %s %s", qPrintable(method), member.key().data(), given)
                        << method << QString::fromUtf8(member.key().data(), qsizetype(member.key().size()))
                        << QString::fromLatin1(given);
    }
    // The fault this guards against: a connect whose "cgroup" was a number
    // took the tunnel's ownership before it was refused.
    void argumentOfAnotherTypeIsRefused()
    {
        QFETCH(QString, method);
        QFETCH(QString, argument);
        QFETCH(QString, given);
        // Starts from the method's complete set of good arguments and overwrites just one. The
        // rest stay valid, so the error has to name the replaced argument.
        json::object args;
        for (const auto &[name, good] : goodRequests)
            if (name == method)
                args = good;
        // The value is parsed from JSON text, so "1" arrives as a number and not as a string
        // holding a digit.
        args[argument.toStdString()] = json::parse(given.toStdString());
        const request::Parsed parsed = request::parse(method, args);
        QVERIFY(!parsed.command);
        QVERIFY2(parsed.error.contains(argument), qPrintable(parsed.error));
    }

    void refusedContentIsLoggedOnlyForTheCaller_data()
    {
        QTest::addColumn<QString>("apps");
        QTest::addColumn<QString>("refusal");
        // The argument itself is a string, as required, and its text is valid JSON. It is refused
        // one step later, because it holds an object where a list is expected.
        QTest::newRow("not a list") << "{}" << "must hold a JSON array";
        QTest::newRow("missing file") << R"([{"entry":"a","executables":["/home/someone/gone"]}])"
                                      << "/home/someone/gone";
    }
    void refusedContentIsLoggedOnlyForTheCaller()
    {
        QFETCH(QString, apps);
        QFETCH(QString, refusal);
        const request::Parsed parsed =
            request::parse(QStringLiteral("connect"), {{"cfg", goodConfig}, {"apps", apps.toStdString()}});
        QVERIFY(!parsed.command);
        // The reason has to be in both texts, the error and the one meant for the log.
        QVERIFY2(parsed.error.contains(refusal) && parsed.logged.contains(refusal), qPrintable(parsed.error));
    }

    // Thousands of paths of one length, all the same file: answered at once.
    void manyEqualPathsStayCheap()
    {
        // The text opens with a bracket that is never closed. The loop below strips it with mid(1)
        // and puts the entry into one outer list.
        QString list = QStringLiteral("[{\"entry\":\"e\",\"executables\":[");
        for (int i = 0; i < 64; ++i)
            list += QStringLiteral("\"/bin/../bin/sh\",");
        // Each path was added with a comma after it, and JSON does not allow one before the
        // closing bracket.
        list.chop(1);
        list += QStringLiteral("]}");
        QString all = QStringLiteral("[");
        // 256 entries of 64 paths each give 16384 paths to resolve.
        for (int i = 0; i < 256; ++i)
            all += list.mid(1) + u',';
        all.chop(1);
        all += u']';
        // Started after the list is built, so that the limit below covers the parsing and not the
        // string work of the test.
        QElapsedTimer timer;
        timer.start();
        const request::Parsed parsed =
            request::parse(QStringLiteral("connect"), {{"cfg", goodConfig}, {"apps", all.toStdString()}});
        QVERIFY(parsed.command);
        // "/bin/../bin/sh" names one file however often it is listed, so a single executable is
        // left.
        QCOMPARE(std::get<request::Connect>(*parsed.command).executables.size(), 1);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }

    void ownership_data()
    {
        QTest::addColumn<int>("owner"); // -1: none
        QTest::addColumn<int>("caller");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("split");
        QTest::addColumn<bool>("allowed");
        constexpr int a = 1000, b = 1001;
        using A = Ownership::Action;
        // Six actions with four cases each give 24 rows. All of them have split on, so ownership
        // alone decides.
        for (const A action : {A::Connect, A::Disconnect, A::SetProtection, A::Rename, A::Statistics,
                               A::PlaceInTunnel}) {
            const int n = int(action);
            QTest::addRow("%d: owner acts", n) << a << a << n << true << true;
            QTest::addRow("%d: another member", n) << a << b << n << true << false;
            QTest::addRow("%d: root", n) << a << 0 << n << true << true;
            // While nobody owns the tunnel, an ordinary user may take every one of these actions.
            QTest::addRow("%d: nobody's", n) << -1 << b << n << true << true;
        }
        // Without split the placement is refused even to the owner and to root, so this condition
        // does not depend on who asks.
        QTest::newRow("placeInTunnel without split, owner") << a << a << int(A::PlaceInTunnel) << false << false;
        QTest::newRow("placeInTunnel without split, root") << a << 0 << int(A::PlaceInTunnel) << false << false;
    }
    void ownership()
    {
        QFETCH(int, owner);
        QFETCH(int, caller);
        QFETCH(int, action);
        QFETCH(bool, split);
        QFETCH(bool, allowed);
        Ownership rule;
        // For -1 the rule is left without an owner. Cast to uid_t, -1 would become the largest uid
        // and count as a real owner.
        if (owner >= 0)
            rule.take(uid_t(owner));
        const auto refusal = rule.refusal(Ownership::Action(action), uid_t(caller), split);
        QCOMPARE(!refusal.has_value(), allowed);
    }
};

QTEST_GUILESS_MAIN(TestTunneldRequests)
#include "test_tunneld_requests.moc"
