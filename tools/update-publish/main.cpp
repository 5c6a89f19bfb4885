// lumaveil-update-publish: turns a build output into a published build of the
// update host and lists it in the update archive.
//
//   lumaveil-update-publish --updates DIR --build FOLDER --name NAME
//       --version TEXT --short-version N --signing-key FILE [--mandatory]
//       [--change MESSAGE]... [--date DATE] [--base-url URL]
//   lumaveil-update-publish --make-key FILE
//
// The files of FOLDER (links left out) are copied to DIR/builds/NAME with a
// "hashes.json" made the way the client hashes its own program and a
// "release.json" that signs it, the version, the build number, the platform
// and the mandatory flag with the release key in FILE (each file's entry says
// whether it is a program to run); a Windows item for them is added to
// DIR/app-archive.json (an item with the same address is replaced). Without
// --base-url the address starts with the reference service's own placeholder
// "{{base_url}}".
//
// --make-key writes a new release key: the private key to FILE (readable by
// its owner only; an existing file is never replaced) and the public key, as
// the client's LUMAVEIL_UPDATE_PUBLIC_KEY takes it, to FILE.pub and stdout.
#include "updater/file_hasher.h"
#include "updater/release_manifest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <boost/json.hpp>
#include <cstdio>

namespace json = boost::json;

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "lumaveil-update-publish: %s\n", message.toUtf8().constData());
    return 1;
}

bool writeAtomically(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

int makeKey(const QString &path)
{
    if (QFileInfo::exists(path))
        return fail(path + QStringLiteral(" exists; a release key is never replaced"));
    const releasekey::KeyPair pair = releasekey::generate();
    QFile file(path);
    // Created readable by its owner only, before the key is in it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(releasekey::privateKeyFileText(pair)) < 0 || !file.flush())
        return fail(QStringLiteral("cannot write ") + path);
    const QByteArray publicKey = pair.publicKey.toBase64();
    if (!writeAtomically(path + QStringLiteral(".pub"), publicKey + '\n'))
        return fail(QStringLiteral("cannot write ") + path + QStringLiteral(".pub"));
    std::printf("%s\n", publicKey.constData());
    return 0;
}

std::optional<releasekey::KeyPair> readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return releasekey::fromPrivateKeyFileText(file.readAll());
}

// Copies every regular file below from into to; false on the first failure.
bool copyBuild(const QString &givenFrom, const QString &to)
{
    const QString from = QFileInfo(givenFrom).absoluteFilePath();
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(from).relativeFilePath(it.next());
        const QString target = QDir(to).filePath(relative);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(it.filePath(), target))
            return false;
    }
    return true;
}

// The platform of every published item, signed with it.
constexpr char platform[] = "windows";

json::object readArchive(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        boost::system::error_code ec;
        json::value value = json::parse(file.readAll().toStdString(), ec);
        if (!ec && value.is_object())
            return std::move(value.as_object());
    }
    return json::object{
        {"appName", "Lumaveil VPN"}, {"description", "Published builds"}, {"items", json::array{}}};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption updatesOption(
        QStringLiteral("updates"), QStringLiteral("The update host's folder."), QStringLiteral("dir"));
    const QCommandLineOption buildOption(QStringLiteral("build"), QStringLiteral("The build output."),
                                         QStringLiteral("folder"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Folder name of the build."),
                                        QStringLiteral("name"));
    const QCommandLineOption versionOption(QStringLiteral("version"), QStringLiteral("Version text."),
                                           QStringLiteral("text"));
    const QCommandLineOption shortOption(QStringLiteral("short-version"), QStringLiteral("Build number."),
                                         QStringLiteral("n"));
    const QCommandLineOption mandatoryOption(QStringLiteral("mandatory"), QStringLiteral("Offer no skip."));
    const QCommandLineOption changeOption(QStringLiteral("change"), QStringLiteral("One release note."),
                                          QStringLiteral("message"));
    const QCommandLineOption dateOption(QStringLiteral("date"), QStringLiteral("Release date."),
                                        QStringLiteral("date"), QDate::currentDate().toString(Qt::ISODate));
    const QCommandLineOption baseOption(QStringLiteral("base-url"),
                                        QStringLiteral("The update host's address."), QStringLiteral("url"),
                                        QStringLiteral("{{base_url}}"));
    const QCommandLineOption keyOption(QStringLiteral("signing-key"),
                                       QStringLiteral("The release key's private key file."),
                                       QStringLiteral("file"));
    const QCommandLineOption makeKeyOption(QStringLiteral("make-key"),
                                           QStringLiteral("Write a new release key to file and file.pub."),
                                           QStringLiteral("file"));
    parser.addOptions({updatesOption, buildOption, nameOption, versionOption, shortOption, mandatoryOption,
                       changeOption, dateOption, baseOption, keyOption, makeKeyOption});
    parser.addHelpOption();
    parser.process(app);
    if (parser.isSet(makeKeyOption))
        return makeKey(parser.value(makeKeyOption));

    const QString updates = parser.value(updatesOption);
    const QString build = parser.value(buildOption);
    const QString name = parser.value(nameOption);
    bool numberOk = false;
    const qint64 shortVersion = parser.value(shortOption).toLongLong(&numberOk);
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    if (updates.isEmpty() || !QFileInfo(build).isDir() || !safeName.match(name).hasMatch() || !numberOk ||
        parser.value(versionOption).isEmpty() || !parser.isSet(keyOption))
        return fail(QStringLiteral("--updates, --build (a folder), --name ([A-Za-z0-9._-]), --version, "
                                   "--short-version (a number) and --signing-key are required"));
    const std::optional<releasekey::KeyPair> key = readKey(parser.value(keyOption));
    if (!key)
        return fail(QStringLiteral("--signing-key must name a release key file (see --make-key)"));

    const QString target = QDir(updates).filePath(QStringLiteral("builds/") + name);
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target) || !copyBuild(build, target))
        return fail(QStringLiteral("cannot copy the build to ") + target);
    const QString manifestName = QString::fromLatin1(releasemanifest::fileName);
    QFile::remove(QDir(target).filePath(manifestName));
    QList<HashEntry> entries = filehasher::hashFolder(target, {QStringLiteral("hashes.json")});
    // Whether each file is a program to run travels in the signed list: the
    // installer sets a new file's mode by it.
    for (HashEntry &entry : entries)
        entry.executable = QFileInfo(QDir(target).filePath(QString(entry.path).replace(u'\\', u'/')))
                               .permissions()
                               .testFlag(QFile::ExeOwner);
    // What the client would refuse is not published.
    if (const QString refusal = hashlist::refusal(entries); !refusal.isEmpty())
        return fail(QStringLiteral("the build cannot be published: ") + refusal);
    const QByteArray hashesJson = hashlist::serialize(entries);
    const QByteArray manifest = releasemanifest::write(
        {parser.value(versionOption), shortVersion, QString::fromLatin1(platform), parser.isSet(mandatoryOption)},
        hashesJson, key->secretKey);
    if (manifest.isEmpty())
        return fail(QStringLiteral("cannot sign: the version text must have no control characters and the "
                                   "build number must not be negative"));
    if (!writeAtomically(QDir(target).filePath(QStringLiteral("hashes.json")), hashesJson) ||
        !writeAtomically(QDir(target).filePath(manifestName), manifest))
        return fail(QStringLiteral("cannot write hashes.json and ") + manifestName);

    const QString url = parser.value(baseOption) + QStringLiteral("/updates/builds/") + name;
    json::array changes;
    for (const QString &message : parser.values(changeOption))
        changes.push_back(json::object{{"type", nullptr}, {"message", message.toStdString()}});
    json::object item{{"version", parser.value(versionOption).toStdString()},
                      {"shortVersion", shortVersion},
                      {"changes", std::move(changes)},
                      {"date", parser.value(dateOption).toStdString()},
                      {"mandatory", parser.isSet(mandatoryOption)},
                      {"url", url.toStdString()},
                      {"platform", platform}};

    const QString archivePath = QDir(updates).filePath(QStringLiteral("app-archive.json"));
    json::object archive = readArchive(archivePath);
    json::array items;
    if (const json::value *old = archive.if_contains("items"); old && old->is_array()) {
        for (const json::value &existing : old->as_array()) {
            const json::value *existingUrl =
                existing.is_object() ? existing.as_object().if_contains("url") : nullptr;
            if (!existingUrl || !existingUrl->is_string() || existingUrl->as_string() != url.toStdString())
                items.push_back(existing);
        }
    }
    items.push_back(std::move(item));
    archive["items"] = std::move(items);
    if (!writeAtomically(archivePath, QByteArray::fromStdString(json::serialize(archive))))
        return fail(QStringLiteral("cannot write ") + archivePath);
    std::printf("Published %lld files as %s\n", static_cast<long long>(entries.size()), qPrintable(url));
    return 0;
}
