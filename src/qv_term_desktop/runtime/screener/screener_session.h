#pragma once

// The main window's screener state as the home list uses it: the screener client (none without
// a signed-in session) and the binding legs resolved to the screener's instruments, remembered
// for the session's lifetime (a leg the screener does not know is remembered as none).

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/screener/screener_client.h"
#include "qv_term_desktop/runtime/screener/screener_records.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace qv::screener {

using Resolved = QHash<LegKey, std::optional<LegInstrument>>;

class ScreenerSession : public QObject {
    Q_OBJECT

public:
    explicit ScreenerSession(std::shared_ptr<ScreenerApiClient> client, QObject* parent = nullptr);

    ScreenerApiClient* client() const { return client_.get(); }
    std::shared_ptr<ScreenerApiClient> shared_client() const { return client_; }

    // Every given key mapped to its instrument or none; keys not yet known are asked of the
    // service in one request. Raises the client's failures (nothing is remembered then) and
    // std::runtime_error without a client.
    async::Task<Resolved> instruments(QList<LegKey> keys);
    // Forgets every resolved instrument.
    void invalidate() { instruments_.clear(); }

private:
    std::shared_ptr<ScreenerApiClient> client_;
    Resolved instruments_;
};

}  // namespace qv::screener
