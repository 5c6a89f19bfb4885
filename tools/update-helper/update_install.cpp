#include "update_install.h"

#include <QDir>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace updateinstall {

namespace {

const char backupSuffix[] = ".update-backup";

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

} // namespace

Outcome installStaged(const QString &programFolder, const QStringList &files)
{
    Outcome outcome;
    const QString staged = QDir(programFolder).filePath(QStringLiteral("update"));

    const fs::path root = fs::path(programFolder.toStdU16String());
    const fs::path stage = fs::path(staged.toStdU16String());
    std::vector<Swapped> swapped;
    for (const QString &relative : std::as_const(files)) {
        const fs::path rel = fs::path(relative.toStdU16String());
        const fs::path target = root / rel;
        const fs::path source = stage / rel;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        const bool hadOriginal = fs::exists(fs::symlink_status(target));
        if (!ec && hadOriginal) {
            // The new file keeps the old one's permissions (an executable
            // stays executable).
            const fs::perms perms = fs::status(target, ec).permissions();
            if (!ec)
                fs::permissions(source, perms, ec);
            if (!ec)
                keepAside(target, ec);
        }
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
