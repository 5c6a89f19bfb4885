#include "updater/release_manifest.h"

#include "updater/blake2b.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace json = boost::json;

namespace {

constexpr char formatName[] = "lumaveil-release-1";

// One line per field keeps the statement unambiguous only while no field can
// hold a line break of its own.
bool usableVersion(const QString &version)
{
    return !version.isEmpty() &&
           std::none_of(version.cbegin(), version.cend(), [](QChar c) { return c.unicode() < 0x20; });
}

std::optional<QByteArray> base64Exactly(const json::value *value, qsizetype size)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const json::string &s = value->as_string();
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(s.data(), qsizetype(s.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

namespace releasemanifest {

QByteArray statement(const SignedRelease &release, QByteArrayView hashesJson)
{
    return QByteArray(formatName) + "\nversion " + release.version.toUtf8() + "\nshortVersion " +
           QByteArray::number(release.shortVersion) + "\nhashes.json " +
           Blake2b::hash(hashesJson).toBase64() + '\n';
}

QByteArray write(const SignedRelease &release, QByteArrayView hashesJson, const QByteArray &secretKey)
{
    if (!sodiumReady() || secretKey.size() != crypto_sign_SECRETKEYBYTES || !usableVersion(release.version) ||
        release.shortVersion < 0)
        return {};
    const QByteArray message = statement(release, hashesJson);
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    const json::object body{{"format", formatName},
                            {"version", release.version.toStdString()},
                            {"shortVersion", release.shortVersion},
                            {"signature", signature.toBase64().toStdString()}};
    return QByteArray::fromStdString(json::serialize(body));
}

Verified verify(const std::optional<QByteArray> &manifest, QByteArrayView hashesJson,
                const std::optional<QByteArray> &publicKey)
{
    if (!publicKey || publicKey->size() != crypto_sign_PUBLICKEYBYTES || !sodiumReady())
        return {std::nullopt, QStringLiteral("no release key is built in")};
    if (!manifest)
        return {std::nullopt, QStringLiteral("the release is not signed")};
    const Verified malformed{std::nullopt, QStringLiteral("the release manifest is malformed")};
    boost::system::error_code ec;
    const json::value root =
        json::parse(std::string_view(manifest->constData(), size_t(manifest->size())), ec);
    const json::object *object = ec ? nullptr : root.if_object();
    if (!object)
        return malformed;
    const json::value *format = object->if_contains("format");
    const json::value *version = object->if_contains("version");
    const json::value *shortVersion = object->if_contains("shortVersion");
    const std::optional<QByteArray> signature =
        base64Exactly(object->if_contains("signature"), crypto_sign_BYTES);
    if (!format || !format->is_string() || format->as_string() != formatName || !version ||
        !version->is_string() || !shortVersion || !shortVersion->is_int64() || shortVersion->as_int64() < 0 ||
        !signature)
        return malformed;
    const json::string &v = version->as_string();
    SignedRelease release{QString::fromUtf8(v.data(), qsizetype(v.size())), shortVersion->as_int64()};
    if (!usableVersion(release.version))
        return malformed;
    const QByteArray message = statement(release, hashesJson);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->constData()),
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    static_cast<unsigned long long>(message.size()),
                                    reinterpret_cast<const unsigned char *>(publicKey->constData())) != 0)
        return {std::nullopt, QStringLiteral("the release signature does not verify")};
    return {std::move(release), {}};
}

QString refusalAgainst(const SignedRelease &release, qint64 installedBuild,
                       const std::optional<SignedRelease> &offeredAs)
{
    if (release.shortVersion <= installedBuild)
        return QStringLiteral("the signed build %1 is not newer than the installed build %2")
            .arg(release.shortVersion)
            .arg(installedBuild);
    if (offeredAs && offeredAs->shortVersion != release.shortVersion)
        return QStringLiteral("the signed build %1 differs from the offered build %2")
            .arg(release.shortVersion)
            .arg(offeredAs->shortVersion);
    if (offeredAs && offeredAs->version != release.version)
        return QStringLiteral("the signed version differs from the offered version");
    return {};
}

} // namespace releasemanifest

namespace releasekey {

std::optional<QByteArray> publicKeyFromText(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    return decoded.decoded;
}

namespace {
KeyPair fromSeed(const QByteArray &seed)
{
    KeyPair pair{QByteArray(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized),
                 QByteArray(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized)};
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                             reinterpret_cast<unsigned char *>(pair.secretKey.data()),
                             reinterpret_cast<const unsigned char *>(seed.constData()));
    return pair;
}
} // namespace

KeyPair generate()
{
    sodiumReady();
    QByteArray seed(crypto_sign_SEEDBYTES, Qt::Uninitialized);
    randombytes_buf(seed.data(), size_t(seed.size()));
    KeyPair pair = fromSeed(seed);
    sodium_memzero(seed.data(), size_t(seed.size()));
    return pair;
}

QByteArray privateKeyFileText(const KeyPair &pair)
{
    // libsodium's secret key is the seed followed by the public key.
    return pair.secretKey.left(crypto_sign_SEEDBYTES).toBase64() + '\n';
}

std::optional<KeyPair> fromPrivateKeyFileText(const QByteArray &text)
{
    if (!sodiumReady())
        return std::nullopt;
    const auto seed = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!seed || seed.decoded.size() != crypto_sign_SEEDBYTES)
        return std::nullopt;
    return fromSeed(seed.decoded);
}

} // namespace releasekey
