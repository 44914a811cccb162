/*
 * Tests the life of a device key, from creation through signing, change of passcode and group
 * count to removal, both as a software key and in a TPM. DeviceKeys keeps its record in
 * device.json, and that file is the state the objects in a test share: a second DeviceKeys over
 * the same folder sees what the first one wrote. MemoryTpm stands in for the chip, logs the calls
 * made to it and throws status codes that DeviceKeys has to turn into reasons.
 */
#include "identity_fixture.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/device_keys.h"

#include <QDir>

namespace qv::identity::test {
namespace {

using wire::Json;

// A TPM in memory: keys by name, a PIN each, failures on request.
class MemoryTpm final : public Tpm {
public:
    bool present = true;
    std::optional<std::uint32_t> create_failure;  // once
    struct Key {
        QByteArray blob;
        QString pin;
    };
    QMap<QString, Key> keys;
    // Each method that acts on a key logs its name before it can fail, so refused calls are in the
    // list too. remove() is logged as "delete".
    QStringList calls;

    bool available() const override { return present; }
    QByteArray create(const QString& name, const QString& pin) override
    {
        calls << QStringLiteral("create");
        if (create_failure) {
            const auto status = *create_failure;
            // Cleared before the throw, so a retry by DeviceKeys goes through.
            create_failure.reset();
            throw CngError(QStringLiteral("create"), status);
        }
        if (keys.contains(name)) {
            throw CngError(QStringLiteral("create"), NTE_EXISTS);
        }
        auto [blob, point] = ecdsa_new();
        keys.insert(name, {blob, pin});
        return point;
    }
    QList<QByteArray> sign(const QString& name, const QString& pin, const QList<QByteArray>& digests) override
    {
        calls << QStringLiteral("sign");
        // A missing key and a wrong PIN give different statuses here, and DeviceKeys reports them
        // as different reasons.
        if (!keys.contains(name)) {
            throw CngError(QStringLiteral("sign"), NTE_BAD_KEYSET);
        }
        if (keys[name].pin != pin) {
            throw CngError(QStringLiteral("sign"), 0x80280098u);
        }
        return ecdsa_sign(keys[name].blob, digests);
    }
    void change_pin(const QString& name, const QString& old_pin, const QString& new_pin) override
    {
        calls << QStringLiteral("change_pin");
        if (!keys.contains(name) || keys[name].pin != old_pin) {
            throw CngError(QStringLiteral("change"), 0x80280098u);
        }
        keys[name].pin = new_pin;
    }
    bool remove(const QString& name) override
    {
        calls << QStringLiteral("delete");
        return keys.remove(name) > 0;
    }
};

class DeviceKeysTest : public SecretsFolderTest {
protected:
    // Each call gives a new object over the same device.json. A null interface means that only
    // software keys can be made.
    DeviceKeys keys_with(std::shared_ptr<Tpm> tpm_interface)
    {
        return DeviceKeys(SecretFile(path("device.json")), device_cipher, std::move(tpm_interface),
                          QStringLiteral("Quenvale Velthorn device key"), kdf, quick_params);
    }
    Json record() const { return Json::parse(read("device.json").toStdString()); }

    Kdf kdf = [](const QString& passcode, const KdfParams& params) {
        return off_gui([&] { return derive_key(passcode, params); });
    };
    std::shared_ptr<MemoryTpm> tpm = std::make_shared<MemoryTpm>();
    // The tag is stored as the record's "lock", and signing has to present the same one. The
    // second tag serves as a mismatch or as the new lock after a change.
    const QString tag = QStringLiteral("0123456789abcdef");
    const QString other_tag = QStringLiteral("fedcba9876543210");
};

TEST_F(DeviceKeysTest, SoftwareKeySignsAndKeepsItsRecord)
{
    DeviceKeys keys = keys_with(nullptr);
    EXPECT_FALSE(keys.exists());
    EXPECT_EQ(keys.protection(), QStringLiteral("software"));
    const DeviceInfo info = keys.create(QStringLiteral("k7m2q9"), tag);
    EXPECT_EQ(info.kind, QStringLiteral("software"));
    // The point has 65 bytes, which Base64 writes as 22 groups of 4 characters.
    EXPECT_EQ(info.public_b64().size(), 88);

    std::vector<std::string> fields;
    // A named copy is needed: items() refers to the object it was called on, so calling it on the
    // temporary from record() would leave the loop with a dangling reference.
    const Json written = record();
    for (const auto& [name, value] : written.items()) {
        fields.push_back(name);
    }
    // The comparison covers the order of the fields as well as their names.
    EXPECT_EQ(fields, (std::vector<std::string>{"v", "kind", "public", "lock", "kdf", "key"}));
    EXPECT_EQ(record()["lock"], tag.toStdString());
    EXPECT_EQ(mode_of(path("device.json")), 0600u);

    // A second create returns the same key and writes nothing, whatever the passcode.
    const QByteArray before = read("device.json");
    // The wrong passcode and tag raise no error because an existing key is returned without being
    // unlocked.
    EXPECT_EQ(keys.create(QStringLiteral("other1"), other_tag).point, info.point);
    EXPECT_EQ(read("device.json"), before);

    // Signatures come back in the order of the messages, each over the SHA-256 of its message.
    const QList<QByteArray> signatures = keys.sign_all(QStringLiteral("k7m2q9"), tag, {"a", "b"});
    ASSERT_EQ(signatures.size(), 2);
    EXPECT_TRUE(ecdsa_verify(info.point, sha256("b"), signatures[1]));
    EXPECT_TRUE(keys.sign_all(QStringLiteral("k7m2q9"), tag, {}).isEmpty());

    // Gives the reason of the refusal, or "signed" if there was none.
    auto reason = [&](const QString& passcode, const std::optional<QString>& with_tag) {
        try {
            keys.sign_all(passcode, with_tag, {"a"});
        } catch (const DeviceKeyError& e) {
            return e.reason;
        }
        return QStringLiteral("signed");
    };
    // The right passcode does not help when the tag is another one or absent. With the right tag
    // and a wrong passcode the sealed key fails to open instead, which is "broken".
    EXPECT_EQ(reason(QStringLiteral("k7m2q9"), other_tag), QStringLiteral("mismatch"));
    EXPECT_EQ(reason(QStringLiteral("k7m2q9"), std::nullopt), QStringLiteral("mismatch"));
    EXPECT_EQ(reason(QStringLiteral("wrong1"), tag), QStringLiteral("broken"));
    keys.remove();
    EXPECT_EQ(reason(QStringLiteral("k7m2q9"), tag), QStringLiteral("missing"));
}

TEST_F(DeviceKeysTest, TpmKeysAndTheirFailures)
{
    DeviceKeys keys = keys_with(tpm);
    EXPECT_EQ(keys.protection(), QStringLiteral("tpm"));

    // A key of that name outlived its record: it is deleted and made again.
    tpm->create_failure = NTE_EXISTS;
    const DeviceInfo info = keys.create(QStringLiteral("k7m2q9"), tag);
    EXPECT_EQ(info.kind, QStringLiteral("tpm"));
    // The first create throws NTE_EXISTS, the leftover key is deleted, and the second create
    // succeeds.
    EXPECT_EQ(tpm->calls, (QStringList{"create", "delete", "create"}));
    EXPECT_EQ(record()["name"], "Quenvale Velthorn device key");
    EXPECT_EQ(keys.sign_all(QStringLiteral("k7m2q9"), tag, {"m"}).size(), 1);

    try {
        keys.sign_all(QStringLiteral("wrong1"), tag, {"m"});
        ADD_FAILURE();
    } catch (const DeviceKeyError& e) {
        EXPECT_EQ(e.reason, QStringLiteral("tpm"));
        // The key is still intact in the chip and only the PIN was wrong, so the caller must not
        // replace it.
        EXPECT_FALSE(e.replaceable());
    }
    // The record stays while the chip loses the key. Signing then meets NTE_BAD_KEYSET, which is
    // reported as "missing".
    tpm->keys.clear();
    try {
        keys.sign_all(QStringLiteral("k7m2q9"), tag, {"m"});
        ADD_FAILURE();
    } catch (const DeviceKeyError& e) {
        EXPECT_EQ(e.reason, QStringLiteral("missing"));
    }

    // Any other TPM failure at creation makes a software key instead.
    keys.remove();
    tpm->create_failure = 0x80280400u;
    EXPECT_EQ(keys.create(QStringLiteral("k7m2q9"), tag).kind, QStringLiteral("software"));
    // The TPM is still present, but an existing record decides: its kind is software.
    EXPECT_EQ(keys.protection(), QStringLiteral("software"));
}

TEST_F(DeviceKeysTest, InvalidRecordsCountAsNoKey)
{
    DeviceKeys keys = keys_with(nullptr);
    const QString point = b64_text(ecdsa_new().second);
    const std::vector<std::pair<const char*, Json>> cases = {
        {"version 2", {{"v", 2}, {"kind", "software"}, {"public", point.toStdString()}, {"lock", "x"}}},
        {"other kind", {{"v", 1}, {"kind", "hsm"}, {"public", point.toStdString()}, {"lock", "x"}}},
        {"64-byte point", {{"v", 1}, {"kind", "software"}, {"public", b64(QByteArray(64, 4)).toStdString()}}},
        {"tpm without name", {{"v", 1}, {"kind", "tpm"}, {"public", point.toStdString()}}},
        {"lenient base64", {{"v", 1}, {"kind", "software"}, {"public", (point + u'\n').toStdString()}}},
    };
    for (const auto& [name, value] : cases) {
        SecretFile(path("device.json")).save(value);
        // An invalid record must read as no key and not throw, unlike a file that cannot be read.
        EXPECT_FALSE(keys.exists()) << name;
        EXPECT_EQ(keys.protection(), QStringLiteral("software")) << name;
    }
}

TEST_F(DeviceKeysTest, ChangeResealsUnderTheNewPasscode)
{
    DeviceKeys keys = keys_with(nullptr);
    const DeviceInfo info = keys.create(QStringLiteral("k7m2q9"), tag);
    // Stored before the change to show that the change carries the count over.
    keys.remember_group(2);
    const Json before = record();
    keys.change(QStringLiteral("k7m2q9"), QStringLiteral("z9y8x7w"), tag, other_tag);
    const Json after = record();
    EXPECT_NE(after["kdf"]["salt"], before["kdf"]["salt"]);
    EXPECT_NE(after["key"], before["key"]);
    // Only the sealing changes, not the key pair, so signatures still verify against the point
    // returned at creation.
    EXPECT_EQ(after["public"], before["public"]);
    EXPECT_EQ(after["others"], 2);
    EXPECT_EQ(after["lock"], other_tag.toStdString());
    // The tag is the new one, so it is the old passcode that fails.
    EXPECT_THROW(keys.sign_all(QStringLiteral("k7m2q9"), other_tag, {"m"}), DeviceKeyError);
    const auto signature = keys.sign_all(QStringLiteral("z9y8x7w"), other_tag, {"m"});
    EXPECT_TRUE(ecdsa_verify(info.point, sha256("m"), signature.first()));

    DeviceKeys in_tpm = keys_with(tpm);
    // Both objects share device.json. Without this remove, create would return the existing
    // software key and the TPM would not be used.
    in_tpm.remove();
    in_tpm.create(QStringLiteral("k7m2q9"), tag);
    in_tpm.change(QStringLiteral("k7m2q9"), QStringLiteral("z9y8x7w"), tag, other_tag);
    // For a TPM key the passcode is the PIN, so the change happens in the chip and the record only
    // gets the new lock.
    EXPECT_EQ(tpm->keys.first().pin, QStringLiteral("z9y8x7w"));
    EXPECT_EQ(record()["lock"], other_tag.toStdString());
    EXPECT_THROW(in_tpm.change(QStringLiteral("k7m2q9"), QStringLiteral("x"), tag, other_tag), DeviceKeyError);
}

TEST_F(DeviceKeysTest, DeleteAndGroupCount)
{
    DeviceKeys keys = keys_with(tpm);
    tpm->present = true;
    tpm->keys.insert(QStringLiteral("Quenvale Velthorn device key"), {});
    keys.remove();  // no file: still fine, and the TPM key of the name goes
    EXPECT_TRUE(tpm->keys.isEmpty());

    tpm->present = false;
    keys.create(QStringLiteral("k7m2q9"), tag);
    EXPECT_FALSE(keys.shared());
    // A negative count is stored as 0.
    keys.remember_group(-3);
    EXPECT_EQ(record()["others"], 0);
    const QByteArray same = read("device.json");
    keys.remember_group(0);
    // Storing the same count again leaves the file as it was, byte for byte.
    EXPECT_EQ(read("device.json"), same);
    keys.remember_group(1);
    EXPECT_TRUE(keys.shared());
    tpm->present = true;
    keys.remove();
    EXPECT_FALSE(QFile::exists(path("device.json")));
    // One delete from each remove(). The second comes although the record was a software key,
    // because the TPM is present again and might hold a key of that name.
    EXPECT_EQ(tpm->calls.count(QStringLiteral("delete")), 2);
}

// A record out of reach (unreadable file, protection unavailable) is never a "broken" key that
// a caller would replace.
TEST_F(DeviceKeysTest, OutOfReachIsNotBroken)
{
    DeviceKeys keys = keys_with(nullptr);
    keys.create(QStringLiteral("k7m2q9"), tag);
    // The entropy is the right one and only the protection is out of reach, so the record itself
    // is still good.
    const auto locked_out =
        std::make_shared<DpapiCipher>(std::make_shared<UnavailableProtection>(), device_key_entropy(), false);
    DeviceKeys unavailable(SecretFile(path("device.json")), locked_out, nullptr, QString(), kdf, quick_params);
    EXPECT_THROW(unavailable.sign_all(QStringLiteral("k7m2q9"), tag, {"m"}), ProtectionUnavailable);

    const QByteArray kept = read("device.json");
    QFile::remove(path("device.json"));
    // A directory in place of the file makes reading fail while the path still exists, which is
    // different from having no record.
    ASSERT_TRUE(QDir().mkpath(path("device.json")));
    EXPECT_THROW(keys.exists(), SecretsUnreadable);
    EXPECT_THROW(keys.sign_all(QStringLiteral("k7m2q9"), tag, {"m"}), SecretsUnreadable);
    // Treating this as no key would make create() replace a record that may still be good, so it
    // has to fail and leave the path untouched.
    EXPECT_THROW(keys.create(QStringLiteral("k7m2q9"), tag), SecretsUnreadable);
    EXPECT_TRUE(QFileInfo(path("device.json")).isDir());
}

}  // namespace
}  // namespace qv::identity::test
