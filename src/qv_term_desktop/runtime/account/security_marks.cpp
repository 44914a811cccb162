/*
 * Decides whether the newest run of wrong confirmation codes still has to be announced, and keeps
 * the acknowledgement in a JSON store. Journal records pass through marked, which keeps three
 * fields and normalises the time, then fresh weighs them against the mark read by Marks::last.
 * Marks::remember writes the event back, after which fresh returns nothing for the same id. The
 * file is keyed first by host, in the form host_key gives, and then by profile.
 */
#include "qv_term_desktop/runtime/account/security_marks.h"

#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/wire/json.h"
#include "qv_term_desktop/wire/scalars.h"

#include <QRegularExpression>

#include <algorithm>
#include <string>

namespace qv::account {
namespace {

using Json = wire::Json;

std::optional<QDateTime> as_utc(const std::optional<QDateTime>& at)
{
    return at ? text::parse_until(*at) : std::nullopt;
}

// ISO 8601 with a numeric offset ("+00:00", never "Z"), milliseconds only when there are any.
std::string iso_with_offset(const QDateTime& at)
{
    // The text must not be empty, since back() reads its last character. "2024-05-01T10:00:00Z"
    // becomes "2024-05-01T10:00:00+00:00"; a text with another ending is left alone.
    std::string text = wire::format_datetime(at);
    if (text.back() == 'Z') {
        text.replace(text.size() - 1, 1, "+00:00");
    }
    return text;
}

std::string key_of(const QString& text)
{
    return text.toStdString();
}

}  // namespace

QString marks_path()
{
    return config::user_dir() + u'/' + QString::fromLatin1(MARKS_FILE.data(), qsizetype(MARKS_FILE.size()));
}

QString host_key(const QString& base_url)
{
    static const QRegularExpression authority(QStringLiteral(R"(^(?:[A-Za-z][A-Za-z0-9+.\-]*:)?//([^/?#]*))"));
    const QRegularExpressionMatch m = authority.match(base_url);
    QString location = m.hasMatch() ? m.captured(1) : QString();
    // Credentials in the address never reach the file.
    const qsizetype at = location.lastIndexOf(u'@');
    // Cutting at the last '@' also removes a password that contains one itself.
    if (at >= 0) {
        location = location.mid(at + 1);
    }
    return location.isEmpty() ? base_url.toLower() : location.toLower();
}

std::optional<MarkedEvent> fresh(const QList<MarkedEvent>& events, const std::optional<Mark>& mark,
                                 const QDateTime& now)
{
    const QString kind = QString::fromLatin1(EVENT.data(), qsizetype(EVENT.size()));
    // The page is newest first, so the first match is the latest event of this kind; older ones
    // are not looked at.
    const auto found =
        std::find_if(events.begin(), events.end(), [&kind](const MarkedEvent& e) { return e.event == kind; });
    if (found == events.end()) {
        return std::nullopt;
    }
    const MarkedEvent& latest = *found;
    const std::optional<QDateTime> at = as_utc(latest.at);
    if (!mark) {
        // An event exactly 24 hours old still counts, as does one slightly ahead of the local
        // clock, whose difference is negative. Without a time it is not announced on a first run.
        if (at && at->msecsTo(now) <= FIRST_RUN_WINDOW.count()) {
            return latest;
        }
        return std::nullopt;
    }
    if (latest.id == mark->id) {
        return std::nullopt;
    }
    const std::optional<QDateTime> marked_at = as_utc(mark->at);
    // A different id is not enough when both times are known: the event must be strictly later
    // than the mark, so an older one left at the top of the page stays quiet. If either time is
    // missing, the id alone decides.
    if (at && marked_at && *at <= *marked_at) {
        return std::nullopt;
    }
    return latest;
}

MarkedEvent marked(const SecurityEvent& event)
{
    return {event.id, event.event, as_utc(event.at)};
}

QList<MarkedEvent> marked(const QList<SecurityEvent>& events)
{
    QList<MarkedEvent> out;
    out.reserve(events.size());
    for (const SecurityEvent& e : events) {
        out.append(marked(e));
    }
    return out;
}

Marks::Marks(config::JsonStore store, QString host, QString profile_id)
    : store_(std::move(store)), host_(std::move(host)), profile_(std::move(profile_id))
{}

std::optional<Mark> Marks::last() const
{
    const Json data = store_.load();
    const auto host = data.find(key_of(host_));
    // An entry of the wrong shape reads as no mark, which puts fresh back on its first-run rule.
    if (host == data.end() || !host->is_object()) {
        return std::nullopt;
    }
    const auto entry = host->find(key_of(profile_));
    if (entry == host->end() || !entry->is_object()) {
        return std::nullopt;
    }
    const auto id = entry->find("id");
    if (id == entry->end() || !id->is_string()) {
        return std::nullopt;
    }
    Mark mark;
    mark.id = QString::fromStdString(id->get<std::string>());
    const auto at = entry->find("at");
    if (at != entry->end()) {
        mark.at = text::parse_until(*at);
    }
    return mark;
}

void Marks::remember(const MarkedEvent& event) const
{
    const Json data = store_.load();
    Json host = Json::object();
    if (const auto found = data.find(key_of(host_)); found != data.end() && found->is_object()) {
        // The patch below carries this host's whole object, so its other profiles are copied in
        // before one entry is replaced.
        host = *found;
    }
    const std::optional<QDateTime> at = as_utc(event.at);
    host[key_of(profile_)] = Json{{"id", key_of(event.id)}, {"at", at ? Json(iso_with_offset(*at)) : Json(nullptr)}};
    store_.update(Json{{key_of(host_), std::move(host)}});
}

}  // namespace qv::account
