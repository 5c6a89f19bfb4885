/*
 * Turns the argument list into an Invocation or a usage error, and prints help from the same
 * table. commands() holds that table: parse() looks a command up there for its flags and synopsis,
 * and helpText() lays it out as text. parse() settles the command first, joining a group and its
 * subcommand with a space, then sorts what follows into flags and words, and last checks the
 * number and values of the words. The order matters, since later checks index into the words on
 * the strength of earlier ones.
 */
#include "cli/cli_args.h"

namespace cli {

const std::vector<CommandInfo> &commands()
{
    // Built on the first call and constant from then on, so the pointers find() returns into this
    // vector stay valid for the rest of the run.
    static const std::vector<CommandInfo> list{
        {"status", "[--json]", "the connection, protection and whether an account is signed in", {"--json"}},
        {"connect", "[QUERY] [--wait]",
         "connect to the server QUERY matches (country, city or code), else the last or suggested one",
         {"--wait"}},
        {"disconnect", "", "disconnect the VPN", {}},
        {"servers", "[QUERY] [--json]", "the server list, or the servers QUERY matches", {"--json"}},
        {"account login", "", "sign in with the account number read from standard input", {}},
        {"account create", "", "create a new account and sign in with it", {}},
        {"account show", "[--json] [--reveal]", "the signed-in account number (masked) and device name",
         {"--json", "--reveal"}},
        {"account logout", "", "sign this device out", {}},
        {"lockdown", "on|off", "block traffic outside the VPN even while disconnected", {}},
        {"allow-lan", "on|off", "let traffic to the local network bypass the VPN", {}},
        {"split", "on|off|list", "turn split tunnelling on or off, or list the chosen applications", {}},
        {"split add", "ENTRY", "send an application (desktop entry id or path) through the VPN", {}},
        {"split remove", "ENTRY", "stop sending an application through the VPN", {}},
        {"split run", "-- COMMAND [ARGS...]", "run COMMAND inside the VPN from its first instruction", {}},
        {"diagnostics export", "FILE", "write the diagnostics archive (secrets removed) to FILE", {}},
        {"help", "[COMMAND]", "this text, or one command's", {}},
    };
    return list;
}

namespace {

// First words that need a second one to make a command: "account show" is looked up as one name,
// while "account" alone is a usage error.
const QStringList groups{QStringLiteral("account"), QStringLiteral("split"), QStringLiteral("diagnostics")};

// Exact, case-sensitive match on the full name, group included; null when the table has no such
// command.
const CommandInfo *find(const QString &name)
{
    for (const CommandInfo &info : commands())
        if (name == QLatin1String(info.name))
            return &info;
    return nullptr;
}

Parsed usage(QString error) { return Parsed{std::nullopt, std::move(error)}; }

// How many words a command takes: {least, most} (-1: any).
std::pair<int, int> arity(const QString &command)
{
    if (command == u"connect" || command == u"servers" || command == u"help")
        return {0, 1};
    if (command == u"lockdown" || command == u"allow-lan" || command == u"split add" ||
        command == u"split remove" || command == u"diagnostics export")
        return {1, 1};
    if (command == u"split run")
        return {1, -1};
    return {0, 0};
}

} // namespace

// Each exit returns either a filled invocation or an error text. Example: {"account", "show",
// "--json"} gives the command "account show", no words and json set.
Parsed parse(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return usage(QStringLiteral("no command given"));
    Invocation inv;
    int at = 0;
    const QString first = arguments[0];
    if (first == u"--version" || first == u"-V") {
        if (arguments.size() > 1)
            return usage(QStringLiteral("--version takes nothing after it"));
        inv.command = QStringLiteral("version");
        return Parsed{inv, {}};
    }
    // Handled before the table lookup, as the option is no command name. mid() yields an empty
    // list when nothing follows, which leaves the help without a topic.
    if (first == u"--help" || first == u"-h") {
        inv.command = QStringLiteral("help");
        inv.words = arguments.mid(1, 1);
        return Parsed{inv, {}};
    }
    inv.command = first;
    at = 1;
    if (groups.contains(first)) {
        // "split on|off|list" are words of "split" itself.
        if (first == u"split" && at < arguments.size() &&
            QStringList{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("list")}.contains(
                arguments[at])) {
            // The word is kept as an argument and the command stays "split": "split list" becomes
            // the command "split" with the words {"list"}, whereas "split add" takes the branch
            // below and becomes a command of its own.
            inv.words << arguments[at];
            ++at;
        } else if (at < arguments.size() && !arguments[at].startsWith(u'-')) {
            // Not checked against the group here: "account foo" becomes the name "account foo",
            // which the lookup below then reports as unknown. A word starting with a dash never
            // gets this far, so "account --json" is told that a subcommand is needed.
            inv.command = first + u' ' + arguments[at];
            ++at;
        } else {
            return usage(QStringLiteral("%1 needs a subcommand").arg(first));
        }
    }
    const CommandInfo *info = find(inv.command);
    if (!info && inv.command != u"split")
        return usage(QStringLiteral("unknown command \"%1\"").arg(inv.command));

    // Has to come before the flag loop, which would refuse the program's own options. For
    // {"split", "run", "--", "ls", "-l"}, at is 2 here and the words become {"ls", "-l"}.
    if (inv.command == u"split run") {
        // Everything after "--" is the program's own, flags included.
        if (at >= arguments.size() || arguments[at] != u"--")
            return usage(QStringLiteral("split run needs \"--\" before the command"));
        inv.words = arguments.mid(at + 1);
        if (inv.words.isEmpty())
            return usage(QStringLiteral("split run needs a command after \"--\""));
        return Parsed{inv, {}};
    }
    const QStringList flags = info ? info->flags : QStringList();
    // Flags and words may come in any order. A flag counts only if the command's table entry lists
    // it, so "connect --json" is an error, and giving a flag twice changes nothing. A lone "-" is
    // taken as a word, while "-x" and a bare "--" are refused.
    for (; at < arguments.size(); ++at) {
        const QString &word = arguments[at];
        if (word.startsWith(QLatin1String("--")) && word.size() > 2) {
            if (!flags.contains(word))
                return usage(QStringLiteral("%1 does not take %2").arg(inv.command, word));
            inv.json |= word == u"--json";
            inv.wait |= word == u"--wait";
            inv.reveal |= word == u"--reveal";
        } else if (word.startsWith(u'-') && word.size() > 1 && word != u"-") {
            return usage(QStringLiteral("%1 does not take %2").arg(inv.command, word));
        } else {
            inv.words << word;
        }
    }
    if (inv.command == u"split") {
        if (inv.words.size() != 1)
            return usage(QStringLiteral("split takes one of on, off, list"));
        return Parsed{inv, {}};
    }
    // info is not null from here on: the one name allowed past the lookup without an entry is
    // "split", and that has returned above.
    const auto [least, most] = arity(inv.command);
    if (inv.words.size() < least || (most >= 0 && inv.words.size() > most))
        return usage(inv.words.size() < least ? QStringLiteral("%1 needs %2").arg(inv.command, QLatin1String(info->synopsis))
                                              : QStringLiteral("too many words for %1").arg(inv.command));
    // words[0] exists, because the count check above requires exactly one word for these two
    // commands.
    if ((inv.command == u"lockdown" || inv.command == u"allow-lan") && inv.words[0] != u"on" &&
        inv.words[0] != u"off")
        return usage(QStringLiteral("%1 takes on or off").arg(inv.command));
    // A group name counts as a topic too: "account" is no command, but it is the start of "account
    // login".
    if (inv.command == u"help" && !inv.words.isEmpty()) {
        const QString &topic = inv.words[0];
        bool known = topic == u"split";
        for (const CommandInfo &c : commands())
            known |= QString::fromLatin1(c.name) == topic || QString::fromLatin1(c.name).startsWith(topic + u' ');
        if (!known)
            return usage(QStringLiteral("unknown command \"%1\"").arg(topic));
    }
    return Parsed{inv, {}};
}

QString helpText(const QString &command)
{
    QString out;
    if (command.isEmpty())
        out += QStringLiteral("usage: lumaveil COMMAND [ARGS]\n\nCommands:\n");
    int width = 0;
    // Measured over the whole table even when one command is shown, so the summaries line up the
    // same way in each case. The widest entry is "account show [--json] [--reveal]" with 12 + 19 +
    // 1 = 32 characters, which puts the summaries after a column of 34.
    for (const CommandInfo &c : commands())
        width = std::max(width, int(qstrlen(c.name) + qstrlen(c.synopsis) + 1));
    for (const CommandInfo &c : commands()) {
        const QString name = QString::fromLatin1(c.name);
        // The added space keeps the match to whole words: "split" selects "split" and "split add",
        // but a mere beginning such as "dis" selects nothing.
        if (!command.isEmpty() && name != command && !name.startsWith(command + u' '))
            continue;
        // Trimming removes the space left behind by a command with an empty synopsis, such as
        // "disconnect".
        const QString head = (name + u' ' + QLatin1String(c.synopsis)).trimmed();
        out += QStringLiteral("  ") + head.leftJustified(width + 2) + QLatin1String(c.summary) + u'\n';
    }
    if (command.isEmpty())
        out += QStringLiteral("\n  --version                               the program's version\n"
                              "\nExit codes: 0 done, 1 failed (the reason on standard error), 2 usage.\n"
                              "See lumaveil(1) for more.\n");
    return out;
}

} // namespace cli
