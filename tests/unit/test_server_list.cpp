// Server selection's list without a view: what a search shows of a small
// catalogue, how the matched part is emphasised, and the favourites and
// recents above the catalogue, across a restart and a catalogue that no
// longer lists them.

#include "servers/server_list_model.h"
#include "servers/server_search.h"
#include "globals/saved_servers.h"
#include "support/test_support.h"

#include <QCoroTask>
#include <QTest>
#include <boost/json/parse.hpp>

namespace {

// Names with accents, a dotted capital, a right-to-left script with and
// without vowel marks; a country filed under a key unlike its code. Server
// codes share no letters' runs with the country codes the table searches.
const char *kCatalogue =
    R"({"status":{"status":"success"},"data":{"servers":{)"
    R"("CH":{"country":{"code":"CH","flag":"ch","country":"Switzerland"},"cities":{)"
    R"("ZRH":{"city":{"code":"ZRH","city":"Zürich"},"servers":[{"code":"zrh-01","server_token":"t1"},{"code":"zrh-02","server_token":"t2"}]},)"
    R"("GVA":{"city":{"code":"GVA","city":"Genève"},"servers":[{"code":"gva-01","server_token":"t3"}]}}},)"
    R"("EGY":{"country":{"code":"EG","flag":"eg","country":"مصر"},"cities":{)"
    R"("CAI":{"city":{"code":"CAI","city":"القاهرة"},"servers":[{"code":"cai-01","server_token":"t4"}]}}},)"
    R"("DE":{"country":{"code":"DE","flag":"de","country":"Germany"},"cities":{)"
    R"("FRA":{"city":{"code":"FRA","city":"Frankfurt am Main"},"servers":[{"code":"fra-01","server_token":"t5"},{"code":"fra-02","server_token":"t6"}]},)"
    R"("BER":{"city":{"code":"BER","city":"Berlin"},"servers":[{"code":"ber-01","server_token":"t7"}]}}},)"
    R"("SE":{"country":{"code":"SE","flag":"se","country":"Sweden"},"cities":{)"
    R"("STO":{"city":{"code":"STO","city":"Stockholm"},"servers":[{"code":"sto-01","server_token":"t8"}]}}},)"
    R"("TR":{"country":{"code":"TR","flag":"tr","country":"Türkiye"},"cities":{)"
    R"("IST":{"city":{"code":"IST","city":"İstanbul"},"servers":[{"code":"ist-01","server_token":"t9"}]}}})"
    R"(}}})";

ServersModel catalogue(const char *body = kCatalogue)
{
    // parse() throws on malformed text, so a slip in the JSON stops the test instead of passing
    // for an empty catalogue.
    return ServersModel::fromJson(boost::json::parse(body).get_object()).value();
}

// The same catalogue without Genève and without the server fra-02.
ServersModel smallerCatalogue()
{
    // Cuts exact pieces out of the text. A piece that isn't found is passed over, so the strings
    // below must match kCatalogue character for character.
    std::string body = kCatalogue;
    const auto cut = [&body](const std::string &piece) {
        if (const size_t at = body.find(piece); at != std::string::npos)
            body.erase(at, piece.size());
    };
    // The comma in front goes too, as fra-02 is the last of its array and a comma left behind
    // would break the JSON.
    cut(R"(,{"code":"fra-02","server_token":"t6"})");
    // The piece ends with the city's own brace; the two that follow in the text close the cities
    // and the country and must stay.
    cut(R"(,"GVA":{"city":{"code":"GVA","city":"Genève"},"servers":[{"code":"gva-01","server_token":"t3"}]})");
    return catalogue(body.c_str());
}

// Each row as the list shows it: indented by depth, "+" when unfolded.
QStringList rows(const ServerListModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i) {
        const QModelIndex at = m.index(i);
        // The depth becomes that many ">" signs: a server under its city and country has depth 2
        // and gives ">>server:zrh-01".
        out << QString(m.data(at, ServerListModel::DepthRole).toInt(), u'>') +
                   m.data(at, ServerListModel::KindRole).toString() + u':' +
                   m.data(at, ServerListModel::TitleRole).toString() +
                   (m.data(at, ServerListModel::ExpandedRole).toBool() ? QStringLiteral("+") : QString());
    }
    return out;
}

// Finds the first row with this title and section. With the section left out it finds the
// catalogue's own row, even when the same server or city also stands among the favourites or
// recents above; -1 means there is none.
int rowOf(const ServerListModel &m, const QString &title, const QString &section = {})
{
    for (int i = 0; i < m.rowCount(); ++i)
        if (m.data(m.index(i), ServerListModel::TitleRole).toString() == title &&
            m.data(m.index(i), ServerListModel::SectionRole).toString() == section)
            return i;
    return -1;
}

// Markup written with <b> for the emphasis the list gives (the accent colour).
QString emphasised(QString markup)
{
    // Plain replacement is enough: a "<" belonging to a name is written "&lt;" in the expected
    // markup and so is never taken for a tag.
    return markup.replace(QStringLiteral("<b>"), QStringLiteral("<font color=\"#0789fe\">"))
        .replace(QStringLiteral("</b>"), QStringLiteral("</font>"));
}

} // namespace

class TestServerList : public QObject {
    Q_OBJECT

private slots:
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Zürich matches, so it is open with both its servers, while Genève in the same country is
        // left out. Three spellings of the query must give this same result.
        const QStringList zurich{"country:Switzerland+", ">city:Zürich+", ">>server:zrh-01",
                                 ">>server:zrh-02"};
        QTest::newRow("accent left out") << "zurich" << zurich;
        QTest::newRow("accent and capitals typed") << "ZÜR" << zurich;
        QTest::newRow("white space around") << "  zürich " << zurich;
        QTest::newRow("partial word")
            << "genev" << QStringList{"country:Switzerland+", ">city:Genève+", ">>server:gva-01"};
        // The query begins inside one word and ends inside another, so the spaces within it count
        // as part of the text to find.
        QTest::newRow("across a space") << "furt am m"
                                        << QStringList{"country:Germany+", ">city:Frankfurt am Main+",
                                                       ">>server:fra-01", ">>server:fra-02"};
        // A country that matches comes with all its cities, folded.
        QTest::newRow("country code") << "se" << QStringList{"country:Sweden+", ">city:Stockholm"};
        // "egy" is found in the key EGY; the code is EG and the name is in Arabic, so neither of
        // them could match.
        QTest::newRow("country key unlike its code") << "egy" << QStringList{"country:مصر+", ">city:القاهرة"};
        QTest::newRow("country name")
            << "germ" << QStringList{"country:Germany+", ">city:Frankfurt am Main", ">city:Berlin"};
        // A server that matches comes alone, with its city and country open.
        QTest::newRow("server code") << "FRA-02"
                                     << QStringList{"country:Germany+", ">city:Frankfurt am Main+",
                                                    ">>server:fra-02"};
        // Both the city's name and its server's code contain "ber", yet the rows are listed once.
        QTest::newRow("city and its server's code")
            << "ber" << QStringList{"country:Germany+", ">city:Berlin+", ">>server:ber-01"};
        // Lower-casing the dotted capital can leave an i followed by a combining dot, which has to
        // be dropped for the plain "istanbul" to match.
        QTest::newRow("dotted capital I")
            << "istanbul" << QStringList{"country:Türkiye+", ">city:İstanbul+", ">>server:ist-01"};
        QTest::newRow("right to left, partial") << "مص" << QStringList{"country:مصر+", ">city:القاهرة"};
        // Here the marks are in the query and not in the catalogue, the reverse of the accent
        // cases, so both sides have to be folded.
        QTest::newRow("right to left, vowel marks typed")
            << "القَاهِرة" << QStringList{"country:مصر+", ">city:القاهرة+", ">>server:cai-01"};
        // A search without a match shows nothing at all; it doesn't fall back to the whole
        // catalogue.
        QTest::newRow("no match") << "xyz" << QStringList{};
        QTest::newRow("only spaces: no search")
            << "   "
            << QStringList{"country:Switzerland", "country:مصر", "country:Germany", "country:Sweden",
                           "country:Türkiye"};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        ServerListModel m;
        m.setCatalogue(catalogue());
        m.setQuery(query);
        QCOMPARE(rows(m), expected);
        // Searching depends on the query and not on the result: "xyz" counts as a search though it
        // has no rows, three spaces don't.
        QCOMPARE(m.searching(), !query.trimmed().isEmpty());
    }

    // Folding and unfolding keeps to what the search found; emptying the
    // search gives the catalogue back folded, and a new catalogue is searched
    // as it arrives.
    void searchThenBrowse()
    {
        ServerListModel m;
        m.setCatalogue(catalogue());
        m.setQuery(QStringLiteral("fra-02"));
        // The rows are 0 Germany, 1 Frankfurt and 2 fra-02. Unfolding again must bring back fra-02
        // alone, as fra-01 didn't match.
        m.toggle(1); // fold Frankfurt
        QCOMPARE(rows(m), (QStringList{"country:Germany+", ">city:Frankfurt am Main"}));
        m.toggle(1);
        QCOMPARE(rows(m), (QStringList{"country:Germany+", ">city:Frankfurt am Main+", ">>server:fra-02"}));
        // Leads from the server to its city and on to its country; -1 marks a row at the top.
        QCOMPARE(m.parentRow(2), 1);
        QCOMPARE(m.parentRow(1), 0);
        QCOMPARE(m.parentRow(0), -1);
        QCOMPARE(m.choiceAt(2)->server->serverToken, std::optional(QStringLiteral("t6")));

        m.setQuery(QStringLiteral("genève"));
        // The query stays set while the catalogue is replaced, and its one match, Genève, is
        // missing from the new one.
        m.setCatalogue(smallerCatalogue());
        QCOMPARE(rows(m), QStringList{});
        m.setQuery(QString());
        // Five rows are the five countries with nothing unfolded. Row 0 is Switzerland, which the
        // search for Genève had opened, so that opening must not outlast the search.
        QCOMPARE(rows(m).size(), 5);
        QVERIFY(!m.data(m.index(0), ServerListModel::ExpandedRole).toBool());
    }

    void emphasis_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("markup");
        // The query has no accent, but the emphasis has to cover the text as it is written, accent
        // included.
        QTest::newRow("accented letter inside") << "Zürich"
                                                << "zur"
                                                << "<b>Zür</b>ich";
        QTest::newRow("middle of the text") << "Frankfurt am Main"
                                            << "AM"
                                            << "Frankfurt <b>am</b> Main";
        // The match is found in the plain name and the pieces are escaped afterwards; the tags of
        // the emphasis itself must stay unescaped.
        QTest::newRow("names are escaped") << "R&D <Lab>"
                                           << "<lab"
                                           << "R&amp;D <b>&lt;Lab</b>&gt;";
        // Three letters are typed but five characters are emphasised: each of the two vowel marks
        // goes with the letter before it.
        QTest::newRow("vowel marks stay with their letters") << "القَاهِرة"
                                                             << "قاه"
                                                             << "ال<b>قَاهِ</b>رة";
        // The accent is a character of its own here, so four typed letters cover five characters;
        // ending after the fourth would part the accent from its e.
        QTest::newRow("decomposed accent at the end") << "Gene\u0300ve"
                                                      << "gene"
                                                      << "<b>Gene\u0300</b>ve";
        // Without a match the text is still escaped, as it is shown as markup either way.
        QTest::newRow("no match") << "Berlin & co"
                                  << "x"
                                  << "Berlin &amp; co";
    }
    void emphasis()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, markup);
        // emphasise() is given a query that has already been folded, so foldQuery() comes first.
        QCOMPARE(serversearch::emphasise(text, serversearch::foldQuery(query)), emphasised(markup));
    }

    // Stars and recents in the order the user made them, through a restart,
    // and against a catalogue that lost some of them.
    void savedItemsSurviveRestartAndLoss()
    {
        testsupport::TempPreferences prefs;
        {
            // The block ends this object and its model before the store is reopened, so nothing
            // kept in memory can answer for what was saved.
            SavedServers saved(*prefs.store);
            ServerListModel m;
            // The model is handed a plain pointer; saved is declared first and so is destroyed
            // after the model.
            m.setSavedServers(&saved);
            m.setCatalogue(catalogue());
            // rowOf() sees just the rows on show, so the country and then the city must be
            // unfolded before the server can be found. Rows move with each fold and star, which is
            // why each call looks its row up anew.
            m.toggle(rowOf(m, QStringLiteral("Germany")));
            m.toggle(rowOf(m, QStringLiteral("Frankfurt am Main")));
            m.toggleFavourite(rowOf(m, QStringLiteral("fra-02")));
            m.toggle(rowOf(m, QStringLiteral("Switzerland")));
            m.toggleFavourite(rowOf(m, QStringLiteral("Genève")));
            m.toggleFavourite(rowOf(m, QStringLiteral("Zürich")));
            m.toggleFavourite(rowOf(m, QStringLiteral("Zürich"))); // unstarred again
            QVERIFY(
                m.data(m.index(rowOf(m, QStringLiteral("fra-02"))), ServerListModel::StarredRole).toBool());

            const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
            // Sets no token, so these entries have to find their servers by country key and code.
            const auto server = [](const char *key, const char *code, const char *location) {
                SavedServer s;
                s.countryKey = QString::fromUtf8(key);
                s.code = QString::fromUtf8(code);
                s.location = QString::fromUtf8(location);
                return s;
            };
            // Six connections, one of them again: five stay, newest first.
            saved.recordConnection(server("DE", "fra-01", "Frankfurt am Main, Germany"), t0);
            saved.recordConnection(server("SE", "sto-01", "Stockholm, Sweden"), t0.addSecs(60));
            saved.recordConnection(server("DE", "ber-01", "Berlin, Germany"), t0.addSecs(120));
            saved.recordConnection(server("TR", "ist-01", "İstanbul, Türkiye"), t0.addSecs(180));
            saved.recordConnection(server("EGY", "cai-01", "القاهرة, مصر"), t0.addSecs(240));
            saved.recordConnection(server("DE", "fra-01", "Frankfurt am Main, Germany"), t0.addSecs(300));
            // Before this call the order is fra-01, cai-01, ist-01, ber-01, sto-01, as the
            // repeated fra-01 moved to the front instead of being listed twice. fra-02 makes six,
            // and sto-01, now the oldest, drops out.
            saved.recordConnection(server("DE", "fra-02", "Frankfurt am Main, Germany"), t0.addSecs(360));
        }

        prefs.reopen();
        SavedServers saved(*prefs.store);
        // Brings in what was stored; it is awaited so that the model is filled from the complete
        // lists.
        QCoro::waitFor(saved.load());
        ServerListModel m;
        m.setSavedServers(&saved);
        m.setCatalogue(smallerCatalogue());
        // Headings are rows too, so the favourites are rows 1 and 2 and the recents rows 4 to 8.
        // fra-02 stands in both. The country at the end shows that no sixth recent follows.
        const QStringList expected{"section:server_favourites",
                                   "server:fra-02",
                                   "city:Genève",
                                   "section:server_recent",
                                   "server:fra-02",
                                   "server:fra-01",
                                   "server:cai-01",
                                   "server:ist-01",
                                   "server:ber-01",
                                   "country:Switzerland"};
        QCOMPARE(rows(m).mid(0, expected.size()), expected);
        // The last connection was recorded 360 seconds after 9:30.
        QCOMPARE(saved.recents().constFirst().connectedAt,
                 QDateTime(QDate(2026, 3, 1), QTime(9, 36), Qt::UTC));

        // Gone from the catalogue: kept, greyed, said so, and not chosen.
        for (int row : {1, 2, 4}) {
            QVERIFY(!m.data(m.index(row), ServerListModel::AvailableRole).toBool());
            QVERIFY(m.data(m.index(row), ServerListModel::SubtitleRole)
                        .toString()
                        .endsWith(u"server_not_available"));
            // Such a row gives no choice, so nothing can be connected to from it.
            QVERIFY(!m.choiceAt(row));
        }
        QCOMPARE(m.data(m.index(2), ServerListModel::SubtitleRole).toString(),
                 QStringLiteral("Switzerland · server_not_available"));
        // The star and the missing server are put into words here, for a listener who can't see
        // the icon or the grey.
        QCOMPARE(
            m.data(m.index(1), ServerListModel::AccessibleNameRole).toString(),
            QStringLiteral("Frankfurt am Main, Germany, fra-02, server_favourite, server_not_available"));
        // Still listed: chosen as from the catalogue, with its time.
        QCOMPARE(m.choiceAt(5)->server->serverToken, std::optional(QStringLiteral("t5")));
        // Compared just up to the label, because the time follows it.
        QVERIFY(m.data(m.index(5), ServerListModel::SubtitleRole)
                    .toString()
                    .startsWith(u"Frankfurt am Main, Germany · server_last_connected"));
        QCOMPARE(m.data(m.index(6), ServerListModel::AccessibleNameRole).toString(),
                 QStringLiteral("القاهرة, مصر, cai-01"));

        // A starred city unfolds into its servers and stays unfolded while
        // other stars change; unstarring what is gone drops it.
        m.setCatalogue(catalogue());
        // Row 2 is the starred Genève. Its server has depth 1, not 2, because no country row
        // stands above a starred city.
        m.toggle(2);
        QCOMPARE(rows(m).mid(1, 3), (QStringList{"server:fra-02", "city:Genève+", ">server:gva-01"}));
        // The section is named because fra-02 is also listed among the recents, where the title
        // alone wouldn't tell the rows apart.
        m.toggleFavourite(rowOf(m, QStringLiteral("fra-02"), QStringLiteral("favourites")));
        QCOMPARE(rows(m).mid(0, 4), (QStringList{"section:server_favourites", "city:Genève+",
                                                 ">server:gva-01", "section:server_recent"}));
        // Row 1 is now Genève. With the last star gone the heading goes as well, and the recents
        // move to the top.
        m.toggleFavourite(1);
        QCOMPARE(rows(m).constFirst(), QStringLiteral("section:server_recent"));
        prefs.reopen();
        SavedServers again(*prefs.store);
        QCoro::waitFor(again.load());
        QVERIFY(again.favourites().isEmpty());
        // Removing stars leaves the recents alone, so the list is still full.
        QCOMPARE(again.recents().size(), SavedServers::kMaxRecents);
    }

    // Two servers of one country may share a code: each keeps a star of its
    // own and resolves to itself, by the token that names it; an entry
    // stored without a token still finds its server by the code.
    void favouritesKeyedByTheServerItself()
    {
        std::string body = kCatalogue;
        const std::string berlin = R"({"code":"ber-01","server_token":"t7"})";
        // Gives Berlin's server the code that Frankfurt's first server has, so that just the
        // tokens t10 and t5 differ. If the text weren't found, replace() would throw.
        body.replace(body.find(berlin), berlin.size(), R"({"code":"fra-01","server_token":"t10"})");
        testsupport::TempPreferences prefs;
        {
            SavedServers saved(*prefs.store);
            ServerListModel m;
            m.setSavedServers(&saved);
            m.setCatalogue(catalogue(body.c_str()));
            m.toggle(rowOf(m, QStringLiteral("Germany")));
            m.toggle(rowOf(m, QStringLiteral("Frankfurt am Main")));
            m.toggle(rowOf(m, QStringLiteral("Berlin")));
            // With Germany and both its cities open, the shared code stands in rows 4 and 7.
            QList<int> fra01;
            for (int i = 0; i < m.rowCount(); ++i)
                if (m.data(m.index(i), ServerListModel::TitleRole).toString() == u"fra-01")
                    fra01 << i;
            QCOMPARE(fra01.size(), 2);
            // Tells the two rows apart by token, so the test doesn't rest on the order of the
            // cities.
            const int inBerlin = m.choiceAt(fra01[0])->server->serverToken == u"t10" ? fra01[0] : fra01[1];
            m.toggleFavourite(inBerlin);
            // The favourite row comes first; the catalogue's rows moved down by two.
            for (int &row : fra01)
                row += 2;
            // The favourites heading and the new star add two rows above: Berlin's server moves
            // from 7 to 9 and Frankfurt's from 4 to 6.
            const int berlinRow = inBerlin + 2;
            const int frankfurtRow = fra01[0] == berlinRow ? fra01[1] : fra01[0];
            QVERIFY(m.data(m.index(berlinRow), ServerListModel::StarredRole).toBool());
            QVERIFY(!m.data(m.index(frankfurtRow), ServerListModel::StarredRole).toBool());
            // The code is the same for both servers, so the city in the location is what tells a
            // listener which one is starred.
            QCOMPARE(m.data(m.index(1), ServerListModel::AccessibleNameRole).toString(),
                     QStringLiteral("Berlin, Germany, fra-01, server_favourite"));
            QCOMPARE(m.choiceAt(1)->server->serverToken, std::optional(QStringLiteral("t10")));
        }
        prefs.reopen();
        // An entry in the form stored before tokens were compared, without one.
        QVERIFY(QCoro::waitFor(prefs.store->writeTextList(
            prefkeys::favouriteServers,
            {QCoro::waitFor(prefs.store->readTextList(prefkeys::favouriteServers))->constFirst(),
             QStringLiteral(R"({"kind":"server","country_key":"SE","code":"sto-01","location":"Stockholm, Sweden","flag":"se"})")})));
        SavedServers saved(*prefs.store);
        // The list was rewritten directly in the store, so it has to be loaded after that to be
        // seen here.
        QCoro::waitFor(saved.load());
        ServerListModel m;
        m.setSavedServers(&saved);
        m.setCatalogue(catalogue(body.c_str()));
        QCOMPARE(rows(m).mid(0, 3), (QStringList{"section:server_favourites", "server:fra-01", "server:sto-01"}));
        // t10 and not t5: looking up by country and code alone could end at Frankfurt's server,
        // which comes first in the catalogue.
        QCOMPARE(m.choiceAt(1)->server->serverToken, std::optional(QStringLiteral("t10")));
        // This entry has no token; the key SE and the code sto-01 lead to t8.
        QCOMPARE(m.choiceAt(2)->server->serverToken, std::optional(QStringLiteral("t8")));
        // Unstarred by its token, not by the code it shares.
        m.toggleFavourite(1);
        QCOMPARE(saved.favourites().size(), 1);
        QCOMPARE(saved.favourites().constFirst().code, QStringLiteral("sto-01"));
    }

    // Searching sets the saved items aside and brings them back.
    void searchHidesSavedItems()
    {
        testsupport::TempPreferences prefs;
        SavedServers saved(*prefs.store);
        ServerListModel m;
        m.setSavedServers(&saved);
        m.setCatalogue(catalogue());
        m.toggle(rowOf(m, QStringLiteral("Sweden")));
        // The catalogue's row is starred; the same city then also appears under the favourites
        // heading.
        m.toggleFavourite(rowOf(m, QStringLiteral("Stockholm")));
        QCOMPARE(rows(m).mid(0, 2), (QStringList{"section:server_favourites", "city:Stockholm"}));
        m.setQuery(QStringLiteral("stock"));
        // Row 1 is now the catalogue's own city, as the heading and the saved row are gone. Its
        // server is listed because the city matched; "sto-01" doesn't contain "stock".
        QCOMPARE(rows(m), (QStringList{"country:Sweden+", ">city:Stockholm+", ">>server:sto-01"}));
        // The star still shows on the catalogue's row while the favourites themselves are hidden.
        QVERIFY(m.data(m.index(1), ServerListModel::StarredRole).toBool());
        QCOMPARE(m.data(m.index(1), ServerListModel::TitleMarkupRole).toString(),
                 emphasised(QStringLiteral("<b>Stock</b>holm")));
        m.setQuery(QString());
        QCOMPARE(rows(m).mid(0, 2), (QStringList{"section:server_favourites", "city:Stockholm"}));
    }
};

// Gives the tests an application object without a window system; QCoro::waitFor needs one for its
// event loop.
QTEST_GUILESS_MAIN(TestServerList)
#include "test_server_list.moc"
