#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Signed releases. Beside a build's "hashes.json" the publisher puts
// "release.json", which signs, with the release key (Ed25519), a statement of
// the build's version text, its build number and the BLAKE2b-512 digest of
// the exact bytes of "hashes.json" (docs/updater.md spells both out). The
// client and the installer verify it with the public key built into them, so
// neither a compromised update host nor anyone on the way can change what is
// installed or replay an older release under a newer number.

// What a release signs for, besides its hash list. The platform and the
// mandatory flag are signed by statements of the second format; a release of
// the first format leaves them unset, and they are then not compared.
struct SignedRelease {
    QString version;
    qint64 shortVersion = 0;
    std::optional<QString> platform = std::nullopt;
    std::optional<bool> mandatory = std::nullopt;

    bool operator==(const SignedRelease &) const = default;
};

namespace releasemanifest {

// Served and staged beside "hashes.json".
inline constexpr char fileName[] = "release.json";

// The exact bytes that are signed: the second format when the release has a
// platform and a mandatory flag, the first when it has neither.
QByteArray statement(const SignedRelease &release, QByteArrayView hashesJson);

// The "release.json" body for release and hashesJson, signed with an Ed25519
// secret key (its 32-byte seed); empty when the key, the version text or the
// platform cannot be used, or only one of platform and mandatory is set.
QByteArray write(const SignedRelease &release, QByteArrayView hashesJson, const QByteArray &secretKey);

// The release that manifest signs together with hashesJson under publicKey
// (32 bytes), or the reason it does not: no key, no manifest (nullopt), a
// malformed one, or a signature that does not verify.
struct Verified {
    std::optional<SignedRelease> release;
    QString refusal; // empty when release is set
};
Verified verify(const std::optional<QByteArray> &manifest, QByteArrayView hashesJson,
                const std::optional<QByteArray> &publicKey);

// Why a verified release must not be installed over the installed build, or
// empty: it must be newer than installedBuild (so an old signed release cannot
// be replayed), and, when the archive item that offered it is given, carry the
// item's version text and build number, and the item's platform and
// mandatory flag where the release signs them.
QString refusalAgainst(const SignedRelease &release, qint64 installedBuild,
                       const std::optional<SignedRelease> &offeredAs = std::nullopt);

} // namespace releasemanifest

// The most the updater reads of each document, on the network and from the
// stage: far above any real one, and a host that sends more is cut off
// instead of filling memory. A file of the build is held to its listed
// length instead.
namespace updatelimits {
inline constexpr qint64 archiveBytes = 1 << 20;  // app-archive.json
inline constexpr qint64 hashListBytes = 4 << 20; // hashes.json
inline constexpr qint64 manifestBytes = 16 << 10; // release.json
} // namespace updatelimits

namespace releasekey {

// A public key as the build setting and the development override give it:
// Base64 of the 32 key bytes. Nothing when the text is empty or not a key.
std::optional<QByteArray> publicKeyFromText(const QString &text);

struct KeyPair {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // the 32-byte seed
};
// A new key from the system's random source; empty keys when there is none.
KeyPair generate();

// A private key file holds the key's 32-byte seed in Base64 on one line.
QByteArray privateKeyFileText(const KeyPair &pair);
std::optional<KeyPair> fromPrivateKeyFileText(const QByteArray &text);

} // namespace releasekey
