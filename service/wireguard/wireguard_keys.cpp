/*
 * Creates X25519 key pairs with OpenSSL and converts between its key objects and the Base64 text
 * used elsewhere. Each step that can fail yields nullopt, so a caller never receives half a pair.
 */
#include "wireguard/wireguard_keys.h"

#include <memory>
#include <openssl/evp.h>

namespace {
// Lets unique_ptr release the key on every return path.
struct PKeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

// The buffer starts uninitialized, so it is only used once OpenSSL reports success and exactly 32
// bytes.
std::optional<QByteArray> rawKey(EVP_PKEY *key, bool privatePart)
{
    QByteArray raw(32, Qt::Uninitialized);
    size_t size = size_t(raw.size());
    auto *out = reinterpret_cast<unsigned char *>(raw.data());
    const int ok = privatePart ? EVP_PKEY_get_raw_private_key(key, out, &size)
                               : EVP_PKEY_get_raw_public_key(key, out, &size);
    if (ok != 1 || size != 32)
        return std::nullopt;
    return raw.toBase64();
}
} // namespace

std::optional<KeyPair> generateKeyPair()
{
    PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    if (!key)
        return std::nullopt;
    auto priv = rawKey(key.get(), true);
    auto pub = rawKey(key.get(), false);
    if (!priv || !pub)
        return std::nullopt;
    return KeyPair{*priv, *pub};
}

std::optional<QByteArray> publicKeyOf(const QByteArray &privateKeyBase64)
{
    // Checking first guarantees that the lenient decoding below yields 32 bytes.
    if (!isKeyBase64(privateKeyBase64))
        return std::nullopt;
    const QByteArray raw = QByteArray::fromBase64(privateKeyBase64);
    PKeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                             reinterpret_cast<const unsigned char *>(raw.constData()),
                                             size_t(raw.size())));
    if (!key)
        return std::nullopt;
    return rawKey(key.get(), false);
}

// Encoding the decoded bytes again must reproduce the text, so only the standard form passes: 44
// characters including the final "=". Keys can therefore be compared as text, as Peers::reconcile
// does.
bool isKeyBase64(const QByteArray &text)
{
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 32 && decoded.decoded.toBase64() == text;
}
