/*
 * Tests the functions that turn refusals, summaries, sessions and journal events into the text
 * shown to the user, with no widgets or server involved. Input is written as JSON and read by the
 * same parser as wire data, so missing, null and wrongly typed fields are covered as well. The
 * fixture sets English and an account offset of three hours, and the expected strings depend on
 * both. Across the tests one pattern holds: a value that is absent or unreadable becomes a dash, a
 * default or a shorter text, and does not raise an error.
 */
#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/security/security_texts.h"
#include "qv_term_desktop/wire/model.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace qv;
using namespace qv::screens::security;
using qv::account::SecurityRefused;

namespace {

class SecurityModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        i18n::set_language(QStringLiteral("en"));
        // The offset is in minutes: 180 is UTC+3, so 11:07Z is expected as 14:07. It is global
        // state, hence the reset in TearDown.
        qv::text::set_user_timezone(180);
    }
    void TearDown() override { qv::text::reset(); }
};

// The params are passed as JSON text so that a case can choose the type of a value, such as the
// number 2 against the string "2".
QString refused(const char* code, const char* params = "{}", int status = 400)
{
    return refusal_text(SecurityRefused(status, QString::fromUtf8(code), Json::parse(params)));
}

template <class T>
T parsed(const char* json)
{
    // Going through the wire parser, and not filling the struct by hand, means that fields left
    // out of the JSON get the values they would have in a real answer.
    return wire::parse<T>(QByteArray(json));
}

}  // namespace

TEST_F(SecurityModel, RefusalTexts)
{
    struct Case {
        const char* code;
        const char* params;
        const char* text;
    };
    // For code_invalid, "field" picks the wording and attempts_left is added only if it is a whole
    // number: 2 gives "Attempts left: 2", while "2" and 1.5 are ignored. A wait of 75 seconds
    // reads 1:15. Phrase limits of the wrong type fall back to 4–20. A frozen account without its
    // end, like an unknown code, gets the general text with the code in brackets.
    const Case cases[] = {
        {"code_invalid", R"({"field":"totp_code","attempts_left":2})", "Wrong authenticator code. Attempts left: 2"},
        {"code_invalid", R"({"field":"totp_code","attempts_left":"2"})", "Wrong authenticator code"},
        {"code_invalid", R"({"field":"totp_code"})", "Wrong authenticator code"},
        {"code_invalid", R"({"field":"code","attempts_left":1})", "Wrong code from the email. Attempts left: 1"},
        {"code_invalid", R"({"field":"code","attempts_left":1.5})", "Wrong code from the email"},
        {"code_invalid", R"({"attempts_left":3})", "Wrong code. Attempts left: 3"},
        {"code_invalid", "{}", "Wrong code"},
        {"rate_limited", R"({"retry_after_s":75})", "Too many attempts. Try again in 1:15"},
        {"rate_limited", "{}", "Too many attempts. Try again later"},
        {"code_expired", "{}", "The code has expired. Request a new one"},
        {"phrase_invalid", R"({"min":6,"max":12})",
         "6–12 letters or digits, at least one letter, no spaces or symbols"},
        {"phrase_invalid", R"({"min":"6","max":1.5})",
         "4–20 letters or digits, at least one letter, no spaces or symbols"},
        {"attempts_exhausted", "{}", "No attempts left. Start again"},
        {"challenge_required", "{}", "The confirmation was not started. Start again."},
        {"session_not_found", "{}", "This session has already ended"},
        {"account_frozen", "{}", "It did not work (account_frozen)"},
        {"foo", "{}", "It did not work (foo)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused(c.code, c.params), QString::fromUtf8(c.text)) << c.code << ' ' << c.params;
    }
    // A frozen-until text names the end in the account's offset.
    EXPECT_EQ(refused("account_frozen", R"({"until":"2026-05-03T11:07:00Z"})"),
              QStringLiteral("The account is frozen until 03.05.2026 14:07 — this action is unavailable until then"));
    // A null params map counts as empty.
    EXPECT_EQ(code_refusal_text(u"code_invalid", nullptr), QStringLiteral("Wrong code"));
}

TEST_F(SecurityModel, FailuresWithoutCode)
{
    // Without a code the status decides: 404 appears as a number and 503 has its own text. Status
    // 0 uses the error's message, "Timed out", or the no-connection text if the message is empty.
    EXPECT_EQ(refusal_text(api::ApiError(404, QString())), QStringLiteral("It did not work (404)"));
    EXPECT_EQ(refusal_text(api::ApiError(503, QString())),
              QStringLiteral("The server is temporarily unavailable. Try again later"));
    EXPECT_EQ(refusal_text(api::ApiError(0, QStringLiteral("Timed out"))), QStringLiteral("Timed out"));
    EXPECT_EQ(refusal_text(api::ApiError(0, QString())),
              QStringLiteral("No connection. Check your internet connection"));
    // A coded refusal at a server status still reads by its code.
    EXPECT_EQ(refused("wrong_step", "{}", 500), QStringLiteral("The confirmation got out of step. Start again"));
}

TEST_F(SecurityModel, RestartAndFinalCodesAreApart)
{
    // After these codes the user can begin anew: in the authenticator wizard, challenge_expired
    // turns the main button into "Start again".
    for (const char* code : {"wrong_step", "challenge_expired", "attempts_exhausted", "challenge_required"}) {
        EXPECT_TRUE(is_restart_code(QString::fromUtf8(code))) << code;
        EXPECT_FALSE(is_final_code(QString::fromUtf8(code))) << code;
    }
    // Starting again would not help with these: in the wizard, totp_already_enabled leaves "Close"
    // as the main button. A code in both groups would ask for both buttons at once, so each is
    // checked against the other group too.
    for (const char* code : {"totp_already_enabled", "totp_not_enabled", "email_not_bound", "account_frozen"}) {
        EXPECT_TRUE(is_final_code(QString::fromUtf8(code))) << code;
        EXPECT_FALSE(is_restart_code(QString::fromUtf8(code))) << code;
    }
    // A stale code only asks for a new one.
    EXPECT_FALSE(is_restart_code(u"code_expired"));
    EXPECT_FALSE(is_final_code(u"code_expired"));
}

TEST_F(SecurityModel, PhraseRules)
{
    struct Case {
        QString phrase;
        bool valid;
    };
    // Length is 4 to 20 characters after trimming and composing, and at least one must be a
    // letter, so "1234" fails and "owl2" passes. In "owl" with two acutes the first joins the "l";
    // the second remains as a fourth character that is neither letter nor digit. U+1D49C takes two
    // UTF-16 units, so three of them have a QString size of 6 but count as 3 and are too short,
    // while four pass.
    const Case cases[] = {
        {QStringLiteral("owl"), false},
        {QStringLiteral("owls"), true},
        {QStringLiteral("1234"), false},
        {QStringLiteral("owl2"), true},
        {QStringLiteral("two words"), false},
        {QStringLiteral("  owls  "), true},
        {QString(21, QLatin1Char('a')), false},
        {QString(20, QLatin1Char('a')), true},
        {QStringLiteral("сова"), true},
        {QStringLiteral("owl!"), false},
        // "e" and a combining acute compose to one letter: four characters.
        {QStringLiteral("cafe\u0301"), true},
        // Three letters and a combining mark that composes with nothing.
        {QStringLiteral("owl\u0301\u0301"), false},
        {QString::fromUcs4(U"\U0001D49C\U0001D49C\U0001D49C"), false},  // three letters beyond U+FFFF
        {QString::fromUcs4(U"\U0001D49C\U0001D49C\U0001D49C\U0001D49C"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(phrase_valid(c.phrase), c.valid) << c.phrase.toStdString();
    }
    // The outer spaces go, and "e" with U+0301 becomes the single letter U+00E9, so both ways of
    // typing the phrase give one form.
    EXPECT_EQ(phrase_form(QStringLiteral("  cafe\u0301 ")), QStringLiteral("caf\u00e9"));
}

TEST_F(SecurityModel, KeyGroups)
{
    // Spaces already in the key are dropped before grouping, so a key that comes grouped is not
    // split twice.
    EXPECT_EQ(key_groups(QStringLiteral("jbsw y3dp ehpk 3pxp")), QStringLiteral("JBSW Y3DP EHPK 3PXP"));
    // Ten characters make groups of 4, 4 and 2; the short last group is not padded.
    EXPECT_EQ(key_groups(QStringLiteral("abcdefghij")), QStringLiteral("ABCD EFGH IJ"));
    EXPECT_EQ(key_groups(QString()), QString());
}

TEST_F(SecurityModel, SummaryTexts)
{
    // Email, phrase and pending are absent here, and each has its own text for "nothing there".
    const auto plain = parsed<qv::account::SecuritySummary>(R"({"totp":{"enabled":false}})");
    EXPECT_EQ(email_status_text(plain), QStringLiteral("Not linked"));
    EXPECT_EQ(antiphishing_text(plain), QStringLiteral("Not set"));
    EXPECT_EQ(totp_status_text(plain), QStringLiteral("Not connected"));
    EXPECT_TRUE(pending_lines(plain).isEmpty());

    // Three changes are pending, but "future" is not a known kind and gets no line. The rebind has
    // no time and keeps its line with a dash in place of the date.
    const auto full = parsed<qv::account::SecuritySummary>(
        R"({"email":"a@b.c","antiphishing":"owls","totp":{"enabled":true,"since":"2026-03-04T22:30:00Z"},
            "pending":[{"kind":"email_change","at":"2026-03-05T11:07:00Z"},{"kind":"future"},{"kind":"telegram_rebind"}]})");
    EXPECT_EQ(email_status_text(full), QStringLiteral("a@b.c"));
    EXPECT_EQ(antiphishing_text(full), QStringLiteral("owls"));
    EXPECT_EQ(totp_status_text(full), QStringLiteral("Connected since 05.03.2026"));  // past midnight at UTC+3
    const QStringList lines = pending_lines(full);
    // An ASSERT, because the lines below index the list and would read past its end if it were
    // shorter.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("changed on 05.03.2026 14:07."))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("another Telegram on —."))) << lines[1].toStdString();

    // Enabled without a date drops the "since" part and shows no dash.
    const auto since_unknown = parsed<qv::account::SecuritySummary>(R"({"totp":{"enabled":true}})");
    EXPECT_EQ(totp_status_text(since_unknown), QStringLiteral("Connected"));
}

TEST_F(SecurityModel, FreezeEndNeverShortensTheFreezeInForce)
{
    const QDateTime now(QDate(2026, 5, 3), QTime(10, 0), Qt::UTC);
    // 10:00 UTC plus 6 hours is 16:00 UTC, shown as 19:00 at UTC+3.
    EXPECT_EQ(freeze_end_text(6, now), QStringLiteral("03.05.2026 19:00"));
    EXPECT_EQ(freeze_end_text(72, now), QStringLiteral("06.05.2026 13:00"));
    // The freeze in force ends on 4 May at 10:00 UTC, later than the 16:00 on 3 May that 6 hours
    // would give, so the later end is shown: 13:00 local time.
    EXPECT_EQ(freeze_end_text(6, now, now.addSecs(24 * 3600)), QStringLiteral("04.05.2026 13:00"));
    // Here 72 hours reach 6 May, past the end in force, and the new end is shown.
    EXPECT_EQ(freeze_end_text(72, now, now.addSecs(24 * 3600)), QStringLiteral("06.05.2026 13:00"));
    EXPECT_EQ(moment_text(std::nullopt), QStringLiteral("—"));
}

TEST_F(SecurityModel, SessionTexts)
{
    using qv::account::LiveSession;
    EXPECT_EQ(device_text(parsed<LiveSession>(R"({"id":"1"})")), QStringLiteral("Unknown device"));
    // A missing app leaves no gap or separator in front of the version.
    EXPECT_EQ(device_text(parsed<LiveSession>(R"({"id":"1","version":"1.4"})")), QStringLiteral("1.4"));
    EXPECT_EQ(device_text(parsed<LiveSession>(R"({"id":"1","app":"Desk","version":"1.4","host":"box"})")),
              QStringLiteral("Desk 1.4 · box"));
    // The country code is accepted in lower case and shown as a name. With neither value the text
    // is empty, so no separator is left behind.
    EXPECT_EQ(place_text(QStringLiteral("10.0.0.1"), QStringLiteral("de")), QStringLiteral("IP 10.0.0.1 · Germany"));
    EXPECT_EQ(place_text(std::nullopt, std::nullopt), QString());

    // The sign-in time is shown even when unknown, as a dash, while a missing address or last
    // activity is left out.
    EXPECT_EQ(session_details(parsed<LiveSession>(R"({"id":"1"})")), QStringLiteral("signed in —"));
    // last_seen_at has no zone mark and is read as UTC: 11:00 becomes 14:00, just as created_at
    // with its Z goes from 10:00 to 13:00.
    EXPECT_EQ(
        session_details(parsed<LiveSession>(
            R"({"id":"1","created_at":"2026-05-03T10:00:00Z","ip":"1.2.3.4","last_seen_at":"2026-05-03T11:00:00"})")),
        QStringLiteral("signed in 03.05.2026 13:00 · IP 1.2.3.4 · active 03.05.2026 14:00"));
}

TEST_F(SecurityModel, JournalTexts)
{
    using qv::account::EventsPage;
    // Nine events, of which the first has a kind without a text. The others mix good details with
    // missing, wrongly typed and unreadable ones.
    const auto page = parsed<EventsPage>(R"({"events":[
        {"id":1,"event":"future_kind"},
        {"id":2,"event":"sessions_revoked","details":{"scope":"all","count":3}},
        {"id":3,"event":"sessions_revoked","details":{"scope":"odd"}},
        {"id":4,"event":"withdrawal_requested","details":{"amount":"5"}},
        {"id":5,"event":"withdrawal_requested","details":{"amount":2.5,"currency":"USDT"}},
        {"id":6,"event":"email_change_scheduled","details":{"at":"2026-05-03T10:00:00"}},
        {"id":7,"event":"telegram_rebind_scheduled","details":{"at":"soon"}},
        {"id":8,"event":"session_revoked","details":{"reason":"replaced"}},
        {"id":9,"event":"logout","actor":"support","ip":"1.2.3.4","client":{"app":"Desk","os":"Linux"}}
    ]})");
    const auto shown = visible_events(page.events);
    // The unknown kind is left out and the order kept, so index 0 now holds event 2. Stopping here
    // on a wrong size also keeps the loop within the eight titles.
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(QString(shown[0].id), QStringLiteral("2"));
    // A scope other than "all" reads as other sessions, and its missing count as a dash. An amount
    // counts only as a string: "5" is shown, while the number 2.5 becomes a dash with its currency
    // kept. A time without a zone is taken as UTC, so 10:00 reads 13:00, and "soon" is no time at
    // all.
    const char* titles[] = {
        "All sessions ended: 3",
        "Other sessions ended: —",
        "Withdrawal request: 5",
        "Withdrawal request: — USDT",
        "Email change scheduled: 03.05.2026 13:00",
        "Move to another Telegram scheduled: —",
        "Session replaced by a new sign-in on the same device",
        "Signed out of the app",
    };
    for (int i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(event_title(shown[i]), QString::fromUtf8(titles[i])) << i;
    }
    EXPECT_EQ(event_details(shown[7]), QStringLiteral("Desk · Linux · IP 1.2.3.4 · support"));
    // This event has no client, address or actor, and the line is empty instead of showing dashes.
    EXPECT_EQ(event_details(shown[0]), QString());
}
