#pragma once

// The programs the client benchmarks start, watched from outside through
// their console lines and /proc.

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

class ChildProcess {
public:
    ~ChildProcess() { stop(); }

    // Starts program; the clock for waitForLine() starts here.
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    // Milliseconds from start() until a line of standard output that begins
    // with prefix, or nullopt when the process ended or timeoutMs passed.
    std::optional<double> waitForLine(const QString &prefix, int timeoutMs);
    // SIGTERM, then SIGKILL if it lingers.
    void stop();

    qint64 pid() const { return m_process.processId(); }
    QString output() const { return QString::fromUtf8(m_output); }

private:
    QProcess m_process;
    QByteArray m_output;
    qsizetype m_scanned = 0;
    qint64 m_startNs = 0;
};

// What /proc says about a running process.
namespace procstat {

struct Memory {
    long rssKiB = 0;
    long pssKiB = 0;
};
Memory memory(qint64 pid);

// Context switches of all its threads (voluntary and not) and its CPU time
// in clock ticks, user and system.
struct Activity {
    long long switches = 0;
    long long cpuTicks = 0;
};
Activity activity(qint64 pid);

// Whether a shared object whose file name contains text is mapped.
bool maps(qint64 pid, const QString &text);

} // namespace procstat
