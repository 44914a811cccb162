/*
 * Reads a signed registry of signers and exchange routes and answers lookups on it.
 * registry::verify checks the Ed25519 signature over a domain prefix plus the manifest bytes, and
 * only then hands the manifest to parse, which builds the Registry piece by piece and throws
 * RegistryError through refuse() at the first breach. Signers are read before routes because a
 * route must point to a signer already in the list. The lookups are linear scans: exchange to
 * signer id, then id to entry, then its addresses. parse on its own checks no signature and leaves
 * that field unset.
 */
#include "qv_term_desktop/runtime/identity/registry.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/instant.h"
#include "qv_term_desktop/runtime/identity/json_tree.h"
#include "qv_term_desktop/runtime/identity/net_address.h"
#include "qv_term_desktop/runtime/signatures/ed25519.h"
#include "qv_term_desktop/runtime/signatures/release_key.h"

#include <QRegularExpression>
#include <QSet>

#ifndef QV_REGISTRY_DOMAIN
#define QV_REGISTRY_DOMAIN ""
#endif

namespace qv::identity {
namespace {

// [[noreturn]] matters to the callers: they dereference optionals and pointers right after a check
// whose failure leaves through here.
[[noreturn]] void refuse(const QString& text)
{
    throw RegistryError(text.toStdString());
}

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// An equal count with each listed name present rules out extra and missing members, so later
// find() calls on these names need no null check. The names given must be distinct.
bool exactly(const JsonValue& object, std::initializer_list<const char*> names)
{
    if (object.members().size() != names.size()) {
        return false;
    }
    for (const char* name : names) {
        if (!object.find(name)) {
            return false;
        }
    }
    return true;
}

bool full_match(const QString& pattern, const QString& text)
{
    // Without the anchors a match anywhere would do: for the signer id pattern, Bad-id would pass
    // on its part ad-id.
    const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    return re.match(text).hasMatch();
}

// Hex of either case with white space around and between byte pairs.
std::optional<QByteArray> read_hex(const QString& text)
{
    QByteArray digits;
    const QString trimmed = text.trimmed();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        if (c.isSpace()) {
            // ab cd reads as two bytes; a bcd is refused because the blank comes after one digit.
            if (digits.size() % 2 != 0) {
                return std::nullopt;  // blanks only between whole bytes
            }
            continue;
        }
        // Checked by hand because QByteArray::fromHex skips characters that are not hex digits
        // instead of failing.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
        digits.append(static_cast<char>(c.unicode()));
    }
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    return QByteArray::fromHex(digits);
}

SignerKey read_key(const JsonValue* value, const QString& path)
{
    if (!value || !value->is_object() || !exactly(*value, {"kid", "public"})) {
        refuse(path + QStringLiteral(": ключ должен состоять ровно из kid и public"));
    }
    const JsonValue* kid = value->find("kid");
    const JsonValue* pub = value->find("public");
    if (!kid->is_string() || !pub->is_string()) {
        refuse(path + QStringLiteral(": kid и public должны быть строками"));
    }
    const auto bytes = b64_strict(QByteArray::fromStdString(pub->text()));
    const auto point = bytes ? p256_point(*bytes) : std::nullopt;
    if (!point) {
        refuse(path + QStringLiteral(": ключ не является точкой P-256"));
    }
    // The kid is recomputed from the point, so a manifest cannot pair a key with another key's id.
    if (key_id(*point) != qs(kid->text())) {
        refuse(path + QStringLiteral(": kid не совпадает с ключом"));
    }
    // The key is stored re-encoded from the point, not as spelled in the manifest.
    return SignerKey{qs(kid->text()), b64_text(*point)};
}

QList<QString> read_ips(const JsonValue* value, const QString& path)
{
    if (!value || !value->is_array() || value->items().empty()) {
        refuse(path + QStringLiteral(": нужен непустой список адресов"));
    }
    QList<QString> out;
    QSet<QString> seen;
    for (const JsonValue& item : value->items()) {
        std::optional<QString> normal;
        if (item.is_string()) {
            normal = ipv4_normal(item.text());
            // The colon decides whether the IPv6 reading is tried after IPv4 has failed.
            if (!normal && item.text().find(':') != std::string::npos) {
                normal = ipv6_normal(item.text());
            }
        } else if (item.is_integer()) {
            normal = ip_of_integer(item.text());
        }
        if (!normal) {
            refuse(path + QStringLiteral(": не IP-адрес"));
        }
        // Repeats are looked for after normalising, so two spellings with one normal form are
        // refused; out keeps the manifest's order.
        if (seen.contains(*normal)) {
            refuse(path + QStringLiteral(": адрес %1 повторяется").arg(*normal));
        }
        seen.insert(*normal);
        out.append(*normal);
    }
    return out;
}

}  // namespace

const SignerEntry* Registry::signer(const QString& id) const
{
    for (const auto& [key, entry] : signers) {
        if (key == id) {
            // The pointer leads into this registry's own list and lasts only as long as that entry
            // stays in place.
            return &entry;
        }
    }
    return nullptr;
}

const SignerEntry* Registry::signer_for(const QString& exchange) const
{
    for (const auto& [code, id] : routes) {
        if (code == exchange) {
            // The first route with this code wins. The result is null when the id has no entry,
            // which parse() rules out for the registries it builds.
            return signer(id);
        }
    }
    return nullptr;
}

QList<QString> Registry::ips_for(const QString& exchange) const
{
    const SignerEntry* entry = signer_for(exchange);
    // parse() refuses an empty address list, so for a parsed registry an empty result means that
    // no route exists.
    return entry ? entry->egress_ips : QList<QString>{};
}

QByteArray registry_domain()
{
    // 25 ASCII characters here, and the line feed makes the 26 bytes the signing tool uses.
    const QByteArray prefix(QV_REGISTRY_DOMAIN);
    // A prefix of another length gives an empty result, which registry::verify refuses unless its
    // caller supplies a domain.
    return prefix.size() == 25 ? prefix + '\n' : QByteArray();
}

namespace registry {

Registry parse(const QString& manifest)
{
    const QByteArray utf8 = manifest.toUtf8();
    // The limit applies to UTF-8 bytes and comes before parsing, so an oversized manifest costs no
    // parse.
    if (utf8.size() > REGISTRY_LIMIT) {
        refuse(QStringLiteral("реестр слишком велик"));
    }
    const auto root = parse_json(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    if (!root) {
        refuse(QStringLiteral("реестр не является JSON"));
    }
    if (!root->is_object() || !exactly(*root, {"v", "kind", "serial", "issued_at", "signers", "routes"})) {
        refuse(QStringLiteral("реестр должен состоять ровно из v, kind, serial, issued_at, signers, routes"));
    }
    const JsonValue* v = root->find("v");
    const JsonValue* kind = root->find("kind");
    if (!v->is_integer() || v->as_int64() != REGISTRY_VERSION || !kind->is_string() || kind->text() != REGISTRY_KIND) {
        refuse(QStringLiteral("неизвестная версия или вид реестра"));
    }
    const JsonValue* serial = root->find("serial");
    const auto serial_value = serial->is_integer() ? serial->as_int64() : std::nullopt;
    // A serial that is not an integer, or that as_int64() cannot give, is an empty optional here
    // and is refused like 0.
    if (!serial_value || *serial_value <= 0) {
        refuse(QStringLiteral("serial должен быть целым числом больше 0"));
    }
    const JsonValue* issued = root->find("issued_at");
    const auto issued_at = issued->is_string() ? parse_zoned_time(qs(issued->text())) : std::nullopt;
    if (!issued_at) {
        refuse(QStringLiteral("issued_at должен быть датой и временем с часовым поясом"));
    }
    Registry registry;
    registry.serial = *serial_value;
    registry.issued_at = *issued_at;
    registry.manifest = manifest;

    const JsonValue* signers = root->find("signers");
    if (!signers->is_array() || signers->items().empty()) {
        refuse(QStringLiteral("signers должен быть непустым списком"));
    }
    for (const JsonValue& item : signers->items()) {
        if (!item.is_object() || !exactly(item, {"id", "name", "envelope", "receipt", "egress_ips"})) {
            refuse(QStringLiteral("подписант должен состоять ровно из id, name, envelope, receipt, egress_ips"));
        }
        const JsonValue* id = item.find("id");
        if (!id->is_string() || !full_match(QStringLiteral("[a-z0-9][a-z0-9-]{0,31}"), qs(id->text()))) {
            refuse(QStringLiteral("недопустимый id подписанта"));
        }
        const QString signer_id = qs(id->text());
        if (registry.signer(signer_id)) {
            refuse(QStringLiteral("id подписанта %1 повторяется").arg(signer_id));
        }
        const JsonValue* name = item.find("name");
        // Counted in code points, so 64 emoji outside the basic plane pass although they take 128
        // UTF-16 units.
        const qsizetype name_length = name->is_string() ? qs(name->text()).toUcs4().size() : 0;
        if (!name->is_string() || name_length < 1 || name_length > 64) {
            refuse(signer_id + QStringLiteral(": имя должно занимать от 1 до 64 символов"));
        }
        SignerEntry entry;
        entry.id = signer_id;
        entry.name = qs(name->text());
        entry.envelope = read_key(item.find("envelope"), signer_id + QStringLiteral(".envelope"));
        entry.receipt = read_key(item.find("receipt"), signer_id + QStringLiteral(".receipt"));
        entry.egress_ips = read_ips(item.find("egress_ips"), signer_id + QStringLiteral(".egress_ips"));
        registry.signers.append({signer_id, std::move(entry)});
    }
    const JsonValue* routes = root->find("routes");
    if (!routes->is_object()) {
        refuse(QStringLiteral("routes должен быть объектом"));
    }
    for (const auto& [code, target] : routes->members()) {
        // Unlike a signer id, a route code may contain an underscore after its first character.
        if (!full_match(QStringLiteral("[a-z0-9][a-z0-9_-]{0,31}"), qs(code))) {
            refuse(QStringLiteral("недопустимый код биржи в routes"));
        }
        if (!target.is_string() || !registry.signer(qs(target.text()))) {
            refuse(QStringLiteral("маршрут %1 ведёт к неизвестному подписанту").arg(qs(code)));
        }
        registry.routes.append({qs(code), qs(target.text())});
    }
    return registry;
}

Registry verify(const QString& manifest, const QString& signature_hex, const std::optional<QString>& public_key_hex,
                const std::optional<QByteArray>& domain)
{
    const QString key_text = public_key_hex.value_or(QString::fromLatin1(signatures::RELEASE_PUBLIC_KEY_HEX));
    const QByteArray prefix = domain.value_or(registry_domain());
    const auto key = read_hex(key_text);
    const auto signature = read_hex(signature_hex);
    // read_hex turns blank text into zero bytes rather than null, so the empty key needs its own
    // test.
    if (!key || !signature || prefix.isEmpty() || key->isEmpty()) {
        refuse(QStringLiteral("подпись или ключ реестра не читаются"));
    }
    // The check runs over the manifest's UTF-8 bytes and before parse(), so a manifest that fails
    // it is not interpreted here.
    if (!signatures::ed25519::verify(*key, prefix + manifest.toUtf8(), *signature)) {
        refuse(QStringLiteral("подпись реестра не сходится с ключом выпуска"));
    }
    Registry read = parse(manifest);
    // Stored as lower-case hex without blanks, whatever spelling came in.
    read.signature = QString::fromLatin1(signature->toHex());
    return read;
}

}  // namespace registry

}  // namespace qv::identity
