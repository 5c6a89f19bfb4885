// A build's "release.json" with its "hashes.json", and the build's address:
// a manifest is accepted only with the very signature the release key makes
// for its version, build number and those exact bytes, and an accepted
// address is https on the update host.
#include "fuzz_support.h"
#include "updater/release_manifest.h"
#include "updater/update_source.h"

#include <QUrl>
#include <boost/json/parse.hpp>

namespace {

// A fixed key (its seed is 32 zero bytes, worthless), so that a seed input
// signed with it reaches the accepting path.
const releasekey::KeyPair &key()
{
    static const releasekey::KeyPair pair = *releasekey::fromPrivateKeyFileText(QByteArray(43, 'A') + '=');
    return pair;
}

QByteArray signatureOf(const QByteArray &manifest)
{
    boost::system::error_code ec;
    const boost::json::value root = boost::json::parse(manifest.toStdString(), ec);
    const boost::json::value *signature =
        ec || !root.is_object() ? nullptr : root.as_object().if_contains("signature");
    return signature && signature->is_string()
               ? QByteArray::fromBase64(
                     QByteArray(signature->as_string().data(), qsizetype(signature->as_string().size())))
               : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> fields = fuzz::fields(data, size);
    const QByteArray manifest = fields.value(0);
    const QByteArray hashes = fields.value(1);
    const releasemanifest::Verified verified = releasemanifest::verify(manifest, hashes, key().publicKey);
    FUZZ_CHECK(verified.release.has_value() == verified.refusal.isEmpty());
    if (verified.release) {
        const QByteArray signedAgain = releasemanifest::write(*verified.release, hashes, key().secretKey);
        FUZZ_CHECK(!signedAgain.isEmpty());
        FUZZ_CHECK(signatureOf(signedAgain) == signatureOf(manifest));
        // A release is never newer than itself: replaying it is refused.
        FUZZ_CHECK(
            !releasemanifest::refusalAgainst(*verified.release, verified.release->shortVersion).isEmpty());
    }

    const QString url = fuzz::field(fields, 2);
    if (updatesource::refusal(url, QStringLiteral("updates.lumaveil.example")).isEmpty()) {
        const QUrl parsed(url, QUrl::StrictMode);
        FUZZ_CHECK(parsed.scheme() == u"https" && parsed.host() == u"updates.lumaveil.example" &&
                   parsed.port(443) == 443 && parsed.userInfo().isEmpty());
    }
    return 0;
}
