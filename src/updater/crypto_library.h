#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

// OpenSSL's libcrypto as the updater uses it (BLAKE2b, Ed25519, random
// bytes), opened the first time one of them is needed instead of linked: a
// linked libcrypto is loaded and relocated before main() runs, on the one
// core the start has then. The client's TLS back end loads the same library
// on another thread while the window loads, so opening it here later costs
// next to nothing.
namespace cryptolib {

struct Functions {
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_MD_CTX_copy_ex) EVP_MD_CTX_copy_ex;
    decltype(&::EVP_blake2b512) EVP_blake2b512;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
    decltype(&::EVP_PKEY_new_raw_private_key) EVP_PKEY_new_raw_private_key;
    decltype(&::EVP_PKEY_new_raw_public_key) EVP_PKEY_new_raw_public_key;
    decltype(&::EVP_PKEY_get_raw_public_key) EVP_PKEY_get_raw_public_key;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free;
    decltype(&::EVP_DigestSignInit) EVP_DigestSignInit;
    decltype(&::EVP_DigestSign) EVP_DigestSign;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify;
    decltype(&::RAND_bytes) RAND_bytes;
};

// The functions, opened once (from any thread); null when the library or one
// of them cannot be found, and then nothing is hashed, signed or verified.
const Functions *get();

} // namespace cryptolib
