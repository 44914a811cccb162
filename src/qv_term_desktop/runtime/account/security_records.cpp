/*
 * Ties the JSON keys of the account-security answers to struct members, one schema per record.
 * Each schema is a function-local static: it is built on the first call, and later calls return a
 * reference to the same object, which stays valid until the program's static objects are
 * destroyed. The flags REQUIRED and SECRET are combined with a bitwise or, and SECRET keeps a
 * value out of the printed form. A new member that should come from the answer needs an entry here
 * as well as in the struct.
 */
#include "qv_term_desktop/runtime/account/security_records.h"

namespace qv::account {

using wire::field;
using wire::REQUIRED;
using wire::SECRET;

const wire::Schema<TotpStatus>& TotpStatus::schema()
{
    static const wire::Schema<TotpStatus> s("TotpStatus", field("enabled", &TotpStatus::enabled),
                                            field("since", &TotpStatus::since));
    return s;
}

const wire::Schema<PendingChange>& PendingChange::schema()
{
    // The kind tells one pending change from another, so it is required; the date may be absent.
    static const wire::Schema<PendingChange> s("PendingChange", field("kind", &PendingChange::kind, REQUIRED),
                                               field("at", &PendingChange::at));
    return s;
}

const wire::Schema<SecuritySummary>& SecuritySummary::schema()
{
    // The phrase is the one secret here, while the e-mail address carries no SECRET flag and may
    // be printed. The nested status and the pending list have schemas of their own above.
    static const wire::Schema<SecuritySummary> s(
        "SecuritySummary", field("email", &SecuritySummary::email), field("totp", &SecuritySummary::totp),
        field("frozen_until", &SecuritySummary::frozen_until), field("pending", &SecuritySummary::pending),
        field("antiphishing", &SecuritySummary::antiphishing, SECRET));
    return s;
}

const wire::Schema<Challenge>& Challenge::schema()
{
    // code_sent has three states. With method "email", an explicit false makes mail_failed true,
    // while a missing value leaves it false, because an empty optional does not equal false.
    // Giving the field a plain bool would lose that difference.
    static const wire::Schema<Challenge> s(
        "Challenge", field("challenge", &Challenge::challenge, REQUIRED | SECRET),
        field("purpose", &Challenge::purpose, REQUIRED), field("method", &Challenge::method, REQUIRED),
        field("email", &Challenge::email), field("code_sent", &Challenge::code_sent),
        field("resend_after_s", &Challenge::resend_after_s), field("expires_in_s", &Challenge::expires_in_s),
        field("totp_required", &Challenge::totp_required));
    return s;
}

const wire::Schema<EmailChange>& EmailChange::schema()
{
    // There is no method field, as this code goes by mail in any case; mail_failed therefore looks
    // at code_sent alone.
    static const wire::Schema<EmailChange> s(
        "EmailChange", field("change", &EmailChange::change, REQUIRED | SECRET), field("email", &EmailChange::email),
        field("code_sent", &EmailChange::code_sent), field("resend_after_s", &EmailChange::resend_after_s),
        field("expires_in_s", &EmailChange::expires_in_s));
    return s;
}

const wire::Schema<TotpSetup>& TotpSetup::schema()
{
    // The URI is marked secret along with the key, because an otpauth URI carries the key within
    // it. A field added here that repeats the key needs the same flag.
    static const wire::Schema<TotpSetup> s("TotpSetup", field("setup", &TotpSetup::setup, REQUIRED | SECRET),
                                           field("secret", &TotpSetup::secret, REQUIRED | SECRET),
                                           field("otpauth_uri", &TotpSetup::otpauth_uri, REQUIRED | SECRET),
                                           field("expires_in_s", &TotpSetup::expires_in_s));
    return s;
}

const wire::Schema<LiveSession>& LiveSession::schema()
{
    // The id is the one required field, so a session with no details about its client or place can
    // still be listed.
    static const wire::Schema<LiveSession> s(
        "LiveSession", field("id", &LiveSession::id, REQUIRED), field("current", &LiveSession::current),
        field("client", &LiveSession::client), field("app", &LiveSession::app), field("version", &LiveSession::version),
        field("os", &LiveSession::os), field("host", &LiveSession::host), field("created_at", &LiveSession::created_at),
        field("last_seen_at", &LiveSession::last_seen_at), field("ip", &LiveSession::ip),
        field("country", &LiveSession::country));
    return s;
}

const wire::Schema<SessionList>& SessionList::schema()
{
    static const wire::Schema<SessionList> s("SessionList", field("sessions", &SessionList::sessions));
    return s;
}

const wire::Schema<EventClient>& EventClient::schema()
{
    static const wire::Schema<EventClient> s("EventClient", field("app", &EventClient::app),
                                             field("version", &EventClient::version), field("os", &EventClient::os),
                                             field("host", &EventClient::host));
    return s;
}

const wire::Schema<SecurityEvent>& SecurityEvent::schema()
{
    // Both id and event are required because marked copies them and fresh compares them: event
    // selects the kind, id recognises an acknowledged entry. The time is optional, and fresh has a
    // rule for its absence.
    static const wire::Schema<SecurityEvent> s(
        "SecurityEvent", field("id", &SecurityEvent::id, REQUIRED), field("event", &SecurityEvent::event, REQUIRED),
        field("at", &SecurityEvent::at), field("actor", &SecurityEvent::actor), field("client", &SecurityEvent::client),
        field("ip", &SecurityEvent::ip), field("country", &SecurityEvent::country),
        field("details", &SecurityEvent::details));
    return s;
}

const wire::Schema<EventsPage>& EventsPage::schema()
{
    // The order of the list matters to fresh, which takes the first match as the latest. An empty
    // next_before means the answer gave no cursor for an older page.
    static const wire::Schema<EventsPage> s("EventsPage", field("events", &EventsPage::events),
                                            field("next_before", &EventsPage::next_before));
    return s;
}

}  // namespace qv::account
