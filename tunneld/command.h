#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a program with an argument list, never through a shell. Secrets go in
// through standard input only; error texts are cleared of anything shaped
// like a WireGuard key before anyone sees them.
struct CommandResult {
    bool ok = false;
    int exitCode = -1;
    QByteArray out;
    QString error; // "<program> ...: <its message>" when not ok

    explicit operator bool() const { return ok; }
};

// The environment every program runs with: the service's, in the C locale,
// without what would keep wireguard-go attached to its caller.
QProcessEnvironment commandEnvironment();

CommandResult runCommand(const QString &program, const QStringList &arguments, const QByteArray &input = {},
                         int timeoutMs = 10000);

// The text with every run of Base64 shaped like a 32-byte key replaced.
QString withoutKeys(const QString &text);

// The program's path from PATH, else from the system folders (a service's
// PATH may lack the sbin folders); empty when it is not installed.
QString findTool(const QString &name);
