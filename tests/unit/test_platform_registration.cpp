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
};

QTEST_APPLESS_MAIN(TestPlatformRegistration)
#include "test_platform_registration.moc"
