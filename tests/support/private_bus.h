#pragma once

// A D-Bus daemon of the test's own, for tests that need a session or a
// system bus with only what they put on it.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QString>

namespace testsupport {

// A session bus of the test's own. Its configuration names no service
// folders, so nothing is started on demand: only what the test starts is on it.
class PrivateBus {
public:
    bool start(const QString &folder)
    {
        const QString config = folder + QStringLiteral("/session.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   folder.toUtf8() +
                   "</listen><auth>EXTERNAL</auth>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                               QStringLiteral("--config-file=") + config});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return false;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("test-bus"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }
    const QString &address() const { return m_address; }
    bool owned(const QString &name)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("test-bus"));
        return bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
    }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace testsupport
