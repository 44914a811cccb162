/*
 * Runs a PasscodeLock over a session file and a recording device key, and checks what each
 * passcode operation leaves behind in the store, in the file and in the list of device calls. The
 * fixture puts one account in the store, a test then creates a passcode, and restart() reloads the
 * store from disk so that attempts begin locked. The lock's create, attempt and change hand back
 * tasks, which finish() runs to their end before the expectations look at the shared store. Tests
 * that need a failing derivation or cipher build a second lock beside the fixture's own.
 */
#include "identity_fixture.h"

#include "qv_term_desktop/runtime/identity/device_errors.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "support/task_runner.h"

#include <QDir>

#include <atomic>

namespace qv::identity::test {
namespace {

using task_test::finish;

// A device key that records what the lock asks of it.
class RecordingDevice final : public DeviceLock {
public:
    bool present = true;
    // While this is empty change() succeeds; once set, its value is what change() throws.
    std::optional<DeviceKeyError> change_error;
    QStringList calls;

    bool exists() const override { return present; }
    bool shared() const override { return false; }
    QString protection() const override { return QStringLiteral("software"); }
    void change(const QString& old_passcode, const QString& new_passcode, const std::optional<QString>& old_tag,
                const QString& new_tag) override
    {
        // The call is recorded before the throw below, so a change that fails still appears in the
        // list. A missing old tag is written as the text "null".
        calls << QStringLiteral("change %1->%2 %3->%4")
                     .arg(old_passcode, new_passcode, old_tag.value_or("null"), new_tag);
        if (change_error) {
            throw *change_error;
        }
    }
    void remove() override
    {
        calls << QStringLiteral("delete");
        // From here on exists() answers false, so a test that wants a second round with a key has
        // to set present again.
        present = false;
    }
};

class PasscodeLockTest : public SecretsFolderTest {
protected:
    PasscodeLockTest()
    {
        // One account is stored up front; without it the checks that signing out empties the
        // account list would hold trivially.
        StoredSession s;
        s.profile_id = 1;
        s.uid = QStringLiteral("u1");
        s.token = QStringLiteral("token");
        store.upsert(s);
    }

    // A new process: the store starts locked again.
    void restart() { store = SessionStore(SecretFile(path("sessions.json")), session_cipher); }
    Attempt attempt(const QString& passcode) { return finish(lock.attempt(passcode)); }

    // Members are initialised in the order of declaration, so the store, the device and the
    // derivation have to stand above the lock that takes them. restart() assigns into this same
    // object, so the lock goes on working with the reloaded store.
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};
    RecordingDevice device;
    // Atomic because derive_key refuses the GUI thread, so the count goes up on another thread
    // than the one that reads it.
    std::atomic<int> derivations{0};
    Kdf counting_kdf = [this](const QString& passcode, const KdfParams& params) {
        ++derivations;
        return derive_key(passcode, params);
    };
    PasscodeLock lock{store, &device, counting_kdf, quick_params};
};

TEST_F(PasscodeLockTest, CreateRefusesBadPasscodesAndUnlocksTheStore)
{
    // Six rising digits count as obvious. The refusal must come before anything is recorded, hence
    // no passcode is set afterwards.
    EXPECT_THROW(finish(lock.create(QStringLiteral("123456"))), PasscodeRejected);
    EXPECT_FALSE(lock.is_set());
    finish(lock.create(QStringLiteral("k7m2q9")));
    EXPECT_TRUE(lock.is_set());
    EXPECT_FALSE(store.locked());
    EXPECT_EQ(lock.tag()->size(), 16);
    EXPECT_TRUE(device.calls.isEmpty());  // the device key is made at its first use, not here
}

TEST_F(PasscodeLockTest, WrongAttemptsCountDownAndTheTenthSignsOut)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    restart();
    // Eight wrong attempts take the count of those left from 9 down to 2, just short of the limit,
    // so the right passcode can still show that it restores all ten.
    for (int i = 1; i <= 8; ++i) {
        const Attempt a = attempt(QStringLiteral("wrong1"));
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.left, 10 - i);
    }
    const Attempt right = attempt(QStringLiteral("k7m2q9"));
    EXPECT_TRUE(right.ok);
    EXPECT_EQ(right.left, 10);
    EXPECT_EQ(store.failed_attempts(), 0);
    EXPECT_FALSE(store.locked());

    // The count starts afresh after the success: nine misses leave 1, and the tenth below leaves 0
    // and signs out. Had the earlier eight still counted, the second miss here would already have
    // ended it.
    for (int i = 1; i <= 9; ++i) {
        EXPECT_EQ(attempt(QStringLiteral("wrong1")).left, 10 - i);
    }
    const Attempt last = attempt(QStringLiteral("wrong1"));
    EXPECT_FALSE(last.ok);
    EXPECT_EQ(last.left, 0);
    EXPECT_TRUE(last.signed_out);
    EXPECT_FALSE(lock.is_set());
    EXPECT_TRUE(store.accounts().isEmpty());
    EXPECT_EQ(device.calls, QStringList{QStringLiteral("delete")});
}

TEST_F(PasscodeLockTest, AStoredCountOfTenSignsOutWithoutDeriving)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    wire::Json data = wire::Json::parse(read("sessions.json").toStdString());
    // Writes the count at its limit straight into the file, without ten attempts. The right
    // passcode must then sign out as well, as the count is looked at before any derivation.
    data["lock"]["failed"] = 10;
    SecretFile(path("sessions.json")).save(data);
    restart();
    // Creating the passcode has already used the derivation, so the counter goes back to zero to
    // measure the attempt alone.
    derivations = 0;
    const Attempt a = attempt(QStringLiteral("k7m2q9"));
    EXPECT_TRUE(a.signed_out);
    EXPECT_EQ(derivations, 0);
}

TEST_F(PasscodeLockTest, ADerivationThatCannotRunGivesTheAttemptBack)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    restart();
    attempt(QStringLiteral("wrong1"));
    // This lock shares the store and the device, but its derivation throws. The lock turns that
    // into PasscodeCheckFailed and takes back the attempt, so the count stays at the 1 left by the
    // wrong passcode above.
    PasscodeLock failing(
        store, &device, [](const QString&, const KdfParams&) -> QByteArray { throw KdfFailure("memory"); },
        quick_params);
    EXPECT_THROW(finish(failing.attempt(QStringLiteral("k7m2q9"))), PasscodeCheckFailed);
    EXPECT_EQ(store.failed_attempts(), 1);

    // A record that does not read is a wrong attempt, not a failure of the check.
    wire::Json data = wire::Json::parse(read("sessions.json").toStdString());
    // 1000 is not a power of two, so the parameter record is refused when it is read.
    data["lock"]["kdf"]["n"] = 1000;
    SecretFile(path("sessions.json")).save(data);
    // No restart() comes between, so the attempt has to pick up the edited record from the file.
    // The count goes from 1 to 2, which leaves 10 - 2 = 8.
    const Attempt a = attempt(QStringLiteral("k7m2q9"));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.left, 8);
}

TEST_F(PasscodeLockTest, UnavailableProtectionIsNeverAWrongPasscode)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    const auto locked_out =
        std::make_shared<DpapiCipher>(std::make_shared<UnavailableProtection>(), session_store_entropy(), true);
    SessionStore unavailable(SecretFile(path("sessions.json")), locked_out);
    PasscodeLock gate(unavailable, &device, counting_kdf, quick_params);
    // Twelve rounds go past the limit of ten, so if such failures were counted, the accounts would
    // have been signed out before the loop ends.
    for (int i = 0; i < 12; ++i) {
        EXPECT_THROW(finish(gate.attempt(QStringLiteral("k7m2q9"))), ProtectionUnavailable);
    }
    EXPECT_EQ(store.failed_attempts(), 0);
    EXPECT_TRUE(lock.is_set());
    EXPECT_TRUE(device.calls.isEmpty());
}

TEST_F(PasscodeLockTest, ChangeRebindsTheDeviceKeyAndCountsAWrongCurrentPasscode)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    const QString old_tag = *lock.tag();
    // The current passcode is right and only the new one is obvious, so the refusal must not cost
    // an attempt.
    EXPECT_THROW(finish(lock.change(QStringLiteral("k7m2q9"), QStringLiteral("111111"))), PasscodeRejected);
    EXPECT_EQ(store.failed_attempts(), 0);

    // A wrong current passcode costs an attempt, as in attempt(), and the device key is left
    // untouched.
    const Attempt wrong = finish(lock.change(QStringLiteral("nope12"), QStringLiteral("z9y8x7w")));
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.left, 9);
    EXPECT_TRUE(device.calls.isEmpty());

    const Attempt ok = finish(lock.change(QStringLiteral("k7m2q9"), QStringLiteral("z9y8x7w")));
    EXPECT_TRUE(ok.ok);
    const QString new_tag = *lock.tag();
    EXPECT_NE(new_tag, old_tag);
    // The device is told both passcodes and both tags, so that a key bound to the old tag can move
    // to the new one.
    EXPECT_EQ(device.calls, QStringList{QStringLiteral("change k7m2q9->z9y8x7w %1->%2").arg(old_tag, new_tag)});
    restart();
    EXPECT_TRUE(attempt(QStringLiteral("z9y8x7w")).ok);
}

TEST_F(PasscodeLockTest, ChangeDropsAKeyThatCannotBeResealed)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    // An error built without a second argument lets the change go through and drops the key. The
    // one below, with "refused" as its second argument, stops the change and leaves the tag as it
    // was.
    device.change_error = DeviceKeyError(QStringLiteral("broken"));
    EXPECT_TRUE(finish(lock.change(QStringLiteral("k7m2q9"), QStringLiteral("z9y8x7w"))).ok);
    EXPECT_EQ(device.calls.last(), QStringLiteral("delete"));

    // The deletion above cleared this, and the next change needs a key to act on.
    device.present = true;
    device.calls.clear();
    device.change_error = DeviceKeyError(QStringLiteral("tpm"), QStringLiteral("refused"));
    const QString tag = *lock.tag();
    EXPECT_THROW(finish(lock.change(QStringLiteral("z9y8x7w"), QStringLiteral("m4n5b6v"))), DeviceKeyError);
    EXPECT_EQ(*lock.tag(), tag);
    // Only the refused change was recorded: the key is neither deleted nor changed back.
    EXPECT_EQ(device.calls.size(), 1);
}

// When the new lock record cannot be written, the device key goes back under the current
// passcode, so that key and record stay bound to the same passcode.
TEST_F(PasscodeLockTest, AFailedWriteOfTheNewRecordPutsTheDeviceKeyBack)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    const QString old_tag = *lock.tag();
    PasscodeLock spoiler(
        store, &device,
        [this](const QString& passcode, const KdfParams& params) {
            // Once the current passcode is checked, block the next write.
            if (passcode == QStringLiteral("z9y8x7w")) {
                // Making x inside turns the temporary path into a directory with content, which
                // can be neither opened as a file nor removed by a plain delete.
                QDir().mkpath(path("sessions.json.tmp") + QStringLiteral("/x"));
            }
            return derive_key(passcode, params);
        },
        quick_params);
    EXPECT_THROW(finish(spoiler.change(QStringLiteral("k7m2q9"), QStringLiteral("z9y8x7w"))), std::runtime_error);
    ASSERT_EQ(device.calls.size(), 2);
    // The new tag comes from a fresh salt and is never stored, so the test can't know it and
    // compares only the ends of the two calls that hold the old tag.
    EXPECT_TRUE(device.calls[0].startsWith(QStringLiteral("change k7m2q9->z9y8x7w ") + old_tag));
    EXPECT_TRUE(device.calls[1].startsWith(QStringLiteral("change z9y8x7w->k7m2q9 ")));
    EXPECT_TRUE(device.calls[1].endsWith(u'>' + old_tag));
    EXPECT_EQ(*lock.tag(), old_tag);
}

TEST_F(PasscodeLockTest, SignOutWipesAndDeletesTheKey)
{
    finish(lock.create(QStringLiteral("k7m2q9")));
    lock.sign_out();
    EXPECT_FALSE(lock.is_set());
    EXPECT_TRUE(lock.accounts().isEmpty());
    EXPECT_EQ(device.calls, QStringList{QStringLiteral("delete")});
}

}  // namespace
}  // namespace qv::identity::test
