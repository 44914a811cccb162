#pragma once

// Notices when an invoice the user created is paid. The terminal learns of payments only by
// asking: the invoice dialogs hand each new invoice to their owner, which tells the watcher to
// watch it in a named slot; the watcher asks for it every POLL_MS until it is paid, ends or is
// gone, and reports `paid` once per slot and invoice. `discover` finds by itself an unpaid
// invoice created earlier (in another run) and watches it.
//
// A failed poll is asked again at the next tick only when the service could not be reached
// (status 0) or failed on its side (5xx); a 404 means the invoice is gone and any other refusal
// will not change by asking again, so the slot stops watching it.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/runtime/account/account_records.h"
#include "qv_term_desktop/runtime/account/wallet_records.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace qv::account {

inline constexpr int POLL_MS = 10000;
// Seconds between two discoveries of one slot.
inline constexpr double DISCOVER_FRESH_S = 60;
inline const QString SLOT_TOPUP = QStringLiteral("topup");
inline const QString SLOT_ACCOUNT = QStringLiteral("account");

// A subscription or gift invoice, or a commission top-up invoice.
using WatchedInvoice = std::variant<AccountInvoice, account::TopupInvoice>;

std::int64_t invoice_id(const WatchedInvoice& invoice);
bool invoice_paid(const WatchedInvoice& invoice);
QString invoice_status(const WatchedInvoice& invoice);
// "paid", "failed", "expired" and "cancelled" end the watch.
bool is_final_status(const QString& status);

// Asks for the invoice with that id, or for the account's current one of that kind when none;
// none when there is no such invoice. Throws api::ApiError on a failure.
using AskFn = std::function<async::Task<std::optional<WatchedInvoice>>(QString base_url, QString token,
                                                                       std::optional<std::int64_t> id)>;
// The fetch functions of the two slots.
AskFn account_invoice_fetch();
AskFn topup_invoice_fetch();

class InvoiceWatcher : public QObject {
    Q_OBJECT
public:
    // A monotonic clock in seconds.
    using Clock = std::function<double()>;

    InvoiceWatcher(QString base_url, QString token, QObject* parent = nullptr, double fresh_s = DISCOVER_FRESH_S,
                   Clock clock = {});

    // Registers the slot, or replaces its fetch function.
    void add_slot(const QString& slot, AskFn fetch);
    // The slot now watches that invoice; ignored for an unknown slot or an invoice without id.
    // The first poll comes with the next tick.
    void watch(const QString& slot, const WatchedInvoice& invoice);
    // Looks for an unpaid invoice in each slot (all when none is named) that is neither watched,
    // nor being discovered, nor discovered less than the freshness ago.
    void discover(const std::optional<QString>& slot = std::nullopt);
    // The slots (all when none is named) stop watching.
    void stop(const std::optional<QString>& slot = std::nullopt);

    // One round of polls, as the timer runs it every POLL_MS.
    void tick();

    std::optional<std::int64_t> watched(const QString& slot) const;
    bool ticking() const { return timer_.isActive(); }

signals:
    // Once per slot and invoice id, for the watcher's lifetime.
    void paid(const QString& slot, const account::WatchedInvoice& invoice);

private:
    bool can_ask() const;
    const AskFn* fetch_of(const QString& slot) const;
    void start_watching(const QString& slot, std::int64_t id);
    // Stops the slot only while it still watches that id.
    void stop_watching(const QString& slot, std::int64_t id);
    void stop_timer_when_idle();
    async::Task<> poll(QString slot, std::int64_t id);
    async::Task<> discover_slot(QString slot);

    QString base_url_;
    QString token_;
    double fresh_s_;
    Clock clock_;
    QTimer timer_;
    std::vector<std::pair<QString, AskFn>> slots_;  // in the order of registration
    std::map<QString, std::int64_t> watched_;
    std::set<std::pair<QString, std::int64_t>> announced_;
    std::set<QString> polling_;
    std::set<QString> discovering_;
    std::map<QString, double> discovered_at_;
};

}  // namespace qv::account

namespace qv::account {

// Makes a short-lived wallet client, reads the top-up invoice (that id, or the current one) and
// closes the client whatever happens.
async::Task<std::optional<TopupInvoice>> ask_topup_invoice(QString base_url, QString token,
                                                           std::optional<std::int64_t> id);

}  // namespace qv::account
