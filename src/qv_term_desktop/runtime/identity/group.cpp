/*
 * Builds the JSON bodies of group orders, makes the codes and short ids people compare, and reads
 * the signers' receipts. Order bodies leave out the device and the time, because draft_body adds
 * both and refuses a body that has them. Both receipt readers call verify first and look at fields
 * only afterwards; a receipt that fails a check gives null, with no hint as to which check it was.
 */
#include "qv_term_desktop/runtime/identity/group.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/receipts.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace qv::identity {
namespace {

JsonValue text(const QString& value)
{
    return JsonValue::string(value.toStdString());
}

// Members keep the order in which they are added, so "op" comes first in the written body.
JsonValue order(const char* op, const char* name, const QString& value)
{
    JsonValue body = JsonValue::object();
    body.add("op", JsonValue::string(op));
    body.add(name, text(value));
    return body;
}

// Accepts the null that find returns for a missing member, so an absent field simply counts as a
// mismatch.
bool text_is(const JsonValue* value, const QString& expected)
{
    return value && value->is_string() && QString::fromStdString(value->text()) == expected;
}

// All or nothing: a single item that is not a string makes the whole list null, while an empty
// array gives an empty list.
std::optional<QList<QString>> texts(const JsonValue* value)
{
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    QList<QString> out;
    for (const JsonValue& item : value->items()) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        out.append(QString::fromStdString(item.text()));
    }
    return out;
}

}  // namespace

JsonValue pair_request(const QString& code)
{
    return order(OP_PAIR_REQUEST, "code", code);
}

JsonValue pair_approve(const QString& code)
{
    return order(OP_PAIR_APPROVE, "code", code);
}

JsonValue device_remove(const QString& target_b64)
{
    return order(OP_DEVICE_REMOVE, "target", target_b64);
}

JsonValue key_delete(const QString& key_ref, const QString& exchange)
{
    JsonValue body = order(OP_KEY_DELETE, "key", key_ref);
    body.add("exchange", text(exchange));
    return body;
}

QString new_pair_code()
{
    // Rejection sampling keeps every code equally likely.
    constexpr std::uint32_t LIMIT = 100000000u;
    // The largest multiple of 10^8 that fits in 32 bits: 42 * 10^8 = 4200000000. Values from there
    // up are drawn again; without that, codes below 94967296 would come up slightly more often.
    constexpr std::uint32_t CEILING = (0xFFFFFFFFu / LIMIT) * LIMIT;
    for (;;) {
        std::uint32_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
            throw std::runtime_error("the secure random source failed");
        }
        if (value < CEILING) {
            // Pads with zeros on the left, so 1234 becomes "00001234" and the code always has
            // PAIR_DIGITS characters.
            return QStringLiteral("%1").arg(value % LIMIT, PAIR_DIGITS, 10, QLatin1Char('0'));
        }
    }
}

QString pair_code_text(const QString& code)
{
    return code.size() == PAIR_DIGITS ? code.left(4) + u' ' + code.mid(4) : code;
}

// Undoes the grouping of pair_code_text, "1234 5678" to "12345678", and drops whatever else was
// typed. The length is not checked, so the result can be empty or too long.
QString pair_code_digits(const QString& typed)
{
    QString out;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9') {
            out += c;
        }
    }
    return out;
}

QString new_nonce()
{
    return QString::fromLatin1(hex(random_bytes(8)));
}

QString computer_id(const QByteArray& point)
{
    const QString digits = QString::fromLatin1(hex(sha256(point)).left(8)).toUpper();
    return digits.left(4) + u'-' + digits.mid(4);
}

QString computer_id(const QString& device_b64)
{
    const auto bytes = b64_strict(device_b64);
    return computer_id(bytes ? *bytes : device_b64.toUtf8());
}

QList<StatusKey> status_keys(const QList<contracts::AccountView>& connections)
{
    QList<StatusKey> out;
    for (const auto& connection : connections) {
        if (connection.key_ref && !connection.key_ref->isEmpty()) {
            out.append({connection.exchange, *connection.key_ref});
        }
    }
    return out;
}

// Compares the base64 texts as they are, and returns the full list when this device is not among
// the members.
QList<QString> DeviceStatus::others() const
{
    QList<QString> out;
    for (const QString& member : members) {
        if (member != device) {
            out.append(member);
        }
    }
    return out;
}

// Both statuses pass, so a caller that needs to tell a finished order from a waiting one must read
// "status" in the returned receipt.
std::optional<JsonValue> order_accepted(const std::optional<QString>& text, const QString& op,
                                        const QString& device_b64, const QList<SignerKey>& keys)
{
    auto receipt = verify(text, keys);
    if (!receipt || !text_is(receipt->find("op"), op) || !text_is(receipt->find("device"), device_b64)) {
        return std::nullopt;
    }
    const JsonValue* status = receipt->find("status");
    if (!text_is(status, QStringLiteral("accepted")) && !text_is(status, QStringLiteral("pending"))) {
        return std::nullopt;
    }
    return receipt;
}

std::optional<DeviceStatus> parse_status(const std::optional<QString>& text, const QString& device_b64,
                                         const QString& nonce, const QList<SignerKey>& keys)
{
    const auto receipt = verify(text, keys);
    // The nonce ties the receipt to one request: a correctly signed status of the same device made
    // for another nonce is refused.
    if (!receipt || !text_is(receipt->find("op"), QString::fromLatin1(OP_STATUS)) ||
        !text_is(receipt->find("device"), device_b64) || !text_is(receipt->find("nonce"), nonce)) {
        return std::nullopt;
    }
    const auto members = texts(receipt->find("members"));
    const JsonValue* revoked = receipt->find("revoked");
    const JsonValue* owns = receipt->find("owns");
    if (!members || !revoked || !revoked->is_bool() || !owns || !owns->is_object()) {
        return std::nullopt;
    }
    DeviceStatus status;
    status.device = device_b64;
    status.members = *members;
    status.revoked = revoked->as_bool();
    // A value that is not a boolean is stored as false instead of refusing the receipt.
    for (const auto& [key, value] : owns->members()) {
        status.owns.insert(QString::fromStdString(key), value.is_bool() && value.as_bool());
    }
    // This field and the two below may be missing, which leaves the default in place; a present
    // field of the wrong type refuses the whole receipt.
    if (const JsonValue* gone = receipt->find("revoked_members")) {
        const auto list = texts(gone);
        if (!list) {
            return std::nullopt;
        }
        status.revoked_members = *list;
    }
    if (const JsonValue* unowned = receipt->find("unowned")) {
        const auto list = texts(unowned);
        if (!list) {
            return std::nullopt;
        }
        status.unowned = QSet<QString>(list->cbegin(), list->cend());
    }
    // Three outcomes: true, false, or unset when the field is missing or null.
    if (const JsonValue* pending = receipt->find("pair_pending")) {
        if (pending->is_bool()) {
            status.pair_pending = pending->as_bool();
        } else if (!pending->is_null()) {
            return std::nullopt;
        }
    }
    return status;
}

}  // namespace qv::identity
