// A build's "hashes.json" and the paths it lists: a list reads back from its
// own serialization, and a path the check lets through never names a file
// or an address outside the program folder and the build's base address.
#include "fuzz_support.h"
#include "updater/hash_list.h"
#include "updater/update_paths.h"

#include <QDir>
#include <QSet>
#include <QUrl>

namespace {

const QString folder = QStringLiteral("/opt/lumaveil");
const QString base = QStringLiteral("https://updates.lumaveil.example/updates/builds/42");

void staysInside(const QString &path)
{
    const bool safe = updatepaths::isSafe(path);
    FUZZ_CHECK(safe == updatepaths::isSafe(updatepaths::normalized(path)));
    if (!safe)
        return;
    const QString local = QDir::cleanPath(updatepaths::localPath(folder, path));
    FUZZ_CHECK(local.startsWith(folder + u'/'));
    FUZZ_CHECK(local.mid(folder.size() + 1).split(u'/') == updatepaths::segments(path));

    const QUrl url = updatepaths::fileUrl(base, path);
    FUZZ_CHECK(url.isValid());
    FUZZ_CHECK(url.scheme() == u"https" && url.host() == u"updates.lumaveil.example");
    FUZZ_CHECK(!url.hasQuery() && !url.hasFragment());
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    FUZZ_CHECK(encodedPath.startsWith(QStringLiteral("/updates/builds/42/")));
    // One encoded segment per listed segment, each decoding to itself.
    const QStringList sent = encodedPath.mid(19).split(u'/');
    const QStringList listed = updatepaths::segments(path);
    FUZZ_CHECK(sent.size() == listed.size());
    for (qsizetype i = 0; i < sent.size(); ++i)
        FUZZ_CHECK(QUrl::fromPercentEncoding(sent[i].toLatin1()) == listed[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);
    // The input is also a path on its own, the way a hand-written list may
    // spell one.
    staysInside(QString::fromUtf8(body));

    const std::optional<QList<HashEntry>> entries = hashlist::parse(body);
    if (!entries)
        return 0;
    const std::optional<QList<HashEntry>> again = hashlist::parse(hashlist::serialize(*entries));
    FUZZ_CHECK(again && *again == *entries);
    bool allSafe = true;
    for (const HashEntry &entry : *entries) {
        FUZZ_CHECK(entry.length >= 0);
        allSafe = allSafe && updatepaths::isSafe(entry.path);
        staysInside(entry.path);
    }
    // An accepted list has only safe paths, each naming a file of its own
    // on Windows.
    if (hashlist::refusal(*entries).isEmpty()) {
        FUZZ_CHECK(allSafe);
        QSet<QString> files;
        for (const HashEntry &entry : *entries) {
            const QString key = updatepaths::sameFileKey(entry.path);
            FUZZ_CHECK(!files.contains(key));
            files.insert(key);
        }
    } else {
        FUZZ_CHECK(!entries->isEmpty());
    }
    if (!allSafe)
        FUZZ_CHECK(!hashlist::refusal(*entries).isEmpty());
    // Nothing is missing from a program that is exactly the list.
    FUZZ_CHECK(hashlist::changedFiles(*entries, *entries).isEmpty());
    // The download's size, shown as progress: never negative, never wrapped.
    const qint64 total = hashlist::totalLength(*entries);
    FUZZ_CHECK(total >= 0);
    for (const HashEntry &entry : *entries)
        FUZZ_CHECK(total >= entry.length);
    return 0;
}
