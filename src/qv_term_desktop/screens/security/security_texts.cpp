/*
 * Turns account-security records and refusals into the strings shown to the user, and checks and
 * formats the anti-phishing phrase and the authenticator key. Loose JSON is read through small
 * helpers that answer null, empty or no value instead of failing, so a missing or mistyped field
 * leads to a dash, a plain wording or a dropped part. Refusals go from the exception to its code
 * and params and then through an ordered chain of lookups that ends in an unknown-code text.
 * Journal entries should pass visible_events before event_title, because the title's key is built
 * from the kind without checking it. Session and journal rows share the same device, place and
 * time helpers.
 */
#include "qv_term_desktop/screens/security/security_texts.h"

#include "qv_term_desktop/runtime/account/security_client.h"
#include "qv_term_desktop/runtime/api/refusals.h"
#include "qv_term_desktop/runtime/i18n/countries.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/runtime/text/until_time.h"
#include "qv_term_desktop/screens/common/code_texts.h"

#include <QChar>
#include <QVariantMap>

#include <algorithm>
#include <cstdint>

namespace qv::screens::security {

namespace {

using qv::account::EventClient;
using qv::account::LiveSession;
using qv::account::SecurityEvent;
using qv::account::SecuritySummary;

const QString DASH = QStringLiteral("—");
const QString DOT = QStringLiteral(" · ");

// Compares without building a QString. The name is read as Latin-1, so the constants passed here
// must stay plain ASCII.
bool is(QStringView text, std::string_view name)
{
    return text == QLatin1String(name.data(), qsizetype(name.size()));
}

template <std::size_t N>
bool one_of(QStringView text, const std::array<std::string_view, N>& names)
{
    return std::any_of(names.begin(), names.end(), [text](std::string_view name) { return is(text, name); });
}

// A JSON value that is a whole number (booleans and fractions are not).
std::optional<qint64> whole(const Json& value)
{
    // Integer JSON numbers may be stored signed or unsigned, and this test accepts both; 3.0 is
    // stored as a float and is refused.
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    // Values above INT64_MAX are clamped: 18446744073709551615 gives 9223372036854775807, where a
    // plain cast would give -1.
    if (value.is_number_unsigned()) {
        return qint64(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    }
    return qint64(value.get<std::int64_t>());
}

// Returns a reference into params, or to a shared null value when params is no object or lacks the
// key. The result can go straight into whole() or text_of(), which then give no value or an empty
// string. It must not outlive params.
const Json& member(const Json& params, const char* key)
{
    static const Json none;
    if (!params.is_object()) {
        return none;
    }
    const auto it = params.find(key);
    return it == params.end() ? none : *it;
}

// The same contract as member() for a journal entry's details: the first entry with this name
// wins, and the reference lives no longer than the event.
const Json& detail(const SecurityEvent& event, QStringView key)
{
    static const Json none;
    for (const auto& [name, value] : event.details) {
        if (name == key) {
            return value;
        }
    }
    return none;
}

// Anything but a string gives an empty QString; a number is not converted, so callers that accept
// numbers must also try whole().
QString text_of(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Drops empty parts before joining, so no separator is left dangling: "", "Linux", "" gives
// "Linux". Callers rely on this and append parts that may be empty.
QString join_present(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    return kept.join(separator);
}

QString date_text(const QDateTime& at)
{
    QDateTime utc = at;
    // A time marked as local is taken to be UTC already. setTimeSpec changes the label and keeps
    // the clock reading, so 12:00 local becomes 12:00 UTC; toUTC() would shift it. This must come
    // before the conversion to the user's zone.
    if (utc.timeSpec() == Qt::LocalTime) {
        utc.setTimeSpec(Qt::UTC);
    }
    return text::to_user_tz(utc).toString(QStringLiteral("dd.MM.yyyy"));
}

// The eleven refusals with a text of their own.
struct OwnText {
    std::string_view code;
    const char16_t* key;
};
constexpr OwnText OWN_TEXTS[] = {
    {"attempts_exhausted", u"totp.err.attempts_exhausted"},
    {"challenge_expired", u"totp.err.challenge_expired"},
    {"totp_already_enabled", u"totp.err.totp_already_enabled"},
    {"totp_not_enabled", u"totp.err.totp_not_enabled"},
    {"wrong_step", u"totp.err.wrong_step"},
    {"freeze_hours_invalid", u"freeze.err.freeze_hours_invalid"},
    {"session_not_found", u"security.err.session_not_found"},
    {"email_not_bound", u"security.err.email_not_bound"},
    {"email_same", u"security.err.email_same"},
    {"totp_required", u"security.err.totp_required"},
    {"challenge_required", u"security.err.challenge_required"},
};

// The sign-in texts the code refusals share.
constexpr std::array<std::string_view, 8> LOGIN_CODES = {"bad_request",   "code_reused",     "email_taken",
                                                         "code_expired",  "code_invalid",    "rate_limited",
                                                         "email_invalid", "mail_unavailable"};

// The journal's kinds with a title of their own.
constexpr std::array<std::string_view, 22> EVENT_KINDS = {
    "login_completed",
    "logout",
    "session_revoked",
    "code_failed",
    "code_failures",
    "email_bound",
    "email_changed",
    "email_change_scheduled",
    "email_change_cancelled",
    "telegram_rebind_scheduled",
    "telegram_rebound",
    "telegram_rebind_cancelled",
    "totp_enabled",
    "totp_rekeyed",
    "totp_reset",
    "freeze_started",
    "freeze_extended",
    "freeze_ended",
    "freeze_lifted",
    "withdrawal_requested",
    "withdrawal_rejected",
    "antiphishing_set",
};
// Kept apart from EVENT_KINDS because it has two titles, chosen by scope, and no title under the
// plain key. Code that tests for known kinds must check both.
constexpr std::string_view SESSIONS_REVOKED = "sessions_revoked";

// Does not check that such a text exists; only kinds from EVENT_KINDS are meant to reach it.
QString event_key(QStringView kind)
{
    return QStringLiteral("security.event.") + kind.toString();
}

}  // namespace

bool is_restart_code(QStringView code)
{
    return one_of(code, RESTART_CODES);
}

bool is_final_code(QStringView code)
{
    return one_of(code, FINAL_CODES);
}

// An empty result means the failure carried no refusal code, as with a lost connection.
QString refusal_code(const api::ApiError& error)
{
    if (const auto* refused = dynamic_cast<const qv::account::SecurityRefused*>(&error)) {
        return refused->code();
    }
    return {};
}

// The refusal type is tested first, so a refusal with its own code keeps its own text whatever its
// HTTP status. Status 0 stands for no answer and prefers the error's own detail. Any other status
// below 500 is shown as the code itself, for example "404".
QString refusal_text(const api::ApiError& error)
{
    if (const auto* refused = dynamic_cast<const qv::account::SecurityRefused*>(&error)) {
        return code_refusal_text(refused->code(), refused->params());
    }
    if (error.status() == 0) {
        return error.detail().isEmpty() ? t(u"common.no_connection") : error.detail();
    }
    if (error.status() >= 500) {
        return t(u"api.err.server_unavailable");
    }
    return t(u"totp.err.unknown_code", QVariantMap{{QStringLiteral("code"), QString::number(error.status())}});
}

QString code_refusal_text(QStringView code, const Json& params)
{
    // The conditional yields a temporary, a copy of params or an empty object, and the reference
    // keeps it alive until the function returns. The references member() gives below point into
    // it.
    const Json& safe = params.is_object() ? params : Json::object();
    // The field tells whether the authenticator code or the mailed code was wrong. With a missing
    // or other field nothing returns here, and the code is found again in LOGIN_CODES below, which
    // gives the general sign-in text.
    if (is(code, "code_invalid")) {
        const QString field = text_of(member(safe, "field"));
        const std::optional<qint64> left = whole(member(safe, "attempts_left"));
        const auto pick = [&](const char16_t* counted, const char16_t* plain) {
            // Tests presence, not value: 0 attempts left still uses the counted text, and only a
            // missing or non-integer count uses the plain one.
            return left ? t(counted, QVariantMap{{QStringLiteral("n"), *left}}) : t(plain);
        };
        if (is(field, FIELD_TOTP)) {
            return pick(u"security.err.totp_code_invalid", u"security.err.totp_code_invalid_plain");
        }
        if (is(field, FIELD_CODE)) {
            return pick(u"security.err.mail_code_invalid", u"security.err.mail_code_invalid_plain");
        }
    }
    if (one_of(code, LOGIN_CODES)) {
        return common::login_error_text(code, safe);
    }
    if (is(code, PHRASE_INVALID)) {
        return phrase_rules_text(member(safe, "min"), member(safe, "max"));
    }
    for (const OwnText& own : OWN_TEXTS) {
        if (is(code, own.code)) {
            return t(own.key);
        }
    }
    // humanize gets an empty fallback, so an empty result means it had no text, and the
    // unknown-code text below is used.
    if (is(code, state::CODE_ACCOUNT_FROZEN)) {
        const QString text = api::humanize(code, safe, QString());
        if (!text.isEmpty()) {
            return text;
        }
    }
    return t(u"totp.err.unknown_code", QVariantMap{{QStringLiteral("code"), code.toString()}});
}

// Composition matters to phrase_valid: "e" followed by U+0301 becomes the single letter "é",
// whereas a separate combining mark would be refused. Only outer whitespace goes.
QString phrase_form(const QString& phrase)
{
    return phrase.normalized(QString::NormalizationForm_C).trimmed();
}

bool phrase_valid(const QString& phrase)
{
    // Length is counted in code points, so a letter outside the basic plane counts once and not as
    // two UTF-16 units.
    const QList<uint> points = phrase_form(phrase).toUcs4();
    if (points.size() < PHRASE_MIN || points.size() > PHRASE_MAX) {
        return false;
    }
    bool letter = false;
    for (const uint point : points) {
        switch (QChar::category(char32_t(point))) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
            letter = true;
            break;
        // Digits are allowed but do not set the letter flag, so a phrase made only of digits is
        // refused at the end.
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            break;
        // Spaces inside the phrase, punctuation, symbols and marks all end here.
        default:
            return false;
        }
    }
    return letter;
}

// Each bound falls back on its own to the built-in limit when it is missing or not a whole number,
// so null values are fine.
QString phrase_rules_text(const Json& low, const Json& high)
{
    return t(u"security.antiphishing.phrase_rules",
             QVariantMap{{QStringLiteral("min"), whole(low).value_or(PHRASE_MIN)},
                         {QStringLiteral("max"), whole(high).value_or(PHRASE_MAX)}});
}

// Whitespace is removed first, so an already grouped key comes out grouped the same way. The last
// group may be shorter: with groups of 4, "abcd ef" gives "ABCD EF".
QString key_groups(const QString& key)
{
    QString bare;
    for (const QChar c : key) {
        if (!c.isSpace()) {
            bare.append(c);
        }
    }
    bare = bare.toUpper();
    QStringList groups;
    for (qsizetype at = 0; at < bare.size(); at += KEY_GROUP) {
        groups.append(bare.mid(at, KEY_GROUP));
    }
    return groups.join(QLatin1Char(' '));
}

QString email_status_text(const SecuritySummary& summary)
{
    return summary.email && !summary.email->isEmpty() ? *summary.email : t(u"security.email.none");
}

QString antiphishing_text(const SecuritySummary& summary)
{
    return summary.antiphishing && !summary.antiphishing->isEmpty() ? *summary.antiphishing
                                                                    : t(u"security.antiphishing.none");
}

QString totp_status_text(const SecuritySummary& summary)
{
    if (!summary.totp.enabled) {
        return t(u"security.totp.off");
    }
    // An enabled authenticator may come without a date; this check must precede the dereference
    // below.
    if (!summary.totp.since) {
        return t(u"security.totp.on_plain");
    }
    return t(u"security.totp.on", QVariantMap{{QStringLiteral("date"), date_text(*summary.totp.since)}});
}

// A change of any other kind adds no line, so the result can be empty even when changes are
// pending.
QStringList pending_lines(const SecuritySummary& summary)
{
    QStringList lines;
    for (const auto& change : summary.pending) {
        const QVariantMap date{{QStringLiteral("date"), moment_text(change.at)}};
        if (is(change.kind, qv::account::PENDING_EMAIL_CHANGE)) {
            lines.append(t(u"security.pending.email_change", date));
        } else if (is(change.kind, qv::account::PENDING_TELEGRAM_REBIND)) {
            lines.append(t(u"security.pending.telegram_rebind", date));
        }
    }
    return lines;
}

// Shows the later of the requested end and the one in force. At 12:00 with 6 hours the end is
// 18:00; a current freeze until 20:00 gives 20:00, one until 15:00 still gives 18:00. An invalid
// current end is ignored.
QString freeze_end_text(int hours, const QDateTime& now, const std::optional<QDateTime>& current)
{
    QDateTime end = now.addSecs(qint64(hours) * 3600);
    if (current && current->isValid() && *current > end) {
        end = *current;
    }
    return text::until_text(end);
}

QString moment_text(const std::optional<QDateTime>& at)
{
    if (!at || !at->isValid()) {
        return DASH;
    }
    QDateTime utc = *at;
    // The same relabelling as in date_text: the clock reading is kept and declared to be UTC.
    if (utc.timeSpec() == Qt::LocalTime) {
        utc.setTimeSpec(Qt::UTC);
    }
    return text::until_text(utc);
}

namespace {

// Blank fields are trimmed away before joining. App "App", version "1.2", no system and host "pc"
// give "App 1.2 · pc"; four absent or blank fields give the unknown-device text.
template <class Text>
QString device_line(const std::optional<Text>& app, const std::optional<Text>& version, const std::optional<Text>& os,
                    const std::optional<Text>& host)
{
    const auto part = [](const std::optional<Text>& text) { return text ? QString(*text).trimmed() : QString(); };
    const QString name = join_present({part(app), part(version)}, QStringLiteral(" "));
    const QString line = join_present({name, part(os), part(host)}, DOT);
    return line.isEmpty() ? t(u"security.sessions.unknown_device") : line;
}

}  // namespace

QString device_text(const LiveSession& session)
{
    return device_line(session.app, session.version, session.os, session.host);
}

QString device_text(const EventClient& client)
{
    return device_line(client.app, client.version, client.os, client.host);
}

// A country without a known name adds nothing, so the result may be empty; callers drop it through
// join_present.
QString place_text(const std::optional<QString>& ip, const std::optional<QString>& country)
{
    QStringList parts;
    if (ip && !ip->isEmpty()) {
        parts.append(t(u"security.sessions.ip", QVariantMap{{QStringLiteral("ip"), *ip}}));
    }
    if (country) {
        parts.append(i18n::country_name(*country).value_or(QString()));
    }
    return join_present(parts, DOT);
}

namespace {

std::optional<QString> as_text(const std::optional<qv::account::NumberText>& value)
{
    return value ? std::optional<QString>(QString(*value)) : std::nullopt;
}

}  // namespace

QString session_details(const LiveSession& session)
{
    // The sign-in part is always there, with a dash when its time is unknown, while the last-seen
    // part is left out altogether.
    QStringList parts{
        t(u"security.sessions.signed_in", QVariantMap{{QStringLiteral("time"), moment_text(session.created_at)}})};
    parts.append(place_text(as_text(session.ip), as_text(session.country)));
    if (session.last_seen_at) {
        parts.append(
            t(u"security.sessions.seen", QVariantMap{{QStringLiteral("time"), moment_text(session.last_seen_at)}}));
    }
    return join_present(parts, DOT);
}

// Keeps the order and drops kinds that have no title, so a page with entries may come out shorter
// or even empty.
QList<SecurityEvent> visible_events(const QList<SecurityEvent>& events)
{
    QList<SecurityEvent> kept;
    for (const SecurityEvent& event : events) {
        if (one_of(event.event, EVENT_KINDS) || is(event.event, SESSIONS_REVOKED)) {
            kept.append(event);
        }
    }
    return kept;
}

QString event_title(const SecurityEvent& event)
{
    const QString& kind = event.event;
    if (is(kind, SESSIONS_REVOKED)) {
        // Any scope other than "all", a missing one included, takes the wording for the other
        // sessions.
        const bool all = text_of(detail(event, u"scope")) == QLatin1String("all");
        const std::optional<qint64> count = whole(detail(event, u"count"));
        const QVariantMap values{{QStringLiteral("count"), count ? QString::number(*count) : DASH}};
        return all ? t(u"security.event.sessions_revoked.all", values)
                   : t(u"security.event.sessions_revoked.others", values);
    }
    if (is(kind, "email_change_scheduled") || is(kind, "telegram_rebind_scheduled")) {
        const Json& at = detail(event, u"at");
        const std::optional<QDateTime> when = at.is_string() ? text::parse_until(at) : std::nullopt;
        return t(event_key(kind), QVariantMap{{QStringLiteral("date"), when ? moment_text(when) : DASH}});
    }
    if (is(kind, "withdrawal_requested")) {
        const Json& amount = detail(event, u"amount");
        QString amount_text = DASH;
        // A string amount is shown exactly as received. A JSON number is shown only when whole: 12
        // gives "12", while 12.5 leaves the dash.
        if (amount.is_string()) {
            amount_text = text_of(amount);
        } else if (const auto number = whole(amount)) {
            amount_text = QString::number(*number);
        }
        // A missing currency is filled in as empty text; trimming removes a space that this could
        // leave at the end.
        return t(event_key(kind), QVariantMap{{QStringLiteral("amount"), amount_text},
                                              {QStringLiteral("currency"), text_of(detail(event, u"currency"))}})
            .trimmed();
    }
    // Only this reason has its own title; other or missing reasons fall through to the kind's
    // general one.
    if (is(kind, "session_revoked") && text_of(detail(event, u"reason")) == QLatin1String("replaced")) {
        return t(u"security.event.session_revoked.replaced");
    }
    return t(event_key(kind));
}

QString event_details(const SecurityEvent& event)
{
    QStringList parts;
    // An entry without a client gets no device part, while a client whose fields are all blank
    // shows the unknown-device text.
    if (event.client) {
        parts.append(device_text(*event.client));
    }
    parts.append(place_text(as_text(event.ip), as_text(event.country)));
    if (is(event.actor, "support")) {
        parts.append(t(u"security.journal.support"));
    }
    return join_present(parts, DOT);
}

}  // namespace qv::screens::security
