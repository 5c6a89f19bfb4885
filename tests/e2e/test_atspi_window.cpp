// The real client's window on a private X server, driven from outside only
// through the accessibility tree (AT-SPI), as a screen reader user drives it:
// create an account, connect, cancel while the first handshake is awaited,
// then turn Lockdown mode on in Settings and hear the change. The client runs
// against the reference service, with the tunnel service double in this
// process answering its requests. The driver (atspi_driver.py) prints what it
// did; this side checks what reached the tunnel service.

#include "fixtures/service_fixture.h"
#include "fixtures/tunnel_double.h"
#include "fixtures/x_display.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString g_displayProblem;
XDisplay g_display;

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TestAtspiWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    ServiceProcess m_service;
    TunnelServiceDouble m_tunnel;
    testsupport::PrivateBus m_bus;
    QProcess m_a11yBus;
    QProcess m_client;

private slots:
    void initTestCase()
    {
        if (!g_displayProblem.isEmpty())
            QSKIP(qPrintable(g_displayProblem));
        for (const QString &needed : {kPython, kBusLauncher})
            if (!QFileInfo(needed).isExecutable())
                QSKIP(qPrintable(needed + QStringLiteral(" is missing (scripts/packages.txt installs it)")));
        QProcess probe;
        probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            QSKIP("python3-pyatspi is missing (scripts/packages.txt installs it)");

        QVERIFY(m_dir.isValid());
        QVERIFY2(m_service.start({}), qPrintable(m_service.output()));
        QVERIFY(m_tunnel.start());
        // The service's first handshake never comes: the client stays
        // connecting until the user cancels.
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("bus"))));
        QVERIFY(m_bus.start(m_dir.filePath(QStringLiteral("bus"))));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), g_display.name());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The accessibility bus on the private session bus; the registry is
        // started on it on demand.
        m_a11yBus.setProcessEnvironment(env);
        m_a11yBus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_a11yBus.setStandardOutputFile(QProcess::nullDevice());
        m_a11yBus.start(kBusLauncher, {QStringLiteral("--launch-immediately")});
        QVERIFY(m_a11yBus.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([this] { return m_bus.owned(QStringLiteral("org.a11y.Bus")); }, 10000));

        QProcessEnvironment client = env;
        client.remove(QStringLiteral("QT_QPA_PLATFORM"));
        client.remove(QStringLiteral("QT_QUICK_BACKEND"));
        client.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        client.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        client.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        const QString host = QUrl(m_service.baseUrl()).authority();
        client.insert(QStringLiteral("LUMAVEIL_API_HOST"), host);
        client.insert(QStringLiteral("LUMAVEIL_UPDATE_HOST"), host);
        client.insert(QStringLiteral("LUMAVEIL_WEB_BASE_URL"), m_service.baseUrl());
        client.insert(QStringLiteral("LUMAVEIL_CA_FILE"), m_service.caFile());
        client.insert(QStringLiteral("LUMAVEIL_PROBE_URLS"), m_service.baseUrl() + QStringLiteral("/"));
        client.insert(QStringLiteral("LUMAVEIL_TUNNEL_SOCKET"), m_tunnel.channelName());
        client.insert(QStringLiteral("LUMAVEIL_CONFIG_DIR"), m_dir.filePath(QStringLiteral("config")));
        client.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        m_client.setProcessEnvironment(client);
        m_client.setProcessChannelMode(QProcess::MergedChannels);
        m_client.start(QStringLiteral(LUMAVEIL_CLIENT_BINARY), {});
        QVERIFY(m_client.waitForStarted(10000));
        m_driverEnv = env;
    }

    void drivenThroughTheAccessibilityTree()
    {
        const QString stepsFile = m_dir.filePath(QStringLiteral("steps"));
        QProcess driver;
        driver.setProcessEnvironment(m_driverEnv);
        // Its lines are the test's log.
        driver.setProcessChannelMode(QProcess::ForwardedChannels);
        driver.start(kPython, {QStringLiteral(LUMAVEIL_ATSPI_DRIVER), stepsFile});
        QVERIFY(driver.waitForStarted(5000));
        const auto steps = [&stepsFile] {
            QFile f(stepsFile);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                               : QStringList();
        };

        // While connecting, the service sees one connect and then, from
        // Cancel, one disconnect; nothing wants the tunnel after it.
        const auto clientOutput = [this] { return QString::fromUtf8(m_client.readAll()); };
        QVERIFY2(QTest::qWaitFor([&] { return steps().contains(QStringLiteral("connect-pressed")) ||
                                              driver.state() == QProcess::NotRunning; },
                                 90000),
                 qPrintable(clientOutput()));
        QVERIFY2(driver.state() != QProcess::NotRunning, qPrintable(clientOutput()));
        QVERIFY2(QTest::qWaitFor([&] { return m_tunnel.methods().contains(QStringLiteral("connect")); }, 20000),
                 qPrintable(m_tunnel.methods().join(u' ')));

        QVERIFY(QTest::qWaitFor([&] { return driver.state() == QProcess::NotRunning; }, 120000));
        QVERIFY2(driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0, qPrintable(clientOutput()));
        QVERIFY(steps().contains(QStringLiteral("cancel-pressed")));

        const QStringList methods = m_tunnel.methods();
        const qsizetype connectAt = methods.lastIndexOf(QStringLiteral("connect"));
        const qsizetype disconnectAt = methods.lastIndexOf(QStringLiteral("disconnect"));
        QVERIFY2(connectAt >= 0 && disconnectAt > connectAt, qPrintable(methods.join(u' ')));
        QCOMPARE(methods.count(QStringLiteral("connect")), 1);
        // Lockdown went on through the service.
        QVERIFY2(methods.contains(QStringLiteral("setProtection")), qPrintable(methods.join(u' ')));
        QVERIFY(m_tunnel.protection().lockdown);
    }

    void cleanupTestCase()
    {
        stop(m_client);
        stop(m_a11yBus);
    }

private:
    QProcessEnvironment m_driverEnv;
};

int main(int argc, char *argv[])
{
    // Before the application object: the X server is the client's, not ours.
    g_displayProblem = g_display.start(false);
    QCoreApplication app(argc, argv);
    TestAtspiWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_atspi_window.moc"
