#include "identity_fixture.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/session_store.h"

#include <QDir>
#include <QRegularExpression>

namespace qv::identity::test {
namespace {

using wire::Json;

class SessionStoreTest : public SecretsFolderTest {
protected:
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};

    static StoredSession session(qint64 id, const char* token = "tok")
    {
        StoredSession s;
        s.profile_id = id;
        s.uid = QStringLiteral("u%1").arg(id);
        s.token = QString::fromLatin1(token) + QString::number(id);
        s.first_name = QStringLiteral("Ann");
        return s;
    }
    Json file() const { return Json::parse(read("sessions.json").toStdString()); }
    QList<qint64> listed() const
    {
        QList<qint64> ids;
        for (const auto& s : store.list()) {
            ids << s.profile_id;
        }
        return ids;
    }
    // A row as older versions wrote it: protected without entropy and without "enc".
    Json legacy_row(qint64 id) const
    {
        const DpapiCipher no_entropy(protection, {}, false);
        Json row = Json::object();
        row["profile_id"] = id;
        row["uid"] = "legacy";
        row["token_enc"] = b64(no_entropy.encrypt("old-token")).toStdString();
        return row;
    }
    KdfParams params = quick_params();
    QByteArray key = QByteArray(32, 'k');
};

TEST_F(SessionStoreTest, AFourthAccountIsRefusedAndAKnownOneReplacedInPlace)
{
    for (qint64 id : {1, 2, 3}) {
        store.upsert(session(id));
    }
    const QByteArray before = read("sessions.json");
    EXPECT_THROW(store.upsert(session(4)), StoreFull);
    EXPECT_EQ(read("sessions.json"), before);

    store.upsert(session(2, "new"), false);
    EXPECT_EQ(listed(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(store.list()[1].token, QStringLiteral("new2"));
    EXPECT_EQ(store.active()->profile_id, 3);

    const Json row = file()["sessions"][0];
    std::vector<std::string> keys;
    for (const auto& [k, v] : row.items()) {
        keys.push_back(k);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"profile_id", "uid", "first_name", "last_name", "avatar_path", "timezone",
                                              "added_at", "token_enc", "enc"}));
    EXPECT_EQ(row["enc"], 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+00:00$"))
                    .match(QString::fromStdString(row["added_at"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(row["token_enc"].get<std::string>().find("tok"), std::string::npos);
}

TEST_F(SessionStoreTest, FirstStoredAccountBecomesActiveEvenWhenNotAsked)
{
    store.upsert(session(7), false);
    EXPECT_EQ(file()["active"], 7);
    store.upsert(session(8), false);
    EXPECT_EQ(file()["active"], 7);
}

TEST_F(SessionStoreTest, SettingAPasscodeRewritesEveryReadableRowUnderIt)
{
    Json data = Json::object();
    data["sessions"] = Json::array({legacy_row(1)});
    data["extra"] = "kept";
    write("sessions.json", "");
    SecretFile(path("sessions.json")).save(data);
    store.upsert(session(2));

    store.set_passcode(key, params.to_record());
    const Json after = file();
    ASSERT_EQ(after["sessions"].size(), 2u);
    for (const Json& row : after["sessions"]) {
        EXPECT_EQ(row["enc"], 3);
    }
    EXPECT_EQ(after["lock"]["failed"], 0);
    EXPECT_EQ(after["lock"]["kdf"], params.to_record());
    EXPECT_EQ(after["extra"], "kept");
    EXPECT_FALSE(store.locked());
    EXPECT_EQ(store.list()[0].token, QStringLiteral("old-token"));

    SessionStore fresh(SecretFile(path("sessions.json")), session_cipher);
    EXPECT_TRUE(fresh.locked());
    EXPECT_THROW(fresh.list(), StoreLocked);
    EXPECT_THROW(fresh.upsert(session(5)), StoreLocked);
    EXPECT_EQ(fresh.accounts().size(), 2);  // readable while locked
    EXPECT_FALSE(fresh.unlock(QByteArray(32, 'x')));
    EXPECT_TRUE(fresh.locked());
    EXPECT_TRUE(fresh.unlock(key));
    EXPECT_EQ(fresh.list().size(), 2);
}

TEST_F(SessionStoreTest, UpgradeMovesOlderRowsToTheCurrentScheme)
{
    Json data = Json::object();
    data["sessions"] = Json::array({legacy_row(1)});
    SecretFile(path("sessions.json")).save(data);
    EXPECT_EQ(store.upgrade_encryption(), 1);
    EXPECT_EQ(file()["sessions"][0]["enc"], 2);
    EXPECT_EQ(store.list()[0].token, QStringLiteral("old-token"));
    EXPECT_EQ(store.upgrade_encryption(), 0);
}

TEST_F(SessionStoreTest, RowsOfTheOtherSchemeAreInvisibleAndDropOut)
{
    store.upsert(session(1));
    const Json scheme2_row = file()["sessions"][0];

    // A lock record counts only with an object "kdf" and a text "check".
    Json data = file();
    data["lock"] = {{"kdf", params.to_record()}, {"check", 5}, {"failed", 0}};
    SecretFile(path("sessions.json")).save(data);
    EXPECT_FALSE(store.has_passcode());
    EXPECT_EQ(listed(), QList<qint64>{1});

    // With a real lock, a stray scheme-2 row is not seen after unlocking and is gone after a write.
    store.set_passcode(key, params.to_record());
    Json locked = file();
    Json stray = scheme2_row;
    stray["profile_id"] = 9;
    locked["sessions"].push_back(stray);
    SecretFile(path("sessions.json")).save(locked);
    SessionStore other(SecretFile(path("sessions.json")), session_cipher);
    ASSERT_TRUE(other.unlock(key));
    EXPECT_EQ(other.accounts().size(), 1);
    other.upsert(session(2));
    const Json written = file();
    ASSERT_EQ(written["sessions"].size(), 2u);
    for (const Json& row : written["sessions"]) {
        EXPECT_EQ(row["enc"], 3);
        EXPECT_NE(row["profile_id"], 9);
    }
}

TEST_F(SessionStoreTest, RemovingMovesTheActiveMarkAndMayKeepTheLock)
{
    store.upsert(session(1));
    store.upsert(session(2));
    store.set_active(2);
    EXPECT_THROW(store.set_active(9), std::invalid_argument);
    store.remove(2);
    EXPECT_EQ(file()["active"], 1);

    store.set_passcode(key, params.to_record());
    store.remove(1, true);
    EXPECT_TRUE(store.has_passcode());
    EXPECT_TRUE(file()["active"].is_null());
    store.upsert(session(3));
    store.remove(3);
    EXPECT_FALSE(store.has_passcode());
    EXPECT_FALSE(store.locked());
}

TEST_F(SessionStoreTest, AttemptCounterAndWipe)
{
    store.upsert(session(1));
    EXPECT_EQ(store.note_attempt(), 0);  // no lock: nothing counted
    store.set_passcode(key, params.to_record());
    SessionStore fresh(SecretFile(path("sessions.json")), session_cipher);
    EXPECT_FALSE(fresh.unlock(QByteArray(32, 'w')));
    EXPECT_EQ(fresh.failed_attempts(), 0);
    EXPECT_EQ(fresh.note_attempt(), 1);
    EXPECT_EQ(fresh.note_attempt(), 2);
    fresh.give_back_attempt();
    EXPECT_EQ(fresh.failed_attempts(), 1);
    fresh.reset_attempts();
    EXPECT_EQ(fresh.failed_attempts(), 0);

    Json data = file();
    data["active"] = nullptr;
    data["zzz"] = 1;
    SecretFile(path("sessions.json")).save(data);
    EXPECT_FALSE(fresh.active().has_value());  // no decryption needed, so no StoreLocked
    fresh.wipe();
    const Json wiped = file();
    EXPECT_EQ(wiped, Json({{"zzz", 1}}));
    EXPECT_FALSE(fresh.has_passcode());
}

// A file that exists but cannot be read stops the store; it never reads as empty and is never
// replaced (which would lose every account and the lock with its attempt count).
TEST_F(SessionStoreTest, UnreadableFileFailsVisiblyAndStaysAsItIs)
{
    ASSERT_TRUE(QDir().mkpath(path("sessions.json")));
    EXPECT_THROW(store.list(), SecretsUnreadable);
    EXPECT_THROW(store.accounts(), SecretsUnreadable);
    EXPECT_THROW(store.upsert(session(1)), SecretsUnreadable);
    EXPECT_THROW(store.note_attempt(), SecretsUnreadable);
    EXPECT_THROW(store.wipe(), SecretsUnreadable);
    EXPECT_TRUE(QFileInfo(path("sessions.json")).isDir());
}

TEST_F(SessionStoreTest, UnavailableProtectionNeitherSkipsNorDropsRows)
{
    store.upsert(session(1));
    store.upsert(session(2));
    const QByteArray before = read("sessions.json");
    const auto locked_out =
        std::make_shared<DpapiCipher>(std::make_shared<UnavailableProtection>(), session_store_entropy(), true);
    SessionStore unavailable(SecretFile(path("sessions.json")), locked_out);
    EXPECT_THROW(unavailable.list(), ProtectionUnavailable);
    EXPECT_THROW(unavailable.set_passcode(key, params.to_record()), ProtectionUnavailable);
    EXPECT_EQ(read("sessions.json"), before);
    EXPECT_EQ(unavailable.accounts().size(), 2);
}

TEST_F(SessionStoreTest, FilesAreOwnerOnlyAndABrokenOneIsSetAside)
{
    // Even with a umask that lets everyone read: the file is renamed from "<name>.tmp", so its
    // mode is the one the temporary file had before the rename.
    const mode_t old_mask = ::umask(0);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    store.upsert(session(1));
    ::umask(old_mask);
    EXPECT_EQ(mode_of(secrets()), 0700u);
    EXPECT_EQ(mode_of(path("sessions.json")), 0600u);
    EXPECT_FALSE(QFile::exists(path("sessions.json.tmp")));

    write("sessions.json", "{ broken");
    ::chmod(QFile::encodeName(path("sessions.json")).constData(), 0644);
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_EQ(read("sessions.json.bad"), QByteArray("{ broken"));
    EXPECT_EQ(mode_of(path("sessions.json.bad")), 0600u);
    EXPECT_FALSE(QFile::exists(path("sessions.json")));
}

}  // namespace
}  // namespace qv::identity::test
