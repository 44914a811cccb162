#pragma once

// One leg box of the binding form: exchange, connection, market, leverage, margin mode, the
// trading pair with its check, and the read-only fields a check fills in. The box lays out and
// shows; the form decides what happens on a change.

#include "qv_term_desktop/screens/binding_form/leg_lists.h"

#include <QGroupBox>
#include <QString>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv::widgets {
class DecSpin;
class SearchCombo;
}  // namespace qv::widgets

namespace qv::screens::binding_form {

class LegBox : public QGroupBox {
    Q_OBJECT

public:
    explicit LegBox(Leg leg, QWidget* parent = nullptr);

    Leg leg() const { return leg_; }
    // The title in the leg's colour (leg A the loss colour, leg B the profit colour).
    void set_title();

    // The chosen exchange code, none without one.
    std::optional<QString> exchange() const;
    // The selected market entry's market ("" without one) and settle currency.
    QString market() const;
    std::optional<QString> settle() const;
    std::optional<QUuid> account() const;
    void set_market_entries(const QList<MarketEntry>& entries, int selected);
    const QList<MarketEntry>& entries() const { return entries_; }
    // Shows or hides the leverage and margin rows for the selected market.
    void show_perp_rows();
    void set_market_warning(const QString& text);
    void set_status(const CheckStatus& status);
    const CheckStatus& status() const { return status_; }
    void set_read_only_note(const QString& text);
    // Empties the account type and balance fields; the last price and step fields.
    void clear_check_fields();
    void set_number_field(QLineEdit* field, const std::optional<Decimal>& value);

    widgets::SearchCombo* exchange_combo() const { return exchange_; }
    QComboBox* account_combo() const { return account_; }
    QComboBox* market_combo() const { return market_; }
    widgets::DecSpin* leverage() const { return leverage_; }
    QComboBox* margin() const { return margin_; }
    QLineEdit* ticker() const { return ticker_; }
    QPushButton* check_button() const { return check_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* market_warning() const { return market_warning_; }
    QLabel* read_only_note() const { return read_only_; }
    QLineEdit* acct_kind() const { return acct_kind_; }
    QLineEdit* balance() const { return balance_; }
    QLineEdit* last_price() const { return last_price_; }
    QLineEdit* step() const { return step_; }
    widgets::DecSpin* min_order() const { return min_order_; }
    bool perp_rows_visible() const;

private:
    Leg leg_;
    QFormLayout* form_;
    widgets::SearchCombo* exchange_;
    QComboBox* account_;
    QComboBox* market_;
    QLabel* market_warning_;
    widgets::DecSpin* leverage_;
    QComboBox* margin_;
    QLineEdit* ticker_;
    QPushButton* check_;
    QLabel* status_label_;
    QLabel* read_only_;
    QLineEdit* acct_kind_;
    QLineEdit* balance_;
    QLineEdit* last_price_;
    QLineEdit* step_;
    widgets::DecSpin* min_order_;
    CheckStatus status_;
    QList<MarketEntry> entries_;
};

}  // namespace qv::screens::binding_form
