/*
 * Checks the passcode texts and then the create, change, unlock and confirm dialogs on a real lock
 * over a real session store. A test types into the fields and clicks, the lock derives the key in
 * the background, and the dialog's task ends with the result once the check is over. The store
 * keeps both the accounts and the count of wrong tries, so tests read it to see what a dialog has
 * done. The hold flag stops the derivation midway, which makes the state during a check
 * observable.
 */
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"
#include "runtime/identity/identity_fixture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <memory>

using namespace qv;
using namespace qv::screens::identity;
using qv::identity::PasscodeLock;
using qv::identity::SavedAccount;
using qv::identity::SecretFile;
using qv::identity::SessionStore;
using qv::identity::StoredSession;

namespace {

// Both values pass the passcode rules and differ from each other, so a refusal of the two together
// can only come from the mismatch.
const QString GOOD = QStringLiteral("k7m2x9q4");
const QString OTHER = QStringLiteral("r8t3w6z1");

// The id is padded to two digits after an eight-digit prefix, so account(1) has the UID
// 1000000001. Ids above 99 would make it longer than ten digits.
SavedAccount account(qint64 id, std::optional<QString> first, std::optional<QString> last = std::nullopt)
{
    SavedAccount a;
    a.profile_id = id;
    a.uid = QStringLiteral("10000000%1").arg(id, 2, 10, QLatin1Char('0'));
    a.first_name = std::move(first);
    a.last_name = std::move(last);
    return a;
}

// A device key that is only there or not, as the lock sees it.
class StandingDevice final : public qv::identity::DeviceLock {
public:
    // Tests set this to pretend that a signing key exists, and read it afterwards to see whether a
    // wipe has removed the key.
    bool present = false;
    bool shared_ = false;
    bool exists() const override { return present; }
    bool shared() const override { return shared_; }
    QString protection() const override { return QStringLiteral("software"); }
    // Accepts the new passcode without doing anything, so a passcode change never fails because of
    // the device.
    void change(const QString&, const QString&, const std::optional<QString>&, const QString&) override {}
    void remove() override { present = false; }
};

TEST(PasscodeModel, ProblemsAttemptsAndAccounts)
{
    EXPECT_EQ(problem_text(QStringLiteral("short")), QStringLiteral("Use at least 6 characters."));
    EXPECT_EQ(problem_text(QStringLiteral("charset")), QStringLiteral("Use digits and letters only."));
    EXPECT_EQ(problem_text(QStringLiteral("mismatch")), QStringLiteral("The passcodes do not match."));
    // A code without a text of its own falls back to the "too simple" wording.
    EXPECT_EQ(problem_text(QStringLiteral("whatever")), QStringLiteral("Too simple: avoid repeats and sequences."));
    EXPECT_EQ(wrong_text(7), QStringLiteral("Wrong passcode. Attempts left: 7"));
    // An account without a name shows only its UID, with no leading separator.
    EXPECT_EQ(accounts_text({account(1, QStringLiteral("Ann"), QStringLiteral("Lee")), account(2, std::nullopt)}),
              QStringLiteral("• Ann Lee · UID 1000000001\n• UID 1000000002"));
}

TEST(PasscodeModel, SignOutAndLockOutWordWhatGoes)
{
    const QList<SavedAccount> one{account(1, QStringLiteral("Ann"))};
    // Without accounts the passcode only guards the key: the question is a reset.
    const SignoutTexts reset = signout_texts({}, true, false);
    EXPECT_EQ(reset.title, QStringLiteral("Reset the passcode?"));
    EXPECT_EQ(reset.confirm, QStringLiteral("Reset"));
    // The third argument adds the passage about the other computer; the second says whether there
    // is a signing key.
    EXPECT_TRUE(signout_texts({}, true, true).body.contains(QStringLiteral("other computer")));

    const SignoutTexts plain = signout_texts(one, false);
    EXPECT_EQ(plain.title, QStringLiteral("Sign out of all accounts?"));
    // The compared prefix ends with the blank line after the account list, so the list must be set
    // apart from the text that follows.
    EXPECT_TRUE(plain.body.startsWith(QStringLiteral("You will be signed out of every account on this computer:\n"
                                                     "• Ann · UID 1000000001\n\n")));
    EXPECT_FALSE(plain.body.contains(QStringLiteral("signing key")));
    EXPECT_TRUE(signout_texts(one, true).body.endsWith(QStringLiteral("will have to be set up again.")));

    const QString wiped = lockout_text(one, false);
    EXPECT_TRUE(wiped.startsWith(QStringLiteral("The passcode was entered incorrectly 10 times in a row.")));
    EXPECT_TRUE(wiped.contains(QStringLiteral("• Ann · UID 1000000001")));
    EXPECT_FALSE(wiped.contains(QStringLiteral("signing key")));
    // With neither accounts nor a key to name, the whole message is this one sentence.
    EXPECT_EQ(lockout_text({}, false),
              QStringLiteral("The passcode was entered incorrectly 10 times in a row and has been reset."));
    EXPECT_TRUE(lockout_text({}, true, true).endsWith(QStringLiteral("this one will have to be approved again.")));
}

class PasscodeDialogTest : public qv::identity::test::SecretsFolderTest {
protected:
    // The folder must exist before upsert() writes the session file. Each test thus starts with
    // one saved account, Ann, and no passcode.
    PasscodeDialogTest()
    {
        QDir().mkpath(secrets());
        StoredSession s;
        s.profile_id = 7;
        s.uid = QStringLiteral("1234567890");
        s.first_name = QStringLiteral("Ann");
        s.token = QStringLiteral("tok");
        store.upsert(s);
    }

    // Sets the passcode and starts a fresh process whose store is locked.
    void set_passcode(const QString& passcode)
    {
        task_test::finish(lock.create(passcode));
        // The new store is assigned into the same object because the lock was built on it. It is
        // read again from the file, so what the old one knew from setting the passcode is gone.
        store = SessionStore(SecretFile(path("sessions.json")), session_cipher);
    }

    // The outcome is shared because the task fills it in later, while the test waits for done.
    template <class T>
    std::shared_ptr<task_test::TaskOutcome<T>> start(async::Task<T> task)
    {
        auto out = std::make_shared<task_test::TaskOutcome<T>>();
        task_test::collect(std::move(task), out);
        return out;
    }

    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->setText(text);
        // setText() does not emit textEdited, which Qt keeps for edits by the user, so it is
        // emitted by hand to reach the handlers that listen for typing.
        emit field->textEdited(text);
    }

    // The message box the dialog opened over itself.
    static qv::chrome::MessageDialog* message_of(QWidget* dialog)
    {
        qv::chrome::MessageDialog* found = nullptr;
        testkit::wait_until([&] {
            for (auto* child : dialog->findChildren<qv::chrome::MessageDialog*>()) {
                // Boxes closed earlier may still be children of the dialog, so only a visible one
                // counts. If none appears in time the result is null, and callers must check for
                // it.
                if (child->isVisible()) {
                    found = child;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // The lock is built from the store, the device and the derivation, so they are declared before
    // it and destroyed after it.
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};
    StandingDevice device;
    // The derivation waits while `hold` is set, so a test can act while a check runs.
    std::atomic<bool> hold{false};
    qv::identity::Kdf kdf = [this](const QString& passcode, const qv::identity::KdfParams& params) {
        // The flag is atomic because the derivation runs off the test's thread; on that thread the
        // loop would block the click for good. A test that sets it must clear it again, or the
        // check never ends.
        while (hold) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return qv::identity::derive_key(passcode, params);
    };
    PasscodeLock lock{store, &device, kdf, qv::identity::test::quick_params};
};

TEST_F(PasscodeDialogTest, CreateReportsTheRuleBeforeTheRepeatAndSaves)
{
    auto* dialog = new PasscodeCreateDialog(lock);
    // Owns the dialog until the end of the test, so its widgets can still be read after the task
    // has finished.
    std::unique_ptr<PasscodeCreateDialog> keep(dialog);
    auto result = start(dialog->run());
    QLineEdit* first = dialog->fields()[0];
    QLineEdit* repeat = dialog->fields()[1];

    type(first, GOOD);
    EXPECT_FALSE(dialog->primary()->isEnabled());  // every field must hold text
    struct Case {
        QString first;
        QString repeat;
        QString status;
    };
    // The rows fix the order of the checks. "ab1" and "zzz" differ too, yet the length is
    // reported, and "123456" with "654321" is called too simple and not a mismatch. The pair
    // "ab-123" is long enough and equal, so only its dash is at fault.
    const Case refused[] = {
        {QStringLiteral("ab1"), QStringLiteral("zzz"), QStringLiteral("Use at least 6 characters.")},
        {QStringLiteral("ab-123"), QStringLiteral("ab-123"), QStringLiteral("Use digits and letters only.")},
        {QStringLiteral("123456"), QStringLiteral("654321"),
         QStringLiteral("Too simple: avoid repeats and sequences.")},
        {GOOD, OTHER, QStringLiteral("The passcodes do not match.")},
    };
    for (const Case& c : refused) {
        type(first, c.first);
        type(repeat, c.repeat);
        // The button asks only for text in every field; the rules are applied at the click.
        ASSERT_TRUE(dialog->primary()->isEnabled());
        dialog->primary()->click();
        EXPECT_EQ(dialog->status()->text(), c.status) << c.first.toStdString();
        EXPECT_FALSE(lock.is_set());
    }
    // The first field still holds the good passcode from the last row, so correcting the repeat is
    // enough.
    type(repeat, GOOD);
    EXPECT_TRUE(dialog->status()->text().isEmpty());  // an edit clears the status
    emit repeat->returnPressed();                     // Enter in the last field submits
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    EXPECT_EQ(result->value, true);
    EXPECT_TRUE(lock.is_set());
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PasscodeDialogTest, ClosingCreateOrChangeGivesClosedButNotWhileChecking)
{
    auto* create = new PasscodeCreateDialog(lock);
    std::unique_ptr<PasscodeCreateDialog> keep_create(create);
    auto created = start(create->run());
    create->reject();
    ASSERT_TRUE(testkit::wait_until([&] { return created->done; }));
    EXPECT_EQ(created->value, false);

    set_passcode(GOOD);
    auto* change = new PasscodeChangeDialog(lock);
    std::unique_ptr<PasscodeChangeDialog> keep_change(change);
    auto changed = start(change->run());
    type(change->fields()[0], GOOD);
    type(change->fields()[1], OTHER);
    type(change->fields()[2], OTHER);
    // Set before the click, so that the check is sure to be running when reject() is called.
    hold = true;
    change->primary()->click();
    EXPECT_EQ(change->status()->text(), QStringLiteral("Checking…"));
    EXPECT_FALSE(change->fields()[0]->isEnabled());
    change->reject();  // ignored while the check runs
    // Gives a close that was wrongly accepted time to finish the task before the next check.
    testkit::pump(50);
    EXPECT_FALSE(changed->done);
    // The ignored close is not made up for later: once released, the change completes and the
    // result is CHANGED.
    hold = false;
    ASSERT_TRUE(testkit::wait_until([&] { return changed->done; }));
    EXPECT_EQ(changed->value, QString::fromLatin1(CHANGED));
}

TEST_F(PasscodeDialogTest, ChangeWithAWrongCurrentClearsOnlyThatField)
{
    set_passcode(GOOD);
    auto* dialog = new PasscodeChangeDialog(lock);
    std::unique_ptr<PasscodeChangeDialog> keep(dialog);
    auto result = start(dialog->run());
    // Well-formed but not the current passcode, so the refusal comes from the check against the
    // lock and not from the rules.
    type(dialog->fields()[0], QStringLiteral("n0tMine77"));
    type(dialog->fields()[1], OTHER);
    type(dialog->fields()[2], OTHER);
    dialog->primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    // Ten tries are allowed in a row, so the first wrong one leaves nine. The new passcode and its
    // repeat stay, and only the current one must be typed again.
    EXPECT_EQ(dialog->status()->text(), QStringLiteral("Wrong passcode. Attempts left: 9"));
    EXPECT_TRUE(dialog->fields()[0]->text().isEmpty());
    EXPECT_EQ(dialog->fields()[1]->text(), OTHER);
    EXPECT_EQ(dialog->fields()[2]->text(), OTHER);
    // A field can hold the focus only in an active window, which a test run may not have, so an
    // inactive window is accepted too.
    EXPECT_TRUE(dialog->fields()[0]->hasFocus() || !dialog->isActiveWindow());
    EXPECT_FALSE(result->done);
    EXPECT_EQ(store.failed_attempts(), 1);
}

TEST_F(PasscodeDialogTest, UnlockCountsWrongAttemptsAndUnlocks)
{
    set_passcode(GOOD);
    auto* dialog = new PasscodeLockDialog(lock);
    std::unique_ptr<PasscodeLockDialog> keep(dialog);
    auto result = start(dialog->run());
    QLineEdit* field = dialog->fields()[0];
    EXPECT_FALSE(dialog->primary()->isEnabled());
    // The button is disabled while the field is empty, so the click starts no check and uses up no
    // attempt.
    dialog->primary()->click();  // nothing to check
    EXPECT_FALSE(dialog->busy());

    type(field, OTHER);
    dialog->primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    EXPECT_EQ(dialog->status()->text(), QStringLiteral("Wrong passcode. Attempts left: 9"));
    EXPECT_TRUE(field->text().isEmpty());

    type(field, GOOD);
    hold = true;
    // Enter submits like the button, and the check counts as running as soon as the signal has
    // been handled.
    emit field->returnPressed();
    EXPECT_TRUE(dialog->checking());
    dialog->reject();  // no effect while the passcode is checked
    hold = false;
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    EXPECT_EQ(result->value, QString::fromLatin1(UNLOCKED));
    // The right passcode sets the count back from 1 to 0, so wrong tries do not add up across
    // unlocks.
    EXPECT_EQ(store.failed_attempts(), 0);
    EXPECT_NO_THROW(store.accounts());
}

TEST_F(PasscodeDialogTest, ScreenLockModeOnlyHidesOnClose)
{
    set_passcode(GOOD);
    auto* hiding = new PasscodeLockDialog(lock, nullptr, true);
    std::unique_ptr<PasscodeLockDialog> keep_hiding(hiding);
    // The task starts without showing the window; present() brings it up later.
    auto locked = start(hiding->run(Show::hidden));
    EXPECT_FALSE(hiding->isVisible());
    hiding->present();
    EXPECT_TRUE(hiding->isVisible());
    // With the third constructor argument set, closing only hides the window and the task goes on.
    // The default dialog below ends with CLOSED instead.
    hiding->reject();
    testkit::pump(20);
    EXPECT_FALSE(hiding->isVisible());
    EXPECT_FALSE(locked->done);

    auto* plain = new PasscodeLockDialog(lock);
    std::unique_ptr<PasscodeLockDialog> keep_plain(plain);
    auto closed = start(plain->run());
    plain->reject();
    ASSERT_TRUE(testkit::wait_until([&] { return closed->done; }));
    EXPECT_EQ(closed->value, QString::fromLatin1(CLOSED));
}

TEST_F(PasscodeDialogTest, SignOutAsksFirstAndWipesOnlyWhenAccepted)
{
    set_passcode(GOOD);
    // Makes the lock report a signing key, so that the question has to mention it.
    device.present = true;
    auto* dialog = new PasscodeLockDialog(lock);
    std::unique_ptr<PasscodeLockDialog> keep(dialog);
    auto result = start(dialog->run());

    dialog->sign_out_link()->click();
    qv::chrome::MessageDialog* question = message_of(dialog);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title_label()->text(), QStringLiteral("Sign out of all accounts?"));
    EXPECT_TRUE(question->message()->text().contains(QStringLiteral("• Ann · UID 1234567890")));
    EXPECT_TRUE(question->message()->text().contains(QStringLiteral("signing key will be deleted")));
    // Refusing the question goes back to the passcode form with the passcode still set. Accepting
    // it below removes the passcode, the device key and the accounts.
    question->reject_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return !dialog->busy(); }));
    EXPECT_FALSE(result->done);
    EXPECT_TRUE(lock.is_set());

    dialog->sign_out_link()->click();
    // The first question is no longer visible, so the helper returns the new one.
    question = message_of(dialog);
    ASSERT_NE(question, nullptr);
    question->accept_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    EXPECT_EQ(result->value, QString::fromLatin1(SIGNED_OUT));
    EXPECT_FALSE(lock.is_set());
    EXPECT_FALSE(device.present);
    EXPECT_TRUE(lock.accounts().isEmpty());
}

TEST_F(PasscodeDialogTest, TheTenthWrongPasscodeNamesWhatWasSignedOut)
{
    set_passcode(GOOD);
    device.present = true;
    // Nine wrong tries are noted straight in the store, so the single wrong entry below is the
    // tenth and sets off the wipe.
    for (int i = 0; i < 9; ++i) {
        store.note_attempt();
    }
    auto* dialog = new PasscodeConfirmDialog(lock, nullptr, t(u"passcode.confirm.binding"));
    std::unique_ptr<PasscodeConfirmDialog> keep(dialog);
    auto result = start(dialog->run());
    type(dialog->fields()[0], OTHER);
    dialog->primary()->click();
    qv::chrome::MessageDialog* message = message_of(dialog);
    ASSERT_NE(message, nullptr);
    // The wipe has happened, yet the message still names the account and the key.
    EXPECT_TRUE(lock.accounts().isEmpty());
    EXPECT_EQ(message->title_label()->text(), QStringLiteral("Signed out"));
    EXPECT_TRUE(message->message()->text().contains(QStringLiteral("• Ann · UID 1234567890")));
    EXPECT_TRUE(message->message()->text().contains(QStringLiteral("signing key has been deleted")));
    EXPECT_FALSE(result->done);  // only once the message is closed
    message->accept_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return result->done; }));
    // The inner value is empty because no passcode was confirmed. A plain close gives no passcode
    // either, so signed_out() is what tells the two apart.
    EXPECT_FALSE(result->value->has_value());
    EXPECT_TRUE(dialog->signed_out());
}

TEST_F(PasscodeDialogTest, ThePromptOfTheSignerGivesThePasscodeOrNothing)
{
    set_passcode(GOOD);
    // Parent of the prompted dialogs: the test finds them as its children.
    QWidget window;
    auto prompt = passcode_prompt(lock);
    auto given = start(prompt(&window, QStringLiteral("passcode.confirm.key")));
    PasscodeConfirmDialog* dialog = nullptr;
    // The prompt creates the dialog itself, so the test has to look for it; the condition also
    // stores the pointer for later use.
    ASSERT_TRUE(testkit::wait_until([&] { return (dialog = window.findChild<PasscodeConfirmDialog*>()) != nullptr; }));
    EXPECT_TRUE(dialog->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively) != nullptr);
    const auto labels = dialog->findChildren<QLabel*>();
    // The text key passed to the prompt must appear as its full sentence, in whichever label holds
    // it.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() ==
               QStringLiteral("The API key is encrypted on this computer and decrypted only on the server that "
                              "places your orders.");
    }));
    type(dialog->fields()[0], GOOD);
    dialog->primary()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return given->done; }));
    EXPECT_EQ(given->value->passcode, GOOD);
    EXPECT_FALSE(given->value->signed_out);

    auto closed = start(prompt(&window, QStringLiteral("Signing for a test.")));
    // The dialog of the first prompt may still be a child of the window, so the search asks for a
    // visible one.
    ASSERT_TRUE(testkit::wait_until([&] {
        auto found = window.findChildren<PasscodeConfirmDialog*>();
        return std::any_of(found.begin(), found.end(), [](auto* d) { return d->isVisible(); });
    }));
    for (auto* d : window.findChildren<PasscodeConfirmDialog*>()) {
        if (d->isVisible()) {
            d->reject();
        }
    }
    ASSERT_TRUE(testkit::wait_until([&] { return closed->done; }));
    // With no passcode and signed_out false, the caller can see that the user just closed the
    // prompt and that nothing was wiped.
    EXPECT_FALSE(closed->value->passcode.has_value());
    EXPECT_FALSE(closed->value->signed_out);
}

}  // namespace
