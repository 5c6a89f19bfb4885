// Server selection against a scripted service: which entries are listed and
// in what order, the console listing, a malformed answer, the tap and the
// back control.

#include "desktop/servers/change_server_screen_desktop.h"
#include "desktop/home/home_screen_desktop.h"
#include "support/connection_rig.h"

#include <QSignalSpy>

using testsupport::ConnectionRig;

namespace {
// Countries out of alphabetical order; empty ones to be left out.
const QByteArray kCatalogue =
    R"({"status":{"status":"success"},"data":{"servers":{)"
    R"("NL":{"country":{"code":"NL","flag":"NL-F","country":"Netherlands"},"cities":{)"
    R"("AMS":{"city":{"code":"AMS","city":"Amsterdam"},"servers":[{"code":"nl-1","protocol":"wireguard","server_token":"tNL1"},)"
    R"({"code":"same","server_token":"tNL2"}]},)"
    R"("RTM":{"city":{"code":"RTM","city":"Rotterdam"},"servers":[]}}},)"
    R"("EMPTY":{"country":{"code":"XX","flag":"X","country":"Nowhere"},"cities":{"C":{"city":{"code":"C"}}}},)"
    R"("NOCITIES":{"country":{"code":"YY","country":"No cities"}},)"
    R"("DEU":{"country":{"code":"DE","flag":"DE-F","country":"Germany"},"cities":{)"
    R"("FRA":{"city":{"code":"FRA","city":"Frankfurt"},"servers":[{"code":"same","protocol":"wireguard","server_token":"tDE1"}]}}})"
    R"(}}})";
} // namespace

class TestChangeServer : public QObject {
    Q_OBJECT

    std::unique_ptr<ConnectionRig> rig;
    // Turns null by itself when the screen is destroyed, as may happen once navigation leaves it,
    // so it never dangles between tests.
    QPointer<ChangeServerScreenDesktop> screen;

    // The route is set before the screen is pushed, and the spy is attached before the push as
    // well, so the loaded signal cannot be missed however early it comes.
    void open(const QByteArray &body)
    {
        rig->server.route("GET", "/api/v1/servers/list", HttpsFixture::json(200, body));
        screen = new ChangeServerScreenDesktop;
        QSignalSpy loaded(screen, &ChangeServerScreenDesktop::loaded);
        rig->navigator.push(screen);
        QVERIFY(loaded.wait(10000));
    }
    // Flattens the visible rows to "kind:title", for example "city:Amsterdam", so one list
    // comparison covers the order, the nesting and what is folded away.
    QStringList rows() const
    {
        QStringList out;
        ServerListModel &m = screen->servers();
        for (int i = 0; i < m.rowCount(); ++i)
            out << m.data(m.index(i), ServerListModel::KindRole).toString() + u':' +
                       m.data(m.index(i), ServerListModel::TitleRole).toString();
        return out;
    }

private slots:
    void init()
    {
        rig = std::make_unique<ConnectionRig>();
        QVERIFY(rig->start());
    }
    void cleanup() { rig.reset(); }

    void listsInCatalogueOrderAndUnfolds()
    {
        AppGlobals::selectedServerCode = QStringLiteral("same");
        open(kCatalogue);
        // The order is that of the answer, not the alphabet. EMPTY has a city without servers and
        // NOCITIES has no cities at all, so neither is listed.
        QCOMPARE(rows(), (QStringList{"country:Netherlands", "country:Germany"}));
        ServerListModel &m = screen->servers();
        QCOMPARE(m.data(m.index(0), ServerListModel::FlagUrlRole).toString().section(u'/', -1).left(3),
                 QStringLiteral("nl."));
        // The key is DEU, the list goes by the details' code.
        QVERIFY(m.data(m.index(1), ServerListModel::FlagUrlRole).toString().contains(QStringLiteral("/de.")));

        // Toggles take the row's current position. Opening the lower country first leaves row 0 in
        // place; opening the Netherlands then moves Germany from row 1 to row 2. Rotterdam does
        // not appear because its server list is empty.
        m.toggle(1);
        m.toggle(0);
        QCOMPARE(rows(),
                 (QStringList{"country:Netherlands", "city:Amsterdam", "country:Germany", "city:Frankfurt"}));
        // Opening Amsterdam at row 1 inserts two servers, which pushes Frankfurt from row 3 to row
        // 5, hence the second index.
        m.toggle(1);
        m.toggle(5);
        QCOMPARE(rows(), (QStringList{"country:Netherlands", "city:Amsterdam", "server:nl-1", "server:same",
                                      "country:Germany", "city:Frankfurt", "server:same"}));
        // The mark follows the code, in whatever city.
        QList<bool> marks;
        for (int i : {2, 3, 6})
            marks << m.data(m.index(i), ServerListModel::SelectedRole).toBool();
        QCOMPARE(marks, (QList<bool>{false, true, true}));
        QVERIFY(m.data(m.index(2), ServerListModel::ProtocolImageRole).toString().endsWith(u"wireguard.png"));
        // This entry has no protocol member, and the model then falls back to the openvpn picture.
        QVERIFY(m.data(m.index(3), ServerListModel::ProtocolImageRole).toString().endsWith(u"openvpn.png"));

        m.toggle(0); // folding a country folds away its unfolded cities too
        QCOMPARE(rows(),
                 (QStringList{"country:Netherlands", "country:Germany", "city:Frankfurt", "server:same"}));
    }

    void consoleListing()
    {
        open(kCatalogue);
        const QStringList lines = rig->lines();
        const qsizetype first = lines.indexOf(QStringLiteral("Country Code: NL"));
        // Must be above zero and not merely found, because the line before it is read at the end
        // of the test.
        QVERIFY(first > 0);
        // Fourteen lines: three for the country, three for Amsterdam, three for each of its two
        // servers, and the first two of Rotterdam. Unlike the list on screen, the console also
        // names cities without servers, and it prints a missing protocol as null.
        QCOMPARE(
            lines.mid(first, 14),
            (QStringList{"Country Code: NL", "  Country Name: Netherlands", "  Flag: NL-F",
                         "    City Code: AMS", "      City Name: AMS", "      Country: Amsterdam",
                         "        Server Code: nl-1", "        Protocol: wireguard",
                         "        Server Token: tNL1", "        Server Code: same", "        Protocol: null",
                         "        Server Token: tNL2", "    City Code: RTM", "      City Name: RTM"}));
        // NOCITIES is the one country without a flag, so this line shows that countries left out
        // of the list are still printed.
        QVERIFY(lines.contains(QStringLiteral("  Flag: null")));
        QVERIFY(lines[first - 1].startsWith(QStringLiteral("{\"NL\":")));
    }

    void malformedAnswerKeepsTheList()
    {
        // The servers member is a list where a map is expected. The loaded signal must still come,
        // since open() waits for it, and the failure is told only on the console.
        open(R"({"status":{"status":"success"},"data":{"servers":[]}})");
        QCOMPARE(screen->servers().rowCount(), 0);
        QVERIFY(rig->lines().constLast().startsWith(QStringLiteral("Error fetching servers: ")));
    }

    void tapChoosesAndGoesHome()
    {
        AppGlobals::selectedServerToken = QStringLiteral("before");
        open(kCatalogue);
        // Opening Germany at row 1 puts Frankfurt at row 2, and opening that puts its server at
        // row 3. Row 1 is therefore a heading that cannot be chosen, and row 3 is the server that
        // can.
        screen->servers().toggle(1);
        screen->servers().toggle(2);
        screen->chooseServer(1); // a city: nothing happens
        QCOMPARE(rig->navigator.current(), screen.data());
        screen->chooseServer(3);
        QCOMPARE(AppGlobals::selectedServerFlag, QStringLiteral("DE-F"));
        QCOMPARE(AppGlobals::selectedServerLocation, QStringLiteral("Frankfurt, Germany"));
        // The stored country code is the key of the map, DEU, while the flag picture goes by the
        // code DE inside the details.
        QCOMPARE(AppGlobals::selectedServerCountryCode, QStringLiteral("DEU"));
        QCOMPARE(AppGlobals::selectedServerCode, QStringLiteral("same"));
        // The token selected until now moves to the previous one before the new token replaces it.
        QCOMPARE(AppGlobals::previousServerToken, QStringLiteral("before"));
        QCOMPARE(AppGlobals::selectedServerToken, QStringLiteral("tDE1"));
        // A depth of one means that home replaced the stack; the server screen is not left
        // underneath it.
        QCOMPARE(rig->navigator.depth(), 1);
        QVERIFY(qobject_cast<HomeScreenDesktop *>(rig->navigator.current()));
    }

    void back_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("screen");
        QTest::newRow("no token") << ""
                                  << "WelcomeScreenDesktop";
        // The boundary of being signed in: a token must be longer than one character, so "x" still
        // leads to the welcome screen and "xy" leads home.
        QTest::newRow("one character") << "x"
                                       << "WelcomeScreenDesktop";
        QTest::newRow("signed in") << "xy"
                                   << "HomeScreenDesktop";
    }
    void back()
    {
        QFETCH(QString, token);
        QFETCH(QString, screen);
        AppGlobals::deviceToken = token;
        AppGlobals::selectedServerCode = QStringLiteral("kept");
        open(kCatalogue);
        // The fetched column hides the member of the same name, so the screen has to be reached
        // through this.
        this->screen->goBack();
        QCOMPARE(QString::fromLatin1(rig->navigator.current()->metaObject()->className()), screen);
        QCOMPARE(rig->navigator.depth(), 1);
        QCOMPARE(AppGlobals::selectedServerCode, QStringLiteral("kept"));
    }
};

QTEST_GUILESS_MAIN(TestChangeServer)
#include "test_change_server.moc"
