/*
 * Runs a child program and measures it from outside. ChildProcess stamps a monotonic clock just
 * before launching, then waitForLine() pulls the merged stdout and stderr into one buffer and
 * scans it for a line prefix, so start() has to come first. The procstat functions keep no state:
 * each call reads /proc afresh for the given pid, and a file that cannot be opened reads as empty,
 * giving zeros or false.
 */
#include "child_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <ctime>

namespace {
qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QByteArray readProcFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number after "key:" in a /proc status-like text.
long long field(const QByteArray &text, const QByteArray &key)
{
    // The colon is part of the match, so "Pss" does not pick up "Pss_Anon:". A line "VmRSS:   5120
    // kB" yields 5120; a missing key yields 0.
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
} // namespace

bool ChildProcess::start(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment)
{
    m_output.clear();
    m_scanned = 0;
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_startNs = nowNs();
    m_process.start(program, arguments);
    return m_process.waitForStarted(10000);
}

std::optional<double> ChildProcess::waitForLine(const QString &prefix, int timeoutMs)
{
    const QByteArray wanted = prefix.toUtf8();
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // An ended process may still have unread output, so give up only once that is drained too.
        if (m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0)
            return std::nullopt;
        // Waits in slices of at most 100 ms: with 250 ms left it waits 100, then rechecks state
        // and deadline.
        m_process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
        // Stamped before reading and scanning, so lines arriving in one batch share a time.
        const qint64 seenNs = nowNs();
        m_output += m_process.readAll();
        qsizetype end;
        while ((end = m_output.indexOf('\n', m_scanned)) >= 0) {
            const QByteArray line = m_output.mid(m_scanned, end - m_scanned);
            // An unfinished last line stays unscanned until its newline arrives.
            m_scanned = end + 1;
            if (line.startsWith(wanted))
                return double(seenNs - m_startNs) / 1e6;
        }
    }
    return std::nullopt;
}

void ChildProcess::stop()
{
    // Also keeps kill() from getting pid 0, which would signal our own process group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_output += m_process.readAll();
}

namespace procstat {

Memory memory(qint64 pid)
{
    Memory m;
    m.rssKiB = long(field(readProcFile(QStringLiteral("/proc/%1/status").arg(pid)), "VmRSS"));
    m.pssKiB = long(field(readProcFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)), "Pss"));
    return m;
}

Activity activity(qint64 pid)
{
    Activity a;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    // A thread that exits after being listed reads as empty and adds 0.
    for (const QString &task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readProcFile(taskDir + u'/' + task + QStringLiteral("/status"));
        a.switches += field(status, "voluntary_ctxt_switches") + field(status, "nonvoluntary_ctxt_switches");
    }
    // utime and stime are fields 14 and 15; the command name before them may
    // hold spaces, so count from its closing parenthesis.
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // Skipping ") " makes index 0 field 3, the state, so fields 14 and 15 are at 11 and 12.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    a.cpuTicks = rest.value(11).toLongLong() + rest.value(12).toLongLong();
    return a;
}

bool maps(qint64 pid, const QString &text)
{
    return readProcFile(QStringLiteral("/proc/%1/maps").arg(pid)).contains(text.toUtf8());
}

} // namespace procstat
