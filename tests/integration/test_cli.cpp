// The command-line tool against the reference service and the tunnel
// service double: each command as a table of arguments (and standard input)
// against what reached the services, what the tool printed, and how it
// ended.

#include "cli_run.h"
#include "fixtures/service_fixture.h"
#include "fixtures/tunnel_double.h"
#include "utils/app_config.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <boost/json/object.hpp>

using clitest::Outcome;

namespace {
// Follows the keys one object at a time and gives null as soon as a step is not an object or lacks
// the key. The pointer leads into the value passed in, so it must not outlive it; a temporary is
// fine only within the same expression.
const boost::json::value *at(const boost::json::value &v, std::initializer_list<const char *> path)
{
    const boost::json::value *cur = &v;
    for (const char *key : path) {
        const boost::json::object *o = cur->if_object();
        cur = o ? o->if_contains(key) : nullptr;
        if (!cur)
            return nullptr;
    }
    return cur;
}
// Gives an empty string when the path is missing or holds something other than a string, so a
// number is not converted. The result is a copy and does not depend on the JSON value staying
// alive.
QString textAt(const boost::json::value &v, std::initializer_list<const char *> path)
{
    const boost::json::value *x = at(v, path);
    return x && x->is_string() ? QString::fromUtf8(x->get_string().data(), qsizetype(x->get_string().size()))
                               : QString();
}
} // namespace

class TestCli : public QObject {
    Q_OBJECT

    ServiceProcess service;
    // Shared by all tests, like the service process, so init() has to clear what one test scripted
    // or changed before the next begins.
    TunnelServiceDouble tunnel;
    // Replaced for every test and handed to the tool as its home, so saved state does not pass
    // from one test to the next.
    std::unique_ptr<QTemporaryDir> home;
    QString accountNumber; // an account of the service, with room for devices

    // The settings most runs share. A test that needs something different takes a copy and changes
    // one field, as connectWait does with the time scale and serviceNotRunning with the tunnel
    // socket.
    clitest::Setup setup() const
    {
        return {QUrl(service.baseUrl()).authority(), service.caFile(), home->path(), tunnel.channelName(), {}, {}};
    }
    Outcome run(const QStringList &arguments, const QByteArray &input = {})
    {
        return clitest::run(setup(), arguments, input);
    }
    // Reads the service's own database, so a claim by the tool that it signed in or out is checked
    // independently. It counts the devices of all accounts, which is why tests compare it with an
    // earlier count.
    int deviceCount() const
    {
        return int(databaseColumn(service.databaseFile(), QStringLiteral("SELECT id FROM devices")).size());
    }
    // Feeds the number through standard input, the one way the tool accepts it. Tests that call
    // this log out again at the end, and cleanup() does so if they stopped early.
    bool signIn()
    {
        const Outcome o = run({QStringLiteral("account"), QStringLiteral("login")}, accountNumber.toLatin1() + '\n');
        return o.exitCode == 0;
    }
    QStringList methods() const { return tunnel.methods(); }

private slots:
    void initTestCase()
    {
        // Both services start once for the whole class. If either fails to start, Qt Test runs
        // none of the tests.
        QVERIFY2(service.start({}), qPrintable(service.output()));
        QVERIFY(tunnel.start());
        ServiceClient client(service);
        client.headers["sourceToken"] = AppConfig::fromBuild().sourceTokens.value(QStringLiteral("windows")).toLatin1();
        accountNumber = client.registerAccount().accountNumber;
        // login() builds its input by walking exactly sixteen digits of this number, so another
        // length would read past the end or leave digits out.
        QCOMPARE(accountNumber.size(), 16);
    }

    void init()
    {
        // Assigning a new directory deletes the old one, and with it whatever the last test's runs
        // saved there.
        home = std::make_unique<QTemporaryDir>();
        tunnel.clearRequests();
        tunnel.setStatus(QStringLiteral("disconnected"));
        tunnel.unscript(QStringLiteral("statistics"));
        tunnel.unscript(QStringLiteral("connect"));
        tunnel.setProtection({});
    }

    // Whatever a test left signed in gives its device back.
    void cleanup() { run({"account", "logout"}); }

    void cleanupTestCase() { service.stop(); }

    // Lines the tool does not understand end with 2 and a hint, before
    // anything reaches a service.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("flag of another command") << QStringList{"status", "--wait"};
        QTest::newRow("unknown flag") << QStringList{"connect", "--force"};
        QTest::newRow("two queries") << QStringList{"connect", "de", "fr"};
        QTest::newRow("lockdown maybe") << QStringList{"lockdown", "maybe"};
        QTest::newRow("allow-lan without a value") << QStringList{"allow-lan"};
        QTest::newRow("group without subcommand") << QStringList{"account"};
        QTest::newRow("unknown subcommand") << QStringList{"account", "delete"};
        // The number is never taken from the command line.
        QTest::newRow("number as an argument") << QStringList{"account", "login", "1234567812345678"};
        // The program to run must follow "--". This row leaves the marker out and the next one
        // leaves the program out; both count as usage errors and not as a failed launch.
        QTest::newRow("split run without --") << QStringList{"split", "run", "true"};
        QTest::newRow("split run with nothing after --") << QStringList{"split", "run", "--"};
        QTest::newRow("diagnostics without a file") << QStringList{"diagnostics", "export"};
        QTest::newRow("help about nothing known") << QStringList{"help", "frobnicate"};
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Outcome o = run(arguments);
        QVERIFY(o.finished);
        // Exit codes have fixed meanings throughout these tests: 0 for success, 1 for a command
        // that was understood but failed, 2 for a line that was not understood.
        EXPECT_EXIT(o, 2);
        QVERIFY2(o.err.contains(QLatin1String("lumaveil help")), qPrintable(o.err));
        QVERIFY(o.out.isEmpty());
        // Not even a status query may go out, which shows that the arguments are judged before the
        // tool contacts the tunnel service.
        QVERIFY(methods().isEmpty());
    }

    void versionAndHelp()
    {
        const Outcome version = run({"--version"});
        EXPECT_EXIT(version, 0);
        QVERIFY(version.out.startsWith(QLatin1String("lumaveil ")));
        const Outcome help = run({"help"});
        EXPECT_EXIT(help, 0);
        for (const char *command : {"status", "connect", "account login", "split run", "diagnostics export"})
            QVERIFY2(help.out.contains(QLatin1String(command)), command);
        const Outcome one = run({"help", "account"});
        EXPECT_EXIT(one, 0);
        QVERIFY(one.out.contains(QLatin1String("account show")));
        // Help on one group must be limited to that group. The general help does list connect, as
        // checked above, so its absence here means something.
        QVERIFY(!one.out.contains(QLatin1String("connect")));
    }

    // Signed out, the commands that act for an account refuse, say how to
    // sign in, and send nothing to the tunnel service but what tells them
    // that; status still reports.
    void signedOut_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("connect") << QStringList{"connect"};
        QTest::newRow("connect query") << QStringList{"connect", "zurich", "--wait"};
        QTest::newRow("account show") << QStringList{"account", "show"};
        QTest::newRow("account logout") << QStringList{"account", "logout"};
    }
    void signedOut()
    {
        QFETCH(QStringList, arguments);
        const Outcome o = run(arguments);
        EXPECT_EXIT(o, 1);
        QVERIFY2(o.err.contains(QLatin1String("Not signed in. Sign in with: lumaveil account login")), qPrintable(o.err));
        // Only connect is ruled out, because the tool may still ask the tunnel service harmless
        // questions on the way to refusing.
        QVERIFY(!methods().contains(QLatin1String("connect")));
    }

    void statusSignedOut()
    {
        const Outcome o = run({"status", "--json"});
        EXPECT_EXIT(o, 0);
        const boost::json::value v = o.json();
        // Checked first because the lookups below dereference what at() returns, which is null
        // when the output is not an object.
        QVERIFY2(v.is_object(), qPrintable(o.out));
        QCOMPARE(textAt(v, {"connection", "state"}), QStringLiteral("disconnected"));
        QVERIFY(at(v, {"account", "signedIn"})->as_bool() == false);
        QVERIFY(at(v, {"protection", "lockdown"})->is_bool());
        const Outcome text = run({"status"});
        EXPECT_EXIT(text, 0);
        // The pattern allows any number of spaces between label and value, so a change of column
        // width does not break the test.
        QVERIFY2(text.out.contains(QRegularExpression(QStringLiteral("Connection +Not connected"))), qPrintable(text.out));
        QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("Account +not signed in"))));
    }

    // The account number from standard input: separators people copy are
    // dropped; anything but 16 digits is refused before any request.
    void login_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("devicesAdded");
        QTest::newRow("plain") << QByteArray("@\n") << 0 << "Signed in. This device: " << 1;
        QTest::newRow("spaces") << QByteArray("@ \n") << 0 << "Signed in." << 1;
        QTest::newRow("dashes") << QByteArray("@-\n") << 0 << "Signed in." << 1;
        // One digit short here, one too many in the next row, then the right length with letters
        // in it: together they hold the rule to sixteen characters that are all digits.
        QTest::newRow("15 digits") << QByteArray("123456781234567\n") << 1 << "must be 16 digits" << 0;
        QTest::newRow("17 digits") << QByteArray("12345678123456781\n") << 1 << "must be 16 digits" << 0;
        QTest::newRow("letters") << QByteArray("1234abcd12345678\n") << 1 << "must be 16 digits" << 0;
        QTest::newRow("nothing") << QByteArray() << 1 << "must be 16 digits" << 0;
        // Sixteen digits once the spaces are dropped, so it passes the format check and the
        // refusal comes from the service, which knows no such account.
        QTest::newRow("unknown account") << QByteArray("9999 0000 9999 0000\n") << 1 << "" << 0;
    }
    void login()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QFETCH(int, devicesAdded);
        // "@" stands for the account's number; "@ " and "@-" for it in groups of four.
        if (input.startsWith('@')) {
            // A plain "@" with its newline is two bytes long and gets no separator. With "@-" the
            // input is three bytes, and the byte after the "@" becomes the separator.
            const char sep = input.size() > 2 ? input[1] : 0;
            QByteArray number;
            for (int i = 0; i < 16; ++i) {
                // Puts the separator before digits 4, 8 and 12 but not before the first, which
                // gives groups such as 1234-5678-1234-5678.
                if (sep && i && i % 4 == 0)
                    number += sep;
                number += accountNumber.toLatin1()[i];
            }
            input = number + '\n';
        }
        const int before = deviceCount();
        const Outcome o = run({"account", "login"}, input);
        EXPECT_EXIT(o, exitCode);
        QVERIFY2((exitCode == 0 ? o.out : o.err).contains(says), qPrintable(o.out + o.err));
        // Refused input must leave the count unchanged, so these rows also show that no device was
        // registered along the way.
        QCOMPARE(deviceCount() - before, devicesAdded);
        // The number never shows, whole or in part of its groups.
        QVERIFY(!o.out.contains(accountNumber) && !o.err.contains(accountNumber));
        // After a success, a second login must be refused without adding a device. The logout then
        // has to bring the count back to where it started, which also frees the place for the next
        // row.
        if (exitCode == 0) {
            const Outcome again = run({"account", "login"}, input);
            EXPECT_EXIT(again, 1);
            QVERIFY(again.err.contains(QLatin1String("already signed in")));
            const Outcome out = run({"account", "logout"});
            EXPECT_EXIT(out, 0);
            QVERIFY(out.out.contains(QLatin1String("You have been logged out.")));
            QCOMPARE(deviceCount(), before);
        }
    }

    void createShowLogout()
    {
        const int before = deviceCount();
        const Outcome created = run({"account", "create"});
        EXPECT_EXIT(created, 0);
        QCOMPARE(deviceCount(), before + 1);
        // Printed once, in groups, with the window's advice; no progress when piped.
        const QRegularExpression grouped(QStringLiteral("(\\d{4}) (\\d{4}) (\\d{4}) (\\d{4})"));
        // The groups are captured separately because the checks below use them in different ways:
        // the last one stays visible in the masked form, the first two must not, and the whole
        // match is what --reveal prints.
        const QRegularExpressionMatch number = grouped.match(created.out);
        QVERIFY2(number.hasMatch(), qPrintable(created.out));
        QVERIFY(created.out.contains(QLatin1String("Write down your account number")));
        QVERIFY2(created.err.isEmpty(), qPrintable(created.err));

        const Outcome masked = run({"account", "show"});
        EXPECT_EXIT(masked, 0);
        QVERIFY2(masked.out.contains(QStringLiteral("•••• •••• •••• ") + number.captured(4)), qPrintable(masked.out));
        QVERIFY(!masked.out.contains(number.captured(1) + u' ' + number.captured(2)));
        const Outcome revealed = run({"account", "show", "--json", "--reveal"});
        EXPECT_EXIT(revealed, 0);
        QCOMPARE(textAt(revealed.json(), {"accountNumber"}), number.captured(0));
        QVERIFY(!textAt(revealed.json(), {"deviceName"}).isEmpty());
        QVERIFY(at(revealed.json(), {"masked"})->as_bool() == false);

        const Outcome status = run({"status", "--json"});
        QVERIFY(at(status.json(), {"account", "signedIn"})->as_bool());
        // Logging out removes the device from the service as well as the sign-in from this
        // computer, so the count returns to its start and showing the account then fails.
        EXPECT_EXIT(run({"account", "logout"}), 0);
        QCOMPARE(deviceCount(), before);
        EXPECT_EXIT(run({"account", "show"}), 1);
    }

    // The catalogue as the window's search matches it.
    void servers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("firstCode");
        // The line counts and first codes come from the reference service's catalogue and have to
        // change with it. Zurich has four servers and Switzerland five, so the country search
        // reaches beyond that one city.
        QTest::newRow("city, any case") << QStringList{"servers", "ZURICH"} << 0 << 4 << "ch-zrh-wg-001";
        QTest::newRow("without accents") << QStringList{"servers", "sao paulo"} << 0 << 3 << "br-sao-wg-001";
        // A city that exists but has no servers is treated like an unknown name: no lines and exit
        // code 1.
        QTest::newRow("a city without servers") << QStringList{"servers", "Reykjavík"} << 1 << 0 << "";
        QTest::newRow("country") << QStringList{"servers", "switzerland"} << 0 << 5 << "ch-zrh-wg-001";
        QTest::newRow("code") << QStringList{"servers", "de-ber-wg-002"} << 0 << 1 << "de-ber-wg-002";
        QTest::newRow("unknown") << QStringList{"servers", "atlantis"} << 1 << 0 << "";
    }
    void servers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(int, lines);
        QFETCH(QString, firstCode);
        QVERIFY(signIn());
        const Outcome o = run(arguments);
        EXPECT_EXIT(o, exitCode);
        // Skipping empty parts keeps the final newline from counting as a row, so a search without
        // matches gives zero.
        const QStringList rows = o.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), lines);
        if (lines)
            QVERIFY2(rows[0].contains(firstCode), qPrintable(rows[0]));
        if (exitCode == 1)
            QVERIFY2(o.err.contains(QStringLiteral("No server matches \"%1\".").arg(arguments[1])), qPrintable(o.err));
        // The same query as JSON must agree in exit code, count and first code. With no match it
        // still has to print a valid object with an empty servers array, so scripts can parse it
        // either way.
        const Outcome json = run(arguments + QStringList{"--json"});
        EXPECT_EXIT(json, exitCode);
        const boost::json::value parsed = json.json();
        const boost::json::value *list = at(parsed, {"servers"});
        QVERIFY2(list && list->is_array(), qPrintable(json.out));
        QCOMPARE(int(list->as_array().size()), lines);
        if (lines)
            QCOMPARE(textAt(list->as_array()[0], {"code"}), firstCode);
        EXPECT_EXIT(run({"account", "logout"}), 0);
    }

    void serversAllAndCompletion()
    {
        QVERIFY(signIn());
        const Outcome all = run({"servers"});
        EXPECT_EXIT(all, 0);
        QVERIFY(all.out.split(u'\n', Qt::SkipEmptyParts).size() > 100);
        // Aligned columns: country, city, code, protocol.
        QVERIFY2(all.out.contains(QRegularExpression(QStringLiteral("^Germany +Frankfurt +de-fra-wg-001 +wireguard$"),
                                                     QRegularExpression::MultilineOption)),
                 qPrintable(all.out.left(300)));
        // The shell completions read the codes the last listing kept.
        const Outcome codes = run({"__complete-servers"});
        // Depends on the full listing above having run with the same home, since completion reads
        // what that listing kept. Each line is the code, a tab and a description.
        EXPECT_EXIT(codes, 0);
        QVERIFY(codes.out.contains(QLatin1String("ch-zrh-wg-001\tZurich, Switzerland")));
        EXPECT_EXIT(run({"account", "logout"}), 0);
    }

    // Connect: the query picks the server whose configuration is sent.
    void connect_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("connectSent");
        QTest::newRow("city") << QStringList{"connect", "zurich"} << 0 << "Connecting to Zurich, Switzerland…" << true;
        QTest::newRow("exact code") << QStringList{"connect", "de-ber-wg-002"} << 0 << "Connecting to Berlin, Germany…"
                                    << true;
        // Several cities within one country are no obstacle: the tool picks one, here Frankfurt.
        // The query "new" below spans three countries, and there it refuses and names them instead
        // of choosing.
        QTest::newRow("country with several cities") << QStringList{"connect", "germany"} << 0
                                                     << "Connecting to Frankfurt, Germany…" << true;
        QTest::newRow("unknown") << QStringList{"connect", "atlantis"} << 1 << "No server matches \"atlantis\"." << false;
        QTest::newRow("ambiguous") << QStringList{"connect", "new"} << 1
                                   << "\"new\" matches servers in several countries. Name one of them: United States, India, New Zealand"
                                   << false;
    }
    void connect()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QFETCH(bool, connectSent);
        QVERIFY(signIn());
        const Outcome o = run(arguments);
        EXPECT_EXIT(o, exitCode);
        QVERIFY2((exitCode == 0 ? o.out : o.err).contains(says), qPrintable(o.out + u'|' + o.err));
        // Checked in both directions: a refused query must not have sent a connect at all, even
        // though the user is signed in.
        QCOMPARE(methods().contains(QLatin1String("connect")), connectSent);
        if (connectSent) {
            // The [Peer] section belongs to a WireGuard configuration, so finding it shows that a
            // real configuration was sent along with the request.
            for (const TunnelServiceDouble::Request &r : tunnel.requests())
                if (r.method == u"connect")
                    QVERIFY(r.arg("cfg").contains(QLatin1String("[Peer]")));
        }
        EXPECT_EXIT(run({"account", "logout"}), 0);
    }

    // --wait: up at the first handshake the service reports; given up (and
    // the attempt cancelled) when none comes.
    void connectWait_data()
    {
        QTest::addColumn<bool>("handshake");
        QTest::newRow("handshake comes") << true;
        QTest::newRow("handshake never comes") << false;
    }
    void connectWait()
    {
        QFETCH(bool, handshake);
        QVERIFY(signIn());
        // Qualified because this class has a test slot named connect, which hides the QObject
        // function. The handler plays the tunnel service's part: it moves to connecting when
        // asked, and on to connected only in the row where a handshake comes.
        const auto conn = QObject::connect(&tunnel, &TunnelServiceDouble::requestReceived, this,
                                           [this, handshake](const QString &method) {
                                               if (method != u"connect")
                                                   return;
                                               tunnel.setStatus(QStringLiteral("connecting"));
                                               tunnel.report(QStringLiteral("connecting"));
                                               if (handshake) {
                                                   // The status is set as well as reported because the
                                                   // status command further down is a separate run, and
                                                   // it expects to find the tunnel still connected.
                                                   tunnel.setStatus(QStringLiteral("connected"));
                                                   tunnel.report(QStringLiteral("connected"));
                                               }
                                           });
        clitest::Setup s = setup();
        s.timeScale = QStringLiteral("0.1"); // six seconds for the handshake
        const Outcome o = clitest::run(s, {"connect", "zurich", "--wait"});
        // The connection would otherwise last as long as this object. In the second row the
        // handler from the first would then report a handshake that must not come.
        QObject::disconnect(conn);
        if (handshake) {
            EXPECT_EXIT(o, 0);
            QVERIFY2(o.out.contains(QLatin1String("Connected to Zurich, Switzerland.")), qPrintable(o.out + o.err));
            QVERIFY(!methods().contains(QLatin1String("disconnect")));
            // The server is recorded as the window records it: status names it.
            const Outcome status = run({"status", "--json"});
            QCOMPARE(textAt(status.json(), {"connection", "state"}), QStringLiteral("connected"));
            QCOMPARE(textAt(status.json(), {"connection", "server", "code"}), QStringLiteral("ch-zrh-wg-001"));
            QVERIFY(!textAt(status.json(), {"connection", "since"}).isEmpty());
        } else {
            EXPECT_EXIT(o, 1);
            QVERIFY2(o.err.contains(QLatin1String("The server did not answer")), qPrintable(o.err));
            const QStringList sent = methods();
            // Finds whole names, so "disconnect" does not count as "connect". If no disconnect was
            // sent its index is -1, and the comparison fails as it should.
            QVERIFY2(sent.indexOf(QLatin1String("disconnect")) > sent.indexOf(QLatin1String("connect")),
                     qPrintable(sent.join(u',')));
        }
        tunnel.setStatus(QStringLiteral("disconnected"));
        EXPECT_EXIT(run({"account", "logout"}), 0);
    }

    void statusConnected()
    {
        tunnel.setStatus(QStringLiteral("connected"));
        // Five seconds in the past. The tool runs a little later, so the age checked below is at
        // least five and not exactly five.
        const qint64 handshake = QDateTime::currentSecsSinceEpoch() - 5;
        // Chosen to give round figures in the text form: 1536 / 1024 is 1.5 KiB, and 3 * 1024 *
        // 1024 bytes is 3.0 MiB. The JSON form keeps the plain byte count.
        tunnel.answer(QStringLiteral("statistics"),
                      boost::json::object{{"rxBytes", 1536}, {"txBytes", 3 * 1024 * 1024}, {"lastHandshake", handshake},
                                          {"endpoint", "10.0.0.1:51820"}});
        tunnel.setProtection({true, false, true});
        const Outcome json = run({"status", "--json"});
        EXPECT_EXIT(json, 0);
        const boost::json::value v = json.json();
        QCOMPARE(textAt(v, {"connection", "state"}), QStringLiteral("connected"));
        QCOMPARE(at(v, {"connection", "rxBytes"})->to_number<qint64>(), 1536);
        QVERIFY(at(v, {"connection", "handshakeAgeSeconds"})->to_number<qint64>() >= 5);
        QVERIFY(at(v, {"protection", "lockdown"})->as_bool());
        QVERIFY(at(v, {"connection", "serviceRunning"})->as_bool());
        const Outcome text = run({"status"});
        QVERIFY2(text.out.contains(QRegularExpression(QStringLiteral("Connection +Connected\n"))), qPrintable(text.out));
        QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("Download +1\\.5 KiB"))));
        QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("Upload +3\\.0 MiB"))));
        QVERIFY(text.out.contains(QRegularExpression(QStringLiteral("Lockdown mode +on"))));
    }

    void protectionAndDisconnect()
    {
        const Outcome on = run({"lockdown", "on"});
        EXPECT_EXIT(on, 0);
        QVERIFY(tunnel.protection().lockdown);
        QVERIFY(on.out.contains(QRegularExpression(QStringLiteral("Lockdown mode +on"))));
        EXPECT_EXIT(run({"allow-lan", "on"}), 0);
        // Changing one setting must keep the other: allowing the local network while lockdown is
        // on leaves lockdown on.
        QVERIFY(tunnel.protection().allowLan && tunnel.protection().lockdown);
        EXPECT_EXIT(run({"lockdown", "off"}), 0);
        QVERIFY(!tunnel.protection().lockdown);
        // Empties the record so that the disconnect found below can only come from the command
        // that follows. None of these commands needs an account, so the test does not sign in.
        tunnel.clearRequests();
        EXPECT_EXIT(run({"disconnect"}), 0);
        QVERIFY(methods().contains(QLatin1String("disconnect")));
    }

    // Without the tunnel service: the commands that need it say so and
    // fail; status reports it and succeeds.
    void serviceNotRunning_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("connect") << QStringList{"connect", "zurich"} << 1;
        QTest::newRow("disconnect") << QStringList{"disconnect"} << 1;
        QTest::newRow("lockdown") << QStringList{"lockdown", "on"} << 1;
        QTest::newRow("split run") << QStringList{"split", "run", "--", "true"} << 1;
        // Status is the exception: a service that is not running is something to report, with the
        // state "unknown", and not a failure.
        QTest::newRow("status") << QStringList{"status", "--json"} << 0;
    }
    void serviceNotRunning()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        // Signed in first, so the missing tunnel service is the reason for the failure and not the
        // missing account.
        QVERIFY(signIn());
        clitest::Setup s = setup();
        // A path inside the fresh home where nothing has been created, so there is no socket to
        // connect to. The logout at the end uses the ordinary setup again.
        s.tunnelSocket = home->filePath(QStringLiteral("no-such-socket"));
        const Outcome o = clitest::run(s, arguments);
        EXPECT_EXIT(o, exitCode);
        if (exitCode == 1) {
            QVERIFY2(o.err.contains(QLatin1String("The VPN service on this computer is not running.")), qPrintable(o.err));
        } else {
            QCOMPARE(textAt(o.json(), {"connection", "state"}), QStringLiteral("unknown"));
            QVERIFY(at(o.json(), {"connection", "serviceRunning"})->as_bool() == false);
        }
        EXPECT_EXIT(run({"account", "logout"}), 0);
    }

    void splitChoices()
    {
        QTemporaryDir apps;
        const QString entry = apps.filePath(QStringLiteral("probe.desktop"));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Probe\nExec=/bin/true\n");
        // Closed before the tool runs, because written data may otherwise still sit in the buffer
        // and the other process would read an incomplete entry.
        file.close();
        EXPECT_EXIT(run({"split", "on"}), 0);
        EXPECT_EXIT(run({"split", "add", entry}), 0);
        EXPECT_EXIT(run({"split", "add", entry}), 0); // once only
        const Outcome missing = run({"split", "add", "no-such-app"});
        EXPECT_EXIT(missing, 1);
        QVERIFY(missing.err.contains(QLatin1String("No application \"no-such-app\" was found.")));
        const Outcome list = run({"split", "list"});
        EXPECT_EXIT(list, 0);
        QVERIFY2(list.out.contains(QRegularExpression(QStringLiteral("Split tunnelling +on"))), qPrintable(list.out));
        // Adding the same entry twice succeeded both times above but must leave a single line in
        // the list.
        QCOMPARE(list.out.count(QStringLiteral("Probe")), 1);
        // Added by its full path but removed by its file name alone. The second removal at the end
        // fails, since by then there is nothing to remove.
        EXPECT_EXIT(run({"split", "remove", "probe.desktop"}), 0);
        QVERIFY(!run({"split", "list"}).out.contains(QLatin1String("Probe")));
        EXPECT_EXIT(run({"split", "remove", "probe.desktop"}), 1);
    }

    void diagnosticsExport()
    {
        const QString path = home->filePath(QStringLiteral("report.tar"));
        const Outcome o = run({"diagnostics", "export", path});
        EXPECT_EXIT(o, 0);
        // A tar header block takes 512 bytes, so a larger file holds more than one bare header.
        QVERIFY(QFileInfo(path).size() > 512);
        // Masks the permissions down to reading by group and others and expects nothing to remain,
        // so only the owner can read the report.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
