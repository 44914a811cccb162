/*
 * Keeps the account's security state in memory and serves it: summary, sessions, event log,
 * freezes, the authenticator, the mail address and the anti-phishing phrase. A protected change
 * begins with a challenge; its id and code then come with the change itself, check_challenge
 * judges them, and the caller erases the entry so that it works once. Connecting an authenticator
 * and changing the address add a second stage with its own map of pending entries. Refusals are
 * thrown as responses, so state is changed only after the checks that guard it. confirm_with lends
 * the challenges to a callback in the form ReferralDesk::withdraw takes.
 */
#include "security_desk.h"

#include "desk_replies.h"

#include "qv_term_desktop/screens/security/security_texts.h"

#include <openssl/evp.h>

#include <QDateTime>

#include <algorithm>
#include <array>

namespace qv::standin {

using namespace qv::account;
using namespace qv::standin::desk_replies;

namespace {

// How long one authenticator code lasts, and also how far the checks below look to either side of
// the present.
constexpr std::int64_t TOTP_STEP_S = 30;

QString latin(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// 32 characters of 5 bits each make a 160-bit key, 20 bytes, as long as a SHA-1 digest. It draws
// on the same generator as new_id, so the order of calls affects the result.
QString new_secret(Rng& rng)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    for (int i = 0; i < 32; ++i) {
        out += QChar::fromLatin1(alphabet[rng.between(0, 31)]);
    }
    return out;
}

}  // namespace

// Spaces and padding are skipped wherever they stand and lower case is accepted; any other foreign
// character gives nullopt, while empty text gives empty bytes. "MZXW6" carries 25 bits: three
// bytes, "foo", and one spare bit that is dropped.
std::optional<QByteArray> base32_bytes(const QString& text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        if (c.isSpace() || c == u'=') {
            continue;
        }
        const char16_t u = c.toUpper().unicode();
        int value = -1;
        if (u >= u'A' && u <= u'Z') {
            value = u - u'A';
        } else if (u >= u'2' && u <= u'7') {
            value = 26 + (u - u'2');
        }
        if (value < 0) {
            return std::nullopt;
        }
        // At most 7 unread bits wait here before the next 5 come in, so 32 bits are plenty; bytes
        // already written out are shifted off the top.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// The standard time-based code, HMAC-SHA1 over the number of the 30-second step. The result is
// empty when the key cannot be decoded or the HMAC fails.
QString totp_code(const QString& base32_key, std::int64_t unix_s)
{
    const std::optional<QByteArray> key = base32_bytes(base32_key);
    if (!key) {
        return {};
    }
    // Second 59 belongs to step 1, second 60 to step 2.
    std::uint64_t counter = std::uint64_t(unix_s / TOTP_STEP_S);
    std::array<unsigned char, 8> message{};
    // The counter must go in as eight bytes, highest first, so the array is filled from its end:
    // step 1 becomes seven zero bytes and a 1.
    for (int i = 7; i >= 0; --i) {
        message[std::size_t(i)] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    size_t length = 0;
    // OpenSSL's one-call MAC returns null on failure. The length check guarantees the 20 digest
    // bytes that are indexed below.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key->constData(), std::size_t(key->size()),
                   message.data(), message.size(), mac.data(), mac.size(), &length) ||
        length < 20) {
        return {};
    }
    // The low four bits of the last digest byte choose where to read. The offset is at most 15, so
    // the four bytes end at index 18 or before; the mask on the first one clears the sign bit.
    const int offset = mac[19] & 0x0f;
    const std::uint32_t binary =
        (std::uint32_t(mac[std::size_t(offset)] & 0x7f) << 24) | (std::uint32_t(mac[std::size_t(offset) + 1]) << 16) |
        (std::uint32_t(mac[std::size_t(offset) + 2]) << 8) | std::uint32_t(mac[std::size_t(offset) + 3]);
    // The last six decimal digits, with leading zeros kept: 1234 becomes "001234".
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// Starts with two sessions, this computer and an office one, so that revoking has something to act
// on. The second is a copy of the first, so fields not set again, such as the app and the creation
// time, are the same.
SecurityDesk::SecurityDesk(std::uint64_t seed, std::int64_t now) : rng_(hash_of(seed, 0x5ec0))
{
    summary_.email = QStringLiteral("trader@example.com");
    LiveSession current;
    current.id = "1";
    current.current = true;
    current.app = "qv-term";
    current.os = "Linux";
    current.host = "this computer";
    current.created_at = at(now - 3 * 86400000LL);
    current.last_seen_at = at(now);
    current.ip = "127.0.0.1";
    LiveSession other = current;
    other.id = "2";
    other.current = false;
    other.os = "Windows 11";
    other.host = "office";
    other.ip = "198.51.100.23";
    other.country = "DE";
    other.last_seen_at = at(now - 7200000);
    sessions_ = {current, other};
    // The older sign-in is logged first because log_event puts each new event at the front.
    log_event("login_completed", now - 3 * 86400000LL);
    log_event("login_completed", now - 7200000);
}

// A number below 10^12 takes at most eight characters in base 36. The prefix shows what the id
// stands for: ch- a challenge, ts- a set-up, ec- an address change.
QString SecurityDesk::new_id(const char* prefix)
{
    return QString::fromLatin1(prefix) + QString::number(rng_.next() % 1000000000000ULL, 36);
}

// Ids count upwards and the newest event goes first; the paging in handle relies on that order.
void SecurityDesk::log_event(const char* kind, std::int64_t now)
{
    SecurityEvent event;
    event.id = QString::number(++next_id_);
    event.event = kind;
    event.at = at(now);
    event.ip = "127.0.0.1";
    events_.prepend(event);
}

// The callback works on a copy that maps ids to purposes. An entry it removes counts as used and
// is removed from challenges_ too; entries it adds are ignored.
HttpResponse SecurityDesk::confirm_with(const std::function<HttpResponse(std::map<QString, QString>&)>& use)
{
    std::map<QString, QString> lent;
    for (const auto& [id, pending] : challenges_) {
        lent[id] = pending.purpose;
    }
    // Done in a destructor so that it also happens when the callback throws: a withdrawal refused
    // for too many wrong codes erases its challenge first and then throws. The copy is declared
    // before this object and so outlives it.
    struct Return {
        std::map<QString, Pending>& held;
        const std::map<QString, QString>& lent;
        ~Return()
        {
            std::erase_if(held, [this](const auto& entry) { return !lent.count(entry.first); });
        }
    } back{challenges_, lent};
    return use(lent);
}

// A freeze ends by time alone: at the very millisecond of frozen_until the account is free again.
bool SecurityDesk::frozen(std::int64_t now) const
{
    return summary_.frozen_until && summary_.frozen_until->toMSecsSinceEpoch() > now;
}

void SecurityDesk::refuse_if_frozen(std::int64_t now) const
{
    if (frozen(now)) {
        // The end time can be read here because frozen() is true only when it is set.
        coded(403, "account_frozen", "the account is frozen",
              Json{{"until", summary_.frozen_until->toString(Qt::ISODate).toStdString()}});
    }
}

bool SecurityDesk::code_ok(const QString& code) const
{
    if (code == QLatin1String(GOOD_CODE)) {
        return true;
    }
    // With an authenticator connected its current code is taken too (on the wall clock, as the
    // phone makes it, whatever the simulated market's time).
    if (!totp_secret_.isEmpty()) {
        const std::int64_t s = QDateTime::currentSecsSinceEpoch();
        // The previous, current and next steps are tried, so a phone whose clock is up to 30
        // seconds off still passes. At second 100 these are steps 2, 3 and 4.
        for (const std::int64_t step : {s - TOTP_STEP_S, s, s + TOTP_STEP_S}) {
            if (code == totp_code(totp_secret_, step)) {
                return true;
            }
        }
    }
    return false;
}

// Returns only when the code is right, and then leaves the entry in place for the caller to erase.
// A wrong purpose costs no attempt; a timed-out entry is dropped whatever the code.
void SecurityDesk::check_challenge(const QString& id, const QString& purpose, const QString& code, std::int64_t now)
{
    const auto it = challenges_.find(id);
    if (it == challenges_.end()) {
        coded(409, "challenge_required", "no confirmation was started");
    }
    if (it->second.purpose != purpose) {
        coded(409, "wrong_step", "the confirmation was started for something else");
    }
    if (it->second.expires_ms <= now) {
        challenges_.erase(it);
        coded(410, "challenge_expired", "the confirmation has timed out");
    }
    if (code_ok(code)) {
        return;
    }
    // With one attempt left a wrong code ends the challenge, and the user has to start a new one.
    // Otherwise the entry stays and the reply tells how many tries remain.
    if (--it->second.attempts <= 0) {
        challenges_.erase(it);
        log_event("code_failures", now);
        coded(429, "attempts_exhausted", "no attempts left");
    }
    log_event("code_failed", now);
    coded(400, "code_invalid", "wrong code", Json{{"field", "code"}, {"attempts_left", it->second.attempts}});
}

// Unlike code_ok this does not take the fixed code: only a code made from the given secret passes,
// which may be one not yet in use. It counts the caller's attempts down but erases nothing; that
// is left to the caller.
void SecurityDesk::check_totp(const QString& secret, const QString& code, int& attempts)
{
    const std::int64_t s = QDateTime::currentSecsSinceEpoch();
    for (const std::int64_t step : {s - TOTP_STEP_S, s, s + TOTP_STEP_S}) {
        if (code == totp_code(secret, step)) {
            return;
        }
    }
    if (--attempts <= 0) {
        coded(429, "attempts_exhausted", "no attempts left");
    }
    coded(400, "code_invalid", "wrong authenticator code", Json{{"field", "totp_code"}, {"attempts_left", attempts}});
}

Challenge SecurityDesk::challenge_reply(const QString& id, const Pending& pending) const
{
    Challenge challenge;
    challenge.challenge = id;
    challenge.purpose = pending.purpose;
    // Moving an authenticator is confirmed with the current phone's code; the rest by mail.
    const bool by_app = pending.purpose == latin(PURPOSE_TOTP_REKEY);
    challenge.method = latin(by_app ? METHOD_TOTP : METHOD_EMAIL);
    if (!by_app) {
        challenge.email = summary_.email;
        challenge.code_sent = true;
    }
    challenge.resend_after_s = RESEND_AFTER_S;
    challenge.expires_in_s = CHALLENGE_TTL_MS / 1000;
    // Tells the client in advance that an address change will also ask for the authenticator code,
    // next to the one sent by mail.
    challenge.totp_required = pending.purpose == latin(PURPOSE_EMAIL_CHANGE) && summary_.totp.enabled;
    return challenge;
}

// Routes by method and path. The order of the branches matters: reading, starting a challenge,
// freezing and revoking sessions come before the general freeze check, the protected changes after
// it.
HttpResponse SecurityDesk::handle(const HttpRequest& r, const QString& tail, std::int64_t now)
{
    const QByteArray& m = r.method;
    if (m == "GET" && tail.isEmpty()) {
        return ok(summary_);
    }
    if (m == "GET" && tail == u"sessions") {
        return ok(SessionList{sessions_});
    }
    if (m == "GET" && tail == u"events") {
        // Pages of ten, newest first; the cursor is the id to start below.
        const QString before = r.query.queryItemValue(QStringLiteral("before"));
        EventsPage page;
        // Without a cursor the page starts at the newest event. With one, everything up to and
        // including that id is skipped, so an id that is not in the log gives an empty page.
        bool started = before.isEmpty();
        for (const SecurityEvent& e : events_) {
            if (!started) {
                started = e.id == before;
                continue;
            }
            // The cursor is set only when an eleventh event turns up, so a last page of exactly
            // ten has none.
            if (page.events.size() == 10) {
                page.next_before = page.events.back().id;
                break;
            }
            page.events.append(e);
        }
        return ok(page);
    }
    if (m != "POST") {
        not_found();
    }
    const Json body = body_of(r);
    if (tail == u"challenge") {
        const QString purpose = text_of(body, "purpose");
        if (purpose.isEmpty()) {
            coded(400, "bad_request", "purpose is required");
        }
        // Connecting needs no authenticator to be present and moving needs one, so no challenge is
        // made that could not be used.
        if (purpose == latin(PURPOSE_TOTP_CONNECT) && summary_.totp.enabled) {
            coded(409, "totp_already_enabled", "an authenticator is connected");
        }
        if (purpose == latin(PURPOSE_TOTP_REKEY) && !summary_.totp.enabled) {
            coded(409, "totp_not_enabled", "no authenticator is connected");
        }
        if (purpose == latin(PURPOSE_EMAIL_CHANGE) && !summary_.email) {
            coded(409, "email_not_bound", "no address is linked");
        }
        // A withdrawal challenge can be started during a freeze; the other purposes are refused.
        if (purpose != latin(PURPOSE_WITHDRAWAL)) {
            refuse_if_frozen(now);
        }
        const QString id = new_id("ch-");
        Pending pending{purpose, now + CHALLENGE_TTL_MS, now + RESEND_AFTER_S * 1000, ATTEMPTS};
        challenges_[id] = pending;
        return ok(challenge_reply(id, pending));
    }
    if (tail == u"challenge/resend") {
        const auto it = challenges_.find(text_of(body, "challenge"));
        if (it == challenges_.end()) {
            coded(409, "challenge_required", "no confirmation was started");
        }
        if (it->second.resend_at_ms > now) {
            // Rounded up to whole seconds: 1500 ms left are reported as 2, so a client that waits
            // as told is not early again.
            coded(429, "rate_limited", "too early",
                  Json{{"retry_after_s", (it->second.resend_at_ms - now + 999) / 1000}});
        }
        // The id and the attempts left stay as they were, so asking for the code again gives no
        // extra tries.
        it->second.resend_at_ms = now + RESEND_AFTER_S * 1000;
        return ok(challenge_reply(it->first, it->second));
    }
    if (tail == u"freeze") {
        const std::optional<std::int64_t> hours = int_of(body, "hours");
        if (!hours || std::find(FREEZE_HOURS.begin(), FREEZE_HOURS.end(), int(*hours)) == FREEZE_HOURS.end()) {
            coded(400, "freeze_hours_invalid", "no such duration");
        }
        // Taken before frozen_until is overwritten, as it decides which event is logged.
        const bool extends = frozen(now);
        // The later end wins, so a new freeze cannot shorten a running one: with 48 hours left,
        // asking for 24 keeps the 48.
        const std::int64_t until = std::max<std::int64_t>(
            summary_.frozen_until ? summary_.frozen_until->toMSecsSinceEpoch() : 0, now + *hours * 3600000);
        summary_.frozen_until = at(until);
        log_event(extends ? "freeze_extended" : "freeze_started", now);
        return ok(summary_);
    }
    if (tail == u"sessions/revoke") {
        const QString id = text_of(body, "session_id");
        // The current session is treated as unknown here, so it cannot be ended by this request.
        const bool known = std::any_of(sessions_.begin(), sessions_.end(),
                                       [&](const LiveSession& s) { return !s.current && s.id == id; });
        if (!known) {
            coded(404, "session_not_found", "no such session");
        }
        sessions_.removeIf([&](const LiveSession& s) { return !s.current && s.id == id; });
        log_event("session_revoked", now);
        return ok(SessionList{sessions_});
    }
    if (tail == u"sessions/revoke_others") {
        sessions_.removeIf([](const LiveSession& s) { return !s.current; });
        log_event("sessions_revoked", now);
        return ok(SessionList{sessions_});
    }
    // Everything below changes how the account is protected and is refused during a freeze.
    refuse_if_frozen(now);
    if (tail == u"totp/secret") {
        const QString id = text_of(body, "challenge");
        const auto held = challenges_.find(id);
        // The challenge itself tells whether this is a first connection or a move. An unknown id
        // is given the connect purpose only to reach check_challenge, which then refuses it as not
        // started.
        const QString purpose = held == challenges_.end() ? latin(PURPOSE_TOTP_CONNECT) : held->second.purpose;
        if (purpose != latin(PURPOSE_TOTP_CONNECT) && purpose != latin(PURPOSE_TOTP_REKEY)) {
            coded(409, "wrong_step", "the confirmation was started for something else");
        }
        check_challenge(id, purpose, text_of(body, "code"), now);
        challenges_.erase(id);
        TotpSetup setup;
        setup.setup = new_id("ts-");
        setup.secret = new_secret(rng_);
        setup.otpauth_uri =
            QStringLiteral("otpauth://totp/Quenvale:trader?secret=%1&issuer=Quenvale").arg(setup.secret);
        setup.expires_in_s = CHALLENGE_TTL_MS / 1000;
        // The secret waits here and totp_secret_ stays untouched, so the old phone keeps working
        // until the new one has proved itself in totp/enable.
        setups_[setup.setup] = Setup{setup.secret, purpose == latin(PURPOSE_TOTP_REKEY), ATTEMPTS};
        return ok(setup);
    }
    if (tail == u"totp/enable") {
        const auto it = setups_.find(text_of(body, "setup"));
        if (it == setups_.end()) {
            coded(409, "challenge_required", "no set-up was started");
        }
        // Caught only to drop a set-up with no attempts left; the refusal is then passed on
        // unchanged.
        try {
            check_totp(it->second.secret, text_of(body, "code"), it->second.attempts);
        } catch (const HttpResponse&) {
            if (it->second.attempts <= 0) {
                setups_.erase(it);
            }
            throw;
        }
        // Both values are copied out before the erase, which invalidates the iterator.
        const bool rekey = it->second.rekey;
        totp_secret_ = it->second.secret;
        setups_.erase(it);
        summary_.totp.enabled = true;
        summary_.totp.since = at(now);
        log_event(rekey ? "totp_rekeyed" : "totp_enabled", now);
        return ok(summary_);
    }
    if (tail == u"email/change") {
        const QString id = text_of(body, "challenge");
        const QString email = text_of(body, "email").trimmed();
        // The address is judged before any code, so a mistyped one costs no attempt.
        if (!email.contains(u'@') || email.startsWith(u'@') || email.endsWith(u'@')) {
            coded(400, "email_invalid", "check the address");
        }
        if (summary_.email && email.compare(*summary_.email, Qt::CaseInsensitive) == 0) {
            coded(409, "email_same", "that is the current address");
        }
        if (email.compare(QLatin1String(TAKEN_EMAIL), Qt::CaseInsensitive) == 0) {
            coded(409, "email_taken", "the address belongs to another account");
        }
        // With an authenticator connected two codes are needed, its own and that of the challenge.
        // A missing one gets its own refusal, so the client can ask for it.
        if (summary_.totp.enabled) {
            const QString totp = text_of(body, "totp_code");
            if (totp.isEmpty()) {
                coded(400, "totp_required", "the authenticator code is required");
            }
            int attempts = challenges_.count(id) ? challenges_[id].attempts : ATTEMPTS;
            check_totp(totp_secret_, totp, attempts);
        }
        check_challenge(id, latin(PURPOSE_EMAIL_CHANGE), text_of(body, "code"), now);
        challenges_.erase(id);
        // The second stage gets a new id in a separate map, so the first challenge's id cannot
        // confirm it. The address in summary_ stays the old one until then.
        const QString change_id = new_id("ec-");
        email_changes_[change_id] =
            Pending{latin(PURPOSE_EMAIL_CHANGE), now + CHALLENGE_TTL_MS, now + RESEND_AFTER_S * 1000, ATTEMPTS};
        change_addresses_[change_id] = email;
        EmailChange change;
        change.change = change_id;
        change.email = email;
        change.code_sent = true;
        change.resend_after_s = RESEND_AFTER_S;
        change.expires_in_s = CHALLENGE_TTL_MS / 1000;
        return ok(change);
    }
    // Both actions need a live change, so they share the lookup and the expiry check.
    if (tail == u"email/change/resend" || tail == u"email/change/confirm") {
        const QString id = text_of(body, "change");
        const auto it = email_changes_.find(id);
        if (it == email_changes_.end()) {
            coded(409, "challenge_required", "no change was started");
        }
        if (it->second.expires_ms <= now) {
            email_changes_.erase(it);
            coded(410, "challenge_expired", "the change has timed out");
        }
        if (tail.endsWith(u"resend")) {
            if (it->second.resend_at_ms > now) {
                coded(429, "rate_limited", "too early",
                      Json{{"retry_after_s", (it->second.resend_at_ms - now + 999) / 1000}});
            }
            it->second.resend_at_ms = now + RESEND_AFTER_S * 1000;
            EmailChange change;
            change.change = id;
            change.email = change_addresses_[id];
            change.code_sent = true;
            change.resend_after_s = RESEND_AFTER_S;
            // Sending again does not prolong the change, so the time left is reported: 90500 ms
            // give 90.
            change.expires_in_s = (it->second.expires_ms - now) / 1000;
            return ok(change);
        }
        // Authenticator codes are not taken here, unlike in code_ok: this step is about the code
        // sent to the new address.
        if (text_of(body, "code") != QLatin1String(GOOD_CODE)) {
            if (--it->second.attempts <= 0) {
                email_changes_.erase(it);
                coded(429, "attempts_exhausted", "no attempts left");
            }
            coded(400, "code_invalid", "wrong code", Json{{"field", "code"}, {"attempts_left", it->second.attempts}});
        }
        // The address is copied before its entry is erased; id is a separate string and stays
        // usable after both erasures.
        summary_.email = change_addresses_[id];
        email_changes_.erase(it);
        change_addresses_.erase(id);
        log_event("email_changed", now);
        return ok(summary_);
    }
    if (tail == u"antiphishing") {
        const QString phrase = text_of(body, "phrase");
        // The phrase is checked before the code, so one that breaks the rules leaves the challenge
        // and its attempts as they were.
        if (!screens::security::phrase_valid(phrase)) {
            coded(400, "phrase_invalid", "the phrase breaks the rules",
                  Json{{"min", screens::security::PHRASE_MIN}, {"max", screens::security::PHRASE_MAX}});
        }
        check_challenge(text_of(body, "challenge"), latin(PURPOSE_ANTIPHISHING), text_of(body, "code"), now);
        challenges_.erase(text_of(body, "challenge"));
        // What is stored is the result of phrase_form, not the text as typed.
        summary_.antiphishing = screens::security::phrase_form(phrase);
        log_event("antiphishing_set", now);
        return ok(summary_);
    }
    // Reached by a POST to an unknown path. During a freeze such a request gets the freeze refusal
    // instead, as that check comes first.
    not_found();
}

}  // namespace qv::standin
