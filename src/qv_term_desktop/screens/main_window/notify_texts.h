#pragma once

// Which alerts of the account state frames become tray notifications, and how every tray
// notification about the account is worded. While the screen is locked each one is replaced by a
// generic text that tells nothing about the account. Pure functions; the window keeps the state.

#include "qv_term_contracts/events.h"
#include "qv_term_contracts/strategy.h"
#include "qv_term_desktop/wire/decimal.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::screens::main_window {

// One tray message.
struct Toast {
    QString title;
    QString body;
    friend bool operator==(const Toast&, const Toast&) = default;
};

// The most screener alerts of one batch that are toasted one by one.
inline constexpr int SCREENER_TOAST_CAP = 3;

// The alerts of one frame to toast, with the cursor and primed flag to keep for the next frame.
struct AlertSelection {
    QList<contracts::AlertEvent> alerts;
    std::int64_t cursor = 0;
    bool primed = false;
};

// The first frame only primes the cursor (its alerts are history); later frames select the
// alerts strictly newer than the cursor, in frame order.
AlertSelection select_new_alerts(const QList<contracts::AlertEvent>& alerts, std::int64_t cursor, bool primed);

// The in-app switches of the alert kinds; "delisted" is always on.
struct AlertSwitches {
    bool level = true;
    bool liq = false;
    bool liq_done = true;
    bool commission = false;
};
bool alert_enabled(const contracts::AlertEvent& alert, const AlertSwitches& switches);

Toast format_alert_toast(const contracts::AlertEvent& alert);
// The toast of the binding's first delisted leg (A before B).
Toast format_delisted_toast(const contracts::BindingListView& binding);
Toast locked_alert_toast(const contracts::AlertEvent& alert);
Toast locked_delisted_toast();

// A leg of a fired screener alert.
struct ScreenerLeg {
    std::optional<QString> exchange;
    QString ticker;
};

// A code with its catalogue name key, as the screener sends metrics and alert types.
struct ScreenerCode {
    std::optional<QString> code;
    std::optional<QString> name_key;
};

// A screener alert as the service reports it fired.
struct ScreenerAlert {
    QList<ScreenerLeg> legs;
    ScreenerCode metric;
    ScreenerCode type;
    std::optional<wire::Decimal> lower;
    std::optional<wire::Decimal> upper;
    std::optional<wire::Decimal> current_value;
    bool is_repeat = false;
    std::int64_t repeat_count = 0;
    std::int64_t repeat_limit = 0;
};

Toast format_screener_toast(const ScreenerAlert& alert);
// The last `cap` alerts one by one, then one summary of the rest; one generic toast while locked.
QList<Toast> screener_toasts(const QList<ScreenerAlert>& batch, int cap = SCREENER_TOAST_CAP, bool locked = false);

}  // namespace qv::screens::main_window
