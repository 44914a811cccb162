#pragma once

// What the Connections tab says about a deletion: each refused connection's text and the result
// of deleting several.

#include <QString>
#include <QStringList>

namespace qv::api {
class ApiError;
}

namespace qv::screens::connections {

// A refused deletion's text. For a key nobody owns (no order could be signed for it) an open or
// unknown position gets the tab's own advice; otherwise the service's text stands.
QString delete_error_text(const api::ApiError& error, bool unowned);

// The status after deleting: every one deleted, the only one refused, or a count with the first
// refusal.
QString delete_result_text(int deleted, const QStringList& errors);

}  // namespace qv::screens::connections
