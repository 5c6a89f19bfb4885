#include "platform/login_autostart.h"
#include "platform/platform_registration.h"
#include "support/test_support.h"

#include <QTest>

#include <stdexcept>

class TestPlatformRegistration : public QObject {
    Q_OBJECT
private slots:
    // A failing or throwing registration leaves its line; the rest still run.
    void failuresDoNotStopTheOthers()
    {
        testsupport::ConsoleCapture console;
        QStringList ran;
        const int failures = platformregistration::registerAll({
            {QStringLiteral("first"), [&]() -> std::optional<QString> { ran << "first"; return QStringLiteral("boom"); }},
            {QStringLiteral("second"), [&]() -> std::optional<QString> { ran << "second"; throw std::runtime_error("thrown"); }},
            {QStringLiteral("third"), [&]() -> std::optional<QString> { ran << "third"; return std::nullopt; }},
        });
        QCOMPARE(failures, 2);
        QCOMPARE(ran, (QStringList{"first", "second", "third"}));
        QCOMPARE(console.lines,
                 (QStringList{"Failed to register first: boom. The application may not work as expected.",
                              "Failed to register second: thrown. The application may not work as expected."}));
    }

    // The autostart entry's Exec line for a program path: quoted where the
    // desktop entry format reserves a character, and a line break, carriage
    // return or tab then written as the format's escape, so the entry keeps
    // its lines whatever the path holds.
    void autostartEntryExecLine_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain") << "/usr/bin/lumaveil-vpn" << QByteArray("/usr/bin/lumaveil-vpn");
        QTest::newRow("space and percent")
            << "/opt/Lumaveil VPN/100%/lumaveil-vpn" << QByteArray(R"("/opt/Lumaveil VPN/100%%/lumaveil-vpn")");
        QTest::newRow("backslash and dollar") << "/opt/a\\b$c" << QByteArray(R"("/opt/a\\\\b\\$c")");
        QTest::newRow("line break") << "/opt/x\nTerminal=true\nExec=/bin/sh"
                                    << QByteArray(R"("/opt/x\nTerminal=true\nExec=/bin/sh")");
        QTest::newRow("carriage return") << "/opt/x\rHidden=true" << QByteArray(R"("/opt/x\rHidden=true")");
        QTest::newRow("tab") << "/opt/a\tb" << QByteArray(R"("/opt/a\tb")");
    }
    void autostartEntryExecLine()
    {
        QFETCH(QString, executable);
        QFETCH(QByteArray, exec);
        const QByteArray entry = LoginAutostart(QStringLiteral("/tmp"), executable).entry();
        const QList<QByteArray> lines = entry.split('\n');
        QCOMPARE(lines.size(), 9); // eight lines and the end
        QVERIFY(!entry.contains('\r') && !entry.contains('\t'));
        QCOMPARE(lines[4], "Exec=" + exec + " --minimized");
    }
};

QTEST_APPLESS_MAIN(TestPlatformRegistration)
#include "test_platform_registration.moc"
