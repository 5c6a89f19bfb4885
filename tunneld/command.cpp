/*
 * Runs external programs and waits for them, blocking the calling thread. runCommand() starts a
 * program in the environment from commandEnvironment(), feeds it any input, and reports a failed
 * start, a timeout or a failed exit in the result. findTool() locates the program beforehand.
 */
#include "command.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

QString withoutKeys(const QString &text)
{
    // 32 bytes are 256 bits, while 43 Base64 characters hold 258. The last two bits are zero,
    // which leaves 16 possible characters in the 43rd place.
    static const QRegularExpression key(QStringLiteral("[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]="));
    QString out = text;
    out.replace(key, QStringLiteral("(key)"));
    return out;
}

QProcessEnvironment commandEnvironment()
{
    // wireguard-go leaves its daemon attached to our pipes when LOG_LEVEL is
    // set; WG_PROCESS_FOREGROUND would keep it from detaching at all.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LOG_LEVEL"));
    environment.remove(QStringLiteral("WG_PROCESS_FOREGROUND"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

CommandResult runCommand(const QString &program, const QStringList &arguments, const QByteArray &input,
                         int timeoutMs)
{
    CommandResult result;
    QProcess process;
    process.setProcessEnvironment(commandEnvironment());
    // A program that reads its input then sees the end at once and does not wait for the timeout.
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) {
        result.error = QStringLiteral("%1 could not be started (%2)").arg(program, process.errorString());
        return result;
    }
    if (!input.isEmpty()) {
        process.write(input);
        // Closing marks the end of the input; a program that reads to the end would otherwise
        // never finish.
        process.closeWriteChannel();
    }
    // The timeout applies to the start and to the run separately, so with the default a call can
    // take about 21 seconds, including the second allowed after the kill.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        result.error = QStringLiteral("%1 %2 did not finish within %3 ms")
                           .arg(program, arguments.value(0))
                           .arg(timeoutMs);
        return result;
    }
    // A program ended by a signal has no meaningful exit code and is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.ok = result.exitCode == 0;
    if (!result.ok) {
        QString message = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        message.replace(u'\n', QStringLiteral("; "));
        // The filter runs over the finished text, so it covers the arguments as well as the
        // program's own message.
        result.error = withoutKeys(
            QStringLiteral("%1 %2 failed: %3")
                .arg(program, arguments.mid(0, 3).join(u' '),
                     message.isEmpty() ? QStringLiteral("exit code %1").arg(result.exitCode) : message));
    }
    return result;
}

QString findTool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                     QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    return path;
}
