/*
 * Checks where the key is kept, how a later start finds it again, and that blobs open only with
 * the entropy they were written with. A test opens the same folder once or several times, and a
 * further opening plays the part of the program's next start. The key goes either into a scripted
 * keyring or into the record protection.json, and that record decides at later openings where the
 * key is looked for. Tests therefore change the keyring's answers or the record's bytes between
 * openings, then check which exception a use throws and whether the record stayed as it was.
 */
#include "qv_term_desktop/platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using qv::platform::Bytes;
using qv::platform::DataProtectionFailed;
using qv::platform::DataProtectionUnavailable;
using qv::platform::MasterKeyVault;
using Status = MasterKeyVault::Status;

// The terminating zero is not copied, so bytes("x") is a single byte.
Bytes bytes(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// A keyring whose answers a test sets.
class ScriptedVault final : public MasterKeyVault {
public:
    // Starts as a keyring that answers but holds no key, which is what a first start meets.
    Status read_status = Status::not_found;
    Status write_status = Status::ok;
    Bytes stored;
    int reads = 0;
    int writes = 0;

    Status read(Bytes& key) override
    {
        ++reads;
        // The key is set on ok alone; with the other statuses the caller's buffer stays as it
        // came.
        if (read_status == Status::ok) {
            key = stored;
        }
        return read_status;
    }
    Status write(const Bytes& key) override
    {
        ++writes;
        if (write_status == Status::ok) {
            // A stored key makes later reads succeed, so one vault object carries the key from one
            // opening to the next.
            stored = key;
            read_status = Status::ok;
        }
        return write_status;
    }
    std::string last_error() const override { return "scripted"; }
};

class DataProtectionTest : public ::testing::Test {
protected:
    // The fixture creates only the parent, so a first opening starts without this folder.
    std::string folder() const { return (dir.path() + QStringLiteral("/secrets")).toStdString(); }
    QString record_path() const { return dir.path() + QStringLiteral("/secrets/protection.json"); }
    QByteArray record() const
    {
        QFile f(record_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static mode_t mode_of(const QString& path)
    {
        // Zeroed, so a path that stat cannot read gives mode 0, which equals neither 0700 nor
        // 0600.
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 0777;
    }

    QTemporaryDir dir;
};

TEST_F(DataProtectionTest, BlobsOpenOnlyWithTheirOwnEntropy)
{
    const auto protection = qv::platform::open_data_protection(folder(), nullptr);
    const Bytes secret = bytes("bearer token");
    const Bytes with_a = protection->protect(secret, bytes("entropy a"));
    const Bytes without = protection->protect(secret, {});

    EXPECT_EQ(protection->unprotect(with_a, bytes("entropy a")), secret);
    EXPECT_EQ(protection->unprotect(without, {}), secret);
    EXPECT_THROW(protection->unprotect(with_a, bytes("entropy b")), DataProtectionFailed);
    EXPECT_THROW(protection->unprotect(with_a, {}), DataProtectionFailed);
    // Empty entropy is a value like the others: a blob written without entropy does not open when
    // some is given.
    EXPECT_THROW(protection->unprotect(without, bytes("entropy a")), DataProtectionFailed);
    // Two blobs of the same data differ (fresh nonce), and any altered byte breaks the tag.
    EXPECT_NE(protection->protect(secret, bytes("entropy a")), with_a);
    for (std::size_t i = 0; i < with_a.size(); i += 7) {
        // Each round starts from the intact blob, so exactly one bit is wrong: in byte 0, then 7,
        // then 14 and so on.
        Bytes damaged = with_a;
        damaged[i] ^= 1;
        EXPECT_THROW(protection->unprotect(damaged, bytes("entropy a")), DataProtectionFailed) << i;
    }
    // Ten zero bytes never came from protect and must be refused with the same exception, while
    // empty data is valid and comes back empty.
    EXPECT_THROW(protection->unprotect(Bytes(10, 0), {}), DataProtectionFailed);
    EXPECT_EQ(protection->unprotect(protection->protect({}, {}), {}), Bytes());
}

TEST_F(DataProtectionTest, KeyFileIsOwnerOnlyAndServesTheNextStart)
{
    std::string notice;
    const auto first = qv::platform::open_data_protection(folder(), nullptr, &notice);
    EXPECT_NE(notice.find("owner-only file"), std::string::npos);
    const Bytes blob = first->protect(bytes("x"), bytes("e"));

    EXPECT_EQ(mode_of(dir.path() + QStringLiteral("/secrets")), 0700u);
    EXPECT_EQ(mode_of(record_path()), 0600u);
    EXPECT_FALSE(QFile::exists(record_path() + QStringLiteral(".tmp")));
    EXPECT_TRUE(record().contains("\"home\": \"file\""));

    // The second object can get the key only from the file, as no keyring is passed; opening the
    // first one's blob shows that it did.
    const auto again = qv::platform::open_data_protection(folder(), nullptr);
    EXPECT_EQ(again->unprotect(blob, bytes("e")), bytes("x"));
}

TEST_F(DataProtectionTest, KeyringKeepsTheKeyWhenItWorks)
{
    ScriptedVault vault;
    std::string notice;
    const auto first = qv::platform::open_data_protection(folder(), &vault, &notice);
    EXPECT_TRUE(notice.empty());
    EXPECT_EQ(vault.writes, 1);
    EXPECT_EQ(vault.stored.size(), 32u);
    EXPECT_FALSE(record().contains("\"key\""));  // the file names the keyring, holds no key

    const Bytes blob = first->protect(bytes("x"), {});
    // The vault now answers ok with the stored key. The count of writes must stay at 1, as a
    // second write would mean that the key was made or stored anew.
    const auto again = qv::platform::open_data_protection(folder(), &vault);
    EXPECT_EQ(again->unprotect(blob, {}), bytes("x"));
    EXPECT_EQ(vault.writes, 1);
}

TEST_F(DataProtectionTest, NoKeyringAtFirstStartFallsBackToTheKeyFile)
{
    for (const Status status : {Status::no_service, Status::unavailable}) {
        // The record of the previous round would already name a home for the key, so it is removed
        // to give each status a true first start.
        QDir(dir.path() + QStringLiteral("/secrets")).removeRecursively();
        ScriptedVault vault;
        vault.read_status = status;
        std::string notice;
        const auto protection = qv::platform::open_data_protection(folder(), &vault, &notice);
        EXPECT_NO_THROW(protection->protect(bytes("x"), {}));
        EXPECT_NE(notice.find("owner-only file"), std::string::npos);
        EXPECT_TRUE(record().contains("\"home\": \"file\""));
    }
}

// Once the key lives in the keyring, a locked or vanished keyring never leads to a new key: that
// would silently turn every stored secret unreadable.
TEST_F(DataProtectionTest, LockedOrMissingKeyringIsUnavailableNotANewKey)
{
    ScriptedVault vault;
    // Opening alone stores the key and writes the record; the returned object is not needed.
    qv::platform::open_data_protection(folder(), &vault);
    const QByteArray kept = record();

    // Here not_found has another meaning than at a first start: the record says that the key is in
    // the keyring, so an empty keyring is a loss and not an invitation to write.
    for (const Status status : {Status::unavailable, Status::no_service, Status::not_found}) {
        vault.read_status = status;
        std::string notice;
        const auto protection = qv::platform::open_data_protection(folder(), &vault, &notice);
        // The opening itself does not throw; the error comes when the object is used, for writing
        // and reading alike.
        EXPECT_THROW(protection->protect(bytes("x"), {}), DataProtectionUnavailable);
        // Even for four bytes that protect did not make, the answer is unavailable and not failed,
        // so a caller can tell a missing key from a bad blob.
        EXPECT_THROW(protection->unprotect(bytes("QVDP"), {}), DataProtectionUnavailable);
        EXPECT_FALSE(notice.empty());
        EXPECT_EQ(record(), kept);
        EXPECT_EQ(vault.writes, 1);
    }
    // Passing no keyring at all must not lead back to the key file either, since the record still
    // names the keyring.
    const auto without_vault = qv::platform::open_data_protection(folder(), nullptr);
    EXPECT_THROW(without_vault->protect(bytes("x"), {}), DataProtectionUnavailable);
}

TEST_F(DataProtectionTest, UnreadableOrDamagedRecordIsUnavailableAndKept)
{
    ASSERT_TRUE(QDir().mkpath(record_path()));  // a folder where the file should be: reading fails
    auto protection = qv::platform::open_data_protection(folder(), nullptr);
    EXPECT_THROW(protection->protect(bytes("x"), {}), DataProtectionUnavailable);
    EXPECT_TRUE(QFileInfo(record_path()).isDir());
    // Clears the path for the plain files written below; the folder around it stays.
    ASSERT_TRUE(QDir(record_path()).removeRecursively());

    // The cases are a JSON object whose key is not accepted, text that is not JSON, and an object
    // with another "v" and no key.
    for (const QByteArray& damaged : {QByteArray("{\"v\": 1, \"home\": \"file\", \"key\": \"c2hvcnQ=\"}"),
                                      QByteArray("not json"), QByteArray("{\"v\": 2, \"home\": \"file\"}")}) {
        QFile f(record_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        f.close();
        protection = qv::platform::open_data_protection(folder(), nullptr);
        EXPECT_THROW(protection->protect(bytes("x"), {}), DataProtectionUnavailable) << damaged.constData();
        // The record must keep its bytes, since replacing it with a new key would lose whatever
        // the old one could still open.
        EXPECT_EQ(record(), damaged);
    }
}

TEST_F(DataProtectionTest, ARecordWithMoreThanOneDocumentOrAByteOrderMarkIsDamaged)
{
    qv::platform::open_data_protection(folder(), nullptr);
    const QByteArray valid = record();
    // Guards the cases below: with an empty record they would be refused for the wrong reason.
    ASSERT_TRUE(valid.contains("\"home\": \"file\""));
    // Each case still holds the whole valid record, so a reader that stops after the first
    // document or skips the mark would accept it. The zero byte is built by count, because a
    // literal would end at it.
    const QByteArray cases[] = {valid + QByteArray(1, '\0') + "{\"home\": ", valid + QByteArray(1, '\0'),
                                "\xEF\xBB\xBF" + valid};
    for (const QByteArray& damaged : cases) {
        QFile f(record_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        f.close();
        auto protection = qv::platform::open_data_protection(folder(), nullptr);
        EXPECT_THROW(protection->protect(bytes("x"), {}), DataProtectionUnavailable) << damaged.size();
        EXPECT_EQ(record(), damaged);
    }
}

}  // namespace
