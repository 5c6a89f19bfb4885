#pragma once

// The real client binary as a test's child process: folders of its own under
// a temporary folder, no tunnel service, and what is mapped into its memory.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace testsupport {

class ClientProcess {
public:
    // Starts program with the test's environment and these folders, and with
    // set added and the variables named in removed taken out (a session bus
    // of the test's own, or none), and with arguments.
    bool start(const QString &program, const QProcessEnvironment &set = {}, const QStringList &removed = {},
               const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("LUMAVEIL_CONFIG_DIR"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("LUMAVEIL_TUNNEL_SOCKET"), m_home.path() + QStringLiteral("/no-tunnel"));
        env.insert(set);
        for (const QString &name : removed)
            env.remove(name);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        return m_process.waitForStarted(10000);
    }
    ~ClientProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // What the client has printed on its standard output so far.
    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput();
        return m_output;
    }
    // /proc/<pid>/maps: the files mapped into the client's memory.
    QByteArray maps() const
    {
        QFile file(QStringLiteral("/proc/%1/maps").arg(m_process.processId()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace testsupport
