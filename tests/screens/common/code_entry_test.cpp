/*
 * Checks the parts used to enter a code: cleaning the typed text, the input field, and the button
 * that counts down before a code can be sent again. Time comes from a fake clock and the tests
 * call sync themselves, so no test waits for real. Each sync works out the seconds left from the
 * clock, then sets the button's text and enabled state together with the readiness function.
 */
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/common/code_texts.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include <memory>

using namespace qv;
using namespace qv::screens::common;

TEST(CodeEntryModel, DigitsWaitTextAndResendLabel)
{
    EXPECT_EQ(code_digits(u"12 34 56"), QStringLiteral("123456"));
    EXPECT_EQ(code_digits(u"a1-2\u0663\t3"), QStringLiteral("123"));  // an Arabic-Indic digit is no digit here

    struct Case {
        int seconds;
        const char* text;
    };
    // Minutes do not roll over into hours, so 3600 seconds reads 60:00. A negative wait counts as
    // none.
    const Case waits[] = {{75, "1:15"}, {3600, "60:00"}, {0, "0:00"}, {-5, "0:00"}, {9, "0:09"}};
    for (const Case& c : waits) {
        EXPECT_EQ(wait_text(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
    }
    EXPECT_EQ(resend_label(90), QStringLiteral("Send again in 1:30"));
    EXPECT_EQ(resend_label(0), QStringLiteral("Send again"));
}

TEST(CodeEntryParts, CodeFieldTakesSixDigitsAndOneBlank)
{
    // The field is made without a parent here, so the test has to own it.
    std::unique_ptr<QLineEdit> field(code_field());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Code"));
    EXPECT_EQ(std::unique_ptr<QLineEdit>(code_field(QStringLiteral("E-mail code")))->placeholderText(),
              QStringLiteral("E-mail code"));
    struct Case {
        const char* text;
        bool accepted;
    };
    // An acceptable text need not be a complete code: the empty text passes, and so do seven
    // characters without a blank. The rejected "123 4567" has eight characters.
    const Case cases[] = {
        {"123 456", true}, {"123456", true}, {"1234567", true}, {"123 4567", false}, {"12a456", false}, {"", true},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(field->validator()->validate(text, pos) == QValidator::Acceptable, c.accepted) << c.text;
    }
}

TEST(CodeEntryParts, CountdownFollowsTheClockAndReadiness)
{
    testkit::FakeClock clock;
    QObject owner;
    auto* button = new QPushButton;
    std::unique_ptr<QPushButton> keep(button);
    bool ready = false;
    // The readiness function reads ready by reference, so a change to the variable shows at the
    // next sync, not before.
    auto* countdown = new Countdown(
        button, &owner, [&ready] { return ready; }, clock.monotonic());

    // No wait: enabled at once when ready, held disabled until a later sync when not.
    countdown->start(0);
    EXPECT_FALSE(countdown->running());
    EXPECT_EQ(button->text(), QStringLiteral("Send again"));
    EXPECT_FALSE(button->isEnabled());
    ready = true;
    countdown->sync();
    EXPECT_TRUE(button->isEnabled());

    countdown->start(90);
    EXPECT_TRUE(countdown->running());
    EXPECT_EQ(button->text(), QStringLiteral("Send again in 1:30"));
    EXPECT_FALSE(button->isEnabled());
    // After half a second 89.5 seconds remain, shown as 90. Another 89 seconds leave 0.5, which
    // still shows as 0:01, so the button does not open early.
    clock.advance(500);
    countdown->sync();
    EXPECT_EQ(countdown->left(), 90);  // rounded up
    clock.advance(89'000);
    countdown->sync();
    EXPECT_EQ(button->text(), QStringLiteral("Send again in 0:01"));
    // A missed tick does not stretch the wait: the next one sees the whole time has passed.
    clock.advance(5'000);
    countdown->sync();
    EXPECT_EQ(countdown->left(), 0);
    EXPECT_FALSE(countdown->running());
    EXPECT_EQ(button->text(), QStringLiteral("Send again"));
    EXPECT_TRUE(button->isEnabled());

    // A negative length behaves like 0 and leaves no countdown running.
    countdown->start(-3);
    EXPECT_EQ(countdown->left(), 0);
    EXPECT_FALSE(countdown->running());
}

TEST(CodeEntryParts, CountdownOutlivesItsButton)
{
    testkit::FakeClock clock;
    QObject owner;
    auto* button = new QPushButton;
    // Built with an empty readiness function; the countdown must work without one.
    auto* countdown = new Countdown(button, &owner, {}, clock.monotonic());
    countdown->start(10);
    // The button goes while the countdown is running, and the sync after the full 11 seconds still
    // has to end the wait.
    delete button;
    clock.advance(11'000);
    countdown->sync();  // must not touch the deleted button
    EXPECT_FALSE(countdown->running());
}
