#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The command line of `lumaveil`: which command, its words and its flags, or
// why the line is not one the tool understands (a usage error, exit code 2).
// Nothing here runs anything; the commands read what was parsed.
namespace cli {

struct Invocation {
    // "status", "connect", "account show", "split run", "help", "version"...
    // (the group and its subcommand joined by a space).
    QString command;
    // The words after the command that are not flags (a query, on|off, an
    // entry, a file); for "split run" the program and its arguments as given.
    QStringList words;
    bool json = false;
    bool wait = false;
    bool reveal = false;
};

struct Parsed {
    std::optional<Invocation> invocation;
    QString usageError; // set when invocation is not
};

// argv without the program's own name.
Parsed parse(const QStringList &arguments);

// The commands and their flags, for help and the shell completions:
// "status" -> {"--json"}, and so on, in the order help lists them.
struct CommandInfo {
    const char *name;
    const char *synopsis; // what follows the name
    const char *summary;
    QStringList flags;
};
const std::vector<CommandInfo> &commands();
// The help text: every command, or one command's.
QString helpText(const QString &command = {});

} // namespace cli
