/*
 * Checks how a refused reply becomes the text a user reads. refused_error() takes the status and
 * the body and builds an ApiError; humanize() picks a catalogue text by code, fills it from the
 * params and falls back to the given detail; body_text() shortens a body that is shown raw. A
 * reply with account_frozen also reaches the process's freeze state through a hook, which SetUp
 * installs. The language, the user's offset and the freeze state are shared by the process, so
 * TearDown puts them back after each test.
 */
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include "support/gtest_printers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace qv::api;
using Json = nlohmann::ordered_json;

namespace {

class Refusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In minutes, so 09:30 UTC appears as 12:30 in the expected texts.
        qv::text::set_user_timezone(180);
        // Without the hook an account_frozen reply would still get its text, but the freeze state
        // would not hear of it.
        qv::state::install_freeze_hook();
    }
    void TearDown() override
    {
        qv::text::reset();
        qv::state::freeze_state().reset();
        qv::i18n::set_language(QStringLiteral("en"));
    }
};

// The params are kept as JSON text so that a case can also hold something other than an object and
// controls how a number is written.
struct HumanizeCase {
    const char* name;
    const char* code;
    const char* params;  // JSON text
    const char* expected;
};

// The choice goes from narrow to broad. A reason with its own text wins; an unknown, absent or
// empty reason, or params that are not an object, give the general text of the code. An unknown or
// empty code gives the service's detail.
TEST_F(Refusals, HumanizePicksAndFillsTheCatalogueText)
{
    const QString detail = QStringLiteral("service detail");
    // A placeholder that is absent or null rejects the whole text: without "min" the leverage case
    // gives the detail, and no sentence with a gap is shown. Values that are not needed, such as
    // "extra", are ignored. Lists are joined with commas, and the exchange is put in capitals. An
    // "until" of 09:30Z plus 180 minutes reads 12:30, while one that is not a moment is inserted
    // as it came.
    const HumanizeCase cases[] = {
        {"reason with a sub-text", "mandate_refused", R"({"reason":"stale"})",
         "Check the computer clock and try again"},
        {"reason without a sub-text", "mandate_refused", R"({"reason":"no_such_reason"})",
         "The server did not accept the binding's permission. Save the binding again; if it fails again, contact "
         "support"},
        {"no reason", "mandate_refused", R"({})",
         "The server did not accept the binding's permission. Save the binding again; if it fails again, contact "
         "support"},
        {"empty reason", "mandate_refused", R"({"reason":""})",
         "The server did not accept the binding's permission. Save the binding again; if it fails again, contact "
         "support"},
        {"list joined", "account_has_active_bindings", R"({"names":["Alpha","Beta"]})",
         "The account has active bindings — stop them first: Alpha, Beta"},
        {"exchange upper-cased", "instrument_delisted", R"({"exchange":"bybit","symbol":"BTCUSDT"})",
         "BYBIT has delisted the BTCUSDT contract: no new entries for this binding, the trading session does not "
         "open — close an open position on the exchange"},
        {"missing placeholder", "leverage_below_min", R"({"leg":"A","leverage":"2"})", "service detail"},
        {"null placeholder", "leverage_below_min", R"({"leg":"A","leverage":"2","min":null})", "service detail"},
        {"numbers as written", "leverage_below_min", R"({"leg":"B","leverage":1.5,"min":3,"extra":true})",
         "Leg B: leverage 1.5 is below the exchange minimum (3)"},
        {"until in the account offset", "account_frozen", R"({"until":"2025-03-01T09:30:00Z"})",
         "The account is frozen until 01.03.2025 12:30 — this action is unavailable until then"},
        {"until without offset is UTC", "account_frozen", R"({"until":"2025-03-01T09:30:00.123456"})",
         "The account is frozen until 01.03.2025 12:30 — this action is unavailable until then"},
        {"until not a moment", "account_frozen", R"({"until":"soon"})",
         "The account is frozen until soon — this action is unavailable until then"},
        {"unknown code", "no_such_code_at_all", R"({})", "service detail"},
        {"empty code", "", R"({"reason":"stale"})", "service detail"},
        {"params not an object", "mandate_refused", R"(["stale"])",
         "The server did not accept the binding's permission. Save the binding again; if it fails again, contact "
         "support"},
    };
    for (const auto& c : cases) {
        // The cases share one expectation line, so the name is what tells them apart when one
        // fails.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(humanize(QString::fromUtf8(c.code), Json::parse(c.params), detail), QString::fromUtf8(c.expected));
    }
}

TEST_F(Refusals, HumanizeFollowsTheLanguageAndTheModelParams)
{
    // The language is looked up at each call, so the same code and reason now give the Russian
    // text.
    qv::i18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(humanize(u"mandate_refused", Json{{"reason", "stale"}}, QString()),
              QStringLiteral("Проверьте время на компьютере и повторите"));
    qv::i18n::set_language(QStringLiteral("en"));
    // Params may also come as a list of pairs. The number 7 among the names is written out like
    // text, giving "X, 7".
    const std::vector<std::pair<QString, Json>> params = {{QStringLiteral("names"), Json::array({"X", 7})}};
    EXPECT_EQ(humanize(u"account_has_active_bindings", params, QString()),
              QStringLiteral("The account has active bindings — stop them first: X, 7"));
}

TEST_F(Refusals, TheClockHintNamesAnOperatingSystemOnlyOnWindows)
{
    for (const char* language : {"en", "ru"}) {
        qv::i18n::set_language(QString::fromLatin1(language));
        // The detail acts as a marker. If it came back, the catalogue would have no text here, and
        // the check that "Windows" is absent would pass for the wrong reason.
        const QString text = humanize(u"envelope_refused", Json{{"reason", "stale"}}, QStringLiteral("detail"));
        EXPECT_NE(text, QStringLiteral("detail")) << language;
#ifdef _WIN32
        // The branch is chosen when compiling, so a build checks only the wording of its own
        // platform.
        EXPECT_TRUE(text.contains(u"Windows")) << language;
#else
        EXPECT_FALSE(text.contains(u"Windows")) << language;
#endif
    }
    qv::i18n::set_language(QStringLiteral("en"));
    // The first 28 characters are exactly this sentence. What follows depends on the platform and
    // is left out of the comparison.
    EXPECT_EQ(humanize(u"envelope_refused", Json{{"reason", "stale"}}, QString()).left(28),
              QStringLiteral("The computer clock is wrong."));
}

struct RefusedCase {
    const char* name;
    int status;
    QByteArray body;
    QString text;
    // True where the body is a JSON object, which the error then keeps; a list or plain text
    // leaves the payload empty.
    bool has_payload;
};

TEST_F(Refusals, RefusedReplyText)
{
    // For a 5xx the service's own words are replaced by a general sentence, unless the body has a
    // code the catalogue knows or the detail, once trimmed, is the sign-in one. For a 4xx the
    // service's words are shown: the detail if there is one, written as JSON when it is not a
    // string, otherwise the raw body. A 4xx with an unknown code also ends at the detail.
    const RefusedCase cases[] = {
        {"auth backend detail with blanks", 502, R"({"detail":"  auth backend unavailable \n"})",
         QStringLiteral("The sign-in service is temporarily unavailable. Try again later"), true},
        {"5xx plain text", 502, "Bad Gateway from the proxy",
         QStringLiteral("The server is temporarily unavailable. Try again later"), false},
        {"5xx with a null code", 500, R"({"code":null,"detail":"boom"})",
         QStringLiteral("The server is temporarily unavailable. Try again later"), true},
        {"5xx with a code uses the catalogue", 503, R"({"code":"session_gone","params":{},"detail":"x"})",
         QStringLiteral("The trading session is not open — reopen the binding window"), true},
        {"404 JSON list shows the raw body", 404, R"(["a","b"])", QStringLiteral(R"(["a","b"])"), false},
        {"4xx detail only", 409, R"({"detail":"taken"})", QStringLiteral("taken"), true},
        {"4xx detail as another JSON value", 422, R"({"detail":[{"loc":["body"]}]})",
         QStringLiteral(R"([{"loc":["body"]}])"), true},
        {"4xx not JSON", 400, "plain refusal", QStringLiteral("plain refusal"), false},
        {"4xx unknown code falls back to detail", 400, R"({"code":"brand_new","detail":"new thing"})",
         QStringLiteral("new thing"), true},
        {"4xx empty body", 404, "", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiError error = refused_error(c.status, c.body, "GET", QStringLiteral("/x"));
        EXPECT_EQ(error.status(), c.status);
        EXPECT_EQ(error.detail(), c.text);
        // what() carries the same text in UTF-8, so a handler that knows only std::exception can
        // show it too.
        EXPECT_EQ(QString::fromUtf8(error.what()), c.text);
        EXPECT_EQ(!error.payload().empty(), c.has_payload);
        // Even when nothing was kept the payload is an empty object and not null, so callers can
        // look up keys without checking its type first.
        EXPECT_TRUE(error.payload().is_object());
    }
}

TEST_F(Refusals, RawBodyTextIsItsFirstLineCut)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    // The limit counts UTF-16 units. After BODY_TEXT_MAX - 1 letters only one unit is left and the
    // emoji needs two, so it is dropped whole and the text ends one short of the limit. After
    // BODY_TEXT_MAX - 2 letters it fits exactly. Line ends and blanks before the first line with
    // text are skipped and do not count as that line.
    const struct {
        const char* name;
        QByteArray body;
        QString text;
    } cases[] = {
        {"one short line", "plain refusal", QStringLiteral("plain refusal")},
        {"blanks and blank lines around", "\r\n\n  plain refusal  \n", QStringLiteral("plain refusal")},
        {"the first of several lines", "first\nsecond\nthird", QStringLiteral("first")},
        {"a CRLF page", "<html>\r\n<body>x</body>", QStringLiteral("<html>")},
        {"a long line", QByteArray(1000, 'a'), QString(BODY_TEXT_MAX, u'a')},
        {"never half a character", QByteArray(BODY_TEXT_MAX - 1, 'a') + emoji.toUtf8() + "tail",
         QString(BODY_TEXT_MAX - 1, u'a')},
        {"a whole character at the end", QByteArray(BODY_TEXT_MAX - 2, 'a') + emoji.toUtf8() + "tail",
         QString(BODY_TEXT_MAX - 2, u'a') + emoji},
        {"empty", "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body_text(c.body), c.text);
    }
    // A refusal of many megabytes on one line without a "detail" shows only its start.
    const ApiError error = refused_error(400, QByteArray(64 * 1024 * 1024, 'b'), "GET", QStringLiteral("/x"));
    // The error keeps the shortened text, so its size does not follow that of the 64 MiB body.
    EXPECT_EQ(error.detail(), QString(BODY_TEXT_MAX, u'b'));
}

TEST_F(Refusals, FrozenRefusalReachesTheFreezeStateFirst)
{
    auto& freeze = qv::state::freeze_state();
    // At 08:00 the end at 09:30 is still ahead. On the system clock it could have passed already,
    // and until() hides an end that has passed.
    freeze.set_clock([] { return QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC); });
    const QByteArray body = R"({"code":"account_frozen","params":{"until":"2025-03-01T09:30:00Z"},"detail":"frozen"})";
    try {
        // The hook runs while refused_error() builds the error, which is before the throw.
        throw refused_error(403, body);
    } catch (const ApiError& error) {
        // Whoever catches the failure already finds the account frozen.
        ASSERT_TRUE(freeze.until().has_value());
        EXPECT_EQ(*freeze.until(), QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
        EXPECT_EQ(error.code(), QStringLiteral("account_frozen"));
        // The params keep the time as it was sent, in UTC. Only the text for the user is moved to
        // the offset, from 09:30 to 12:30.
        EXPECT_EQ(error.params()["until"], "2025-03-01T09:30:00Z");
        EXPECT_EQ(
            error.detail(),
            QStringLiteral("The account is frozen until 01.03.2025 12:30 — this action is unavailable until then"));
    }
    // Other codes leave it alone, whatever their params say.
    freeze.reset();
    // With this clock an end on 2 March would count as ahead if it were stored, so an empty
    // until() shows that nothing was stored and not merely that the end had passed.
    freeze.set_clock([] { return QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC); });
    (void)refused_error(400, R"({"code":"session_gone","params":{"until":"2025-03-02T00:00:00Z"}})");
    EXPECT_FALSE(freeze.until().has_value());
    // The process state outlives this test, and later tests should not inherit a clock that stands
    // still.
    freeze.set_clock(nullptr);
}

TEST_F(Refusals, ApiErrorKeepsOnlyObjectPayloads)
{
    // An array is not kept: the payload becomes empty, as if none had been given.
    EXPECT_TRUE(ApiError(400, QStringLiteral("x"), Json::array({1})).payload().empty());
    EXPECT_TRUE(ApiError(0, QStringLiteral("x")).payload().is_object());
    // The keys are right but the types are wrong: a number for the code and a string for the
    // params. The accessors answer with an empty code and an object instead of throwing.
    const ApiError coded(400, QStringLiteral("x"), Json{{"code", 5}, {"params", "no"}});
    EXPECT_TRUE(coded.code().isEmpty());
    EXPECT_TRUE(coded.params().is_object());
}

}  // namespace
