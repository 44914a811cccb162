/*
 * Makes a fresh Ed25519 key in memory on construction, then gives out its public half as hex and
 * raw signatures made with its private half. Both methods read the same key_, so a signature
 * matches public_hex() of that object and not of another one.
 */
#pragma once

// A throw-away Ed25519 key pair for signing test feeds and registries, made with OpenSSL.

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace qv::signatures::test {

class TestKey {
public:
    TestKey()
    {
        EVP_PKEY* made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        // Key generation leaves a plain owning pointer in made; key_ takes it over once the checks
        // have passed.
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
            throw std::runtime_error("no test key");
        }
        key_.reset(made);
    }

    QString public_hex() const
    {
        unsigned char raw[32];
        std::size_t length = sizeof(raw);
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(length)).toHex());
    }

    QByteArray sign(const QByteArray& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char signature[64];
        std::size_t length = sizeof(signature);
        // Ed25519 does its own hashing, so the digest stays null and the message goes in whole,
        // with no update steps.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &length,
                           reinterpret_cast<const unsigned char*>(message.constData()),
                           std::size_t(message.size())) != 1) {
            throw std::runtime_error("signing failed");
        }
        return QByteArray(reinterpret_cast<const char*>(signature), int(length));
    }

private:
    // With a deleter type key_ can start out empty; a function pointer would have to be passed in.
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace qv::signatures::test
