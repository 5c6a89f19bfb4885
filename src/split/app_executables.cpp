/*
 * Turns a chosen application into the real paths of the programs it runs, and a desktop file into
 * an argument list ready to start. Exec text goes through execArguments, programOf picks the word
 * that names the program, and findProgram checks that word against the folders; resolve and
 * launchArguments share this path. A bundle folder is searched for executable files instead.
 * appsArgument then packs the resolved entries as JSON. No state is kept between calls, so results
 * follow the file system as it is at that moment.
 */
#include "split/app_executables.h"

#include "split/installed_apps.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace json = boost::json;

namespace appexecutables {

namespace {

// Counted in slashes below the bundle's root: with /Applications/X.app (2 slashes),
// X.app/a/b/c/prog has 6 and is kept, while a file one folder deeper has 7 and is passed over.
constexpr int bundleDepth = 4;

bool isExecutableFile(const QFileInfo &info)
{
    return info.exists() && info.isFile() && info.isExecutable();
}

} // namespace

QStringList searchPath()
{
    return QString::fromLocal8Bit(qgetenv("PATH")).split(u':', Qt::SkipEmptyParts);
}

QStringList execArguments(const QString &value)
{
    // The string escapes go first, the quoting second: "\\$x" in the file becomes "\$x" here, and
    // the loop below turns that into $x.
    const QString text = installedapps::unescape(value);
    QStringList arguments;
    QString current;
    // inArgument is kept apart from current so that a quoted empty string "" still counts as an
    // argument.
    bool inArgument = false, quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a backslash before another character than these four stays in the
            // text.
            if (c == u'\\' && i + 1 < text.size() && QStringLiteral("\"`$\\").contains(text[i + 1]))
                current += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
            continue;
        }
        if (c == u'"') {
            quoted = inArgument = true;
        } else if (c == u' ' || c == u'\t') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else if (c == u'%' && i + 1 < text.size()) {
            // Field codes stand for files, URLs, the icon…: none is given.
            if (text[++i] == u'%') {
                // Other field codes leave inArgument alone, so "prog %U" gives one argument and
                // not an empty second one. A % at the very end of the text is kept as an ordinary
                // character.
                current += u'%';
                inArgument = true;
            }
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it to close it; text after an unclosed quote is kept
    // here too.
    if (inArgument)
        arguments << current;
    return arguments;
}

// For "env -u HOME A=1 prog" the loop skips -u with HOME, then A=1, and returns prog. A form such
// as --unset=HOME carries its own value, so the word after it is not skipped. Empty when env is
// given no program.
QString programOf(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return {};
    if (QFileInfo(arguments.first()).fileName() != u"env")
        return arguments.first();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &word = arguments[i];
        if (word.startsWith(u'-')) {
            // Options that take the next word.
            if (word == u"-u" || word == u"-C" || word == u"-S" || word == u"--unset" || word == u"--chdir")
                ++i;
            continue;
        }
        if (word.contains(u'='))
            continue;
        return word;
    }
    return {};
}

std::optional<QString> findProgram(const QString &name, const QStringList &folders)
{
    if (name.isEmpty())
        return std::nullopt;
    QStringList candidates;
    if (name.contains(u'/'))
        candidates << name;
    else
        for (const QString &folder : folders)
            candidates << folder + u'/' + name;
    // The first executable match in folder order wins; a file of that name that is not executable
    // does not end the search. Relative candidates are refused, so the result does not depend on
    // the working directory.
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.isAbsolute() && isExecutableFile(info))
            return info.canonicalFilePath();
    }
    return std::nullopt;
}

Resolved resolve(const QString &entry, const QStringList &folders)
{
    Resolved out{entry, {}, {}};
    const QFileInfo info(entry);
    if (info.isDir()) {
        QDirIterator it(entry, QDir::Files | QDir::Executable | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // cleanPath drops a trailing slash, which would otherwise raise the root's count by one
        // and let files one level too deep through.
        const int rootDepth = int(QDir::cleanPath(info.absoluteFilePath()).count(u'/'));
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            if (int(file.absoluteFilePath().count(u'/')) - rootDepth > bundleDepth || !isExecutableFile(file))
                continue;
            // The real path is compared, so several links to one program add it once; it is empty
            // when the file has gone meanwhile.
            const QString real = file.canonicalFilePath();
            if (!real.isEmpty() && !out.executables.contains(real))
                out.executables << real;
        }
        // Directory iteration has no fixed order; sorting gives the same list for the same bundle.
        out.executables.sort();
        if (out.executables.isEmpty())
            out.error = QStringLiteral("the bundle holds no executable file");
        return out;
    }
    if (!info.isFile()) {
        out.error = QStringLiteral("the entry is gone");
        return out;
    }
    // Read as written because execArguments undoes the escapes itself; undoing them twice would
    // shrink four backslashes to one. TryExec has no quoting step, so it is unescaped on its own.
    const QHash<QString, QString> keys =
        installedapps::desktopEntryGroup(entry, installedapps::EntryValues::AsWritten);
    const QString tryExec = installedapps::unescape(keys.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty()) {
        const auto found = findProgram(tryExec, folders);
        if (!found) {
            out.error = QStringLiteral("its TryExec program %1 is not installed").arg(tryExec);
            return out;
        }
        out.executables << *found;
    }
    const QString program = programOf(execArguments(keys.value(QStringLiteral("Exec"))));
    // Without an Exec program, a TryExec program found above is enough for a result without error.
    if (program.isEmpty()) {
        if (out.executables.isEmpty())
            out.error = QStringLiteral("it has no Exec program");
        return out;
    }
    const auto found = findProgram(program, folders);
    if (!found) {
        out.error = QStringLiteral("its program %1 is not installed").arg(program);
        return out;
    }
    // The Exec program goes first; when TryExec led to the same real path it is already there.
    if (!out.executables.contains(*found))
        out.executables.prepend(*found);
    return out;
}

QStringList launchArguments(const QString &desktopFile, const QStringList &folders)
{
    const QHash<QString, QString> keys =
        installedapps::desktopEntryGroup(desktopFile, installedapps::EntryValues::AsWritten);
    QStringList arguments = execArguments(keys.value(QStringLiteral("Exec")));
    if (arguments.isEmpty())
        return {};
    // env's own words stay; the program it starts must exist.
    const QString program = programOf(arguments);
    if (!findProgram(program, folders))
        return {};
    // The first word becomes a full path because startInTunnel uses execv, which does not search
    // $PATH. For "env A=1 prog" that word is env, and prog stays as written for env to look up.
    if (arguments.first() == program)
        arguments.first() = *findProgram(program, folders);
    else if (const auto env = findProgram(arguments.first(), folders))
        arguments.first() = *env;
    else
        return {};
    return arguments;
}

QString appsArgument(const QList<Resolved> &apps)
{
    json::array list;
    for (const Resolved &app : apps) {
        if (app.executables.isEmpty())
            continue;
        json::array executables;
        for (const QString &path : app.executables)
            executables.emplace_back(path.toStdString());
        list.emplace_back(json::object{{"entry", app.entry.toStdString()}, {"executables", std::move(executables)}});
    }
    // With nothing resolved the result is an empty string, not "[]".
    return list.empty() ? QString() : QString::fromStdString(json::serialize(list));
}

} // namespace appexecutables
