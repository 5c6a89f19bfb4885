/*
 * Opens libcrypto at run time and hands out a table of its functions. get() runs open() on its
 * first call and keeps the outcome; open() goes through the candidate names and accepts a library
 * only if every listed symbol resolves, so callers check one pointer and not each function.
 */
#include "updater/crypto_library.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>
#include <optional>

namespace cryptolib {

namespace {
QStringList candidates()
{
#ifdef Q_OS_WIN
    // Shipped beside the program; never searched for along the PATH.
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/libcrypto-3-x64.dll")};
#else
    // The name carries the major version, and the system's loader searches for it along its usual
    // paths.
    return {QStringLiteral("libcrypto.so.3")};
#endif
}

std::optional<Functions> open()
{
    for (const QString &name : candidates()) {
        // Never unloaded: the functions are kept for the program's life.
        QLibrary library(name);
        // Load hints take effect when the library is loaded, so this has to come before load().
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load())
            continue;
        Functions f{};
        bool complete = true;
        const auto resolve = [&](auto &slot, const char *symbol) {
            // The slot's own type, taken from OpenSSL's declaration, gives the cast its target, so
            // a symbol must be paired with the slot of the same name.
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(symbol));
            // One missing symbol keeps this false, whatever resolves after it.
            complete = complete && slot != nullptr;
        };
        resolve(f.EVP_MD_CTX_new, "EVP_MD_CTX_new");
        resolve(f.EVP_MD_CTX_free, "EVP_MD_CTX_free");
        resolve(f.EVP_MD_CTX_copy_ex, "EVP_MD_CTX_copy_ex");
        resolve(f.EVP_blake2b512, "EVP_blake2b512");
        resolve(f.EVP_DigestInit_ex, "EVP_DigestInit_ex");
        resolve(f.EVP_DigestUpdate, "EVP_DigestUpdate");
        resolve(f.EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
        resolve(f.EVP_PKEY_new_raw_private_key, "EVP_PKEY_new_raw_private_key");
        resolve(f.EVP_PKEY_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
        resolve(f.EVP_PKEY_get_raw_public_key, "EVP_PKEY_get_raw_public_key");
        resolve(f.EVP_PKEY_free, "EVP_PKEY_free");
        resolve(f.EVP_DigestSignInit, "EVP_DigestSignInit");
        resolve(f.EVP_DigestSign, "EVP_DigestSign");
        resolve(f.EVP_DigestVerifyInit, "EVP_DigestVerifyInit");
        resolve(f.EVP_DigestVerify, "EVP_DigestVerify");
        resolve(f.RAND_bytes, "RAND_bytes");
        if (complete)
            return f;
    }
    return std::nullopt;
}
} // namespace

const Functions *get()
{
    // Initialising a local static is thread-safe and happens once, so a failure is remembered too
    // and not tried again. On Windows the first call has to come after the application object
    // exists, since the path is built from its directory.
    static const std::optional<Functions> functions = open();
    return functions ? &*functions : nullptr;
}

} // namespace cryptolib
