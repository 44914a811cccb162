#pragma once

// The pairing dialog: shows this computer's pairing code while a computer of the group approves
// it, polling the signers every few seconds until the group has joined, the request was dropped
// or the code expired. Closing it sends nothing; its poll stops and is waited for.

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/async/event.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/runtime/signing/device_group.h"
#include "qv_term_desktop/screens/security/devices_rules.h"
#include "qv_term_desktop/screens/security/security_dialog.h"

#include <QElapsedTimer>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace qv::screens::security {

inline const QString PAIR_APPROVED = QStringLiteral("approved");
inline const QString PAIR_CLOSED = QStringLiteral("closed");
inline const QString PAIR_RENEW = QStringLiteral("renew");

class PairDialog : public chrome::ChromeDialog {
    Q_OBJECT

public:
    // Sends the same request again to the given signers.
    using Resend = std::function<async::Task<QList<signing::Delivery>>(QList<std::optional<QString>> only)>;

    PairDialog(DevicesHooks hooks, QString device, QList<contracts::AccountView> accounts, QString code,
               std::optional<signing::Group> before, QWidget* parent = nullptr,
               std::chrono::milliseconds poll = std::chrono::milliseconds(qint64(POLL_S * 1000)),
               std::chrono::milliseconds ttl = std::chrono::milliseconds(qint64(PAIR_TTL_S * 1000)));
    ~PairDialog() override;

    void delivered(const QList<signing::Delivery>& deliveries, Resend resend);
    async::Task<QString> run();
    void reject() override;

    const QString& outcome() const { return outcome_; }
    QLabel* code_label() const { return code_; }
    QLabel* state_line() const { return state_; }
    QLabel* partial_line() const { return partial_; }
    QPushButton* retry_button() const { return retry_; }
    QPushButton* primary() const { return primary_; }
    bool polling() const { return poll_ != nullptr; }

private:
    async::Task<> poll_loop();
    void approve();
    void expire();
    void show_partial();
    void resend();
    void answer(const QString& outcome);

    DevicesHooks hooks_;
    QString device_;
    QList<contracts::AccountView> accounts_;
    std::optional<signing::Group> before_;
    std::chrono::milliseconds poll_every_;
    std::chrono::milliseconds ttl_;
    QElapsedTimer built_;
    Resend resend_fn_;
    QList<std::optional<QString>> still_;
    QList<std::optional<QString>> confirmed_;
    int confirmed_count_ = 0;
    QString outcome_ = PAIR_CLOSED;
    bool approved_ = false;
    bool expired_ = false;
    std::shared_ptr<async::Event> answered_ = std::make_shared<async::Event>();
    std::shared_ptr<async::Event> poll_stopped_ = std::make_shared<async::Event>();
    std::shared_ptr<async::Event> resend_stopped_;
    QPointer<QObject> poll_;
    QPointer<QObject> resending_;

    QLabel* code_;
    QLabel* state_;
    QLabel* partial_;
    QPushButton* retry_;
    QPushButton* primary_;
};

}  // namespace qv::screens::security
