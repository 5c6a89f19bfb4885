// The updater's pure rules: which listed paths and lists are installable and
// where they are fetched from, signed releases, hash lists in their exact
// format, the archive's choice of build, the card's texts, and the pace of
// progress updates.
#include "updater/file_hasher.h"
#include "updater/hash_list.h"
#include "updater/progress_throttle.h"
#include "updater/release_manifest.h"
#include "updater/update_archive.h"
#include "updater/update_paths.h"
#include "updater/update_source.h"
#include "updater/updater_texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Builds one archive item as JSON text in which just the platform, the build number and the
// version vary. The version also ends the address. The values go in unescaped, so callers must
// pass text without quotes or backslashes. malformedArchivesRefused() cuts the mandatory field out
// by its exact spelling, so that spelling must stay as it is.
QByteArray item(const char *platform, int shortVersion, const char *version)
{
    return QByteArray(R"({"version":")") + version + R"(","shortVersion":)" +
           QByteArray::number(shortVersion) +
           R"(,"changes":[{"type":null,"message":"m"}],"date":"2025-01-01","mandatory":false,"url":"https://h/)" +
           version + R"(","platform":")" + platform + "\"}";
}
// Joins the items with commas inside an otherwise valid archive. An empty list gives "items":[],
// which is still well formed.
QByteArray archive(const QList<QByteArray> &items)
{
    return R"({"appName":"Lumaveil VPN","description":"d","items":[)" + items.join(',') + "]}";
}
} // namespace

// Most slots hand literal values to plain functions and compare the result, with no update host
// involved. The signing tests generate their own keys on each run, the folder test writes to a
// temporary folder, and the throttle test needs a running event loop.
class TestUpdaterRules : public QObject {
    Q_OBJECT

private slots:
    void listedPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("file") << "Lumaveil VPN.exe" << true;
        // Both separators are accepted in a listed path, so every rule below has to hold for
        // either of them.
        QTest::newRow("nested, Windows separators") << "data\\flutter_assets\\app.so" << true;
        QTest::newRow("nested, slashes") << "data/app.dll" << true;
        QTest::newRow("dot file") << ".version" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent") << "..\\evil.exe" << false;
        // Climbing is judged by segment: a ".." in the middle is refused as well as one at the
        // start.
        QTest::newRow("parent inside") << "data\\..\\..\\evil.exe" << false;
        QTest::newRow("parent with slash") << "data/../../evil.exe" << false;
        QTest::newRow("rooted") << "\\Windows\\System32\\x.dll" << false;
        QTest::newRow("absolute unix") << "/etc/passwd" << false;
        QTest::newRow("UNC") << "\\\\server\\share\\x.dll" << false;
        QTest::newRow("drive") << "C:\\Windows\\x.dll" << false;
        // On Windows this means x.dll in the current folder of drive C, so a colon is refused even
        // with no separator after it.
        QTest::newRow("drive-relative") << "C:x.dll" << false;
        // On NTFS a colon after a file name addresses an alternate data stream of that file.
        QTest::newRow("stream") << "app.exe:hidden" << false;
        QTest::newRow("dot segment") << ".\\app.exe" << false;
        QTest::newRow("trailing dots climb on Windows") << "...\\x" << false;
        QTest::newRow("doubled separator") << "data\\\\x" << false;
        QTest::newRow("control character") << QString("a\nb") << false;
        QTest::newRow("device") << "CON" << false;
        // Windows has long treated a device name as the device even with an extension, so the part
        // before the dot is what counts, in any case and in any folder.
        QTest::newRow("device with extension, any case") << "data\\nul.txt" << false;
        QTest::newRow("numbered device") << "plugins/Com1.dll" << false;
        QTest::newRow("device, space before extension") << "aux .log" << false;
        // Windows counts the superscript digits one to three as port numbers too, so LPT followed
        // by a raised 1 is a device.
        QTest::newRow("superscript port") << QString::fromUtf8("LPT\u00B9") << false;
        // The name before the dot has to equal a device name. Here it is "console", which merely
        // starts with "con".
        QTest::newRow("device name inside a longer name") << "console.txt" << true;
        // Reserved port names have a single digit, so com10 is an ordinary file.
        QTest::newRow("port number past the devices") << "com10.dll" << true;
        // Windows' 8.3 short names reach a long-named file by another spelling.
        QTest::newRow("short name") << "LUMAVE~1.EXE" << false;
        QTest::newRow("short name of a folder") << "data\\PROGRA~2\\x.dll" << false;
        // A short name has a digit after the tilde. A tilde followed by a letter, or by nothing,
        // is an ordinary character.
        QTest::newRow("tilde before no digit") << "a~b.txt" << true;
        QTest::newRow("tilde at the end") << "notes.txt~" << true;
    }

    void listedPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(updatepaths::isSafe(path), safe);
    }

    void fileAddressesUseSlashes()
    {
        // The address carries "/" whatever the list used, each segment encoded.
        QCOMPARE(updatepaths::fileUrl("https://h:1/updates/builds/42", "data\\my app.dll")
                     .toString(QUrl::FullyEncoded),
                 QStringLiteral("https://h:1/updates/builds/42/data/my%20app.dll"));
        // The slash that ends the base address is not doubled. Left as they are, "#" would start a
        // fragment and cut the name off, and "%" would be taken for the start of an escape.
        QCOMPARE(updatepaths::fileUrl("https://h/b/", "a#b%.dll").toString(QUrl::FullyEncoded),
                 QStringLiteral("https://h/b/a%23b%25.dll"));
        // The result is brought to forward slashes before the comparison, so the expected text
        // holds whichever separator the platform uses.
        QCOMPARE(QDir::fromNativeSeparators(updatepaths::localPath("/p", "data\\x\\y.dll")),
                 QStringLiteral("/p/data/x/y.dll"));
    }

    void hashListFormat()
    {
        // A length of 0 is valid: an empty file is still a listed file.
        const QList<HashEntry> entries{{"data\\app.dll", "abc=", 3}, {"x.exe", "def=", 0}};
        const QByteArray body = hashlist::serialize(entries);
        // The comparison is byte for byte, including field order and the absence of spaces. The
        // release signature covers these bytes, as signedReleases() shows by changing one of them,
        // so a different layout would be a different document.
        QCOMPARE(body, QByteArray(R"([{"path":"data\\app.dll","calculatedHash":"abc=","length":3},)"
                                  R"({"path":"x.exe","calculatedHash":"def=","length":0}])"));
        QCOMPARE(hashlist::parse(body), std::optional(entries));
        // One bad entry makes the whole list unreadable: a length that is missing or negative, a
        // flag or a path of the wrong type, an entry that is not an object, or text that breaks
        // off. In the last case each length is valid by itself, but the first is the largest
        // signed 64-bit number, and adding 1 overflows.
        for (const char *bad : {"{}", "[1]", R"([{"path":"a","calculatedHash":"b"}])",
                                R"([{"path":"a","calculatedHash":"b","length":-1}])",
                                R"([{"path":"a","calculatedHash":"b","length":1,"executable":"yes"}])",
                                R"([{"path":1,"calculatedHash":"b","length":1}])", "[{",
                                // Lengths whose sum wraps below zero.
                                R"([{"path":"a","calculatedHash":"b","length":9223372036854775807},)"
                                R"({"path":"c","calculatedHash":"d","length":1}])"})
            QVERIFY2(!hashlist::parse(bad), bad);
        // The flag that a file is a program: written where known, read back,
        // and absent from older lists.
        const QList<HashEntry> flagged{{"app.exe", "abc=", 3, true}, {"data\\app.dll", "def=", 0, false}};
        // The flag has three states. True and false are both written out, while an entry without a
        // value gets no such field, as in the first list.
        const QByteArray flaggedBody = hashlist::serialize(flagged);
        QCOMPARE(flaggedBody,
                 QByteArray(R"([{"path":"app.exe","calculatedHash":"abc=","length":3,"executable":true},)"
                            R"({"path":"data\\app.dll","calculatedHash":"def=","length":0,"executable":false}])"));
        QCOMPARE(hashlist::parse(flaggedBody), std::optional(flagged));
        // A missing flag reads back as unknown and not as false, so a caller can tell an older
        // list from one that says the file is no program.
        QCOMPARE(hashlist::parse(body)->first().executable, std::nullopt);
    }

    void changedFilesComparePathAndDigest()
    {
        // Of the three listed files, the first is installed unchanged, the second is not
        // installed, and the third is installed with another digest.
        const QList<HashEntry> listed{
            {"same.exe", "A", 1}, {"data\\new.dll", "B", 2}, {"data\\changed", "C", 3}};
        // Separators compare alike; names compare exactly, on every platform.
        const QList<HashEntry> installed{
            {"same.exe", "A", 1}, {"data/changed", "OLD", 3}, {"extra", "Z", 9}, {"SAME.EXE", "B", 2}};
        const QList<HashEntry> changed = hashlist::changedFiles(listed, installed);
        // The result keeps the order of the listed files and leaves out "extra", which only the
        // installed side has. SAME.EXE carries another digest, so a comparison that ignored case
        // could have reported same.exe as changed.
        QCOMPARE(changed, (QList<HashEntry>{listed[1], listed[2]}));
        // The new file's 2 and the changed file's 3 add up to 5.
        QCOMPARE(hashlist::totalLength(changed), 5);
    }

    void listsThatCannotBeInstalledRefused_data()
    {
        // Every row is judged as a list, because some faults, such as two names for one file,
        // exist only between entries.
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("refusal"); // empty: the list is fine
        QTest::newRow("distinct") << QStringList{"app.exe", "data\\app.dll", "data\\app.dll.sig"} << "";
        QTest::newRow("exact repeat") << QStringList{"app.exe", "app.exe"} << "two paths name the same file";
        QTest::newRow("separators read alike")
            << QStringList{"data\\app.dll", "data/app.dll"} << "two paths name the same file";
        // On Windows the second file would overwrite the first, so names that differ only in case
        // count as one.
        QTest::newRow("case folded for Windows")
            << QStringList{"Data\\App.dll", "data\\APP.DLL"} << "two paths name the same file";
        QTest::newRow("a path that climbs out")
            << QStringList{"app.exe", "..\\evil.exe"} << "a path leaves the program folder or names a device";
        QTest::newRow("a device") << QStringList{"data\\PRN.dll"}
                                  << "a path leaves the program folder or names a device";
        // The match ignores case, since on Windows "Hashes.json" and "hashes.json" are the same
        // file.
        QTest::newRow("the signed list itself")
            << QStringList{"app.exe", "Hashes.json"} << "a path is reserved for the release's documents";
        QTest::newRow("the release manifest")
            << QStringList{"release.json"} << "a path is reserved for the release's documents";
        // The two document names are reserved at the top level only.
        QTest::newRow("nested document names are files like others")
            << QStringList{"data\\hashes.json", "data\\release.json"} << "";
        // Windows upper-cases names to compare them: dotless and dotted i,
        // long and short s, are one letter there.
        QTest::newRow("case as Windows compares it")
            << QStringList{QString::fromUtf8("f\u0131le.dll"), "FILE.dll"} << "two paths name the same file";
        QTest::newRow("long s") << QStringList{QString::fromUtf8("\u017Fetup.exe"), "setup.exe"}
                                << "two paths name the same file";
        // The installer's own stage, partial download and backups.
        const QString reserved = "a path is reserved for the updater's own files";
        QTest::newRow("the stage") << QStringList{"update\\app.exe"} << reserved;
        QTest::newRow("the stage, other case") << QStringList{"Update/app.exe"} << reserved;
        QTest::newRow("the partial download") << QStringList{"update.partial\\x.dll"} << reserved;
        // Even without a separator after it the name is taken, because a file called "update"
        // would stand where the stage folder has to go.
        QTest::newRow("a file named like the stage") << QStringList{"update"} << reserved;
        // Unlike the stage, a backup is recognised by its ending, in whatever folder it lies.
        QTest::newRow("a backup") << QStringList{"data\\app.dll.update-backup"} << reserved;
        QTest::newRow("a backup, other case") << QStringList{"App.exe.Update-Backup"} << reserved;
        // The first segment has to equal "update" as a whole, so neither a deeper folder of that
        // name nor "update.txt" is touched.
        QTest::newRow("a nested folder named update is not the stage")
            << QStringList{"data\\update\\x.dll", "update.txt"} << "";
    }

    void listsThatCannotBeInstalledRefused()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, refusal);
        // Digest and length are the same for every entry, so the paths alone decide the outcome.
        QList<HashEntry> entries;
        for (const QString &path : std::as_const(paths))
            entries.append({path, "A", 1});
        QCOMPARE(hashlist::refusal(entries), refusal);
    }

    void signedReleases_data()
    {
        // The text here is a keyword. signedReleases() compares it with its list of edits, and an
        // unknown keyword would leave the release unchanged.
        QTest::addColumn<QString>("change"); // what happens to the release after signing
        QTest::addColumn<QString>("refusal");
        QTest::newRow("good") << ""
                              << "";
        QTest::newRow("wrong key") << "wrong key"
                                   << "the release signature does not verify";
        QTest::newRow("one byte of hashes.json") << "hashes byte"
                                                 << "the release signature does not verify";
        QTest::newRow("version rewritten") << "version"
                                           << "the release signature does not verify";
        QTest::newRow("build number rewritten") << "build"
                                                << "the release signature does not verify";
        // Four base64 characters put in front add three bytes, which makes 67 instead of 64. The
        // length is refused as a malformed manifest before any verification.
        QTest::newRow("signature not 64 bytes") << "longer"
                                                << "the release manifest is malformed";
        QTest::newRow("platform rewritten") << "platform"
                                            << "the release signature does not verify";
        QTest::newRow("mandatory rewritten") << "mandatory"
                                             << "the release signature does not verify";
        // The format name is looked at first, so this edit is reported as malformed and not as a
        // bad signature.
        QTest::newRow("unknown format") << "format"
                                        << "the release manifest is malformed";
        // A manifest that names the second format must carry both of its extra fields. It is not
        // read as one of the first format instead.
        QTest::newRow("second format without its fields") << "fields dropped"
                                                          << "the release manifest is malformed";
        // Releases signed before platform and mandatory were.
        QTest::newRow("first format") << "first format"
                                      << "";
        QTest::newRow("first format, build rewritten") << "first format, build"
                                                       << "the release signature does not verify";
        QTest::newRow("missing") << "missing"
                                 << "the release is not signed";
        // Without a key nothing can be checked, and that leads to a refusal, not to an unchecked
        // update.
        QTest::newRow("no key built in") << "no key"
                                         << "no release key is built in";
    }

    void signedReleases()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        // A fresh pair for each row. The public half is what verify() gets, whichever secret key
        // signed the manifest.
        const releasekey::KeyPair key = releasekey::generate();
        const QByteArray hashes = R"([{"path":"app.exe","calculatedHash":"abc=","length":3}])";
        // With only a version and a build number the release is written in the first format.
        // Platform and mandatory flag together select the second.
        const SignedRelease release = change.startsWith(u"first format")
                                          ? SignedRelease{"1.0.42", 42}
                                          : SignedRelease{"1.0.42", 42, QStringLiteral("windows"), true};
        // Signing comes before all the edits below, so they act on a finished manifest. They
        // search for the exact text that write() produces: if its spacing or field order changed,
        // a replace would find nothing, verify() would accept the manifest and the row would fail.
        QByteArray manifest = releasemanifest::write(
            release, hashes, change == u"wrong key" ? releasekey::generate().secretKey : key.secretKey);
        QByteArray served = hashes;
        // The only "3" in the list is the length, so it changes from 3 to 4 and the JSON stays
        // valid. The signature is then the only thing that can notice.
        if (change == u"hashes byte")
            served[served.indexOf('3')] = '4';
        else if (change == u"version")
            manifest.replace("\"1.0.42\"", "\"1.0.43\"");
        else if (change == u"build" || change == u"first format, build")
            manifest.replace(":42,", ":43,");
        else if (change == u"platform")
            manifest.replace("\"windows\"", "\"linux\"");
        else if (change == u"mandatory")
            manifest.replace("\"mandatory\":true", "\"mandatory\":false");
        else if (change == u"fields dropped")
            manifest.replace("\"platform\":\"windows\",\"mandatory\":true,", "");
        else if (change == u"longer")
            manifest.replace("\"signature\":\"", "\"signature\":\"AAAA");
        else if (change == u"format")
            manifest.replace("lumaveil-release-2", "lumaveil-release-9");
        // An absent key and an absent manifest are passed as empty optionals, not as empty byte
        // arrays.
        const std::optional<QByteArray> publicKey =
            change == u"no key" ? std::nullopt : std::optional(key.publicKey);
        const releasemanifest::Verified verified = releasemanifest::verify(
            change == u"missing" ? std::nullopt : std::optional(manifest), served, publicKey);
        QCOMPARE(verified.refusal, refusal);
        // A release is handed out exactly when there is no refusal, so a caller that finds one may
        // rely on its having been verified.
        QCOMPARE(verified.release.has_value(), refusal.isEmpty());
        if (verified.release)
            QCOMPARE(*verified.release, release);
    }

    void signedReleaseAgainstOfferAndInstalledBuild_data()
    {
        QTest::addColumn<QString>("signedVersion");
        QTest::addColumn<int>("signedBuild");
        QTest::addColumn<QString>("refusal");
        // Offered as 1.0.42, build 42; build 41 installed.
        QTest::newRow("as offered") << "1.0.42" << 42 << "";
        // Build 43 is newer than the installed 41 and still refused: the signed release has to be
        // the one that was offered, not just a newer one.
        QTest::newRow("build differs from the offer")
            << "1.0.42" << 43 << "the signed build 43 differs from the offered build 42";
        QTest::newRow("version differs from the offer")
            << "1.0.99" << 42 << "the signed version differs from the offered version";
        // Build 40 also differs from the offered 42, yet the message speaks of the installed
        // build, so that comparison comes first.
        QTest::newRow("an older release replayed")
            << "1.0.40" << 40 << "the signed build 40 is not newer than the installed build 41";
        // An equal build number is refused as well: the signed build has to be strictly greater
        // than the installed one.
        QTest::newRow("the installed release replayed")
            << "1.0.41" << 41 << "the signed build 41 is not newer than the installed build 41";
    }

    void signedReleaseAgainstOfferAndInstalledBuild()
    {
        QFETCH(QString, signedVersion);
        QFETCH(int, signedBuild);
        QFETCH(QString, refusal);
        QCOMPARE(
            releasemanifest::refusalAgainst({signedVersion, signedBuild}, 41, SignedRelease{"1.0.42", 42}),
            refusal);
    }

    // Where the release signs the platform and the mandatory flag, the
    // archive item must carry the same; a release of the first format
    // leaves the item's own.
    void signedPlatformAndMandatoryAgainstOffer_data()
    {
        // An empty platform stands for a release of the first format, for which the test below
        // leaves both optional fields unset.
        QTest::addColumn<QString>("signedPlatform"); // empty: the first format
        QTest::addColumn<bool>("signedMandatory");
        QTest::addColumn<QString>("offeredPlatform");
        QTest::addColumn<bool>("offeredMandatory");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("as offered") << "windows" << true << "windows" << true << "";
        // The flag is compared in both directions, so the host can neither turn a signed optional
        // update into a mandatory one nor the reverse.
        QTest::newRow("forced by the host") << "windows" << false << "windows" << true
                                            << "the signed mandatory flag differs from the offered one";
        QTest::newRow("forced off by the host") << "windows" << true << "windows" << false
                                                << "the signed mandatory flag differs from the offered one";
        // The mandatory flags agree here, which leaves the platform as the only difference.
        QTest::newRow("another platform's build") << "macos" << false << "windows" << false
                                                  << "the signed platform differs from the offered platform";
        // The offer says mandatory and the release says nothing about it. A field that was not
        // signed is not compared.
        QTest::newRow("first format") << "" << false << "windows" << true << "";
    }
    void signedPlatformAndMandatoryAgainstOffer()
    {
        QFETCH(QString, signedPlatform);
        QFETCH(bool, signedMandatory);
        QFETCH(QString, offeredPlatform);
        QFETCH(bool, offeredMandatory);
        QFETCH(QString, refusal);
        SignedRelease release{"1.0.42", 42};
        // Platform and flag are set together or not at all. Setting the flag alone would give a
        // mix that belongs to neither format.
        if (!signedPlatform.isEmpty()) {
            release.platform = signedPlatform;
            release.mandatory = signedMandatory;
        }
        QCOMPARE(releasemanifest::refusalAgainst(release, 41,
                                                 SignedRelease{"1.0.42", 42, offeredPlatform, offeredMandatory}),
                 refusal);
    }

    void releaseKeysAsTheyAreStored()
    {
        const releasekey::KeyPair pair = releasekey::generate();
        // Writes the pair out as file text and reads it back, so the two functions are tested
        // against each other and not against a fixed text.
        const std::optional<releasekey::KeyPair> read =
            releasekey::fromPrivateKeyFileText(releasekey::privateKeyFileText(pair));
        QVERIFY(read);
        QCOMPARE(read->secretKey, pair.secretKey);
        // The line break at the end, as editors and shell tools leave one, must not spoil the key.
        QCOMPARE(releasekey::publicKeyFromText(QString::fromLatin1(pair.publicKey.toBase64()) + "\n"),
                 std::optional(pair.publicKey));
        QVERIFY(!releasekey::publicKeyFromText(QString()));
        // Valid base64 is not enough: a key cut to 31 bytes is refused for its length.
        QVERIFY(!releasekey::publicKeyFromText(QString::fromLatin1(pair.publicKey.left(31).toBase64())));
        QVERIFY(!releasekey::fromPrivateKeyFileText("not base64!"));
        // A version text with a line break could shift the statement's fields.
        QVERIFY(releasemanifest::write({"1.0\nshortVersion 99", 1}, "[]", pair.secretKey).isEmpty());
        // The platform is part of the signed statement too, so a line break in it is refused like
        // one in the version. write() reports this by returning an empty manifest.
        QVERIFY(releasemanifest::write({"1.0", 1, QStringLiteral("windows\nmandatory false"), true}, "[]",
                                       pair.secretKey)
                    .isEmpty());
        // A platform without a mandatory flag fits neither format, so nothing is written for it.
        QVERIFY(releasemanifest::write({"1.0", 1, QStringLiteral("windows"), std::nullopt}, "[]", pair.secretKey)
                    .isEmpty());
    }

    void buildAddressMustBeHttpsOnTheUpdateHost_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("refusal");
        const QString notHttps = "the build's address is not https";
        const QString elsewhere = "the build's address is not on the update host";
        QTest::newRow("update host") << "https://updates.lumaveil.example/updates/builds/42"
                                     << "";
        // Host names ignore case and 443 is the default port of https, so this is the same host
        // spelled differently.
        QTest::newRow("host in capitals, default port")
            << "https://UPDATES.lumaveil.example:443/updates/builds/42"
            << "";
        QTest::newRow("http") << "http://updates.lumaveil.example/updates/builds/42" << notHttps;
        QTest::newRow("no scheme") << "updates.lumaveil.example/42" << notHttps;
        QTest::newRow("other host") << "https://cdn.example.net/updates/builds/42" << elsewhere;
        // The host name matches, but another port is another server, so it counts as elsewhere.
        QTest::newRow("other port") << "https://updates.lumaveil.example:8443/b/42" << elsewhere;
        // The update host is only the beginning of this name. The whole name is compared, so a
        // matching start does not count.
        QTest::newRow("look-alike host") << "https://updates.lumaveil.example.evil.net/b/42" << elsewhere;
        // In an address all that stands before the "@" is user information. The host is what
        // follows it, although the text starts with the right name.
        QTest::newRow("user info") << "https://updates.lumaveil.example@evil.net/b/42" << elsewhere;
    }

    void buildAddressMustBeHttpsOnTheUpdateHost()
    {
        QFETCH(QString, url);
        QFETCH(QString, refusal);
        QCOMPARE(updatesource::refusal(url, "updates.lumaveil.example"), refusal);
    }

    void installedFilesHashedLikeTheHost()
    {
        QTemporaryDir dir;
        // The size is 3145745 bytes. The odd 17 make sure that the last read is a short one, so
        // leftover buffer content would show up in the digest.
        const QByteArray big(3 * 1024 * 1024 + 17, 'x'); // more than one read
        QDir().mkpath(dir.filePath("data/sub"));
        for (const auto &[name, content] :
             {std::pair{"app.exe", big}, std::pair{"data/sub/lib.dll", QByteArray("l")},
              std::pair{"update/staged.dll", QByteArray("s")}}) {
            QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
            // The file object lives for one turn of the loop. Its destructor closes and flushes
            // it, so the content is on disk before the folder is hashed.
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // The link points to a file that is hashed anyway. It is missing from the expected list,
        // so links are skipped and not followed.
        QVERIFY(QFile::link(dir.filePath("app.exe"), dir.filePath("link.exe")));
        const QList<HashEntry> entries = filehasher::hashFolder(dir.path(), {"update"});
        // The expected digests are computed here independently, as BLAKE2b with 512 bits in
        // base64, the form the list stores.
        const auto digest = [](const QByteArray &b) {
            return QString::fromLatin1(
                QCryptographicHash::hash(b, QCryptographicHash::Blake2b_512).toBase64());
        };
        // Paths come back relative to the folder and with backslashes on every platform, as the
        // lists have them. The staged file is absent because "update" was excluded.
        QCOMPARE(entries, (QList<HashEntry>{{"app.exe", digest(big), big.size()},
                                            {"data\\sub\\lib.dll", digest("l"), 1}}));
        // A folder given relative to the working folder hashes the same.
        QCOMPARE(filehasher::hashFolder(QDir::current().relativeFilePath(dir.path()), {"update"}), entries);
    }

    void archiveChoosesNewestWindowsBuild_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("chosen"); // empty: nothing offered
        // Both build numbers are high, but the platform is checked before the number, so nothing
        // is offered.
        QTest::newRow("other platforms only")
            << archive({item("macos", 50, "m"), item("android", 60, "a")}) << "";
        QTest::newRow("greatest build number")
            << archive({item("windows", 40, "w40"), item("windows", 42, "w42"), item("macos", 99, "m")})
            << "w42";
        // With 42 appearing twice, the item further down the archive wins. The lower number
        // between them shows that it is not simply the last Windows item compared with its
        // neighbour.
        QTest::newRow("equal numbers: the later item")
            << archive({item("windows", 42, "first"), item("windows", 41, "x"), item("windows", 42, "later")})
            << "later";
        QTest::newRow("no items") << archive({}) << "";
    }

    void archiveChoosesNewestWindowsBuild()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, chosen);
        const std::optional<UpdateArchive> parsed = updatearchive::parse(body);
        // Even an archive without items or without a Windows build has to parse. That nothing is
        // offered is the result of the choice, not of an error.
        QVERIFY(parsed);
        const std::optional<UpdateItem> item = updatearchive::chooseItem(parsed->items);
        QCOMPARE(item ? item->version : QString(), chosen);
    }

    void malformedArchivesRefused()
    {
        QVERIFY(!updatearchive::parse("[]"));
        // The only fault here is the missing description.
        QVERIFY(!updatearchive::parse(R"({"appName":"x","items":[]})"));
        // Cuts one field out of an otherwise good item. The item beside it is complete and has the
        // higher build number, and still the whole archive is refused: a bad item is not skipped.
        QByteArray noMandatory = item("windows", 1, "v");
        noMandatory.replace("\"mandatory\":false,", "");
        QVERIFY(!updatearchive::parse(archive({item("windows", 2, "ok"), noMandatory})));
    }

    void cardTexts()
    {
        // The values fill the placeholders from left to right, one each.
        QCOMPARE(updatertext::fill("{} {} is now available.", {"Lumaveil VPN", "1.2.0"}),
                 QStringLiteral("Lumaveil VPN 1.2.0 is now available."));
        // A value is never filled again, and missing values leave the rest.
        QCOMPARE(updatertext::fill("{} / {}", {"a{}"}), QStringLiteral("a{} / {}"));
        QCOMPARE(updatertext::megabytes(0), QStringLiteral("0.00"));
        // Sizes are in kilobytes: 0.29 of 2048 is 593.92, and divided by 1024 that gives 0.58 MB.
        // In double arithmetic 0.29 * 100 comes out just below 29, so plain truncation would show
        // 28%.
        QCOMPARE(updatertext::progressLabel(0.29, 0.29 * 2048, 2048),
                 QStringLiteral("29% (0.58 MB / 2.00 MB)"));
        // The percentage is not rounded up, so 99.9 shows as 99% and 100% is kept for the end. The
        // sizes are rounded, which is why 1023 of 1024 already reads 1.00 MB.
        QCOMPARE(updatertext::progressLabel(0.999, 1023, 1024), QStringLiteral("99% (1.00 MB / 1.00 MB)"));
    }

    void throttleCoalescesBursts()
    {
        int flushed = 0;
        // The callback only counts, so the number of flushes can be compared with the number of
        // pokes.
        ProgressThrottle throttle([&flushed] { ++flushed; }, std::chrono::milliseconds(100));
        QElapsedTimer timer;
        timer.start();
        // Pokes without pause for 450 ms. Processing events in each turn is what lets the
        // throttle's timer fire. At best there are flushes at about 0, 100, 200, 300 and 400 ms,
        // five in all, so the upper limit of 6 leaves one to spare.
        while (timer.elapsed() < 450) {
            throttle.poke();
            QCoreApplication::processEvents();
        }
        // One at once, then at most one per interval (a busy machine may fire fewer).
        QVERIFY2(flushed >= 2 && flushed <= 6, qPrintable(QString::number(flushed)));
        // A change inside an interval is held, then delivered, never lost.
        QTest::qWait(250);
        // The wait before this lets a flush still held from the burst go out and its interval run
        // down, so the next poke meets an idle throttle.
        const int before = flushed;
        throttle.poke();
        throttle.poke();
        // No events are processed between the pokes and this check, so the one flush seen here
        // came directly from the first poke. The second poke fell inside the interval and is held.
        QCOMPARE(flushed, before + 1);
        // Runs the event loop until the held change arrives. The generous limit only matters on a
        // slow machine, as the check ends as soon as the count is right.
        QTRY_COMPARE_WITH_TIMEOUT(flushed, before + 2, 5000);
    }
};

// This main creates a QCoreApplication, which the throttle's timer and event processing need, but
// no window system.
QTEST_GUILESS_MAIN(TestUpdaterRules)
#include "test_updater_rules.moc"
