/*
 * Carries the device key operations to the platform TPM layer, converting between Qt and standard
 * types on the way. Creating, signing, changing the PIN and deleting go through one wrapper that
 * sets the key folder first and turns a platform failure into CngError with the step's name. The
 * methods taking a PIN overwrite their std::string copy once the platform call has returned or
 * thrown.
 */
#include "qv_term_desktop/runtime/identity/tpm.h"

#include "qv_term_desktop/platform/tpm.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"

#include <openssl/crypto.h>

#include <mutex>

namespace qv::identity {
namespace {

// The PIN as the platform takes it: the NFC form in UTF-8 (the Windows layer re-encodes it).
std::string pin_text(const QString& pin)
{
    // Without one form the same PIN could give different bytes: "e" plus a combining accent and
    // the single letter "é" both become C3 A9 here.
    return pin.normalized(QString::NormalizationForm_C).toStdString();
}

void wipe_text(std::string& text)
{
    if (!text.empty()) {
        // Must come before clear(), which only resets the length and leaves the characters in
        // memory. OPENSSL_cleanse is not optimised away as a plain memset could be.
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

// Where a back-end that keeps keys as files (Linux) keeps them: the secrets folder.
void place_keys()
{
    static std::once_flag once;
    // If the call throws, the flag stays unset and the next operation tries again.
    std::call_once(once, [] { platform::set_tpm_store(config::secret_dir().toStdString()); });
}

template <class F>
auto guarded(const char* step, F&& call)
{
    // Outside the try block: an error from setting the folder is not reported as a failure of this
    // step.
    place_keys();
    try {
        return call();
    } catch (const platform::TpmFailure& e) {
        throw CngError(QString::fromUtf8(step), e.status);
    }
}

}  // namespace

QString tpm_key_name(const QString& data_tag)
{
    const QString name = QString::fromLatin1(TPM_KEY_NAME);
    return data_tag.isEmpty() ? name : name + u' ' + data_tag;
}

bool SystemTpm::available() const
{
    place_keys();
    return platform::tpm_available();
}

QByteArray SystemTpm::create(const QString& name, const QString& pin)
{
    std::string secret = pin_text(pin);
    try {
        QByteArray point =
            guarded("создание ключа в TPM", [&] { return to_bytes(platform::tpm_create(name.toStdString(), secret)); });
        wipe_text(secret);
        return point;
    } catch (...) {
        wipe_text(secret);
        throw;
    }
}

QList<QByteArray> SystemTpm::sign(const QString& name, const QString& pin, const QList<QByteArray>& digests)
{
    // The digests are converted before the PIN is copied, so a failure here leaves no copy to
    // wipe.
    std::vector<std::vector<std::uint8_t>> input;
    for (const QByteArray& digest : digests) {
        input.push_back(to_vector(digest));
    }
    std::string secret = pin_text(pin);
    try {
        const auto signatures =
            guarded("подпись в TPM", [&] { return platform::tpm_sign(name.toStdString(), secret, input); });
        // The PIN is no longer needed once the signatures are back. Should the conversion below
        // throw, the second wipe finds an empty string and does nothing.
        wipe_text(secret);
        QList<QByteArray> out;
        for (const auto& signature : signatures) {
            out.append(to_bytes(signature));
        }
        return out;
    } catch (...) {
        wipe_text(secret);
        throw;
    }
}

void SystemTpm::change_pin(const QString& name, const QString& old_pin, const QString& new_pin)
{
    std::string old_secret = pin_text(old_pin);
    std::string new_secret = pin_text(new_pin);
    try {
        guarded("смена PIN в TPM", [&] {
            platform::tpm_change_pin(name.toStdString(), old_secret, new_secret);
            return 0;
        });
    } catch (...) {
        wipe_text(old_secret);
        wipe_text(new_secret);
        throw;
    }
    wipe_text(old_secret);
    wipe_text(new_secret);
}

bool SystemTpm::remove(const QString& name)
{
    // Deleting takes the name alone; no PIN is passed.
    return guarded("удаление ключа из TPM", [&] { return platform::tpm_delete(name.toStdString()); });
}

}  // namespace qv::identity
