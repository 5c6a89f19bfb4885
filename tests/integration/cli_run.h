#pragma once

// Runs the `lumaveil` binary as a user would, pointed at a reference service,
// a tunnel service (the double, or none) and a preference folder of the
// test's own, and keeps what it printed and how it ended. The test's event
// loop runs meanwhile, so that a tunnel double in the test process answers.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

// The exit code, with what the tool printed when it is not the one expected.
#define EXPECT_EXIT(outcome, code)                                                                               \
    do {                                                                                                         \
        const clitest::Outcome &o_ = (outcome);                                                                  \
        QVERIFY2(o_.exitCode == (code), qPrintable(QStringLiteral("exit %1; out: %2; err: %3")                   \
                                                       .arg(o_.exitCode)                                         \
                                                       .arg(o_.out, o_.err)));                                   \
    } while (false)

namespace clitest {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;

    // The standard output as the one JSON object --json promises.
    boost::json::value json() const
    {
        boost::system::error_code ec;
        boost::json::value value = boost::json::parse(out.toStdString(), ec);
        return ec ? boost::json::value() : value;
    }
};

struct Setup {
    QString apiHost;      // host:port of the reference service
    QString caFile;       // its development CA
    QString configDir;    // preferences and the credentials file
    QString tunnelSocket; // the tunnel service's request channel
    QString timeScale;    // LUMAVEIL_TIME_SCALE, when set
    QString sourceToken;  // LUMAVEIL_SOURCE_TOKEN, when the service accepts another than the build's
};

inline Outcome run(const Setup &setup, const QStringList &arguments, const QByteArray &input = {},
                   int limitMs = 60000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMAVEIL_API_HOST"), setup.apiHost);
    env.insert(QStringLiteral("LUMAVEIL_UPDATE_HOST"), setup.apiHost);
    env.insert(QStringLiteral("LUMAVEIL_CA_FILE"), setup.caFile);
    env.insert(QStringLiteral("LUMAVEIL_CONFIG_DIR"), setup.configDir);
    env.insert(QStringLiteral("LUMAVEIL_TUNNEL_SOCKET"), setup.tunnelSocket);
    env.insert(QStringLiteral("LUMAVEIL_PROBE_URLS"), QStringLiteral("https://%1/").arg(setup.apiHost));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // No session bus: the credentials go to the 0600 file, as over SSH.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), setup.configDir);
    if (!setup.timeScale.isEmpty())
        env.insert(QStringLiteral("LUMAVEIL_TIME_SCALE"), setup.timeScale);
    else
        env.remove(QStringLiteral("LUMAVEIL_TIME_SCALE"));
    if (!setup.sourceToken.isEmpty())
        env.insert(QStringLiteral("LUMAVEIL_SOURCE_TOKEN"), setup.sourceToken);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LUMAVEIL_CLI_BINARY), arguments);
    Outcome outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    process.write(input);
    process.closeWriteChannel();
    outcome.finished = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, limitMs);
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

} // namespace clitest
