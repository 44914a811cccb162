/*
 * Drives a ScreenLock against a passcode store and a main window, and checks what is hidden, shown
 * or signed out. The fixture first stores a session and creates a passcode. Each lock test then
 * locks through lock() or check(), works the unlock dialog as a user would, and waits for the
 * outcome, because a passcode attempt does not finish within the click. Idle time and sign-out are
 * lambdas over fixture fields, so a test sets the one and counts the other. The last test stands
 * apart and reads the idle clock itself.
 */
#include "qv_term_desktop/runtime/identity/passcode_lock.h"
#include "qv_term_desktop/screens/identity/idle_source.h"
#include "qv_term_desktop/screens/identity/passcode_view.h"
#include "qv_term_desktop/screens/identity/screen_lock_view.h"
#include "runtime/identity/identity_fixture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <memory>

using namespace qv;
using namespace qv::screens::identity;
using qv::identity::PasscodeLock;
using qv::identity::SecretFile;
using qv::identity::SessionStore;
using qv::identity::StoredSession;

namespace {

const QString GOOD = QStringLiteral("k7m2x9q4");

class ScreenLockTest : public qv::identity::test::SecretsFolderTest {
protected:
    ScreenLockTest()
    {
        QDir().mkpath(secrets());
        StoredSession s;
        s.profile_id = 7;
        s.uid = QStringLiteral("1234567890");
        s.token = QStringLiteral("tok");
        store.upsert(s);
        // Creating the passcode is a task and has to be finished here, since the tests unlock with
        // GOOD straight away.
        task_test::finish(lock.create(GOOD));
        window.show();
    }
    // The body runs before the members are destroyed, so screen can still be asked for its dialog.
    // With no dialog open the delete gets null and does nothing.
    ~ScreenLockTest() override
    {
        // The unlock dialog has no parent: it goes with the test.
        delete screen.dialog();
    }

    // A failed ASSERT leaves only this helper, not the calling test, so callers check locked()
    // themselves afterwards.
    void unlock_with(const QString& passcode)
    {
        // The dialog may be deleted during the wait below; QPointer then turns null, where a raw
        // pointer would dangle in the condition.
        const QPointer<PasscodeLockDialog> dialog = screen.dialog();
        ASSERT_NE(dialog, nullptr);
        dialog->fields().first()->setText(passcode);
        dialog->primary()->click();
        // A wrong passcode gives the controls back; the right one settles the dialog.
        ASSERT_TRUE(testkit::wait_until([&] { return !dialog || !dialog->busy() || dialog->settled(); }));
    }

    // The order of these members matters: lock is built from store, and screen from lock, window
    // and the two counters' lambdas. So screen comes last and is destroyed first.
    SessionStore store{SecretFile(path("sessions.json")), session_cipher};
    PasscodeLock lock{store, nullptr, qv::identity::derive_key, qv::identity::test::quick_params};
    QMainWindow window;
    double idle = 0;
    int signed_out = 0;
    ScreenLock screen{lock, &window, [this] { ++signed_out; }, [this] { return idle; }};
};

TEST_F(ScreenLockTest, LocksOnceTheIdleLimitIsReached)
{
    EXPECT_EQ(screen.idle_limit_seconds(), 3600);
    screen.start();
    EXPECT_EQ(screen.timer()->interval(), 5000);
    EXPECT_TRUE(screen.timer()->isActive());
    screen.set_idle_minutes(5);
    // Five minutes are 300 seconds: 299 stays open and 300 locks, so the limit itself counts as
    // reached. Calling check() directly avoids waiting for the 5000 ms timer.
    idle = 299;
    screen.check();
    EXPECT_FALSE(screen.locked());
    idle = 300;
    screen.check();
    ASSERT_TRUE(screen.locked());
    EXPECT_FALSE(window.isVisible());
    PasscodeLockDialog* first = screen.dialog();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Locked: neither the button nor the checks open a second dialog.
    screen.lock();
    screen.check();
    EXPECT_EQ(screen.dialog(), first);

    unlock_with(QStringLiteral("wrongpass1"));
    EXPECT_TRUE(screen.locked());
    unlock_with(GOOD);
    ASSERT_TRUE(testkit::wait_until([&] { return !screen.locked(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(signed_out, 0);
}

TEST_F(ScreenLockTest, ModalDialogsAreCancelledOtherWindowsComeBack)
{
    auto* tool = new QWidget(nullptr, Qt::Tool);
    std::unique_ptr<QWidget> keep_tool(tool);
    tool->show();
    auto* question = new QDialog;
    std::unique_ptr<QDialog> keep_question(question);
    question->setModal(true);
    question->show();
    bool cancelled = false;
    QObject::connect(question, &QDialog::rejected, [&] { cancelled = true; });
    // A passcode change that is running cannot be cancelled: it is hidden and comes back.
    std::atomic<bool> hold{true};
    // A second lock over the same store, whose key derivation spins until hold is cleared. That
    // keeps the change dialog busy for as long as the test needs; hold is atomic because the
    // derivation runs off this thread.
    PasscodeLock slow{store, nullptr,
                      [&hold](const QString& p, const qv::identity::KdfParams& params) {
                          while (hold) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          }
                          return qv::identity::derive_key(p, params);
                      },
                      qv::identity::test::quick_params};
    auto* change = new PasscodeChangeDialog(slow);
    std::unique_ptr<PasscodeChangeDialog> keep_change(change);
    auto changed = std::make_shared<task_test::TaskOutcome<QString>>();
    task_test::collect(change->run(), changed);
    change->fields()[0]->setText(GOOD);
    change->fields()[1]->setText(QStringLiteral("r8t3w6z1"));
    change->fields()[2]->setText(QStringLiteral("r8t3w6z1"));
    change->primary()->click();
    ASSERT_TRUE(change->busy());

    screen.lock();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(question->isVisible());
    EXPECT_FALSE(tool->isVisible());
    EXPECT_FALSE(change->isVisible());
    // Releasing the derivation lets the change finish while the screen is locked, so the stored
    // passcode is replaced underneath the open unlock dialog.
    hold = false;
    ASSERT_TRUE(testkit::wait_until([&] { return changed->done; }));

    // The change went through slow, yet screen's own lock must accept the new passcode: both work
    // on the one store.
    unlock_with(QStringLiteral("r8t3w6z1"));
    ASSERT_TRUE(testkit::wait_until([&] { return !screen.locked(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(tool->isVisible());
    EXPECT_FALSE(question->isVisible());
}

TEST_F(ScreenLockTest, TheDialogFollowsHowTheWindowWasShown)
{
    window.hide();  // closed to the tray
    screen.lock();
    PasscodeLockDialog* dialog = screen.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    screen.present();  // the user asks for the window
    EXPECT_TRUE(dialog->isVisible());
    dialog->reject();  // closing only hides it
    testkit::pump(20);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(screen.locked());
    screen.present();
    EXPECT_TRUE(dialog->isVisible());
    unlock_with(GOOD);
    ASSERT_TRUE(testkit::wait_until([&] { return !screen.locked(); }));
    EXPECT_TRUE(window.isVisible());

    // Third way of being shown: a minimized window gives a minimized dialog, neither hidden nor
    // raised.
    window.showMinimized();
    screen.lock();
    ASSERT_NE(screen.dialog(), nullptr);
    EXPECT_TRUE(screen.dialog()->isMinimized());
}

TEST_F(ScreenLockTest, TheTenthWrongPasscodeSignsOutWithoutRevealing)
{
    // Nine attempts noted directly in the store make the single wrong entry below the tenth.
    for (int i = 0; i < 9; ++i) {
        store.note_attempt();
    }
    screen.lock();
    PasscodeLockDialog* dialog = screen.dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->fields().first()->setText(QStringLiteral("wrongpass1"));
    dialog->primary()->click();
    qv::chrome::MessageDialog* message = nullptr;
    // The condition also assigns message, so the pointer is set once the wait succeeds. The
    // message is looked up as a child of the unlock dialog.
    ASSERT_TRUE(
        testkit::wait_until([&] { return (message = dialog->findChild<qv::chrome::MessageDialog*>()) != nullptr; }));
    message->accept_button()->click();
    ASSERT_TRUE(testkit::wait_until([&] { return signed_out == 1; }));
    // Signing out must not open the screen: the passcode is gone, but the window stays hidden and
    // the lock stays on.
    EXPECT_TRUE(screen.locked());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(lock.is_set());
}

}  // namespace

namespace {

TEST(IdleSource, WithoutTheDesktopsIdleTimeInputIntoTheProgramCounts)
{
    // Without an X11 display the program's own input watch answers.
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "the desktop's idle time answers under X11";
    }
    QWidget target;
    // Only the call matters here, its result is dropped. The 250 ms without input that follow must
    // then read as at least 0.2 seconds.
    system_idle_seconds();
    testkit::pump(250);
    const double before = system_idle_seconds();
    EXPECT_GE(before, 0.2);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&target, &press);
    EXPECT_LT(system_idle_seconds(), before);
    EXPECT_LT(system_idle_seconds(), 0.1);
}

}  // namespace
