#pragma once

// The home list's way to the screener: each shown binding's legs looked up among the screener's
// instruments, so that a resolved leg's label links to the instrument's page and a binding with
// resolved perpetual legs offers their funding history. Without a session there is neither.

#include "qv_term_desktop/runtime/screener/screener_session.h"
#include "qv_term_desktop/screens/bindings/home_list_cells.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace qv::screens::bindings {

// Seconds to wait before asking again after the 1st, 2nd, 3rd and any later failure in a row.
inline constexpr std::array<int, 4> LOOKUP_BACKOFF_S = {5, 15, 30, 60};

class LegResolver : public QObject {
    Q_OBJECT

public:
    // `monotonic_ms` reads a clock that only goes forward.
    explicit LegResolver(QObject* parent = nullptr, std::function<qint64()> monotonic_ms = {});

    void set_clock(std::function<qint64()> monotonic_ms) { clock_ = std::move(monotonic_ms); }
    // Forgets every resolved instrument, asked key and failure.
    void set_session(screener::ScreenerSession* session);
    screener::ScreenerSession* session() const { return session_; }

    // Starts, without awaiting it, one lookup of the present legs of these bindings that were
    // never asked, unless the last lookup failed less than the back-off ago.
    void resolve(const std::vector<const BindingListView*>& rows);

    // The instrument page of one leg (0 leg A, 1 leg B): only an https link with a host.
    std::optional<QString> link(const BindingListView& view, int leg) const;
    // The resolved perpetual legs of a binding, as the funding history takes them.
    QList<screener::ScreenerLeg> history_legs(const BindingListView& view) const;
    bool has_history(const BindingListView& view) const
    {
        return !resolved_.isEmpty() && !history_legs(view).isEmpty();
    }

    // Called after a lookup answered.
    std::function<void()> on_resolved = [] {};

    int failures() const { return failures_; }
    // When the next lookup may be made after a failure (monotonic ms); none when not waiting.
    std::optional<qint64> retry_at() const { return retry_at_; }

private:
    const screener::LegInstrument* instrument(const std::optional<LegKey>& key) const;

    QPointer<screener::ScreenerSession> session_;
    std::function<qint64()> clock_;
    screener::Resolved resolved_;
    QSet<LegKey> asked_;
    int failures_ = 0;
    std::optional<qint64> retry_at_;
    int generation_ = 0;  // a lookup started before set_session answers into nothing
};

}  // namespace qv::screens::bindings
