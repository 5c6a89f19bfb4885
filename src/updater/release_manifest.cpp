/*
 * Builds, signs and checks the release statement, and makes and reads the Ed25519 keys for it.
 * Both write() and verify() rebuild the signed bytes through statement(), so changing a byte of
 * its output makes existing signatures fail. verify() parses the JSON, checks the fields and then
 * the signature, and returns a release only when all of that passed; refusalAgainst() then
 * compares it with the installed build and the offered item. The OpenSSL functions come from
 * cryptolib::get(); when that gives null, signing, verifying and key making fail without a result.
 */
#include "updater/release_manifest.h"

#include "updater/blake2b.h"
#include "updater/crypto_library.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <memory>

namespace json = boost::json;

namespace {

// The first format signs the version, the build number and the hash list;
// the second adds the platform and the mandatory flag.
constexpr char formatV1[] = "lumaveil-release-1";
constexpr char formatV2[] = "lumaveil-release-2";
constexpr qsizetype publicKeySize = 32;
constexpr qsizetype seedSize = 32;
constexpr qsizetype signatureSize = 64;

// unique_ptr skips its deleter for a null pointer, so get() is used here only for a key the
// library itself made.
struct FreeKey {
    void operator()(EVP_PKEY *key) const { cryptolib::get()->EVP_PKEY_free(key); }
};
struct FreeContext {
    void operator()(EVP_MD_CTX *ctx) const { cryptolib::get()->EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Context = std::unique_ptr<EVP_MD_CTX, FreeContext>;

// The pointer borrows data's buffer, so data must outlive the call it is passed to.
const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Ed25519 signs the message itself (no pre-hash), so it is handed over whole.
QByteArray sign(const QByteArray &message, const QByteArray &seed)
{
    const cryptolib::Functions *c = cryptolib::get();
    if (!c)
        return {};
    const Key key(c->EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), size_t(seed.size())));
    const Context ctx(c->EVP_MD_CTX_new());
    QByteArray signature(signatureSize, Qt::Uninitialized);
    // Goes in as the room in the buffer and comes back as the length written, which is why it is
    // compared again afterwards.
    size_t size = size_t(signature.size());
    // The null checks stand first so that a failed key or context ends the chain before it is
    // used.
    if (!key || !ctx || c->EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        c->EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &size, bytes(message),
                       size_t(message.size())) != 1 ||
        size != size_t(signatureSize))
        return {};
    return signature;
}

bool verifySignature(const QByteArray &signature, const QByteArray &message, const QByteArray &publicKey)
{
    const cryptolib::Functions *c = cryptolib::get();
    if (!c)
        return false;
    const Key key(
        c->EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), size_t(publicKey.size())));
    const Context ctx(c->EVP_MD_CTX_new());
    // EVP_DigestVerify can also return a negative value on errors, which would count as true; only
    // exactly 1 is a match.
    return key && ctx && c->EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           c->EVP_DigestVerify(ctx.get(), bytes(signature), size_t(signature.size()), bytes(message),
                            size_t(message.size())) == 1;
}

// One line per field keeps the statement unambiguous only while no field can
// hold a line break of its own.
bool usableVersion(const QString &version)
{
    // Refusing control characters keeps a version such as "1.2" followed by a line break and
    // "shortVersion 9" from adding a line to the statement.
    return !version.isEmpty() &&
           std::none_of(version.cbegin(), version.cend(), [](QChar c) { return c.unicode() < 0x20; });
}

bool secondFormat(const SignedRelease &release)
{
    // The platform alone decides the format, so usableFields() has to run before statement() to
    // make sure that the mandatory flag is set along with it.
    return release.platform.has_value();
}

// Both of the second format's fields, or neither.
bool usableFields(const SignedRelease &release)
{
    if (release.platform.has_value() != release.mandatory.has_value())
        return false;
    // Build number 0 is accepted, a negative one is not.
    return usableVersion(release.version) && release.shortVersion >= 0 &&
           (!release.platform || usableVersion(*release.platform));
}

QString text(const json::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Also takes the null that if_contains() gives for an absent member. The decoded length must match
// too: a 64-byte signature is 88 characters of padded Base64.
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
    // Version "1.4.0" with build 140 in the first format gives the lines "lumaveil-release-1",
    // "version 1.4.0", "shortVersion 140" and "hashes.json" with the digest, each ended by a line
    // feed.
    QByteArray out = QByteArray(secondFormat(release) ? formatV2 : formatV1) + "\nversion " +
                     release.version.toUtf8() + "\nshortVersion " + QByteArray::number(release.shortVersion);
    if (secondFormat(release))
        out += "\nplatform " + release.platform->toUtf8() + "\nmandatory " +
               (release.mandatory.value_or(false) ? "true" : "false");
    return out + "\nhashes.json " + Blake2b::hash(hashesJson).toBase64() + '\n';
}

QByteArray write(const SignedRelease &release, QByteArrayView hashesJson, const QByteArray &secretKey)
{
    // The same field check as in verify(), so no release is signed here that verify() would then
    // call malformed for its fields.
    if (secretKey.size() != seedSize || !usableFields(release))
        return {};
    const QByteArray signature = sign(statement(release, hashesJson), secretKey);
    if (signature.isEmpty())
        return {};
    // The order and spacing of the JSON do not matter to the signature, because verify() rebuilds
    // the statement from the values.
    json::object body{{"format", secondFormat(release) ? formatV2 : formatV1},
                      {"version", release.version.toStdString()},
                      {"shortVersion", release.shortVersion}};
    if (secondFormat(release)) {
        body["platform"] = release.platform->toStdString();
        body["mandatory"] = *release.mandatory;
    }
    body["signature"] = signature.toBase64().toStdString();
    return QByteArray::fromStdString(json::serialize(body));
}

Verified verify(const std::optional<QByteArray> &manifest, QByteArrayView hashesJson,
                const std::optional<QByteArray> &publicKey)
{
    // Checked before the manifest, so without a usable key every release is refused, signed or
    // not.
    if (!publicKey || publicKey->size() != publicKeySize)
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
        base64Exactly(object->if_contains("signature"), signatureSize);
    // is_int64() refuses 140.0, which parses as a double, and numbers too large for a signed
    // 64-bit integer.
    if (!format || !format->is_string() || !version || !version->is_string() || !shortVersion ||
        !shortVersion->is_int64() || shortVersion->as_int64() < 0 || !signature)
        return malformed;
    // Filled before the signature is checked, since the statement to verify has to be rebuilt from
    // these values; the caller gets them only once it verifies.
    SignedRelease release{text(version->as_string()), shortVersion->as_int64()};
    // In a first-format manifest, platform and mandatory members are ignored: its signature does
    // not cover them, so they stay unset.
    if (format->as_string() == formatV2) {
        const json::value *platform = object->if_contains("platform");
        const json::value *mandatory = object->if_contains("mandatory");
        if (!platform || !platform->is_string() || !mandatory || !mandatory->is_bool())
            return malformed;
        release.platform = text(platform->as_string());
        release.mandatory = mandatory->as_bool();
    } else if (format->as_string() != formatV1) {
        return malformed;
    }
    // JSON escapes are decoded by now, so a line break written as an escape in the version or
    // platform is caught here.
    if (!usableFields(release))
        return malformed;
    // A changed hashes.json ends here as well, because its digest is part of the rebuilt
    // statement.
    if (!verifySignature(*signature, statement(release, hashesJson), *publicKey))
        return {std::nullopt, QStringLiteral("the release signature does not verify")};
    return {std::move(release), {}};
}

QString refusalAgainst(const SignedRelease &release, qint64 installedBuild,
                       const std::optional<SignedRelease> &offeredAs)
{
    // An equal build is refused too: over installed build 140, a signed 140 fails and 141 passes.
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
    // The optionals are compared as a whole, so an offer with no platform also differs from a
    // signed one.
    if (offeredAs && release.platform && offeredAs->platform != release.platform)
        return QStringLiteral("the signed platform differs from the offered platform");
    if (offeredAs && release.mandatory && offeredAs->mandatory != release.mandatory)
        return QStringLiteral("the signed mandatory flag differs from the offered one");
    return {};
}

} // namespace releasemanifest

namespace releasekey {

std::optional<QByteArray> publicKeyFromText(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text fails on the size check; a 32-byte key takes 44 characters of padded Base64.
    if (!decoded || decoded.decoded.size() != publicKeySize)
        return std::nullopt;
    return decoded.decoded;
}

namespace {
// Derives the public key from the seed, so generate() and the key file reader both get a matching
// pair and the file needs to hold only the seed.
std::optional<KeyPair> fromSeed(const QByteArray &seed)
{
    const cryptolib::Functions *c = cryptolib::get();
    if (!c)
        return std::nullopt;
    const Key key(c->EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(seed), size_t(seed.size())));
    QByteArray publicKey(publicKeySize, Qt::Uninitialized);
    size_t size = size_t(publicKey.size());
    if (!key ||
        c->EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()), &size) !=
            1 ||
        size != size_t(publicKeySize))
        return std::nullopt;
    return KeyPair{publicKey, seed};
}
} // namespace

KeyPair generate()
{
    QByteArray seed(seedSize, Qt::Uninitialized);
    std::optional<KeyPair> pair;
    const cryptolib::Functions *c = cryptolib::get();
    // RAND_bytes reports success only as 1; after any other result the uninitialized seed must not
    // become a key.
    if (c && c->RAND_bytes(reinterpret_cast<unsigned char *>(seed.data()), int(seed.size())) == 1)
        pair = fromSeed(seed);
    // Without a random source no key is made; an empty pair signs nothing.
    return pair ? *pair : KeyPair{};
}

QByteArray privateKeyFileText(const KeyPair &pair)
{
    return pair.secretKey.toBase64() + '\n';
}

std::optional<KeyPair> fromPrivateKeyFileText(const QByteArray &text)
{
    // Strict decoding would stop at the line feed that privateKeyFileText() appends, so it is
    // trimmed first.
    const auto seed = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!seed || seed.decoded.size() != seedSize)
        return std::nullopt;
    return fromSeed(seed.decoded);
}

} // namespace releasekey
