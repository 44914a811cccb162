/*
 * Manages a device signing key that lives either in the TPM or as a software blob sealed under a
 * passcode-derived key. One JSON record in the store describes it, and reading, signing and
 * changing the passcode all start from the validated record. The record also carries the caller's
 * tag for the current passcode, which is compared before the key is used. Creating, signing,
 * changing and removing run under one mutex, while the plain queries read the store without it.
 * Creation tries the TPM first and falls back to software.
 */
#include "qv_term_desktop/runtime/identity/device_keys.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"

namespace qv::identity {
namespace {

using wire::Json;

const qv::log::Module logger("qv_term_desktop.identity.device");

DeviceKeyError error(const char* reason, const char* detail)
{
    return DeviceKeyError(QString::fromLatin1(reason), QString::fromUtf8(detail));
}

}  // namespace

// The whole JSON is kept beside the parsed fields, so that saving it again preserves entries not
// parsed here, such as "others". The name is filled only for a TPM key.
struct DeviceKeys::Record {
    Json data;
    QString kind;
    QString name;
    QByteArray point;
    QString lock;
};

QString DeviceInfo::public_b64() const
{
    return b64_text(point);
}

DeviceKeys::DeviceKeys(SecretFile store, std::shared_ptr<const KeyedCipher> cipher, std::shared_ptr<Tpm> tpm,
                       QString tpm_name, Kdf kdf, ParamsFactory params)
    : store_(std::move(store)),
      cipher_(std::move(cipher)),
      tpm_(std::move(tpm)),
      tpm_name_(std::move(tpm_name)),
      kdf_(std::move(kdf)),
      params_(std::move(params))
{}

// A record that fails validation gives null, just like an absent one, so create() then makes a new
// key and overwrites it.
std::optional<DeviceKeys::Record> DeviceKeys::record() const
{
    Json data = store_.load();
    if (data.empty()) {
        return std::nullopt;
    }
    const auto v = data.find("v");
    const auto kind = data.find("kind");
    const auto pub = data.find("public");
    if (v == data.end() || !v->is_number_integer() || v->get<long long>() != 1 || kind == data.end() ||
        !kind->is_string() || pub == data.end() || !pub->is_string()) {
        return std::nullopt;
    }
    Record r;
    r.kind = QString::fromStdString(kind->get<std::string>());
    if (r.kind != QLatin1String("tpm") && r.kind != QLatin1String("software")) {
        return std::nullopt;
    }
    const auto point = b64_strict(QByteArray::fromStdString(pub->get<std::string>()));
    // Only the form of the point is tested. Whether it lies on the curve shows later, in signature
    // verification or in change().
    if (!point || point->size() != POINT_BYTES || (*point)[0] != 0x04) {
        return std::nullopt;
    }
    r.point = *point;
    if (r.kind == QLatin1String("tpm")) {
        const auto name = data.find("name");
        if (name == data.end() || !name->is_string()) {
            return std::nullopt;
        }
        r.name = QString::fromStdString(name->get<std::string>());
    }
    // A missing tag is read as empty and then matches only a caller that passes an empty tag.
    const auto lock = data.find("lock");
    r.lock = lock != data.end() && lock->is_string() ? QString::fromStdString(lock->get<std::string>()) : QString();
    r.data = std::move(data);
    return r;
}

DeviceKeys::Record DeviceKeys::require(const std::optional<QString>& tag) const
{
    auto r = record();
    if (!r) {
        throw error("missing", "нет записи ключа");
    }
    // A caller without a tag is refused too. The comparison comes before the passcode reaches the
    // TPM or the key derivation, so a passcode known to be outdated is not tried there.
    if (!tag || *tag != r->lock) {
        throw error("mismatch", "ключ закрыт другим паролем");
    }
    return std::move(*r);
}

bool DeviceKeys::tpm_ready() const
{
    return tpm_ && tpm_->available();
}

std::optional<DeviceInfo> DeviceKeys::info() const
{
    const auto r = record();
    if (!r) {
        return std::nullopt;
    }
    return DeviceInfo{r->kind, r->point};
}

bool DeviceKeys::exists() const
{
    return record().has_value();
}

// Without a record this tells what create() would try first; a failed TPM attempt can still end in
// a software key.
QString DeviceKeys::protection() const
{
    if (const auto r = record()) {
        return r->kind;
    }
    return tpm_ready() ? QStringLiteral("tpm") : QStringLiteral("software");
}

bool DeviceKeys::shared() const
{
    const auto r = record();
    if (!r) {
        return false;
    }
    const auto others = r->data.find("others");
    return others != r->data.end() && others->is_number_integer() && others->get<long long>() > 0;
}

void DeviceKeys::remember_group(int others)
{
    // Load, edit and save must be one step, or a concurrent change() could be overwritten with the
    // old record.
    const std::lock_guard guard(lock_);
    auto r = record();
    if (!r) {
        return;
    }
    // Negative counts are stored as 0, so -1 and 0 lead to the same record. An unchanged value
    // skips the write.
    const int value = std::max(others, 0);
    const auto it = r->data.find("others");
    if (it != r->data.end() && it->is_number_integer() && it->get<long long>() == value) {
        return;
    }
    r->data["others"] = value;
    store_.save(r->data);
}

// The parameters and the base64 text are checked before the costly derivation runs. The caller
// receives the plain private blob and must wipe it.
QByteArray DeviceKeys::open_software(const Record& r, const QString& passcode) const
{
    const auto kdf = r.data.find("kdf");
    const auto params = KdfParams::from_record(kdf != r.data.end() ? &*kdf : nullptr);
    if (!params) {
        throw error("broken", "параметры пароля ключа не разобраны");
    }
    const auto key = r.data.find("key");
    const auto sealed = key != r.data.end() && key->is_string()
                            ? b64_strict(QByteArray::fromStdString(key->get<std::string>()))
                            : std::nullopt;
    if (!sealed) {
        throw error("broken", "ключ не декодирован");
    }
    QByteArray derived;
    try {
        derived = kdf_(passcode, *params);
    } catch (const std::invalid_argument&) {
        throw error("broken", "параметры пароля ключа не разобраны");
    }
    WipeOnExit wipe_derived(derived);
    QByteArray blob;
    // A wrong passcode and a damaged blob look alike here, so the tag comparison in require() has
    // to come first. ProtectionUnavailable is not caught: it passes through, and the key is not
    // reported as broken.
    try {
        blob = cipher_->with_key(derived)->decrypt(*sealed);
    } catch (const CipherError&) {
        throw error("broken", "ключ не расшифрован");
    }
    // The size goes first because ecdsa_public throws on any other length. The embedded point must
    // equal the recorded one, or signatures would not verify under the public key already given
    // out.
    if (blob.size() != PRIVATE_BLOB_BYTES || ecdsa_public(blob) != r.point) {
        wipe(blob);
        throw error("broken", "расшифрован чужой ключ");
    }
    return blob;
}

Json DeviceKeys::software_record(const QByteArray& blob, const QByteArray& point, const QString& passcode,
                                 const QString& tag) const
{
    // The parameters are stored next to the sealed key, because open_software() needs the same
    // ones to derive the key again.
    const KdfParams params = params_();
    QByteArray derived = kdf_(passcode, params);
    WipeOnExit wipe_derived(derived);
    const QByteArray sealed = cipher_->with_key(derived)->encrypt(blob);
    Json data = Json::object();
    data["v"] = 1;
    data["kind"] = "software";
    data["public"] = b64(point).toStdString();
    data["lock"] = tag.toStdString();
    data["kdf"] = params.to_record();
    data["key"] = b64(sealed).toStdString();
    return data;
}

QByteArray DeviceKeys::make_tpm_key(const QString& passcode)
{
    try {
        return tpm_->create(tpm_name_, passcode);
    } catch (const CngError& e) {
        // create() gets here only without a valid record, so a key already under this name belongs
        // to none and is replaced. Other statuses go back to create(), which falls back to
        // software.
        if (e.status != NTE_EXISTS) {
            throw;
        }
        logger()->warn("Ключ {} уже есть в TPM без записи: он удаляется и создаётся заново", tpm_name_.toStdString());
        tpm_->remove(tpm_name_);
        return tpm_->create(tpm_name_, passcode);
    }
}

DeviceInfo DeviceKeys::create(const QString& passcode, const QString& tag)
{
    const std::lock_guard guard(lock_);
    // An existing key is returned as it is, and the passcode and tag are ignored; a new passcode
    // goes through change().
    if (const auto r = record()) {
        return DeviceInfo{r->kind, r->point};
    }
    if (tpm_ready()) {
        try {
            // The TPM key exists before its record does. If saving throws, the key stays behind
            // without a record, and the next create() meets NTE_EXISTS and makes it anew.
            const QByteArray point = make_tpm_key(passcode);
            Json data = Json::object();
            data["v"] = 1;
            data["kind"] = "tpm";
            data["name"] = tpm_name_.toStdString();
            data["public"] = b64(point).toStdString();
            data["lock"] = tag.toStdString();
            store_.save(data);
            logger()->info("Ключ устройства создан в TPM");
            return DeviceInfo{QStringLiteral("tpm"), point};
        } catch (const CngError& e) {
            logger()->warn("Ключ в TPM не создан ({}), ключ создаётся программно", e.what());
        }
    }
    auto [blob, point] = ecdsa_new();
    WipeOnExit wipe_blob(blob);
    store_.save(software_record(blob, point, passcode, tag));
    logger()->info("Ключ устройства создан программно");
    return DeviceInfo{QStringLiteral("software"), point};
}

QList<QByteArray> DeviceKeys::sign_all(const QString& passcode, const std::optional<QString>& tag,
                                       const QList<QByteArray>& messages)
{
    // Hashing needs no key, so it is done before the lock is taken.
    QList<QByteArray> digests;
    for (const QByteArray& message : messages) {
        digests.append(sha256(message));
    }
    QList<QByteArray> signatures;
    Record r;
    {
        const std::lock_guard guard(lock_);
        r = require(tag);
        if (r.kind == QLatin1String("tpm")) {
            if (!tpm_) {
                throw error("tpm", "TPM недоступен");
            }
            try {
                signatures = tpm_->sign(r.name, passcode, digests);
            } catch (const CngError& e) {
                // An absent key becomes "missing", which callers may answer by making a new one.
                // Other TPM failures become "tpm", which is not replaceable, so a passing fault
                // does not cost the key.
                if (e.status == NTE_BAD_KEYSET) {
                    throw error("missing", "в TPM нет ключа");
                }
                throw DeviceKeyError(QStringLiteral("tpm"), QString::fromUtf8(e.what()));
            }
        } else {
            QByteArray blob = open_software(r, passcode);
            WipeOnExit wipe_blob(blob);
            signatures = ecdsa_sign(blob, digests);
        }
    }
    // One signature is enough to check, since the whole batch comes from the same key. A mismatch
    // means "broken" for a software key, which may be replaced, but "tpm" for a TPM key, which may
    // not.
    const char* reason = r.kind == QLatin1String("tpm") ? "tpm" : "broken";
    if (!messages.isEmpty()) {
        bool ok = false;
        try {
            // The counts are compared first, so an empty result is not indexed. ecdsa_verify
            // throws when the recorded point is not a valid key, and the handler reports that
            // under the same reason.
            ok = signatures.size() == digests.size() && ecdsa_verify(r.point, digests.first(), signatures.first());
        } catch (const std::exception&) {
            throw error(reason, "открытая часть ключа не разобрана");
        }
        if (!ok) {
            throw error(reason, "подпись не сходится с открытой частью ключа");
        }
    }
    return signatures;
}

void DeviceKeys::change(const QString& old_passcode, const QString& new_passcode, const std::optional<QString>& old_tag,
                        const QString& new_tag)
{
    const std::lock_guard guard(lock_);
    Record r = require(old_tag);
    if (r.kind == QLatin1String("tpm")) {
        if (!tpm_) {
            throw error("tpm", "TPM недоступен");
        }
        try {
            tpm_->change_pin(r.name, old_passcode, new_passcode);
        } catch (const CngError& e) {
            throw DeviceKeyError(QStringLiteral("tpm"), QString::fromUtf8(e.what()));
        }
        r.data["lock"] = new_tag.toStdString();
        // The PIN has already changed, so a failed save sets it back to keep it in step with the
        // recorded tag. The bare throw stands outside the inner handler and therefore passes on
        // the save error, not that of the undo.
        try {
            store_.save(r.data);
        } catch (const std::exception& e) {
            try {
                tpm_->change_pin(r.name, new_passcode, old_passcode);
            } catch (const std::exception& undo) {
                logger()->error("PIN ключа в TPM сменён, а запись — нет: {}", undo.what());
            }
            throw;
        }
        logger()->info("PIN ключа в TPM сменён вместе с паролем");
        return;
    }
    // The point is copied into the new record, so it is validated before anything is sealed again.
    if (!p256_point(r.point)) {
        throw error("broken", "открытая часть ключа не разобрана");
    }
    QByteArray blob = open_software(r, old_passcode);
    WipeOnExit wipe_blob(blob);
    Json data = software_record(blob, r.point, new_passcode, new_tag);
    // software_record() starts from an empty object, so the count is carried over; without it
    // shared() would turn false after a passcode change.
    if (r.data.contains("others")) {
        data["others"] = r.data["others"];
    }
    // Until this save the stored record is untouched, so a failure in an earlier step leaves the
    // old passcode working.
    store_.save(data);
    logger()->info("Ключ устройства перезапечатан под новый пароль");
}

void DeviceKeys::remove()
{
    const std::lock_guard guard(lock_);
    // A TPM failure is only logged and the record goes anyway. A key left under this name is
    // replaced by make_tpm_key() at the next creation in the TPM.
    if (tpm_ready()) {
        try {
            tpm_->remove(tpm_name_);
        } catch (const std::exception& e) {
            logger()->warn("Ключ в TPM не удалён: {}", e.what());
        }
    }
    store_.remove();
    logger()->info("Ключ устройства удалён");
}

}  // namespace qv::identity
