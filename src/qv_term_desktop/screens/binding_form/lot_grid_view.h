#pragma once

// The binding form's lot grid: up to ten lots, each typed as a quote amount in US dollars and
// turned into a base amount from the legs' mean last price; rows below the minimum order or off
// the pair step are marked, "Round all" snaps them to the step, and a line tells how much spread
// history the service holds for the smallest lot. Base values are read from the fields' own text
// as decimals.

#include "qv_term_desktop/screens/binding_form/lot_grid_math.h"

#include <QGroupBox>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv::widgets {
class DecSpin;
}

namespace qv::screens::binding_form {

class LotGridView : public QGroupBox {
    Q_OBJECT

public:
    explicit LotGridView(QWidget* parent = nullptr);

    // Shown on the form's status line (the lot limit, "Round all" without a step).
    std::function<void(const QString&)> on_status = [](const QString&) {};

    // A leg's facts from its last check; the grid recomputes what depends on what changed.
    void set_leg(bool leg_a, const LegFacts& facts);
    // The unit over the base column (the pair's ticker), none while a leg is unresolved.
    void set_units(const std::optional<QString>& pair_ticker);

    // The base of every row above 0, in row order; the smallest of them.
    QList<Decimal> values() const;
    std::optional<Decimal> smallest() const;
    // Whether a row with a quote above 0 the user entered rounds to no lot at the chosen step
    // (a default lot that does is marked but counts as no lot).
    bool has_zero_lot() const;

    void clear_rows();
    // Adds a row from a quote (its base computed) or with a base given; false at the limit.
    bool add_row(const Decimal& quote, const std::optional<Decimal>& base = std::nullopt);
    // Selects the rounding step that fits a loaded lot.
    void choose_step_for(const std::optional<Decimal>& value);
    // Selects the rounding step that fits the pair step, recomputing the bases of the quotes.
    void preselect_step();
    void set_readiness(const ReadinessMap& map);
    void clear_readiness();
    // Rows of the preference's default lots, untouched afterwards.
    void apply_default_lots();
    // Replaces the rows by the default lots unless editing or touched.
    void reapply_default_lots(bool edit_mode);
    void round_all(bool quiet = false);

    bool touched() const { return touched_; }
    Decimal step() const;
    int row_count() const { return static_cast<int>(rows_.size()); }
    // For tests and the gallery: the fields of one row.
    widgets::DecSpin* quote_field(int row) const;
    widgets::DecSpin* base_field(int row) const;
    QLabel* note(int row) const;
    QLabel* readiness_label() const { return readiness_; }
    QComboBox* step_combo() const { return step_combo_; }
    QPushButton* add_button() const { return add_; }

private:
    struct Row;

    Decimal pair_mult() const;
    std::optional<Decimal> mean() const;
    int decimals() const;
    void set_base(Row& row, const Decimal& value);
    void set_quote(Row& row, const Decimal& value);
    void quote_from_user(Row& row);
    void base_from_user(Row& row);
    void remove_row(Row* row);
    void drop(Row* row);
    void renumber();
    void check_row(Row& row);
    void check_all();
    void refresh_readiness();
    void prices_changed();
    void step_changed();

    QComboBox* step_combo_;
    QVBoxLayout* rows_box_;
    QPushButton* add_;
    QPushButton* round_;
    QLabel* readiness_;
    QList<Row*> rows_;
    LegFacts a_;
    LegFacts b_;
    std::optional<QString> unit_;
    ReadinessMap readiness_map_;
    bool touched_ = false;
    bool guard_ = false;
};

}  // namespace qv::screens::binding_form
