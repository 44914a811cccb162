/*
 * Checks signed receipts and reads the accepted leg count from them. verify hashes the text, takes
 * its parsed form from the cache or from read(), then tries the given keys through key_verifies,
 * which remembers each verdict; accepted_legs adds checks of binding, version and status on top.
 * Both maps sit behind one mutex that is released during parsing and signature checks, so two
 * threads may compute the same result twice, and the later insert simply replaces the earlier one.
 */
#include "qv_term_desktop/runtime/identity/receipts.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"

#include <QHash>

#include <mutex>

namespace qv::identity {
namespace {

constexpr qsizetype CACHE_LIMIT = 4096;

// A receipt text as far as it can be read without a key.
struct Reading {
    // Stays false until read() has passed its last check. Unusable readings are cached as well, so
    // a malformed text is not parsed again while its entry remains.
    bool usable = false;
    JsonValue receipt;
    std::optional<std::string> kid;
    QByteArray digest;
    QByteArray signature;
};

struct Cache {
    std::mutex lock;
    QHash<QByteArray, std::shared_ptr<const Reading>> readings;  // by SHA-256 of the text
    QHash<QByteArray, bool> verdicts;                            // by text digest, kid and point
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

std::shared_ptr<const Reading> read(const QByteArray& utf8)
{
    auto reading = std::make_shared<Reading>();
    const auto root = parse_json(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!root || !root->is_object()) {
        return reading;
    }
    const JsonValue* receipt = root->find("receipt");
    const JsonValue* sig = root->find("sig");
    if (!receipt || !receipt->is_object() || !sig || !sig->is_string()) {
        return reading;
    }
    const auto signature = b64_strict(QByteArray::fromStdString(sig->text()));
    if (!signature || signature->size() != SIGNATURE_BYTES) {
        return reading;
    }
    try {
        reading->digest = sha256(canonical(*receipt));
    } catch (const std::invalid_argument&) {
        return reading;  // a number no signer could have written
    }
    // A kid that is present but not a string counts as none, so verify() then tries the keys in
    // turn.
    if (const JsonValue* kid = receipt->find("kid"); kid && kid->is_string()) {
        reading->kid = kid->text();
    }
    reading->receipt = *receipt;
    reading->signature = *signature;
    reading->usable = true;
    return reading;
}

bool key_verifies(const Reading& reading, const QByteArray& text_hash, const SignerKey& key)
{
    // The text hash has a fixed length and the separator keeps kid and key apart, so ab + c and a
    // + bc do not share a slot. With the key in the slot, a kid reused for another key gets its
    // own verdict.
    const QByteArray slot = text_hash + key.kid.toLatin1() + '\x1f' + key.public_b64.toLatin1();
    {
        const std::lock_guard guard(cache().lock);
        if (const auto it = cache().verdicts.constFind(slot); it != cache().verdicts.constEnd()) {
            return *it;
        }
    }
    bool ok = false;
    try {
        const auto point = key.point();
        ok = point && ecdsa_verify(*point, reading.digest, reading.signature);
    } catch (const std::exception&) {
        ok = false;  // an unusable key is skipped
    }
    const std::lock_guard guard(cache().lock);
    // The whole map is dropped at the limit; entries only save work, so losing them changes no
    // answer.
    if (cache().verdicts.size() >= CACHE_LIMIT) {
        cache().verdicts.clear();
    }
    cache().verdicts.insert(slot, ok);
    return ok;
}

}  // namespace

QList<SignerKey> ReceiptKeys::of(const std::optional<QString>& signer) const
{
    if (!signer) {
        return embedded;
    }
    if (!registry) {
        return {};
    }
    const SignerEntry* entry = registry->signer(*signer);
    // An unknown signer gives no keys, and the embedded ones are not used in its place.
    return entry ? QList<SignerKey>{entry->receipt} : QList<SignerKey>{};
}

std::optional<JsonValue> verify(const std::optional<QString>& text, const QList<SignerKey>& keys)
{
    if (!text || text->isEmpty() || keys.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray utf8 = text->toUtf8();
    // The limit counts UTF-8 bytes: 40,000 Cyrillic letters take 80,000 bytes and are refused.
    if (utf8.size() > RECEIPT_LIMIT) {
        return std::nullopt;
    }
    const QByteArray text_hash = sha256(utf8);
    std::shared_ptr<const Reading> reading;
    {
        const std::lock_guard guard(cache().lock);
        reading = cache().readings.value(text_hash);
    }
    if (!reading) {
        reading = read(utf8);
        const std::lock_guard guard(cache().lock);
        if (cache().readings.size() >= CACHE_LIMIT) {
            cache().readings.clear();
        }
        cache().readings.insert(text_hash, reading);
    }
    if (!reading->usable) {
        return std::nullopt;
    }
    for (const SignerKey& key : keys) {
        if (reading->kid && key.kid.toStdString() != *reading->kid) {
            continue;
        }
        if (key_verifies(*reading, text_hash, key)) {
            return reading->receipt;
        }
    }
    return std::nullopt;
}

std::optional<long long> accepted_legs(const std::optional<QString>& text, const QString& binding_id,
                                       std::optional<long long> version, const QList<SignerKey>& keys)
{
    if (!version) {
        return std::nullopt;
    }
    const auto receipt = verify(text, keys);
    if (!receipt) {
        return std::nullopt;
    }
    const JsonValue* binding = receipt->find("binding");
    const JsonValue* ver = receipt->find("version");
    const JsonValue* status = receipt->find("status");
    const JsonValue* legs = receipt->find("legs");
    // as_int64() may be empty, and an empty optional is unequal to the wanted version, so that
    // case ends in null too.
    if (!binding || !binding->is_string() || QString::fromStdString(binding->text()) != binding_id || !ver ||
        !ver->is_integer() || ver->as_int64() != *version || !status || !status->is_string() ||
        status->text() != "accepted") {
        return std::nullopt;
    }
    if (!legs || !legs->is_integer()) {
        return std::nullopt;
    }
    const auto count = legs->as_int64();
    // Zero is a valid count and differs from null, which means no acceptance was proved.
    if (!count || *count < 0) {
        return std::nullopt;
    }
    return count;
}

void clear_receipt_cache()
{
    // Readings in use by another thread live on through their shared_ptr.
    const std::lock_guard guard(cache().lock);
    cache().readings.clear();
    cache().verdicts.clear();
}

}  // namespace qv::identity
