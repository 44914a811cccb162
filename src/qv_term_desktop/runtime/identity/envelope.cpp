/*
 * Turns a JSON body into an encrypted envelope in two stages, so that the signature can be made
 * between them. draft_body checks its input, agrees on a fresh secret with the signer's point and
 * seals the body; the caller then signs the bytes of Draft::message and hands the signature to
 * Draft::finish, which writes the envelope as JSON. The signature covers the texts exactly as
 * finish writes them, so a draft must not change after signing.
 */
#include "qv_term_desktop/runtime/identity/envelope.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"

#include <stdexcept>

namespace qv::identity {
namespace {

JsonValue text(const QString& value)
{
    return JsonValue::string(value.toStdString());
}

}  // namespace

std::optional<QByteArray> SignerKey::point() const
{
    return b64_strict(public_b64);
}

QString key_id(const QByteArray& point)
{
    return QString::fromLatin1(hex(sha256(point)).left(16));
}

QByteArray Draft::message() const
{
    return QStringList{QString::number(ENVELOPE_VERSION), kid, epk, iv, ct, device}.join(u'\n').toUtf8();
}

QString Draft::finish(const QByteArray& signature) const
{
    // Only the length is checked here; the signature is not verified against the message.
    if (signature.size() != SIGNATURE_BYTES) {
        throw std::invalid_argument("подпись устройства должна занимать 64 байта (r, затем s)");
    }
    JsonValue envelope = JsonValue::object();
    envelope.add("v", JsonValue::integer(ENVELOPE_VERSION));
    envelope.add("kid", text(kid));
    envelope.add("epk", text(epk));
    envelope.add("iv", text(iv));
    envelope.add("ct", text(ct));
    envelope.add("device", text(device));
    envelope.add("sig", text(b64_text(signature)));
    return QString::fromUtf8(dump_ascii(envelope));
}

Draft draft_body(const SignerKey& key, const QByteArray& device_point, const JsonValue& body, const Instant& at)
{
    const QString at_text = iso_text(at);  // refuses a naive instant
    // JsonValue::add appends without looking for an existing name, so a body that already had one
    // of these would end up with it twice.
    if (!body.is_object() || body.find("device") || body.find("at")) {
        throw std::invalid_argument("тело конверта не должно содержать device и at");
    }
    const auto signer_point = key.point();
    if (!signer_point) {
        throw std::invalid_argument("ключ подписанта не в base64");
    }
    if (key_id(*signer_point) != key.kid) {
        throw std::invalid_argument("kid ключа подписанта не совпадает с его точкой");
    }
    const QString device = b64_text(device_point);
    auto [epk, secret] = ecdh_agree(*signer_point);
    // Each guard is declared after its buffer and so destroyed before it, also when a later step
    // throws.
    WipeOnExit wipe_secret(secret);
    QByteArray aes_key = hkdf_sha256(secret, epk + *signer_point, QByteArray(ENVELOPE_INFO), 32);
    WipeOnExit wipe_key(aes_key);
    const QByteArray iv = random_bytes(12);

    JsonValue plain = body;
    plain.add("device", text(device));
    plain.add("at", text(at_text));
    QByteArray plaintext = dump_ascii(plain);
    WipeOnExit wipe_plain(plaintext);
    // The leading 1 is the envelope version written out, and it has to stay in step with
    // ENVELOPE_VERSION.
    const QByteArray aad = QStringLiteral("1\n%1\n%2").arg(key.kid, device).toUtf8();
    const QByteArray ct = aes_gcm_seal(aes_key, iv, plaintext, aad);
    return Draft{key.kid, b64_text(epk), b64_text(iv), b64_text(ct), device};
}

}  // namespace qv::identity
