/*
 * Runs the Linux TPM key functions against a software TPM started for each LinuxTpm test, with the
 * key files in a temporary folder. set_tpm_store() joins the two and has to come before any key
 * call; its setting outlives a test, so each test that sets it clears it again. Keys are addressed
 * by name and PIN, and failures arrive as TpmFailure, whose status the tests compare. The last two
 * tests start no TPM: one covers a missing store or TPM, the other the key file's format.
 */
#include "qv_term_desktop/platform/linux/tpm_key_file.h"
#include "qv_term_desktop/platform/tpm.h"
#include "qv_term_desktop/runtime/identity/cng.h"
#include "support/swtpm_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tss2/tss2_esys.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using qv::platform::TpmFailure;
using Bytes = std::vector<std::uint8_t>;

// Returns 0 when the call does not throw, so 0 means success here. An exception of another type is
// not caught and fails the test.
std::uint32_t status_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TpmFailure& e) {
        return e.status;
    }
    return 0;
}

// Not a hash of anything, just 32 distinct bytes counting up from fill: digest(1) is 1, 2, up to
// 32. Different fills give different digests.
Bytes digest(std::uint8_t fill)
{
    Bytes d(32);
    for (std::size_t i = 0; i < d.size(); ++i) {
        d[i] = static_cast<std::uint8_t>(fill + i);
    }
    return d;
}

QByteArray qbytes(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Hidden files are included so that a temporary file left behind by a write is noticed.
QStringList folder_entries(const QTemporaryDir& folder)
{
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

constexpr const char* NAME = "Quenvale Velthorn device key";
// What a wrong PIN gives while the TPM still accepts tries; once it stops accepting them the
// status is TPM_LOCKED_OUT instead.
constexpr std::uint32_t AUTH_FAILED = 0x8028008Eu;

class LinuxTpm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("TSS2_LOG", "all+none", 1);  // the refusals the tests provoke are expected
    }
    void SetUp() override
    {
        // A new TPM for each test, so lock-out settings and failed tries in one test cannot affect
        // the next.
        tpm_ = std::make_unique<qv::test::Swtpm>();
        if (!tpm_->running()) {
            // Leaves SetUp at once and the test body does not run. TearDown still does, which is
            // harmless because it just clears the store.
            GTEST_SKIP() << "swtpm could not be started (is the swtpm package installed?)";
        }
        ASSERT_TRUE(keys_.isValid());
        qv::platform::set_tpm_store(folder(), tpm_->tcti());
    }
    void TearDown() override { qv::platform::set_tpm_store({}); }

    std::string folder() const { return QFile::encodeName(keys_.path()).toStdString(); }
    std::string key_file() const { return qv::platform::tpm_key_file_path(folder(), NAME); }

    std::unique_ptr<qv::test::Swtpm> tpm_;
    QTemporaryDir keys_;
};

TEST_F(LinuxTpm, CreateSignChangePinDelete)
{
    using namespace qv::platform;
    ASSERT_TRUE(tpm_available());
    // Asked before any key exists: a missing key has its own status and is not confused with a
    // refused PIN.
    EXPECT_EQ(status_of([] { tpm_sign(NAME, "1234", {digest(1)}); }), TPM_NO_KEY);

    const Bytes point = tpm_create(NAME, "1234");
    // An uncompressed P-256 point: the byte 0x04 followed by two coordinates of 32 bytes, 1 + 32 +
    // 32 = 65.
    ASSERT_EQ(point.size(), 65u);
    EXPECT_EQ(point[0], 0x04);
    struct stat info {};
    ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A taken name is refused and the first key stays in place, as the signatures below still
    // verify against the point returned first.
    EXPECT_EQ(status_of([] { tpm_create(NAME, "1234"); }), TPM_KEY_EXISTS);

    // Every signature of a batch verifies against the key's point, in the digests' order.
    const std::vector<Bytes> digests = {digest(1), digest(2), digest(3)};
    const auto signatures = tpm_sign(NAME, "1234", digests);
    ASSERT_EQ(signatures.size(), 3u);
    for (std::size_t i = 0; i < digests.size(); ++i) {
        // The two 32-byte numbers of the signature side by side, with no DER wrapping.
        ASSERT_EQ(signatures[i].size(), 64u);
        EXPECT_TRUE(qv::identity::ecdsa_verify(qbytes(point), qbytes(digests[i]), qbytes(signatures[i]))) << i;
    }
    // The counter-check: a signature from another place in the batch must fail, so the loop above
    // really proves the order.
    EXPECT_FALSE(qv::identity::ecdsa_verify(qbytes(point), qbytes(digests[0]), qbytes(signatures[1])));
    EXPECT_EQ(status_of([] { tpm_sign(NAME, "4321", {digest(1)}); }), AUTH_FAILED);

    // The PIN change replaces the file whole and leaves nothing else in the folder.
    const ino_t before = info.st_ino;
    // The inode number was saved first because the next stat() overwrites info. A different number
    // afterwards shows a new file put in place of the old one. The point stays valid, so the key
    // itself is the same.
    tpm_change_pin(NAME, "1234", "новый-пин-5678");
    ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
    EXPECT_NE(info.st_ino, before);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(folder_entries(keys_).size(), 1);
    const auto after = tpm_sign(NAME, "новый-пин-5678", {digest(9)});
    EXPECT_TRUE(qv::identity::ecdsa_verify(qbytes(point), qbytes(digest(9)), qbytes(after.at(0))));
    EXPECT_EQ(status_of([] { tpm_sign(NAME, "1234", {digest(1)}); }), AUTH_FAILED);
    // Changing the PIN needs the current one; the old PIN is refused here just as it is for
    // signing.
    EXPECT_EQ(status_of([] { tpm_change_pin(NAME, "1234", "x"); }), AUTH_FAILED);

    EXPECT_TRUE(tpm_delete(NAME));
    EXPECT_TRUE(folder_entries(keys_).isEmpty());
    // Deleting a key that is not there returns false instead of throwing, unlike signing or a PIN
    // change.
    EXPECT_FALSE(tpm_delete(NAME));
    EXPECT_EQ(status_of([] { tpm_sign(NAME, "новый-пин-5678", {digest(1)}); }), TPM_NO_KEY);
    EXPECT_EQ(status_of([] { tpm_change_pin(NAME, "a", "b"); }), TPM_NO_KEY);
}

TEST_F(LinuxTpm, KeysOfDifferentNamesAreSeparate)
{
    using namespace qv::platform;
    const Bytes first = tpm_create(NAME, "1");
    // This name begins with the whole of the first one, so a lookup by prefix would mix up the two
    // keys.
    const Bytes second = tpm_create(std::string(NAME) + " 0a1b2c3d", "2");
    EXPECT_NE(first, second);
    const auto signature = tpm_sign(std::string(NAME) + " 0a1b2c3d", "2", {digest(5)});
    EXPECT_TRUE(qv::identity::ecdsa_verify(qbytes(second), qbytes(digest(5)), qbytes(signature.at(0))));
    EXPECT_TRUE(tpm_delete(NAME));
    // Deleting the shorter name must leave the longer one usable.
    EXPECT_EQ(tpm_sign(std::string(NAME) + " 0a1b2c3d", "2", {digest(5)}).size(), 1u);
}

TEST_F(LinuxTpm, WrongPinsEndInTheTpmsLockOut)
{
    using namespace qv::platform;
    // Few tries and a long recovery, set on the lock-out hierarchy (empty authorisation).
    {
        TSS2_TCTI_CONTEXT* tcti = nullptr;
        ESYS_CONTEXT* esys = nullptr;
        ASSERT_EQ(Tss2_TctiLdr_Initialize(tpm_->tcti().c_str(), &tcti), TSS2_RC_SUCCESS);
        ASSERT_EQ(Esys_Initialize(&esys, tcti, nullptr), TSS2_RC_SUCCESS);
        // Two failed tries are allowed and a try is won back after 3600 seconds, so the count
        // cannot recover while the test runs.
        EXPECT_EQ(Esys_DictionaryAttackParameters(esys, ESYS_TR_RH_LOCKOUT, ESYS_TR_PASSWORD, ESYS_TR_NONE,
                                                  ESYS_TR_NONE, 2, 3600, 3600),
                  TSS2_RC_SUCCESS);
        // The context goes first because it still uses the TCTI beneath it.
        Esys_Finalize(&esys);
        Tss2_TctiLdr_Finalize(&tcti);
    }
    tpm_create(NAME, "right");
    std::uint32_t last = 0;
    // Four tries leave some room over the limit of two, and the loop stops at the first lock-out.
    // Each earlier try must give the plain wrong-PIN status.
    for (int attempt = 0; attempt < 4 && last != TPM_LOCKED_OUT; ++attempt) {
        last = status_of([] { tpm_sign(NAME, "wrong", {digest(1)}); });
        EXPECT_TRUE(last == AUTH_FAILED || last == TPM_LOCKED_OUT) << std::hex << last;
    }
    EXPECT_EQ(last, TPM_LOCKED_OUT);
    // Locked out, the right PIN is refused too, as the TPM failure and not as a missing key.
    EXPECT_EQ(status_of([] { tpm_sign(NAME, "right", {digest(1)}); }), TPM_LOCKED_OUT);
    // A lock-out passes, so it must not cost the user the key file.
    EXPECT_TRUE(tpm_key_file_exists(folder(), NAME));
}

TEST_F(LinuxTpm, ADamagedKeyFileIsNoKey)
{
    using namespace qv::platform;
    tpm_create(NAME, "1");
    QFile file(QFile::decodeName(key_file().c_str()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x40);  // inside the wrapped private part
    // The changed bytes are as long as the old content, so writing from the start replaces all of
    // it without truncating.
    file.seek(0);
    file.write(bytes);
    file.close();
    const std::uint32_t status = status_of([] { tpm_sign(NAME, "1", {digest(1)}); });
    // Only a failure is demanded, not a certain status. The damaged key can still be deleted,
    // which frees its name.
    EXPECT_NE(status, 0u);
    EXPECT_TRUE(tpm_delete(NAME));
}

TEST(LinuxTpmPlace, WithoutAStoreOrAReachableTpmThereIsNone)
{
    using namespace qv::platform;
    set_tpm_store({});
    EXPECT_FALSE(tpm_available());
    EXPECT_EQ(status_of([] { tpm_create(NAME, "1"); }), TPM_NOT_PRESENT);
    QTemporaryDir folder;
    const std::string path = QFile::encodeName(folder.path()).toStdString();
    // A port with nothing behind it (the listening socket is closed before the call).
    set_tpm_store(path, "swtpm:host=127.0.0.1,port=1");
    EXPECT_FALSE(tpm_available());
    EXPECT_EQ(status_of([] { tpm_create(NAME, "1"); }), TPM_NOT_PRESENT);
    // A creation that fails for want of a TPM must leave no file that would later look like a key.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    set_tpm_store({});
}

TEST(LinuxTpmKeyFile, HostileOrBrokenFilesReadAsDamaged)
{
    using namespace qv::platform;
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    // Arbitrary bytes are enough: reading and writing deal with the layout alone and never ask a
    // TPM whether the parts form a key.
    const TpmKeyParts parts{{1, 2, 3}, {4, 5}};
    // With false as the last argument an existing file is not overwritten, so the same call on the
    // next line reports exists.
    ASSERT_EQ(write_tpm_key_file(folder, "k", parts, false), TpmKeyWrite::ok);
    EXPECT_EQ(write_tpm_key_file(folder, "k", parts, false), TpmKeyWrite::exists);
    TpmKeyParts read;
    ASSERT_EQ(read_tpm_key_file(folder, "k", read), TpmKeyRead::ok);
    EXPECT_EQ(read.public_part, parts.public_part);
    EXPECT_EQ(read.private_part, parts.private_part);

    const QByteArray good = [&] {
        QFile f(QFile::decodeName(tpm_key_file_path(folder, "k").c_str()));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each case is the good file with one thing changed. For "length past the end" the two length
    // bytes at offset 5 become 0xffff, which claims 65535 bytes in a file that holds far fewer.
    const Case cases[] = {
        {"empty", {}},
        {"other magic", QByteArray("QVTX") + good.mid(4)},
        {"trailing byte", good + 'x'},
        {"cut short", good.left(good.size() - 1)},
        {"length past the end", good.left(5) + QByteArray("\xff\xff", 2) + good.mid(7)},
        {"larger than any key", good + QByteArray(5000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile f(QFile::decodeName(tpm_key_file_path(folder, "k").c_str()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // Damaged is kept apart from missing, which the read of "other" below gives for a name
        // without a file.
        EXPECT_EQ(read_tpm_key_file(folder, "k", read), TpmKeyRead::damaged);
    }
    EXPECT_EQ(read_tpm_key_file(folder, "other", read), TpmKeyRead::missing);
    // A name is never a path: it maps to one file inside the folder.
    const std::string odd = tpm_key_file_path(folder, "../../etc/passwd");
    // rfind() with position 0 matches only at the start, so this tests that the path begins with
    // the folder and the fixed prefix.
    EXPECT_EQ(odd.rfind(folder + "/tpm-key-", 0), 0u);
    // The search starts after the folder part, so dots in the temporary folder's own path do not
    // count.
    EXPECT_EQ(odd.find("..", folder.size()), std::string::npos);
    EXPECT_EQ(remove_tpm_key_file(folder, "k"), TpmKeyRemove::removed);
    EXPECT_EQ(remove_tpm_key_file(folder, "k"), TpmKeyRemove::missing);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

}  // namespace
