#pragma once

// Which run of wrong confirmation codes ("code_failures" in the security journal) the user has
// already acknowledged, per account-service host and profile, so the wrong-code banner shows each
// such event once. Kept in "security_notices.json" of the per-user folder:
//   { "<host>": { "<profile id>": { "id": "<event id>", "at": "<ISO 8601 with offset>" | null } } }

#include "qv_term_desktop/runtime/account/security_records.h"
#include "qv_term_desktop/runtime/config/json_store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <string_view>

namespace qv::account {

// The kind of journal event recorded after a run of wrong confirmation codes.
inline constexpr std::string_view EVENT = "code_failures";
// On a first run (nothing acknowledged yet) only events younger than this are announced.
inline constexpr std::chrono::milliseconds FIRST_RUN_WINDOW = std::chrono::hours(24);
inline constexpr std::string_view MARKS_FILE = "security_notices.json";

// The last acknowledged event.
struct Mark {
    QString id;
    std::optional<QDateTime> at;
    friend bool operator==(const Mark&, const Mark&) = default;
};

// The fields of a journal event that the marks look at.
struct MarkedEvent {
    QString id;
    QString event;
    std::optional<QDateTime> at;  // one without zone counts as UTC
};

// The marks file in the per-user folder.
QString marks_path();
// The host key of a service base address: its host and port as written, in lower case (user
// name and password left out), or the whole address in lower case when it has no host part.
QString host_key(const QString& base_url);

// The event to announce from one journal page (newest first), or none.
std::optional<MarkedEvent> fresh(const QList<MarkedEvent>& events, const std::optional<Mark>& mark,
                                 const QDateTime& now);

// The marks of one host and profile in the marks file.
class Marks {
public:
    Marks(config::JsonStore store, QString host, QString profile_id);

    // The last acknowledged event, or none.
    std::optional<Mark> last() const;
    // Records the event as acknowledged; the other hosts and profiles stay as they are.
    void remember(const MarkedEvent& event) const;

private:
    config::JsonStore store_;
    QString host_;
    QString profile_;
};

// The journal entries of the account-security client as the marks see them.
MarkedEvent marked(const SecurityEvent& event);
QList<MarkedEvent> marked(const QList<SecurityEvent>& events);

}  // namespace qv::account
