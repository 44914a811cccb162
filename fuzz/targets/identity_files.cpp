// The identity core's files and messages: sessions.json, device.json, a TPM key file,
// protection.json, signed receipts and the signer registry. The first byte picks the reader,
// the rest is the file or the message. No content may crash the reader or escape it as anything
// but the failures it names; a session store keeps working on whatever it read.

#include "fuzz_target.h"

#include "qv_term_desktop/platform/data_protection.h"
#include "qv_term_desktop/platform/linux/tpm_key_file.h"
#include "qv_term_desktop/runtime/identity/cipher.h"
#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/identity/receipts.h"
#include "qv_term_desktop/runtime/identity/registry.h"
#include "qv_term_desktop/runtime/identity/session_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

namespace id = qv::identity;

const QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void write(const QString& path, std::string_view bytes)
{
    QFile::remove(path + QStringLiteral(".bad"));
    QFile file(path);
    qv::fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the fixture");
    file.write(bytes.data(), qint64(bytes.size()));
}

// Protection over a key file of its own, made once.
std::shared_ptr<const qv::platform::DataProtection> protection()
{
    static const auto made = [] {
        const QString keys = folder().filePath(QStringLiteral("keys"));
        QDir().mkpath(keys);
        return qv::platform::open_data_protection(keys.toStdString(), nullptr);
    }();
    return made;
}

void sessions(std::string_view bytes)
{
    const QString path = folder().filePath(QStringLiteral("sessions.json"));
    write(path, bytes);
    id::SessionStore store(id::SecretFile(path),
                           std::make_shared<id::DpapiCipher>(protection(), id::session_store_entropy(), true),
                           QStringLiteral("https://gateway.example"));
    try {
        (void)store.upgrade_encryption();
        (void)store.accounts();
        (void)store.failed_attempts();
        (void)store.list();
        id::StoredSession session;
        session.profile_id = 424242;
        session.uid = QStringLiteral("fuzz");
        session.token = QStringLiteral("fuzz-token");
        store.upsert(session);
        bool found = false;
        for (const id::StoredSession& listed : store.list()) {
            found = found || (listed.profile_id == session.profile_id && listed.token == session.token);
        }
        qv::fuzz::check(found, "a stored session did not read back");
    } catch (const id::StoreLocked&) {
    } catch (const id::StoreFull&) {}
}

void device(std::string_view bytes)
{
    const QString path = folder().filePath(QStringLiteral("device.json"));
    write(path, bytes);
    const id::DeviceKeys keys(id::SecretFile(path),
                              std::make_shared<id::DpapiCipher>(protection(), id::device_key_entropy(), false),
                              std::make_shared<id::SystemTpm>(), QStringLiteral("fuzz"));
    (void)keys.info();
    (void)keys.exists();
    (void)keys.protection();
    (void)keys.shared();
}

void tpm_key_file(std::string_view bytes)
{
    const std::string keys = folder().filePath(QStringLiteral("tpm")).toStdString();
    QDir().mkpath(QString::fromStdString(keys));
    write(QString::fromStdString(qv::platform::tpm_key_file_path(keys, "fuzz")), bytes);
    qv::platform::TpmKeyParts parts;
    const auto read = qv::platform::read_tpm_key_file(keys, "fuzz", parts);
    if (read == qv::platform::TpmKeyRead::ok) {
        qv::fuzz::check(parts.public_part.size() + parts.private_part.size() <= bytes.size(),
                        "the key parts are larger than the file");
    }
}

void protection_record(std::string_view bytes)
{
    const QString dir = folder().filePath(QStringLiteral("protection"));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    write(QDir(dir).filePath(QStringLiteral("protection.json")), bytes);
    const auto opened = qv::platform::open_data_protection(dir.toStdString(), nullptr);
    const qv::platform::Bytes data{1, 2, 3};
    try {
        const auto blob = opened->protect(data, {7});
        qv::fuzz::check(opened->unprotect(blob, {7}) == data, "a protected blob did not open");
    } catch (const qv::platform::DataProtectionUnavailable&) {
        // a record that names a key it cannot reach: protection is out of reach, as it says
    }
}

void receipt(std::string_view bytes)
{
    const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const QList<id::SignerKey> keys{
        {QStringLiteral("k1"), QStringLiteral("BGhSXkxWVDlZAnsDbJW+XzqGZ89G/9rCRRL6GJkJP6Ifmt0A2sHhXk0CIMtBmz3uqpXSs"
                                              "hKM2mEOyytwBzfHbCw=")}};
    (void)id::verify(text, keys);
    (void)id::accepted_legs(text, QStringLiteral("00000000-0000-0000-0000-000000000001"), 1, keys);
}

void registry(std::string_view bytes)
{
    try {
        (void)id::registry::parse(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
    } catch (const id::RegistryError&) {
        // refused: the expected outcome for most inputs
    }
}

}  // namespace

QV_FUZZ_TARGET(identity_files)
{
    if (input.empty()) {
        return;
    }
    const std::string_view rest = input.substr(1);
    try {
        switch (static_cast<unsigned char>(input.front()) % 6) {
        case 0:
            sessions(rest);
            break;
        case 1:
            device(rest);
            break;
        case 2:
            tpm_key_file(rest);
            break;
        case 3:
            protection_record(rest);
            break;
        case 4:
            receipt(rest);
            break;
        default:
            registry(rest);
            break;
        }
    } catch (const id::SecretsUnreadable&) {
        // a file the reader could not take at all: refused as such
    }
}
