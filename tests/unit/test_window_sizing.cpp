#include "platform/window_sizing.h"

#include <QTest>

class TestWindowSizing : public QObject {
    Q_OBJECT
private slots:
    void sizeTable_data()
    {
        QTest::addColumn<QSizeF>("visible");
        QTest::addColumn<QSizeF>("expected");
        // One dimension at or below its bound decides the row.
        QTest::newRow("1366x900") << QSizeF(1366, 900) << QSizeF(1000, 680);
        QTest::newRow("1920x768") << QSizeF(1920, 768) << QSizeF(1000, 680);
        QTest::newRow("1600x1000") << QSizeF(1600, 1000) << QSizeF(1100, 720);
        QTest::newRow("1601x901") << QSizeF(1601, 901) << QSizeF(1200, 780);
        // The largest size needs both dimensions above 1920 x 1080.
        QTest::newRow("1920x1080") << QSizeF(1920, 1080) << QSizeF(1200, 780);
        QTest::newRow("1920x1200") << QSizeF(1920, 1200) << QSizeF(1200, 780);
        QTest::newRow("2560x1080") << QSizeF(2560, 1080) << QSizeF(1200, 780);
        QTest::newRow("2560x1400") << QSizeF(2560, 1400) << QSizeF(1300, 800);
    }
    void sizeTable()
    {
        QFETCH(QSizeF, visible);
        QFETCH(QSizeF, expected);
        QCOMPARE(windowsizing::sizeFor(visible), expected);
    }

    void centring_data()
    {
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QRectF>("expected");
        // Task bar on top.
        QTest::newRow("top bar") << QRectF(0, 40, 1920, 1040) << QRectF(360, 170, 1200, 780);
        // No rounding: an odd remainder gives half units.
        QTest::newRow("half units") << QRectF(0, 0, 1365, 767) << QRectF(182.5, 43.5, 1000, 680);
        // A second screen to the left of the primary one.
        QTest::newRow("negative origin") << QRectF(-2560, 0, 2560, 1400) << QRectF(-1930, 300, 1300, 800);
    }
    void centring()
    {
        QFETCH(QRectF, visible);
        QFETCH(QRectF, expected);
        QCOMPARE(windowsizing::frameFor(visible), expected);
    }

    void noScreenFallsBackToSmallestSize()
    {
        QCOMPARE(windowsizing::frameFor(std::nullopt), QRectF(0, 0, 1000, 680));
        QCOMPARE(windowsizing::frameFor(QRectF()), QRectF(0, 0, 1000, 680));
    }
};

QTEST_GUILESS_MAIN(TestWindowSizing)
#include "test_window_sizing.moc"
