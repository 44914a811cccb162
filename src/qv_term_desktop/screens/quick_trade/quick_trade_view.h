#pragma once

// The quick-trade panel of a binding screen: manual market trades on both legs together
// ("Combined") or on one leg at a time ("Per exchange"), from an open box and a close box, each
// with its volume, the USD estimate of that volume and its buttons; below them the step warnings
// and the refusal line.
//
// A market order is real money: a pressed button stays disabled, reading "Sending…", until its
// trade's answer (or failure) has arrived, and for at least 300 ms, so a double click or an
// impatient second press never sends a second order. When the pair has a common lot step the
// floored multiple named by the step warning is what is sent.

#include "qv_term_desktop/runtime/trading/read_only_leg.h"
#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/strategy.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QButtonGroup;
class QFrame;
class QLabel;
class QPushButton;

namespace qv::api {
class CoreApiClient;
}
namespace qv::widgets {
class VolumeCombo;
}

namespace qv::screens::quick_trade {

class QuickTradePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int DEBOUNCE_MS = 300;

    explicit QuickTradePanel(api::CoreApiClient* client, QWidget* parent = nullptr);
    ~QuickTradePanel() override;

    void set_context(const contracts::BindingDetail& detail);
    void set_prices(const std::optional<Decimal>& mid_a, const std::optional<Decimal>& mid_b);
    void set_polarity(const std::optional<QString>& direction);
    void set_leg_lock(const QStringList& names, bool exits_locked = true);
    void set_polarity_lock(const std::optional<QString>& direction);
    void set_read_only_legs(const trading::Legs& legs);
    void set_commission_block(bool blocked);

    // The summary of a trade that was not refused.
    std::function<void(const QString&)> on_status = [](const QString&) {};
    // A trade found the binding without a signed mandate.
    std::function<void()> on_unsigned = [] {};

    // The parts, for the binding screen's layout and for tests.
    QPushButton* combined_button() const { return mode_both_; }
    QPushButton* per_leg_button() const { return mode_legs_; }
    widgets::VolumeCombo* open_volume() const;
    widgets::VolumeCombo* close_volume() const;
    QLabel* open_quote() const;
    QLabel* close_quote() const;
    QLabel* warning_line() const { return warning_; }
    QLabel* refusal_line() const { return refusal_; }
    // The button of that action and scope.
    QPushButton* button(contracts::ManualAction action, contracts::ManualScope scope) const;
    // Whether that button's trade is waiting for its answer.
    bool sending(contracts::ManualAction action, contracts::ManualScope scope) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Box;
    struct Button {
        QPushButton* widget = nullptr;
        contracts::ManualAction action = contracts::ManualAction::open;
        contracts::ManualScope scope = contracts::ManualScope::both;
        Box* box = nullptr;
        QString label;
        bool press_locked = false;
        bool in_flight = false;
    };
    struct Box {
        QFrame* frame = nullptr;
        QLabel* title = nullptr;
        widgets::VolumeCombo* volume = nullptr;
        QLabel* quote = nullptr;
        bool opening = true;
    };

    void build_box(Box& box, bool opening);
    Button* find(QPushButton* widget);
    Button* find(contracts::ManualAction action, contracts::ManualScope scope);
    const Button* find(contracts::ManualAction action, contracts::ManualScope scope) const;
    bool per_leg() const;
    QString open_direction() const;
    QString exchange_text(bool leg_a) const;
    void relabel();
    void refresh_quotes();
    void refresh_warnings();
    void apply_locks();
    void restyle();
    void press(Button& button);
    void send(Button& button);
    void show_refusal(const QString& text);
    void finish(contracts::ManualAction action, contracts::ManualScope scope);

    api::CoreApiClient* client_;
    std::optional<contracts::BindingDetail> detail_;
    std::optional<Decimal> price_a_;
    std::optional<Decimal> price_b_;
    std::optional<QString> polarity_;
    QStringList leg_names_;
    bool exits_locked_ = true;
    trading::Legs read_only_;
    std::optional<QString> locked_direction_;
    bool commission_block_ = false;

    QPushButton* mode_both_ = nullptr;
    QPushButton* mode_legs_ = nullptr;
    QButtonGroup* mode_group_ = nullptr;
    Box open_box_;
    Box close_box_;
    std::array<Button, 6> buttons_;
    QLabel* warning_ = nullptr;
    QLabel* refusal_ = nullptr;
    bool restyling_ = false;
};

}  // namespace qv::screens::quick_trade
