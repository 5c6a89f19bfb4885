#pragma once

#include <QByteArray>
#include <optional>

// A WireGuard (X25519) key pair, each key 32 bytes in standard Base64.
struct KeyPair {
    QByteArray privateKey;
    QByteArray publicKey;
};

std::optional<KeyPair> generateKeyPair();

// The public key of a Base64 private key; nullopt when it is not one.
std::optional<QByteArray> publicKeyOf(const QByteArray &privateKeyBase64);

bool isKeyBase64(const QByteArray &text);
