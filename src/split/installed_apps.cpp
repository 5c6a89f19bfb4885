/*
 * Finds the installed applications in bundle folders and desktop files and merges them into one
 * sorted list. discover runs scanBundles first and gives up on its error, then adds what
 * scanDesktopEntries found under paths not yet listed. Desktop files are read by
 * desktopEntryGroup, and localisedName picks the name to show. The two scans treat trouble
 * differently: a bundle folder that cannot be read is reported as a failure, while an unreadable
 * desktop folder or file just adds nothing.
 */
#include "split/installed_apps.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace installedapps {

namespace {

// Goes through the file system's own byte encoding, and fromPath goes back the same way, so a path
// found by the scan can be stored as a QString and opened again.
fs::path toPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromPath(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// Accepts any mix of ASCII case. Foo.APP passes here, but displayNameOf removes the exact ".app"
// alone, so it is listed as "Foo.APP".
bool hasAppSuffix(const std::string &path)
{
    if (path.size() < 4)
        return false;
    const char *tail = path.data() + path.size() - 4;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return tail[0] == '.' && lower(tail[1]) == 'a' && lower(tail[2]) == 'p' && lower(tail[3]) == 'p';
}

QString failure(const QString &folder, const std::error_code &ec)
{
    return folder + QStringLiteral(": ") + QString::fromStdString(ec.message());
}

// A name that is blank after trimming counts as missing, so an empty Name[tr_TR] falls through to
// Name[tr] and then to Name. The result is empty when none of them has text.
QString localisedName(const QHash<QString, QString> &group, const QString &language)
{
    const QString withCountry = QStringLiteral("Name[%1]").arg(language);
    const QString bare = QStringLiteral("Name[%1]").arg(language.section(u'_', 0, 0));
    for (const QString &key : {withCountry, bare})
        if (const QString name = group.value(key).trimmed(); !name.isEmpty())
            return name;
    return group.value(QStringLiteral("Name")).trimmed();
}

} // namespace

QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Both characters are consumed together, so in \\n the two backslashes make one and the n
        // stays a letter; replacing one escape at a time over the whole text could make a newline
        // of it.
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += u'\\'; out += next; // not an escape: kept as written
        }
    }
    return out;
}

QHash<QString, QString> desktopEntryGroup(const QString &file, EntryValues values)
{
    QHash<QString, QString> group;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return group;
    bool inGroup = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // The next header after the wanted group ends the reading, so a later action group
            // cannot overwrite this group's Name or Exec.
            if (inGroup)
                break;
            inGroup = line == u"[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Splitting at the first = keeps the rest whole: "Exec=env A=1 prog" gives the value "env
        // A=1 prog". Lines without a key or without = are dropped, and a repeated key takes its
        // last value.
        if (inGroup && eq > 0)
            group.insert(line.left(eq).trimmed(), values == EntryValues::Unescaped
                                                      ? unescape(line.mid(eq + 1).trimmed())
                                                      : line.mid(eq + 1).trimmed());
    }
    return group;
}

QStringList bundleFolders()
{
    // An unset HOME reads as the empty text, as the scan has always done.
    return {QStringLiteral("/Applications"),
            QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/Applications")};
}

QString displayNameOf(const QString &path)
{
    // split gives at least one part even for an empty path, so constLast has something to return.
    QString name = path.split(u'/').constLast();
    return name.remove(QStringLiteral(".app"), Qt::CaseSensitive).trimmed();
}

Result<std::vector<AppEntry>> scanBundles(const QStringList &folders)
{
    std::vector<AppEntry> result;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        std::error_code ec;
        const fs::path dir = toPath(folder);
        // A folder that is simply missing gives false with ec clear and is skipped; ec is set when
        // the check itself failed, for instance for lack of permission.
        if (!fs::exists(dir, ec)) {
            if (ec)
                return Result<std::vector<AppEntry>>::failure(failure(folder, ec));
            continue;
        }
        fs::directory_iterator it(dir, ec);
        // A failed open or increment leaves ec set and ends the loop, so the check after it
        // catches both. The loop body uses its own statusError to leave ec to the iterator.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // The suffix is tested on the name's bytes first, which is what
            // makes the scan as cheap as a listing: lower-casing cannot turn
            // anything but ASCII into ".app", and a path ends as its name does.
            if (!hasAppSuffix(it->path().native()))
                continue;
            // symlink_status: a link to a directory is not a directory here.
            std::error_code statusError;
            const fs::file_status status = it->symlink_status(statusError);
            if (statusError)
                return Result<std::vector<AppEntry>>::failure(failure(folder, statusError));
            if (!fs::is_directory(status))
                continue;
            const QString path = fromPath(it->path());
            const QString name = displayNameOf(path);
            if (name.isEmpty())
                continue;
            // With HOME unset, bundleFolders names /Applications twice; the second pass adds
            // nothing new.
            if (seen.contains(path))
                continue;
            seen.insert(path);
            result.push_back({path, name});
        }
        if (ec)
            return Result<std::vector<AppEntry>>::failure(failure(folder, ec));
    }
    return result;
}

QStringList desktopEntryFolders()
{
    const auto env = [](const char *name) { return QString::fromLocal8Bit(qgetenv(name)); };
    // A variable that is set but empty is treated like an unset one. The user's folder comes first
    // in the list, which lets its entries shadow the system's in scanDesktopEntries.
    QString dataHome = env("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = env("HOME") + QStringLiteral("/.local/share");
    QString dataDirs = env("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{dataHome + QStringLiteral("/applications")};
    for (const QString &dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

std::vector<AppEntry> scanDesktopEntries(const QStringList &folders, const QString &language)
{
    std::vector<AppEntry> result;
    QSet<QString> seenIds;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QStringList files = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString &file : files) {
            // Checked before reading: an entry hidden in the user's folder
            // hides the system's entry of the same name too.
            if (seenIds.contains(file))
                continue;
            // The file name is recorded before the entry is judged, so an entry rejected below
            // still shadows later ones.
            seenIds.insert(file);
            const QHash<QString, QString> group = desktopEntryGroup(dir.filePath(file));
            // The values are compared exactly: an entry without a Type is left out, and "True"
            // does not hide one.
            if (group.value(QStringLiteral("Type")) != u"Application" ||
                group.value(QStringLiteral("Hidden")) == u"true" ||
                group.value(QStringLiteral("NoDisplay")) == u"true")
                continue;
            if (const QString name = localisedName(group, language); !name.isEmpty())
                result.push_back({dir.filePath(file), name});
        }
    }
    return result;
}

void sortByName(std::vector<AppEntry> &apps)
{
    // Lower-casing puts "alpha" before "Beta", where plain character codes would put capitals
    // first. Stability keeps a bundle ahead of a desktop entry of the same name, since discover
    // adds bundles first.
    std::stable_sort(apps.begin(), apps.end(), [](const AppEntry &a, const AppEntry &b) {
        return a.displayName.toLower() < b.displayName.toLower();
    });
}

Result<std::vector<AppEntry>> discover(const QStringList &bundleFolders, const QStringList &desktopFolders,
                                       const QString &language)
{
    Result<std::vector<AppEntry>> bundles = scanBundles(bundleFolders);
    if (!bundles)
        return bundles;
    std::vector<AppEntry> apps = std::move(bundles).value();
    QSet<QString> seen;
    for (const AppEntry &app : apps)
        seen.insert(app.path);
    // The temporary vector lives until the loop ends, so its entries can be moved out.
    for (AppEntry &entry : scanDesktopEntries(desktopFolders, language))
        if (!seen.contains(entry.path))
            apps.push_back(std::move(entry));
    sortByName(apps);
    return apps;
}

QString initialOf(const QString &name)
{
    // A letter followed by a combining accent is one grapheme and stays together. An empty name
    // has no next boundary (-1) and gives an empty initial. Upper-casing can lengthen the text:
    // "ß" becomes "SS".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 0).toUpper();
}

} // namespace installedapps
