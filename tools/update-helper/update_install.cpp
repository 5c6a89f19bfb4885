#include "update_install.h"

#include "updater/update_paths.h"

#include <QDir>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace updateinstall {

namespace {

using updatepaths::backupSuffix;

struct Swapped {
    fs::path target;
    bool hadOriginal;
};

fs::path backupOf(const fs::path &target)
{
    fs::path backup = target;
    backup += backupSuffix;
    return backup;
}

// Keeps the current file aside without ever leaving the target missing.
bool keepAside(const fs::path &target, std::error_code &ec)
{
    const fs::path backup = backupOf(target);
    fs::remove(backup, ec);
    fs::create_hard_link(target, backup, ec);
    if (!ec)
        return true;
    ec.clear();
    return fs::copy_file(target, backup, fs::copy_options::overwrite_existing, ec);
}

void rollBack(const std::vector<Swapped> &swapped)
{
    for (auto it = swapped.rbegin(); it != swapped.rend(); ++it) {
        std::error_code ec;
        if (it->hadOriginal)
            fs::rename(backupOf(it->target), it->target, ec);
        else
            fs::remove(it->target, ec);
    }
}

// True when a folder between root and the file (both left out) exists and is
// a link, or is no folder at all (lstat: a link is never followed).
bool linkOnTheWay(const fs::path &root, const fs::path &relative)
{
    fs::path folder = root;
    for (const fs::path &part : relative.parent_path()) {
        folder /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(folder, ec);
        if (ec || status.type() == fs::file_type::not_found)
            return false; // created below, as a plain folder
        if (status.type() != fs::file_type::directory)
            return true;
    }
    return false;
}

// The permissions a file takes: the old file's, or the staged file's for a
// new one; the list's flag, where it has one, sets the execute bits (for
// whoever may read the file) or clears them.
fs::perms permissionsFor(fs::perms base, const std::optional<bool> &executable)
{
    if (!executable)
        return base;
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    base &= ~exec;
    if (*executable) {
        if ((base & fs::perms::owner_read) != fs::perms::none)
            base |= fs::perms::owner_exec;
        if ((base & fs::perms::group_read) != fs::perms::none)
            base |= fs::perms::group_exec;
        if ((base & fs::perms::others_read) != fs::perms::none)
            base |= fs::perms::others_exec;
    }
    return base;
}

} // namespace

Outcome installStaged(const QString &programFolder, const QList<HashEntry> &files)
{
    Outcome outcome;
    const QString staged = QDir(programFolder).filePath(QString::fromLatin1(updatepaths::stageFolder));

    const fs::path root = fs::path(programFolder.toStdU16String());
    const fs::path stage = fs::path(staged.toStdU16String());
    for (const HashEntry &entry : files) {
        const QString relative = updatepaths::segments(entry.path).join(u'/');
        const fs::path rel = fs::path(relative.toStdU16String());
        if (linkOnTheWay(root, rel) || linkOnTheWay(root, fs::path(updatepaths::stageFolder) / rel)) {
            outcome.problem = relative + QStringLiteral(": a folder on the way is a link");
            QDir(staged).removeRecursively();
            return outcome;
        }
    }
    std::vector<Swapped> swapped;
    for (const HashEntry &entry : files) {
        const QString relative = updatepaths::segments(entry.path).join(u'/');
        const fs::path rel = fs::path(relative.toStdU16String());
        const fs::path target = root / rel;
        const fs::path source = stage / rel;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        const bool hadOriginal = fs::exists(fs::symlink_status(target));
        // The new file keeps the old one's permissions (an executable stays
        // executable), or the staged file's when it is new.
        if (!ec) {
            const fs::perms perms = fs::status(hadOriginal ? target : source, ec).permissions();
            if (!ec)
                fs::permissions(source, permissionsFor(perms, entry.executable), ec);
        }
        if (!ec && hadOriginal)
            keepAside(target, ec);
        if (!ec)
            fs::rename(source, target, ec);
        if (ec) {
            outcome.problem = relative + QStringLiteral(": ") + QString::fromStdString(ec.message());
            rollBack(swapped);
            if (hadOriginal)
                fs::remove(backupOf(target), ec);
            outcome.files = 0;
            QDir(staged).removeRecursively();
            return outcome;
        }
        swapped.push_back({target, hadOriginal});
        ++outcome.files;
    }
    for (const Swapped &s : swapped) {
        std::error_code ec;
        if (s.hadOriginal)
            fs::remove(backupOf(s.target), ec);
    }
    QDir(staged).removeRecursively();
    outcome.installed = true;
    return outcome;
}

} // namespace updateinstall

namespace updateinstall {

void discardStaged(const QString &programFolder)
{
    QDir(QDir(programFolder).filePath(QStringLiteral("update"))).removeRecursively();
}

} // namespace updateinstall
