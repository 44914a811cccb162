/*
 * Turns a feed object into one fixed byte form and checks an Ed25519 signature over those bytes.
 * verify_feed reads the algorithm and signature members, decodes signature and key from
 * hexadecimal, and compares against canonical_bytes, which drops those two members and has
 * write_value print the rest recursively. The refusals raised here are SignatureError. A change to
 * key order, separators or number format changes the signed bytes, so signatures made over the old
 * form stop matching.
 */
#include "qv_term_desktop/runtime/update/signing.h"

#include "qv_term_desktop/runtime/signatures/ed25519.h"
#include "qv_term_desktop/runtime/update/model.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qv::update {
namespace {

// Builds the path for error messages: "a.b" and "2" give "a.b.2", and an empty parent gives the
// step alone.
std::string child_path(const std::string& parent, const std::string& step)
{
    return parent.empty() ? step : parent + "." + step;
}

// Appends the value to `out`; for example {"b":1,"a":[true,null]} becomes {"a":[true,null],"b":1}.
// It recurses once per nesting level, so the depth must be bounded beforehand, as fetch_release
// does with bounded_tree.
void write_value(const wire::Json& value, const std::string& path, std::string& out)
{
    switch (value.type()) {
    case wire::Json::value_t::object: {
        // Pointers avoid copying the keys and stay valid because the object is not changed here.
        // Sorting them makes the result independent of the container's own order.
        std::vector<const std::string*> keys;
        for (auto it = value.begin(); it != value.end(); ++it) {
            keys.push_back(&it.key());
        }
        // UTF-8 byte order is Unicode code point order.
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        out.push_back('{');
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) {
                out.push_back(',');
            }
            wire::append_json_string(out, *keys[i]);
            out.push_back(':');
            write_value(value.at(*keys[i]), child_path(path, *keys[i]), out);
        }
        out.push_back('}');
        break;
    }
    case wire::Json::value_t::array:
        out.push_back('[');
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                out.push_back(',');
            }
            write_value(value[i], child_path(path, std::to_string(i)), out);
        }
        out.push_back(']');
        break;
    case wire::Json::value_t::string:
        wire::append_json_string(out, value.get_ref<const std::string&>());
        break;
    case wire::Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    // Kept apart from the signed case so that values above the signed 64-bit range, up to
    // 18446744073709551615, print correctly.
    case wire::Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case wire::Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case wire::Json::value_t::null:
        out += "null";
        break;
    // Numbers held as floating point end here, even a whole one such as 1.0.
    default:
        throw SignatureError("число с дробной частью или порядком не подписывается каноническим видом: " +
                             (path.empty() ? std::string("корень") : path));
    }
}

// Checks each character first because QByteArray::fromHex skips invalid ones silently. "abc" fails
// for its odd length and "0g" for its letter; empty text passes and gives no bytes.
QByteArray from_hex(const QString& text, bool& ok)
{
    ok = text.size() % 2 == 0;
    for (const QChar c : text) {
        ok = ok && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    }
    return ok ? QByteArray::fromHex(text.toLatin1()) : QByteArray();
}

}  // namespace

QByteArray canonical_bytes(const wire::Json& payload)
{
    // Works on a copy, since the caller still needs the signature member. Only top-level members
    // are dropped; one of the same name deeper in the tree stays part of the signed bytes.
    wire::Json signed_part = payload;
    if (signed_part.is_object()) {
        signed_part.erase(SIGNATURE_FIELD);
        signed_part.erase(ALGORITHM_FIELD);
    }
    std::string out;
    write_value(signed_part, {}, out);
    return QByteArray::fromStdString(out);
}

void verify_feed(const wire::Json& payload)
{
    verify_feed(payload, QString::fromLatin1(RELEASE_PUBLIC_KEY_HEX));
}

void verify_feed(const wire::Json& payload, const QString& public_key_hex)
{
    if (public_key_hex.trimmed().isEmpty()) {
        throw SignatureError("в сборке нет открытого ключа выпусков");
    }
    // Lower-casing accepts "Ed25519" as well, and a missing member reads as empty and is refused.
    // The signature does not cover this member, so it is only compared with the one constant and
    // never selects a method.
    const QString algorithm = member_text(payload, ALGORITHM_FIELD).toLower();
    if (algorithm != QLatin1String(ALGORITHM)) {
        throw SignatureError("алгоритм подписи «" + algorithm.toStdString() + "», ожидался «" + ALGORITHM + "»");
    }
    bool signature_ok = false;
    bool key_ok = false;
    const QByteArray signature = from_hex(member_text(payload, SIGNATURE_FIELD), signature_ok);
    const QByteArray key = from_hex(public_key_hex.trimmed(), key_ok);
    if (!signature_ok || !key_ok) {
        throw SignatureError("подпись или ключ не в шестнадцатеричном виде");
    }
    // canonical_bytes can throw SignatureError itself, for instance on a fractional number.
    if (!signatures::ed25519::verify(key, canonical_bytes(payload), signature)) {
        throw SignatureError("подпись не совпала");
    }
}

}  // namespace qv::update
