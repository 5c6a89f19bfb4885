/*
 * Pins the theme's look-up functions and the flag picture look-up to literal values. The
 * table-driven tests get their rows from the slot of the same name ending in _data, which Qt Test
 * runs first, and compare one call per row. The tests share no state and may run in any order or
 * alone. The main macro starts no GUI application, so colours are compared as plain ARGB integers
 * or text.
 */
#include "constants/input_constants.h"
#include "constants/theme_constants.h"
#include "utils/flag_assets.h"

#include <QTest>

using namespace ThemeConstants;

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void styleKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("h1") << "h1" << 36 << 700;
        QTest::newRow("h2") << "h2" << 24 << 700;
        QTest::newRow("h3") << "h3" << 20 << 700;
        QTest::newRow("h4") << "h4" << 18 << 700;
        QTest::newRow("h5") << "h5" << 16 << 700;
        QTest::newRow("h6") << "h6" << 14 << 700;
        QTest::newRow("sh1") << "sh1" << 16 << 600;
        QTest::newRow("sh2") << "sh2" << 14 << 600;
        QTest::newRow("sh3") << "sh3" << 12 << 500;
        QTest::newRow("p1") << "p1" << 16 << 500;
        QTest::newRow("p2") << "p2" << 14 << 500;
        QTest::newRow("p3") << "p3" << 12 << 500;
        // Anything else is body large: keys compare exactly.
        QTest::newRow("upper case") << "H1" << 16 << 500;
        // These rows expect 16 and 500, which are also the numbers of p1.
        QTest::newRow("empty") << "" << 16 << 500;
        QTest::newRow("unknown") << "p4" << 16 << 500;
        QTest::newRow("padded") << " h1" << 16 << 500;
    }
    void styleKeys()
    {
        QFETCH(QString, key);
        QFETCH(int, size);
        QFETCH(int, weight);
        const TextStyle s = styleForKey(key);
        QCOMPARE(s.size, size);
        QCOMPARE(s.weight, weight);
    }

    // Walks the twelve keys that have their own row in styleKeys_data; a new key belongs in both
    // lists.
    void labelSlotsAreReachableByNoKey()
    {
        for (const char *key : {"h1", "h2", "h3", "h4", "h5", "h6", "sh1", "sh2", "sh3", "p1", "p2", "p3"}) {
            const TextSlot slot = slotForKey(QString::fromLatin1(key));
            QVERIFY(slot != TextSlot::LabelLarge && slot != TextSlot::LabelMedium && slot != TextSlot::LabelSmall);
        }
    }

    void inputBorderFollowsState()
    {
        const InputDecoration d = inputConstants();
        QCOMPARE(d.borderFor(true, false, false), 0xFFFCFCFCu);
        QCOMPARE(d.borderFor(true, true, false), 0xFFFCFCFCu);
        // An error shows red whether focused or not.
        QCOMPARE(d.borderFor(true, false, true), 0xFFFC5C65u);
        QCOMPARE(d.borderFor(true, true, true), 0xFFFC5C65u);
        // With the first argument false the grey wins even over an error.
        QCOMPARE(d.borderFor(false, false, true), 0xFF343434u);
        QCOMPARE(colorName(background), QStringLiteral("#FF222D43"));
    }

    void flagAssets_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("url");
        // The code is given in upper case and the file name is in lower case.
        QTest::newRow("plain svg") << "DE" << "qrc:/assets/flags/de.svg";
        QTest::newRow("rendered png wins") << "jp" << "qrc:/assets/flags/jp.png";
        QTest::newRow("service key alias") << "UAE" << "qrc:/assets/flags/uae.png";
        QTest::newRow("region") << "gb-eng" << "qrc:/assets/flags/gb-eng.svg";
        QTest::newRow("unknown") << "zz" << "";
        QTest::newRow("empty") << "" << "";
        // The code ends up in a resource path, so one that climbs out of the flags folder must
        // give no URL.
        QTest::newRow("path trick") << "../images/icon" << "";
    }
    void flagAssets()
    {
        QFETCH(QString, code);
        QFETCH(QString, url);
        QCOMPARE(flagassets::urlFor(code), url);
    }
};

QTEST_GUILESS_MAIN(TestTheme)
#include "test_theme.moc"
