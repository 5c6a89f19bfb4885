// lumaveil-update-helper: installs the update the client staged and starts the
// client again. The client starts it just before it quits:
//
//   lumaveil-update-helper --wait-pid PID --program-dir DIR --executable NAME
//
// It waits for PID to end, checks the staged release again (signature,
// every file's length and digest: update_verify.h), swaps the files of
// DIR/update into DIR (all or none, see update_install.h), removes DIR/update
// and starts DIR/NAME. The old build is started again when the check or the
// install failed, so the user is never left without a client.
#include "update_install.h"
#include "update_verify.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <signal.h>
#endif

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool processRuns(qint64 pid)
{
#ifdef Q_OS_UNIX
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    // A client that has ended but whose parent has not collected it yet is
    // a zombie: it still answers kill(), yet holds no file any more.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        if (end >= 0 && end + 2 < line.size() && line.at(end + 2) == 'Z')
            return false;
    }
    return true;
#else
    // The Windows build waits on the process handle instead (see docs/updater.md).
    Q_UNUSED(pid);
    return false;
#endif
}

// False when the process is still there after the limit.
bool waitForExit(qint64 pid, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (processRuns(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption pidOption(QStringLiteral("wait-pid"), QStringLiteral("Process to wait for."),
                                       QStringLiteral("pid"));
    const QCommandLineOption dirOption(QStringLiteral("program-dir"), QStringLiteral("Program folder."),
                                       QStringLiteral("dir"));
    const QCommandLineOption exeOption(QStringLiteral("executable"),
                                       QStringLiteral("File name of the program to start again."),
                                       QStringLiteral("name"));
    parser.addOptions({pidOption, dirOption, exeOption});
    parser.addHelpOption();
    parser.process(app);

    bool pidOk = false;
    const qint64 pid = parser.value(pidOption).toLongLong(&pidOk);
    const QString folder = parser.value(dirOption);
    const QString executable = parser.value(exeOption);
    // Only a file directly in the program folder is ever started.
    if (!pidOk || pid <= 0 || folder.isEmpty() || !QFileInfo(folder).isDir() || executable.isEmpty() ||
        executable.contains(u'/') || executable.contains(u'\\') || executable.startsWith(u'.')) {
        say(QStringLiteral(
            "usage: lumaveil-update-helper --wait-pid PID --program-dir DIR --executable NAME"));
        return 2;
    }

    // A client that does not end is not replaced under its feet; the stage
    // stays for the next restart.
    if (!waitForExit(pid, std::chrono::minutes(2))) {
        say(QStringLiteral("The program is still running; the update stays staged."));
        return 3;
    }

    updateinstall::Outcome outcome;
    const updateverify::Staged staged = updateverify::verifyStaged(folder, updateverify::builtInPublicKey(),
                                                                   updateverify::builtInBuildNumber());
    if (staged.problem.isEmpty()) {
        outcome = updateinstall::installStaged(folder, staged.files);
    } else {
        // Nothing of a stage that fails the check is installed or tried again.
        updateinstall::discardStaged(folder);
        outcome.problem = staged.problem;
    }
    if (outcome.installed)
        say(QStringLiteral("Installed %1 files.").arg(outcome.files));
    else
        say(QStringLiteral("Update not installed: ") + outcome.problem);

    const QString program = QDir(folder).filePath(executable);
    if (!QProcess::startDetached(program, {}, folder)) {
        say(QStringLiteral("Could not start ") + program);
        return 4;
    }
    return outcome.installed ? 0 : 1;
}
