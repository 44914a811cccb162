#include "identity_fixture.h"

#include "qv_term_desktop/platform/tpm.h"
#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "qv_term_desktop/runtime/identity/device_errors.h"
#include "qv_term_desktop/runtime/identity/device_keys.h"
#include "qv_term_desktop/runtime/identity/tpm.h"
#include "support/swtpm_fixture.h"

#include <QDir>

#include <cstdlib>

// The device key in a real (software) TPM through the system's TPM back-end: what the passcode
// lock sees of a TPM key, from its making to its removal.
namespace qv::identity::test {
namespace {

class SystemTpmTest : public SecretsFolderTest {
protected:
    void SetUp() override
    {
        ::setenv("TSS2_LOG", "all+none", 1);  // the refusals provoked here are expected
        swtpm_ = std::make_unique<qv::test::Swtpm>();
        if (!swtpm_->running()) {
            GTEST_SKIP() << "swtpm could not be started (is the swtpm package installed?)";
        }
        ASSERT_TRUE(QDir().mkpath(secrets()));
        // The program's TPM places its keys once, in the user's secrets folder; this test's
        // keys go to its own folder and its own TPM instead.
        tpm_->available();
        platform::set_tpm_store(QFile::encodeName(secrets()).toStdString(), swtpm_->tcti());
    }
    void TearDown() override { platform::set_tpm_store({}); }

    DeviceKeys keys()
    {
        return DeviceKeys(
            SecretFile(path("device.json")), device_cipher, tpm_, tpm_key_name(QStringLiteral("0a1b2c3d")),
            [](const QString& passcode, const KdfParams& params) {
                return off_gui([&] { return derive_key(passcode, params); });
            },
            quick_params);
    }
    QStringList tpm_files() const { return QDir(secrets()).entryList({QStringLiteral("tpm-key-*")}, QDir::Files); }
    QString reason_of(DeviceKeys& device, const QString& passcode, const QString& tag)
    {
        try {
            device.sign_all(passcode, tag, {"message"});
        } catch (const DeviceKeyError& e) {
            return e.reason;
        }
        return QStringLiteral("signed");
    }

    std::unique_ptr<qv::test::Swtpm> swtpm_;
    std::shared_ptr<Tpm> tpm_ = std::make_shared<SystemTpm>();
    const QString tag = QStringLiteral("tag-1");
    const QString new_tag = QStringLiteral("tag-2");
};

TEST_F(SystemTpmTest, TheDeviceKeyLivesInTheTpmFromCreationToRemoval)
{
    DeviceKeys device = keys();
    EXPECT_EQ(device.protection(), QStringLiteral("tpm"));
    const DeviceInfo info = device.create(QStringLiteral("Пароль-1"), tag);
    EXPECT_EQ(info.kind, QStringLiteral("tpm"));
    EXPECT_EQ(tpm_files().size(), 1);

    const QList<QByteArray> signatures = device.sign_all(QStringLiteral("Пароль-1"), tag, {"a", "b"});
    ASSERT_EQ(signatures.size(), 2);
    EXPECT_TRUE(ecdsa_verify(info.point, sha256("a"), signatures[0]));
    EXPECT_TRUE(ecdsa_verify(info.point, sha256("b"), signatures[1]));
    // A PIN the TPM refuses is a TPM failure, never a reason to replace the key.
    EXPECT_EQ(reason_of(device, QStringLiteral("другой"), tag), QStringLiteral("tpm"));

    device.change(QStringLiteral("Пароль-1"), QStringLiteral("Пароль-2"), tag, new_tag);
    EXPECT_EQ(reason_of(device, QStringLiteral("Пароль-2"), new_tag), QStringLiteral("signed"));
    EXPECT_EQ(tpm_files().size(), 1);

    device.remove();
    EXPECT_TRUE(tpm_files().isEmpty());
    EXPECT_FALSE(device.exists());
}

TEST_F(SystemTpmTest, AKeyGoneFromTheTpmIsMissingAndANameTakenIsMadeAgain)
{
    DeviceKeys device = keys();
    device.create(QStringLiteral("Пароль-1"), tag);
    const QStringList files = tpm_files();
    ASSERT_EQ(files.size(), 1);
    const QString file = secrets() + u'/' + files.front();
    const QByteArray wrapped = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(reason_of(device, QStringLiteral("Пароль-1"), tag), QStringLiteral("missing"));

    // A key file that outlived its record: making the key again replaces it.
    ASSERT_TRUE(QFile::remove(path("device.json")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wrapped);
    f.close();
    const DeviceInfo again = device.create(QStringLiteral("Пароль-3"), tag);
    EXPECT_EQ(again.kind, QStringLiteral("tpm"));
    EXPECT_EQ(reason_of(device, QStringLiteral("Пароль-3"), tag), QStringLiteral("signed"));
}

}  // namespace
}  // namespace qv::identity::test
