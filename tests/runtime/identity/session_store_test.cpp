/*
 * Drives a SessionStore through its public calls and checks the outcome in sessions.json as well
 * as in memory: tests read the JSON back, edit raw rows, save them and watch how the next call
 * reacts. Further stores built over the same path stand for a restarted program, which starts
 * locked once a passcode is set. The "enc" field shows a row's scheme: 4 is written without a
 * passcode, 5 under one, and older rows get there through upgrade_encryption, set_passcode or
 * unlock. Rows that do not open are moved aside and counted, while rows of an unknown higher
 * scheme stay untouched.
 */
#include "identity_fixture.h"

#include "qv_term_desktop/runtime/identity/bytes.h"
#include "qv_term_desktop/runtime/identity/session_store.h"

#include "qv_term_desktop/log/logger.h"
#include "support/async_fixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

namespace qv::identity::test {
namespace {

using wire::Json;

// The store is built before any test body runs and lives through the whole test. Tests save
// altered JSON beneath it and expect its next call to see the change, so it must not answer from
// rows remembered earlier.
class SessionStoreTest : public SecretsFolderTest {
protected:
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};

    // Uid and token both follow from the id, so a listed row can be checked against its own
    // identity: session(2, "new") has uid "u2" and token "new2".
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
    // Keeps the order of list(), so comparing with a literal list checks the position of the
    // accounts as well as their presence.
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
        // The token is the same for every id and unlike the "tok1" of session(), so a test can
        // tell that the old row's own content came through an upgrade.
        row["token_enc"] = b64(no_entropy.encrypt("old-token")).toStdString();
        return row;
    }
    // A row as the version before bound rows wrote it (scheme 2, or 3 under `keyed`).
    Json unbound_row(qint64 id, const Cipher& cipher, int scheme) const
    {
        Json row = Json::object();
        row["profile_id"] = id;
        row["uid"] = QStringLiteral("u%1").arg(id).toStdString();
        // Seals the same text that session(id) carries, so upgraded rows can be checked with the
        // same "tok" plus id rule.
        row["token_enc"] = b64(cipher.encrypt("tok" + QByteArray::number(id))).toStdString();
        row["enc"] = scheme;
        return row;
    }
    // Goes round the store and replaces the whole file, which lets a test plant rows that the
    // store itself would not write.
    void save(const Json& data) const { SecretFile(path("sessions.json")).save(data); }
    KdfParams params = quick_params();
    // A fixed key of 32 bytes, not derived from params. The store gets the key and the KDF record
    // separately and keeps the record beside the lock, so these tests need no passcode derivation.
    QByteArray key = QByteArray(32, 'k');
};

TEST_F(SessionStoreTest, AFourthAccountIsRefusedAndAKnownOneReplacedInPlace)
{
    // Fills all three places. Each upsert without a second argument also moves the active mark,
    // which therefore ends on 3.
    for (qint64 id : {1, 2, 3}) {
        store.upsert(session(id));
    }
    // The raw bytes are compared, so a refused account must not cause even a rewrite with equal
    // content.
    const QByteArray before = read("sessions.json");
    EXPECT_THROW(store.upsert(session(4)), StoreFull);
    EXPECT_EQ(read("sessions.json"), before);

    // A known id needs no free place, so this works on a full store. The false leaves the active
    // mark on 3, and the row stays second.
    store.upsert(session(2, "new"), false);
    EXPECT_EQ(listed(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(store.list()[1].token, QStringLiteral("new2"));
    EXPECT_EQ(store.active()->profile_id, 3);

    const Json row = file()["sessions"][0];
    std::vector<std::string> keys;
    for (const auto& [k, v] : row.items()) {
        keys.push_back(k);
    }
    // The expected names are not in alphabetical order, so this also holds the store to a fixed
    // order of fields in the file, with the sealed token and its scheme last.
    EXPECT_EQ(keys, (std::vector<std::string>{"profile_id", "uid", "first_name", "last_name", "avatar_path", "timezone",
                                              "added_at", "token_enc", "enc"}));
    EXPECT_EQ(row["enc"], 4);
    // The time must be in UTC with whole seconds and a written-out "+00:00"; a "Z" or a fraction
    // of a second would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+00:00$"))
                    .match(QString::fromStdString(row["added_at"].get<std::string>()))
                    .hasMatch());
    EXPECT_EQ(row["token_enc"].get<std::string>().find("tok"), std::string::npos);
}

TEST_F(SessionStoreTest, FirstStoredAccountBecomesActiveEvenWhenNotAsked)
{
    // The false asks for no active mark, but with no active account yet the first one takes it
    // anyway. The second upsert finds 7 marked and leaves it there.
    store.upsert(session(7), false);
    EXPECT_EQ(file()["active"], 7);
    store.upsert(session(8), false);
    EXPECT_EQ(file()["active"], 7);
}

TEST_F(SessionStoreTest, SettingAPasscodeRewritesEveryReadableRowUnderIt)
{
    Json data = Json::object();
    // One row of the oldest scheme here and one of the current scheme from the upsert below:
    // set_passcode has to read both kinds and seal both again.
    data["sessions"] = Json::array({legacy_row(1)});
    // A top-level key the store does not know must survive its rewrites.
    data["extra"] = "kept";
    write("sessions.json", "");
    SecretFile(path("sessions.json")).save(data);
    store.upsert(session(2));

    store.set_passcode(key, params.to_record());
    const Json after = file();
    ASSERT_EQ(after["sessions"].size(), 2u);
    for (const Json& row : after["sessions"]) {
        EXPECT_EQ(row["enc"], 5);
    }
    EXPECT_EQ(after["lock"]["failed"], 0);
    EXPECT_EQ(after["lock"]["kdf"], params.to_record());
    EXPECT_EQ(after["extra"], "kept");
    // The store that sets the passcode keeps the key and goes on working; only a store opened
    // later has to be unlocked.
    EXPECT_FALSE(store.locked());
    EXPECT_EQ(store.list()[0].token, QStringLiteral("old-token"));

    SessionStore fresh(SecretFile(path("sessions.json")), session_cipher);
    EXPECT_TRUE(fresh.locked());
    EXPECT_THROW(fresh.list(), StoreLocked);
    EXPECT_THROW(fresh.upsert(session(5)), StoreLocked);
    EXPECT_EQ(fresh.accounts().size(), 2);  // readable while locked
    // A wrong key is an ordinary false, not an exception, and leaves the store locked, so a later
    // try with the right key still succeeds.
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
    // The result is the number of rows moved to the current scheme. The second call below returns
    // 0 because nothing is left to move, so running it at every start is harmless.
    EXPECT_EQ(store.upgrade_encryption(), 1);
    EXPECT_EQ(file()["sessions"][0]["enc"], 4);
    EXPECT_EQ(store.list()[0].token, QStringLiteral("old-token"));
    EXPECT_EQ(store.upgrade_encryption(), 0);
}

TEST_F(SessionStoreTest, RowsOfTheOtherSchemeAreInvisibleAndDropOut)
{
    store.upsert(session(1));
    // Taken before the passcode exists, so the copy has "enc" 4. Planted later in a locked file,
    // it is a row of the scheme not in force.
    const Json scheme2_row = file()["sessions"][0];

    // A lock record counts only with an object "kdf" and a text "check".
    Json data = file();
    data["lock"] = {{"kdf", params.to_record()}, {"check", 5}, {"failed", 0}};
    SecretFile(path("sessions.json")).save(data);
    EXPECT_FALSE(store.has_passcode());
    // Here "check" is a number, so the record is no lock: the store stays open and the row with
    // "enc" 4 is still listed.
    EXPECT_EQ(listed(), QList<qint64>{1});

    // With a real lock, a stray scheme-2 row is not seen after unlocking and is gone after a write.
    store.set_passcode(key, params.to_record());
    Json locked = file();
    Json stray = scheme2_row;
    // An id that no other row uses, so the loop at the end can tell whether the stray row was
    // written back.
    stray["profile_id"] = 9;
    locked["sessions"].push_back(stray);
    SecretFile(path("sessions.json")).save(locked);
    SessionStore other(SecretFile(path("sessions.json")), session_cipher);
    ASSERT_TRUE(other.unlock(key));
    // Two rows are in the file but one is counted: accounts() leaves out the stray row as well,
    // not just list().
    EXPECT_EQ(other.accounts().size(), 1);
    other.upsert(session(2));
    const Json written = file();
    ASSERT_EQ(written["sessions"].size(), 2u);
    for (const Json& row : written["sessions"]) {
        EXPECT_EQ(row["enc"], 5);
        EXPECT_NE(row["profile_id"], 9);
    }
}

TEST_F(SessionStoreTest, RemovingMovesTheActiveMarkAndMayKeepTheLock)
{
    store.upsert(session(1));
    store.upsert(session(2));
    store.set_active(2);
    // Only a stored account can be made active; an unknown id throws and does not clear the mark.
    EXPECT_THROW(store.set_active(9), std::invalid_argument);
    // Account 2 was the active one, so the mark has to pass to the account that remains.
    store.remove(2);
    EXPECT_EQ(file()["active"], 1);

    store.set_passcode(key, params.to_record());
    // The true keeps the passcode lock although the last account goes. Without it, as in the
    // remove(3) below, the lock leaves together with the last account.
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
    // unlock() does not count a failure itself, as the 0 on the next line shows. The caller has to
    // use note_attempt() for that.
    EXPECT_FALSE(fresh.unlock(QByteArray(32, 'w')));
    EXPECT_EQ(fresh.failed_attempts(), 0);
    // Returns the new count, and works while the store is still locked. The count goes 1, 2, back
    // to 1 by give_back_attempt() and to 0 by reset_attempts().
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
    // Wiping needs no key: this store was never unlocked. It drops the accounts, the active mark
    // and the lock but keeps "zzz", which the store does not know.
    fresh.wipe();
    const Json wiped = file();
    EXPECT_EQ(wiped, Json({{"zzz", 1}}));
    EXPECT_FALSE(fresh.has_passcode());
}

// A file that exists but cannot be read stops the store; it never reads as empty and is never
// replaced (which would lose every account and the lock with its attempt count).
TEST_F(SessionStoreTest, UnreadableFileFailsVisiblyAndStaysAsItIs)
{
    // A folder in the file's place exists but cannot be read as a file. Unlike permission bits,
    // this also holds when the tests run as root.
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
    // The same entropy and flag as a working cipher; just the protection beneath it fails. The
    // error therefore says nothing about the rows themselves.
    const auto locked_out =
        std::make_shared<DpapiCipher>(std::make_shared<UnavailableProtection>(), session_store_entropy(), true);
    SessionStore unavailable(SecretFile(path("sessions.json")), locked_out);
    // Treating this failure as unreadable rows would set aside accounts that open again later, so
    // it has to reach the caller, and the file must keep its bytes.
    EXPECT_THROW(unavailable.list(), ProtectionUnavailable);
    EXPECT_THROW(unavailable.set_passcode(key, params.to_record()), ProtectionUnavailable);
    EXPECT_EQ(read("sessions.json"), before);
    // The account list needs no token, so it works even when nothing can be decrypted.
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
    // Under a umask of 0 a folder made with default modes would be 0777 and a file 0666, so 0700
    // and 0600 have to be set explicitly.
    EXPECT_EQ(mode_of(secrets()), 0700u);
    EXPECT_EQ(mode_of(path("sessions.json")), 0600u);
    EXPECT_FALSE(QFile::exists(path("sessions.json.tmp")));

    write("sessions.json", "{ broken");
    ::chmod(QFile::encodeName(path("sessions.json")).constData(), 0644);
    // Unlike a file that cannot be read, one that reads but does not parse counts as empty. It is
    // moved to "sessions.json.bad" with its content, and its mode is tightened from 0644 to 0600.
    EXPECT_TRUE(store.list().isEmpty());
    EXPECT_EQ(read("sessions.json.bad"), QByteArray("{ broken"));
    EXPECT_EQ(mode_of(path("sessions.json.bad")), 0600u);
    EXPECT_FALSE(QFile::exists(path("sessions.json")));
}

TEST_F(SessionStoreTest, ARowsTokenOpensOnlyWithItsOwnIdentity)
{
    const struct {
        const char* name;
        // Gets the "sessions" array by reference and edits it in place: row 0 is profile 1 and row
        // 1 is profile 2.
        std::function<void(Json& rows)> tamper;
    } cases[] = {
        {"tokens swapped", [](Json& rows) { std::swap(rows[0]["token_enc"], rows[1]["token_enc"]); }},
        {"another profile", [](Json& rows) { rows[0]["profile_id"] = 9; }},
        {"the profile as text of another number", [](Json& rows) { rows[0]["profile_id"] = "9"; }},
        {"another uid", [](Json& rows) { rows[0]["uid"] = "u9"; }},
        {"profile and uid of the other row",
         [](Json& rows) {
             // The tokens stay where they are while both identities move, so each token again sits
             // beside an identity it was not sealed for.
             rows[0]["profile_id"] = 2;
             rows[0]["uid"] = "u2";
             rows[1]["profile_id"] = 1;
             rows[1]["uid"] = "u1";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from two fresh rows; otherwise the damage of one case would carry over
        // into the next.
        store.wipe();
        store.upsert(session(1));
        store.upsert(session(2));
        Json data = file();
        c.tamper(data["sessions"]);
        save(data);
        for (const StoredSession& listed : store.list()) {
            // Whatever still opens is the row it was stored as.
            EXPECT_EQ(listed.token, QStringLiteral("tok%1").arg(listed.profile_id));
            EXPECT_EQ(listed.uid, QStringLiteral("u%1").arg(listed.profile_id));
        }
        // The loop above would also pass if a changed row were still listed under matching values,
        // or if nothing were listed. This demands that at least one row dropped out: with "another
        // uid" row 0 fails and row 1 still opens, which leaves one.
        EXPECT_LT(store.list().size(), 2);
    }
    // A name is no part of the identity: the sign-in rewrites it with every refresh.
    store.wipe();
    store.upsert(session(1));
    Json data = file();
    // Changes a field outside the identity; the row must still open, or a renamed user would lose
    // the session.
    data["sessions"][0]["first_name"] = "Bob";
    save(data);
    ASSERT_EQ(store.list().size(), 1);
    // The tokens of another service do not open; the host alone names the service.
    SessionStore service(SecretFile(path("sessions.json")), session_cipher, QStringLiteral("https://A.example/auth"));
    service.wipe();
    service.upsert(session(5));
    SessionStore same_host(SecretFile(path("sessions.json")), session_cipher, QStringLiteral("https://a.example:8443"));
    EXPECT_EQ(same_host.list().size(), 1);
    SessionStore other_service(SecretFile(path("sessions.json")), session_cipher, QStringLiteral("https://b.example"));
    EXPECT_TRUE(other_service.list().isEmpty());
}

TEST_F(SessionStoreTest, OlderRowsAreBoundOnceAndThenRefuseSwaps)
{
    // Without a passcode: scheme 1 and 2 rows become bound rows at start-up.
    Json data = Json::object();
    // One row of each older scheme, hence the 2 returned by the upgrade below.
    data["sessions"] = Json::array({legacy_row(1), unbound_row(2, *session_cipher, 2)});
    save(data);
    EXPECT_EQ(store.upgrade_encryption(), 2);
    EXPECT_EQ(store.take_set_aside(), 0);
    EXPECT_EQ(file()["sessions"][0]["enc"], 4);
    EXPECT_EQ(file()["sessions"][1]["enc"], 4);
    EXPECT_EQ(store.list()[0].token, QStringLiteral("old-token"));
    EXPECT_EQ(store.list()[1].token, QStringLiteral("tok2"));
    EXPECT_EQ(store.upgrade_encryption(), 0);
    data = file();
    // Before the upgrade nothing tied these tokens to their rows. Afterwards a swap makes both
    // rows fail, so the list is empty.
    std::swap(data["sessions"][0]["token_enc"], data["sessions"][1]["token_enc"]);
    save(data);
    EXPECT_TRUE(store.list().isEmpty());

    // With a passcode: scheme 3 rows are bound at the unlock, which is when they open.
    store.wipe();
    store.set_passcode(key, params.to_record());
    // The cipher for rows under a passcode, made from the same key that later unlocks the store,
    // so the rows planted below do open.
    const auto keyed = session_cipher->with_key(key);
    data = file();
    data["sessions"] = Json::array({unbound_row(1, *keyed, 3), unbound_row(2, *keyed, 3)});
    save(data);
    SessionStore fresh(SecretFile(path("sessions.json")), session_cipher);
    EXPECT_EQ(fresh.upgrade_encryption(), 0);  // locked: nothing can be read yet
    // A successful unlock also binds the older rows and writes them back; no second call to
    // upgrade_encryption() is needed, as the file shows next.
    ASSERT_TRUE(fresh.unlock(key));
    EXPECT_EQ(file()["sessions"][0]["enc"], 5);
    EXPECT_EQ(file()["sessions"][1]["enc"], 5);
    EXPECT_EQ(fresh.list().size(), 2);
    data = file();
    data["sessions"][1]["uid"] = "u1";
    save(data);
    ASSERT_EQ(fresh.list().size(), 1);
    EXPECT_EQ(fresh.list()[0].profile_id, 1);
}

TEST_F(SessionStoreTest, ARowThatDoesNotOpenIsSetAsideToldOnceAndHoldsNoPlace)
{
    for (qint64 id : {1, 2, 3}) {
        store.upsert(session(id));
    }
    // Makes the row that is about to break the active one too, so the test also covers the mark
    // moving on.
    store.set_active(2);
    // One flipped bit in the second row's token.
    Json data = file();
    QByteArray blob = QByteArray::fromBase64(QByteArray::fromStdString(data["sessions"][1]["token_enc"]));
    // Changes the content but not the length, and the result is encoded again as valid Base64. The
    // row thus fails when it is opened, not when its text is decoded.
    blob[blob.size() / 2] = char(blob[blob.size() / 2] ^ 0x10);
    data["sessions"][1]["token_enc"] = blob.toBase64().toStdString();
    const Json broken = data["sessions"][1];
    save(data);

    async::test::LogCapture log(qv::log::get("qv_term_desktop.identity.sessions"));
    // Setting a row aside is not an upgrade, so the result is 0; the loss is reported through
    // take_set_aside(), which clears its count when read.
    EXPECT_EQ(store.upgrade_encryption(), 0);
    EXPECT_EQ(store.take_set_aside(), 1);
    EXPECT_EQ(store.take_set_aside(), 0);  // told once
    EXPECT_FALSE(log.at(spdlog::level::warn).empty());
    const Json after = file();
    EXPECT_EQ(after["unreadable_sessions"], Json::array({broken}));  // kept as it was
    EXPECT_EQ(after["sessions"].size(), 2u);
    EXPECT_EQ(after["active"], 1);  // the active row went: the first remaining one is active
    EXPECT_EQ(store.accounts().size(), 2);
    // Its place is free again.
    EXPECT_NO_THROW(store.upsert(session(4)));
    // Three rows filled the store before. Account 4 fits only because the row set aside no longer
    // holds a place.
    EXPECT_EQ(listed(), (QList<qint64>{1, 3, 4}));

    // Broken during the run: the next save sets it aside instead of refusing a new account.
    data = file();
    data["sessions"][0]["token_enc"] = "AAAA";
    save(data);
    // The file holds 1, 3 and 4, and row 1 no longer opens. The save moves it out first, so 5 is
    // the third account and StoreFull is not thrown.
    EXPECT_NO_THROW(store.upsert(session(5)));
    EXPECT_EQ(listed(), (QList<qint64>{3, 4, 5}));
    EXPECT_EQ(store.take_set_aside(), 1);
    // The second broken row joins the first, while take_set_aside() above counted just the new
    // one.
    EXPECT_EQ(file()["unreadable_sessions"].size(), 2u);
    // Forgetting everything forgets these too.
    store.wipe();
    EXPECT_FALSE(file().contains("unreadable_sessions"));
}

TEST_F(SessionStoreTest, AFileSealedUnderAnotherUsersKeyIsSetAsideAndTold)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // Opened on another folder, so it has a key of its own. The entropy is the same for both
    // stores, which leaves the key as the sole difference.
    const auto their_protection = platform::open_data_protection(elsewhere.path().toStdString(), nullptr);
    SessionStore theirs(SecretFile(path("sessions.json")),
                        std::make_shared<DpapiCipher>(their_protection, session_store_entropy(), true));
    theirs.upsert(session(1));
    theirs.upsert(session(2));

    async::test::LogCapture log(qv::log::get("qv_term_desktop.identity.sessions"));
    EXPECT_EQ(store.upgrade_encryption(), 0);
    EXPECT_EQ(store.take_set_aside(), 2);
    EXPECT_EQ(log.at(spdlog::level::warn).size(), 3u);  // each row, then the whole file
    EXPECT_TRUE(store.list().isEmpty());
    // No readable row remains that could take over the active mark.
    EXPECT_TRUE(file()["active"].is_null());
    EXPECT_EQ(file()["unreadable_sessions"].size(), 2u);
}

TEST_F(SessionStoreTest, RowsOfANewerFormatAreKeptAsTheyAre)
{
    Json newer = Json::object();
    newer["profile_id"] = 8;
    newer["uid"] = "u8";
    newer["token_enc"] = "opaque";
    // A scheme above those the store writes. Its token is not even sealed data, so trying to open
    // it would fail and wrongly set the row aside.
    newer["enc"] = 9;
    newer["extra"] = Json::array({1, 2});
    Json data = Json::object();
    data["sessions"] = Json::array({newer});
    save(data);
    store.upsert(session(1));
    store.upsert(session(2));
    // The row has to survive each kind of write: two upserts, a removal and, below, the resealing
    // under a passcode.
    store.remove(2);
    EXPECT_EQ(store.upgrade_encryption(), 0);
    EXPECT_EQ(listed(), QList<qint64>{1});
    store.set_passcode(key, params.to_record());
    const Json after = file();
    ASSERT_EQ(after["sessions"].size(), 2u);
    // It was the first row in the file and is now the second: rows the store can read are written
    // ahead of those it merely carries along. Its unknown "extra" field is unchanged too.
    EXPECT_EQ(after["sessions"][1], newer);
    EXPECT_EQ(store.take_set_aside(), 0);
}

}  // namespace
}  // namespace qv::identity::test
