/*
 * Checks the wording and input rules of the sign-in screens as pure functions, with no dialog or
 * server. Tables map a failure reason with its JSON parameters to the exact English text, and a
 * step to its title and body. The language is process-wide state: the test that switches it has to
 * put English back, because the other expectations are English.
 */
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/identity/login_rules.h"

#include <gtest/gtest.h>

#include <QVariantMap>

using namespace qv;
using namespace qv::screens::identity;
using namespace qv::screens::common;
using Json = nlohmann::ordered_json;

TEST(LoginModel, ErrorTexts)
{
    struct Case {
        const char* reason;
        Json params;
        const char* text;
    };
    // A parameter counts only if it is a JSON integer: "2" as a string, true and 1.5 fall back to
    // the text without a number. 75 seconds read 1:15. The largest unsigned 64-bit value is capped
    // at 2147483647 seconds, which is 35791394 minutes and 7 seconds.
    const Case cases[] = {
        {"rejected", Json::object(), "Sign-in cancelled in the bot."},
        {"network", Json::object(), "No connection. Check your internet connection"},
        {"ticket_expired", Json::object(), "The sign-in has timed out. Start again"},
        {"code_invalid", Json{{"attempts_left", 2}}, "Wrong code. Attempts left: 2"},
        {"code_invalid", Json::object(), "Wrong code"},
        {"code_invalid", Json{{"attempts_left", "2"}}, "Wrong code"},
        {"code_invalid", Json{{"attempts_left", true}}, "Wrong code"},
        {"rate_limited", Json{{"retry_after_s", 75}}, "Too many attempts. Try again in 1:15"},
        {"rate_limited", Json{{"retry_after_s", 1.5}}, "Too many attempts. Try again later"},
        {"rate_limited", Json{{"retry_after_s", 18446744073709551615ULL}},
         "Too many attempts. Try again in 35791394:07"},
        {"fancy_new_code", Json::object(), "Sign-in failed (fancy_new_code)"},
        {"", Json::object(), "Sign-in failed ()"},
    };
    for (const Case& c : cases) {
        // Several rows share a reason, so the trace adds the parameters to tell a failing row from
        // its neighbours.
        SCOPED_TRACE(std::string(c.reason) + " " + c.params.dump());
        EXPECT_EQ(login_error_text(QString::fromLatin1(c.reason), c.params), QString::fromUtf8(c.text));
    }
    // Every reason the flow or the service can name has its own text in both languages.
    const char* known[] = {"expired",          "rejected",         "timeout",     "network",      "slots_full",
                           "generic",          "email_invalid",    "email_taken", "code_expired", "attempts_exhausted",
                           "ticket_expired",   "mail_unavailable", "bad_request", "wrong_step",   "service_unavailable",
                           "unsupported_step", "code_reused"};
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ru")}) {
        i18n::set_language(language);
        for (const char* reason : known) {
            const QString text = login_error_text(QString::fromLatin1(reason));
            // A missing translation would show up as the text key itself. The next check rules out
            // the fallback, which for "expired" would read "Sign-in failed (expired)" in English.
            EXPECT_FALSE(text.contains(u"login.err")) << reason;
            EXPECT_NE(text, qv::t(u"login.err.unknown_code",
                                  QVariantMap{{QStringLiteral("code"), QString::fromLatin1(reason)}}))
                << reason;
        }
    }
    // Back to English for the tests that run later in the same process.
    i18n::set_language(QStringLiteral("en"));
    EXPECT_TRUE(restarts(u"wrong_step"));
    EXPECT_TRUE(restarts(u"unsupported_step"));
    EXPECT_FALSE(restarts(u"code_invalid"));
}

TEST(LoginModel, StepTexts)
{
    signin::LoginStep step;
    step.kind = QStringLiteral("totp");
    // An authenticator code is never mailed, so a false code_sent must not bring up the "could not
    // send" text here.
    step.code_sent = false;
    EXPECT_EQ(step_title_text(step), QStringLiteral("Enter the code from your authenticator app"));
    EXPECT_TRUE(step_body_text(step).isEmpty());

    step.kind = QStringLiteral("email_code");
    step.email = QStringLiteral("a@b.c");
    EXPECT_EQ(step_title_text(step), QStringLiteral("Enter the confirmation code"));
    EXPECT_EQ(step_body_text(step), QStringLiteral("Could not send the code"));
    // Only an explicit false means the mail failed; an absent flag reads as sent.
    step.code_sent = std::nullopt;
    EXPECT_EQ(step_body_text(step), QStringLiteral("A confirmation code has been sent to a@b.c. Enter the code below"));
    // With no address the sentence keeps a gap in its place, and the missing value is not an
    // error.
    step.email.reset();
    EXPECT_EQ(step_body_text(step), QStringLiteral("A confirmation code has been sent to . Enter the code below"));
}

TEST(LoginModel, EmailShape)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Spaces around the address are ignored, but white space inside it is not, and that includes
    // the no-break space in the last row (bytes C2 A0 in UTF-8). There must be exactly one @ with
    // text before it, and a dot in the domain with text after it.
    const Case cases[] = {
        {"a@b.c", true},
        {"  first.last@mail.example.org ", true},
        {"a@b", false},
        {"@b.c", false},
        {"a@@b.c", false},
        {"a b@c.d", false},
        {"a@b.", false},
        {"", false},
        {"a@b\xC2\xA0x.c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(email_looks_valid(QString::fromUtf8(c.text)), c.valid) << c.text;
    }
}
