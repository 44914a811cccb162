/*
 * Plays the sign-in conversation from nonce to token. handle() routes by path and method; poll()
 * moves a login forward until it is confirmed, and in the flows with a second step it hands out a
 * ticket that step() works on. logins_ is keyed by nonce and steps_ by ticket; a step remembers
 * its nonce, so the right code can remove both entries. The inviter prompt belongs to the whole
 * desk, not to one login, and shows in each profile sent out.
 */
#include "signin_desk.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace qv::standin {

namespace {

using Json = nlohmann::ordered_json;

// Seconds between sending a code and the next resend; multiplied by 1000 wherever it is added to a
// time.
constexpr int RESEND_AFTER_S = 30;
constexpr std::size_t MAX_LOGINS = 1000;  // pending sign-ins kept at most

QByteArray json_bytes(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

HttpResponse refused(int status, const char* code, const Json& params = Json::object())
{
    return {status, refusal_body(code, QString::fromLatin1(code), json_bytes(params))};
}

// The text member of a JSON object body, or empty.
QString text_of(const Json& body, const char* key)
{
    if (!body.is_object()) {
        return {};
    }
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Broken JSON gives a discarded value instead of an exception. text_of() reads that as empty, so a
// broken body fails the same checks as a missing field.
Json body_of(const HttpRequest& request)
{
    return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

// A nonce as the terminal makes them: URL-safe base64, of a sane length.
bool nonce_shape(const QString& nonce)
{
    // \A and \z hold the pattern to the whole text; with $ a trailing newline would still match.
    static const QRegularExpression shape(QStringLiteral("\\A[A-Za-z0-9_-]{16,64}\\z"));
    return shape.match(nonce).hasMatch();
}

// email_bind is left out: that step waits for an address, and no code has been sent yet.
bool is_code_step(const QString& kind)
{
    return kind == u"email_code" || kind == u"login_code" || kind == u"totp";
}

}  // namespace

// referral_prompt_ reads the member options_, because the parameter has already been moved from.
SignInDesk::SignInDesk(QString token, SignInOptions options)
    : token_(std::move(token)), options_(std::move(options)), referral_prompt_(options_.inviter)
{}

bool SignInDesk::serves(const QString& path)
{
    return path.startsWith(u"/auth/") || path == u"/bot" || path == u"/account/referral/code" ||
           path == u"/account/referral/skip";
}

// Of the paths serves() claims, /auth/me, /auth/logout and the inviter code are not open. handle()
// does not look at the token itself, so that check is the caller's.
bool SignInDesk::open_path(const QString& path)
{
    return path == u"/auth/nonce" || path == u"/auth/poll" || path.startsWith(u"/auth/step/") || path == u"/bot";
}

HttpResponse SignInDesk::handle(const HttpRequest& request, std::int64_t now_ms)
{
    const QString& path = request.path;
    const bool post = request.method == "POST";
    if (path == u"/auth/nonce" && post) {
        const QString nonce = text_of(body_of(request), "nonce");
        if (!nonce_shape(nonce)) {
            return refused(400, "bad_request");
        }
        // A full table is emptied, not trimmed: a registration that finds 1000 pending nonces
        // drops them all, and their next poll answers "expired".
        if (logins_.size() >= MAX_LOGINS) {
            logins_.clear();
        }
        // Registering a nonce again starts it over, with no polls and no confirmation.
        logins_[nonce] = Login{};
        return {200, "{}"};
    }
    if (path == u"/auth/poll" && request.method == "GET") {
        return poll(request);
    }
    if (path.startsWith(u"/auth/step/") && post) {
        return step(path.mid(11), request, now_ms);
    }
    if (path == u"/auth/me" && request.method == "GET") {
        // Cut out of the sign-in answer, so both carry the same profile with the current
        // referral_prompt.
        Json profile = Json::parse(confirmed_body().toStdString())["profile"];
        return {200, json_bytes(profile)};
    }
    if (path == u"/auth/logout" && post) {
        return {200, "{}"};
    }
    if (path == u"/bot" && request.method == "GET") {
        return bot(request);
    }
    if (path.startsWith(u"/account/referral/") && post) {
        return inviter(path.mid(18), request);
    }
    return {404, refusal_body("not found")};
}

HttpResponse SignInDesk::poll(const HttpRequest& request)
{
    const QString nonce = request.query.queryItemValue(QStringLiteral("nonce"), QUrl::FullyDecoded);
    const auto it = logins_.find(nonce);
    if (it == logins_.end()) {
        return {200, R"({"status":"expired"})"};
    }
    Login& login = it->second;
    ++login.polls;
    // In "manual" only the opened bot link counts. In the other flows the first poll answers
    // "pending" and the second confirms, or an earlier one if the link was opened.
    const bool bot_says_yes = login.confirmed || (options_.flow != u"manual" && login.polls >= 2);
    if (!bot_says_yes) {
        return {200, R"({"status":"pending"})"};
    }
    if (options_.flow == u"email" || options_.flow == u"totp") {
        // The ticket is made once and kept in the login, so repeated polls hand out the same one
        // instead of opening a new step each time.
        if (login.ticket.isEmpty()) {
            login.ticket = new_ticket();
            steps_[login.ticket] =
                Step{nonce, options_.flow == u"email" ? QStringLiteral("email_bind") : QStringLiteral("totp")};
        }
        const Json step = Json::parse(step_body(login.ticket, steps_[login.ticket], 0).toStdString());
        return {200, json_bytes(Json{{"status", "pending"}, {"step", step}})};
    }
    // Removed as the token goes out, so a nonce yields it once and the next poll answers
    // "expired".
    logins_.erase(it);
    return {200, confirmed_body()};
}

HttpResponse SignInDesk::step(const QString& which, const HttpRequest& request, std::int64_t now_ms)
{
    const Json body = body_of(request);
    const QString ticket = text_of(body, "ticket");
    const auto it = steps_.find(ticket);
    if (it == steps_.end()) {
        return refused(410, "ticket_expired");
    }
    Step& step = it->second;
    if (which == u"email") {
        if (step.kind != u"email_bind") {
            return refused(409, "wrong_step");
        }
        const QString email = text_of(body, "email").trimmed();
        if (email.size() > 254 || !email.contains(u'@')) {
            return refused(400, "email_invalid");
        }
        step.kind = QStringLiteral("email_code");
        step.email = email;
        // With now_ms at 100000 a resend is allowed from 130000 on, and the answer reports 30
        // seconds.
        step.resend_at_ms = now_ms + RESEND_AFTER_S * 1000;
        return {200, step_body(ticket, step, now_ms)};
    }
    if (which == u"code") {
        if (!is_code_step(step.kind)) {
            return refused(409, "wrong_step");
        }
        if (text_of(body, "code") == QLatin1String(RIGHT_CODE)) {
            // `step` refers into the map entry, so its nonce has to be used before that entry is
            // erased.
            logins_.erase(step.nonce);
            steps_.erase(it);
            return {200, confirmed_body()};
        }
        // Starting from 3, the first two wrong codes answer attempts_left 2 and 1; the third
        // removes the ticket.
        if (--step.attempts <= 0) {
            steps_.erase(it);
            return refused(400, "attempts_exhausted");
        }
        return refused(400, "code_invalid", Json{{"attempts_left", step.attempts}});
    }
    if (which == u"resend") {
        if (step.kind != u"email_code" && step.kind != u"login_code") {
            return refused(409, "wrong_step");
        }
        if (now_ms < step.resend_at_ms) {
            // Rounds up to whole seconds: 1500 ms left gives 2 and 1 ms gives 1, so a refused
            // client is never told to wait 0 seconds.
            const std::int64_t wait = (step.resend_at_ms - now_ms + 999) / 1000;
            return refused(429, "rate_limited", Json{{"retry_after_s", wait}});
        }
        // A resend also gives back the full number of attempts and starts the waiting time again.
        step.attempts = 3;
        step.resend_at_ms = now_ms + RESEND_AFTER_S * 1000;
        return {200, step_body(ticket, step, now_ms)};
    }
    return {404, refusal_body("not found")};
}

HttpResponse SignInDesk::bot(const HttpRequest& request)
{
    const QString start = request.query.queryItemValue(QStringLiteral("start"), QUrl::FullyDecoded);
    HttpResponse out{200, {}, QByteArrayLiteral("text/plain; charset=utf-8")};
    // Without the "login_" prefix nothing is looked up, and the answer is the same as for an
    // unknown nonce.
    const auto it = start.startsWith(u"login_") ? logins_.find(start.mid(6)) : logins_.end();
    if (it == logins_.end()) {
        out.status = 404;
        out.body = "This sign-in is unknown or over.\n";
        return out;
    }
    // Only marks the login; the terminal learns of it with its next poll.
    it->second.confirmed = true;
    out.body = "Signed in. Go back to the terminal.\n";
    return out;
}

HttpResponse SignInDesk::inviter(const QString& which, const HttpRequest& request)
{
    // Both a skip and an accepted code clear the prompt, so any later request ends here. The
    // refusals below leave it open for another try.
    if (referral_closed_ || !referral_prompt_) {
        return refused(409, "referral_closed");
    }
    if (which == u"skip") {
        referral_prompt_ = false;
        return {200, "{}"};
    }
    static const QRegularExpression uid(QStringLiteral("\\A[1-9][0-9]{9}\\z"));
    const QString given = text_of(body_of(request), "uid");
    if (!uid.match(given).hasMatch()) {
        return refused(400, "invalid_uid");
    }
    if (given == QLatin1String(PROFILE_UID)) {
        return refused(400, "self_referral");
    }
    // Makes the unknown inviter reachable on purpose: 9000000000 is refused, while 2000000000 is
    // accepted.
    if (given.startsWith(u'9')) {
        return refused(404, "referrer_not_found");
    }
    referral_prompt_ = false;
    referral_closed_ = true;
    return {200, json_bytes(Json{{"referrer_uid", given.toStdString()}})};
}

QByteArray SignInDesk::confirmed_body() const
{
    const Json profile = {{"profile_id", 1},
                          {"uid", PROFILE_UID},
                          {"first_name", "Stand"},
                          {"last_name", "In"},
                          {"avatar_url", nullptr},
                          {"timezone", 180},
                          {"referral_prompt", referral_prompt_}};
    return json_bytes(Json{{"status", "confirmed"}, {"token", token_.toStdString()}, {"profile", profile}});
}

QByteArray SignInDesk::step_body(const QString& ticket, const Step& step, std::int64_t now_ms) const
{
    Json out = {{"kind", step.kind.toStdString()}, {"ticket", ticket.toStdString()}};
    if (!step.email.isEmpty()) {
        out["email"] = step.email.toStdString();
        out["code_sent"] = true;
        // Rounds up like the resend refusal. A time already past would come out negative and is
        // held at 0.
        out["resend_after_s"] = std::max<std::int64_t>(0, (step.resend_at_ms - now_ms + 999) / 1000);
    }
    return json_bytes(out);
}

// The counter only grows, so a spent ticket never names a later step of the same desk.
QString SignInDesk::new_ticket()
{
    return QStringLiteral("ticket-%1").arg(next_ticket_++);
}

}  // namespace qv::standin
