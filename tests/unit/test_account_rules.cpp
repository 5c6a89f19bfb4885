// The rules of the account screens that need no service: the account-number
// field, the device icons, the sidebar's version label and the shapes of the
// deletion reasons.

#include "desktop/account/delete_account_screen_desktop.h"
#include "desktop/sidebar/sidebar_drawer_desktop.h"
#include "desktop/account/welcome_screen_detail.h"

#include <QTest>
#include <boost/json/parse.hpp>

using namespace welcome_detail;

// Checks rules that are plain functions, from input to result, without making a screen or a
// window. Qt Test calls each slot ending in _data first and then runs the slot of the same name
// once for every row it added. No state is kept between rows, so they can be added or moved
// freely.
class TestAccountRules : public QObject {
    Q_OBJECT

private slots:
    // Every edit runs both filters; the result never depends on the cursor
    // the user left, which always ends up at the end.
    void accountNumberField_data()
    {
        // "typed" is the whole text of the field after the edit, not just the new characters, and
        // "cursor" is where that edit left the cursor.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("shown");

        // Sixteen digits are the limit, so the final 9 is dropped.
        QTest::newRow("17 digits") << ""
                                   << "12345678123456789" << 17 << "1234 5678 1234 5678";
        QTest::newRow("5 digits") << ""
                                  << "12345" << 5 << "1234 5";
        // A space is written only once a digit follows it; a fifth digit gives "1234 5".
        QTest::newRow("4 digits, no trailing space") << ""
                                                     << "1234" << 4 << "1234";
        // The dashes go before the limit is applied. Counting all 19 characters against 16 would
        // cut off the end of the number.
        QTest::newRow("pasted with dashes") << ""
                                            << "1234-5678-1234-5678" << 19 << "1234 5678 1234 5678";
        QTest::newRow("letters and spaces") << "12"
                                            << "12a b3" << 6 << "123";
        QTest::newRow("letter in the middle") << "1234 5678"
                                              << "1234 x5678" << 6 << "1234 5678";
        // The space after 1234 was deleted, but grouping starts afresh from the digits 123456789,
        // so it returns.
        QTest::newRow("deleted separator comes back") << "1234 5678 9"
                                                      << "12345678 9" << 4 << "1234 5678 9";
        // The inserted 9 moves every later digit along: 129345678 is regrouped as "1293 4567 8",
        // and the cursor goes from 3 to the end at 11.
        QTest::newRow("typed in the middle") << "1234 5678"
                                             << "12934 5678" << 3 << "1293 4567 8";
        QTest::newRow("emptied") << "1"
                                 << "" << 0 << "";
        // U+0663 and U+06F4 are digits to Unicode, so a test such as QChar::isDigit() would let
        // them through. Only 0 to 9 may stay.
        QTest::newRow("non-ASCII digits") << "" << QStringLiteral("12\u0663\u06F44") << 5 << "124";
    }
    void accountNumberField()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(int, cursor);
        QFETCH(QString, shown);
        const EditValue result = filterAccountNumberEdit({before, int(before.size())}, {typed, cursor});
        QCOMPARE(result.text, shown);
        QCOMPARE(result.cursor, int(shown.size()));
    }

    // No value back means the number is valid. Spaces and dashes are ignored and exactly 16 digits
    // are required, so 15 and 17 both fail. An empty text and a missing one give the same error.
    void accountNumberValidator()
    {
        const QString error = QStringLiteral("your_account_number_numbers");
        QCOMPARE(validateAccountNumber(QStringLiteral("1234 5678 1234 5678")), std::nullopt);
        QCOMPARE(validateAccountNumber(QStringLiteral("1234-5678-1234-5678")), std::nullopt);
        QCOMPARE(validateAccountNumber(QStringLiteral("1234 5678 1234 567")), std::optional(error));
        QCOMPARE(validateAccountNumber(QStringLiteral("12345678123456789")), std::optional(error));
        QCOMPARE(validateAccountNumber(QString()), std::optional(error));
        QCOMPARE(validateAccountNumber(std::nullopt), std::optional(error));
    }

    void deviceIcons_data()
    {
        // Qt Test checks the type of each value against its column when the row is filled. That is
        // why the optional is written out in full and the colours end in u.
        QTest::addColumn<std::optional<QString>>("source");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<quint32>("color");
        QTest::newRow("android") << std::optional<QString>("android") << "android" << 0xFFA4C639u;
        QTest::newRow("ios") << std::optional<QString>("ios") << "apple" << 0xFFFFFFFFu;
        QTest::newRow("windows") << std::optional<QString>("windows") << "microsoft-windows" << 0xFF0078D7u;
        QTest::newRow("macos") << std::optional<QString>("macos") << "desktop-classic" << 0xFF8E8E93u;
        // The match is case-sensitive, so this falls back to the same icon as an unknown or absent
        // source.
        QTest::newRow("Windows, capitalised")
            << std::optional<QString>("Windows") << "google-chrome" << 0xFFFBBC05u;
        QTest::newRow("linux") << std::optional<QString>("linux") << "google-chrome" << 0xFFFBBC05u;
        QTest::newRow("absent") << std::optional<QString>() << "google-chrome" << 0xFFFBBC05u;
    }
    void deviceIcons()
    {
        QFETCH(std::optional<QString>, source);
        QFETCH(QString, icon);
        QFETCH(quint32, color);
        const DeviceIcon found = deviceIconFor(source);
        QCOMPARE(QString::fromLatin1(found.icon), icon);
        QCOMPARE(found.color, color);
    }

    void versionLabel_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("label");
        QTest::newRow("two pieces") << "2.4"
                                    << "2.4.0";
        // Only the first three pieces are kept.
        QTest::newRow("four pieces") << "2.4.1.7"
                                     << "2.4.1";
        QTest::newRow("blanks around pieces") << "3 . 1"
                                              << "3.1.0";
        // An empty piece is skipped, not read as zero, which would give 1.0.5. The 5 moves up and
        // the zero is added at the end.
        QTest::newRow("empty piece") << "1..5"
                                     << "1.5.0";
        // With no pieces at all, all three places are filled with zeros.
        QTest::newRow("empty") << ""
                               << "0.0.0";
        QTest::newRow("already x.y.z") << "1.0.3"
                                       << "1.0.3";
    }
    void versionLabel()
    {
        QFETCH(QString, version);
        QFETCH(QString, label);
        QCOMPARE(SidebarDrawerDesktop::toSemver(version), label);
    }

    // The two shapes the service answers with give the same list; ids that
    // are numbers become their digits; any other shape gives no reasons.
    void deletionReasons_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("wordings");
        // The first id is the number 3 in the JSON but the text "3" here; both shapes below must
        // give these same lists.
        const QStringList ids{"3", "too-slow"};
        const QStringList wordings{"Too expensive", "Too slow"};
        QTest::newRow("array")
            << QByteArray(R"([{"id":3,"reason":"Too expensive"},{"id":"too-slow","reason":"Too slow"}])")
            << ids << wordings;
        QTest::newRow("items")
            << QByteArray(
                   R"({"items":[{"id":3,"reason":"Too expensive"},{"id":"too-slow","reason":"Too slow"}]})")
            << ids << wordings;
        // The entry is well formed, but it lies under another key and must not be picked up.
        QTest::newRow("object without items")
            << QByteArray(R"({"reasons":[{"id":1,"reason":"x"}]})") << QStringList() << QStringList();
        // Still valid JSON, as it has to be: boost::json::parse() throws on malformed text, and
        // reasonsFrom() would not be reached.
        QTest::newRow("text") << QByteArray(R"("none")") << QStringList() << QStringList();
    }
    void deletionReasons()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, wordings);
        QStringList gotIds, gotWordings;
        // The parsed value is a temporary that need not live through the loop, so the reasons must
        // not refer into it.
        for (const DeleteReason &r :
             DeleteAccountScreenDesktop::reasonsFrom(boost::json::parse(data.toStdString()))) {
            gotIds << r.id;
            gotWordings << r.reason;
        }
        // Comparing whole lists also checks the order and that no entry was added or lost.
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotWordings, wordings);
    }
};

// A core application is enough, as nothing here opens a window, so the test runs without a
// display.
QTEST_GUILESS_MAIN(TestAccountRules)
#include "test_account_rules.moc"
