// The command-line tool's own rules, without a process: how a command line
// is read, which server a connect query names, and how an account number is
// read and shown.

#include "cli/cli_args.h"
#include "cli/cli_servers.h"
#include "cli/cli_tool.h"

#include <QTest>

using namespace cli;

class TestCliRules : public QObject {
    Q_OBJECT

    static std::vector<ServerRow> catalogue()
    {
        // country key, country, city, code
        const char *rows[][4] = {
            {"DE", "Germany", "Frankfurt", "de-fra-1"}, {"DE", "Germany", "Berlin", "de-ber-1"},
            {"CH", "Switzerland", "Zürich", "ch-zrh-1"}, {"US", "United States", "New York", "us-nyc-1"},
            {"NZ", "New Zealand", "Auckland", "nz-akl-1"}, {"AT", "Austria", "Vienna", "de"},
        };
        // The order of the rows matters to the picking tests: "germany" must give Frankfurt's
        // server because it stands before Berlin's, and the expected countries are listed in this
        // order too. Vienna's code is plain "de" so that it collides with Germany's key and the
        // start of its codes.
        std::vector<ServerRow> list;
        for (const auto &r : rows) {
            ServerRow row;
            row.countryKey = QLatin1String(r[0]);
            row.country = QLatin1String(r[1]);
            // Only the city is read as UTF-8, because of the ü in Zürich; read as Latin-1 it would
            // turn into two characters and the accent rows would find nothing.
            row.city = QString::fromUtf8(r[2]);
            row.code = QLatin1String(r[3]);
            list.push_back(row);
        }
        return list;
    }

private slots:
    void parsesCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("flags"); // j: json, w: wait, r: reveal
        QTest::newRow("status") << QStringList{"status"} << "status" << QStringList{} << "";
        QTest::newRow("status json") << QStringList{"status", "--json"} << "status" << QStringList{} << "j";
        // A flag may stand before the command's words and is not counted among them.
        QTest::newRow("connect query wait") << QStringList{"connect", "--wait", "zurich"} << "connect"
                                            << QStringList{"zurich"} << "w";
        QTest::newRow("account show") << QStringList{"account", "show", "--reveal", "--json"} << "account show"
                                      << QStringList{} << "jr";
        // "on" stays a word of the command "split", while "add", "run" and "show" belong to
        // two-word command names. Compare the next row, where only "firefox" is left as a word.
        QTest::newRow("split on") << QStringList{"split", "on"} << "split" << QStringList{"on"} << "";
        QTest::newRow("split add") << QStringList{"split", "add", "firefox"} << "split add" << QStringList{"firefox"}
                                   << "";
        // Everything after "--" is the command's, its flags too.
        QTest::newRow("split run") << QStringList{"split", "run", "--", "curl", "--json", "-s"} << "split run"
                                   << QStringList{"curl", "--json", "-s"} << "";
        // The options --version and --help are read as the commands "version" and "help", so a
        // caller has one form to handle.
        QTest::newRow("version") << QStringList{"--version"} << "version" << QStringList{} << "";
        QTest::newRow("help topic") << QStringList{"help", "split"} << "help" << QStringList{"split"} << "";
        QTest::newRow("--help") << QStringList{"--help"} << "help" << QStringList{} << "";
    }
    void parsesCommands()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, command);
        QFETCH(QStringList, words);
        QFETCH(QString, flags);
        const Parsed parsed = parse(arguments);
        // Has to come first: the lines below reach into the invocation, which is there only when
        // parsing succeeded. On failure the test stops here and prints the usage error.
        QVERIFY2(parsed.invocation, qPrintable(parsed.usageError));
        QCOMPARE(parsed.invocation->command, command);
        QCOMPARE(parsed.invocation->words, words);
        // Compared in both directions, so a flag that is set without being expected fails as well.
        // That is how the "split run" row proves that the --json after "--" was left to curl.
        QCOMPARE(parsed.invocation->json, flags.contains(u'j'));
        QCOMPARE(parsed.invocation->wait, flags.contains(u'w'));
        QCOMPARE(parsed.invocation->reveal, flags.contains(u'r'));
    }

    void helpListsEveryCommand()
    {
        const QString help = helpText();
        // Runs over the command table itself, so a command added there without appearing in the
        // help text fails here.
        for (const CommandInfo &c : commands())
            QVERIFY2(help.contains(QLatin1String(c.name)), c.name);
        QVERIFY(helpText(QStringLiteral("split")).contains(QLatin1String("split run")));
        // A topic's help leaves other commands out. The check is for the bare word, so the text
        // for "split" cannot use "status" in any sense.
        QVERIFY(!helpText(QStringLiteral("split")).contains(QLatin1String("status")));
    }

    void picksTheServer_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("code");      // empty: none picked
        QTest::addColumn<QStringList>("countries");
        QTest::newRow("city without accents") << "zurich" << "ch-zrh-1" << QStringList{"Switzerland"};
        QTest::newRow("city with accents, other case") << "ZÜRICH" << "ch-zrh-1" << QStringList{"Switzerland"};
        // Two servers match, but both are in one country, so the query is not ambiguous and the
        // first of them is taken.
        QTest::newRow("country: its first server") << "germany" << "de-fra-1" << QStringList{"Germany"};
        QTest::newRow("country key") << "ch" << "ch-zrh-1" << QStringList{"Switzerland"};
        // "de" is a code of its own, though it lies inside Germany's codes.
        QTest::newRow("exact code first") << "de" << "de" << QStringList{"Austria"};
        QTest::newRow("exact code, spaces around") << "  de-ber-1 " << "de-ber-1" << QStringList{"Germany"};
        // "new" matches New York by city and New Zealand by country. With more than one country no
        // server is picked, and the countries found are returned instead.
        QTest::newRow("several countries") << "new" << "" << QStringList{"United States", "New Zealand"};
        QTest::newRow("nothing") << "atlantis" << "" << QStringList{};
        // An empty query matches nothing, although empty text is contained in every name.
        QTest::newRow("empty") << "" << "" << QStringList{};
    }
    void picksTheServer()
    {
        QFETCH(QString, query);
        QFETCH(QString, code);
        QFETCH(QStringList, countries);
        const Pick chosen = pick(catalogue(), query);
        QCOMPARE(chosen.server ? chosen.server->code : QString(), code);
        QCOMPARE(chosen.countries, countries);
    }

    void accountNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("number");
        QTest::newRow("digits") << "1234567812345678" << "1234567812345678";
        QTest::newRow("spaces") << "1234 5678 1234 5678" << "1234567812345678";
        // U+00A0 and U+2009 count as separators like the plain space, so a number pasted from
        // formatted text is read.
        QTest::newRow("no-break and thin spaces") << QStringLiteral("1234\u00a05678\u20091234 5678") << "1234567812345678";
        QTest::newRow("dashes and dots") << "1234-5678.1234–5678" << "1234567812345678";
        QTest::newRow("15 digits") << "123456781234567" << "";
        // The length must be exactly 16 digits: a longer number is refused, not cut down.
        QTest::newRow("17 digits") << "12345678123456781" << "";
        // The last character is the letter O, not a zero. An unexpected character refuses the
        // whole input instead of being skipped.
        QTest::newRow("a letter") << "1234 5678 1234 567O" << "";
        // Sixteen Arabic-Indic digits, so the length is right and only the kind of digit is wrong.
        // QChar::isDigit accepts them, so a check built on it alone would let this row through.
        QTest::newRow("other digits") << QStringLiteral("١٢٣٤٥٦٧٨١٢٣٤٥٦٧٨") << "";
        QTest::newRow("empty") << "" << "";
    }
    void accountNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, number);
        QCOMPARE(normalisedAccountNumber(typed), number);
    }

    void accountNumberShown()
    {
        // Masking keeps the last four digits and the same groups of four as the full form below.
        QCOMPARE(maskedAccountNumber(QStringLiteral("1234567812345678")), QStringLiteral("•••• •••• •••• 5678"));
        QCOMPARE(groupedAccountNumber(QStringLiteral("1234567812345678")), QStringLiteral("1234 5678 1234 5678"));
    }
};

QTEST_GUILESS_MAIN(TestCliRules)
#include "test_cli_rules.moc"
