/*
 * Pins down how compareSemver orders two version strings, with a result of -1, 0 or 1. The rows
 * show that up to three numbers count, that missing or unreadable ones become zero, and that tags
 * and build metadata play no part. Each pair is compared in both directions.
 */
#include "utils/version_utils.h"

#include <QTest>

class TestVersionUtils : public QObject {
    Q_OBJECT

private slots:
    void compareSemver_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        QTest::newRow("missing patch is zero") << "1.2"
                                               << "1.2.0" << 0;
        // As text, "1.10.0" would sort before "1.9.9", because '1' comes before '9'.
        QTest::newRow("numeric, not textual") << "1.10.0"
                                              << "1.9.9" << 1;
        QTest::newRow("major decides first") << "2.0.0"
                                             << "1.99.99" << 1;
        QTest::newRow("patch decides last") << "1.2.3"
                                            << "1.2.4" << -1;
        QTest::newRow("pre-release tag ignored") << "1.2.3-beta"
                                                 << "1.2.3" << 0;
        QTest::newRow("build metadata ignored") << "1.2.3+45"
                                                << "1.2.3+46" << 0;
        // The tag holds a dot of its own, yet rc.1 and build.5 must not add to the numbers.
        QTest::newRow("tag and metadata together") << "1.0.0-rc.1+build.5"
                                                   << "1.0.0" << 0;
        QTest::newRow("only three numbers count") << "1.2.3.4"
                                                  << "1.2.3.9" << 0;
        // "v2" is not a number, so the left side reads as 0.0.0 and ranks below 1.0.0.
        QTest::newRow("unreadable piece is zero") << "v2.0.0"
                                                  << "1.0.0" << -1;
        QTest::newRow("letters in a later piece") << "1.2.x"
                                                  << "1.2.0" << 0;
        QTest::newRow("empty is 0.0.0") << ""
                                        << "0.0.0" << 0;
        QTest::newRow("single number") << "3"
                                       << "3.0.0" << 0;
        QTest::newRow("white space around and inside") << "  1. 4 .2 "
                                                       << "1.4.2" << 0;
        // The first number exceeds the 64-bit range and becomes 0, leaving 0.1 on both sides.
        QTest::newRow("too large for 64 bits is zero") << "99999999999999999999.1"
                                                       << "0.1" << 0;
    }

    void compareSemver()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);

        QCOMPARE(VersionUtils::compareSemver(a, b), expected);
        // Swapping the arguments must flip the sign, so a row needs to state only one direction.
        QCOMPARE(VersionUtils::compareSemver(b, a), -expected);
    }
};

QTEST_APPLESS_MAIN(TestVersionUtils)
#include "test_version_utils.moc"
