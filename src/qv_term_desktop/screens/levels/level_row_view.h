#pragma once

// One level of a binding in the levels panel: a head line (rank, chart colour, arm toggle, status,
// delete) and a collapsible body of editors (type, gross spread or range from entry, mode, when
// filled, lot, limit in lots and in base, the fill text and the check line).
//
// The row never calls the service: the panel feeds it every frame's fill (`sync`) and hears every
// user action through the hooks. A frame never overwrites a field that has keyboard focus. A
// provisional row (a just-added level whose index the service has not reported yet, index −1)
// keeps its toggle, editors and delete button disabled until it is taken over, so no request can
// leave with a negative index.

#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

namespace qv::dialogs {
class ColorDot;
}
namespace qv::widgets {
class DecSpin;
class IconButton;
class VolumeCombo;
}  // namespace qv::widgets

namespace qv::screens::levels {

class LevelRow : public QFrame {
    Q_OBJECT
public:
    LevelRow(const contracts::LevelFillView& fill, const QString& reference, const QList<Decimal>& lots,
             const Decimal& minimum, const std::optional<Decimal>& step, const Decimal& mult = Decimal(1),
             const std::optional<QUuid>& binding = std::nullopt, QWidget* parent = nullptr);
    ~LevelRow() override;
    // Stops answering the row's editors, for a row whose panel is being taken down: an editor
    // that loses focus then still reports its editing finished.
    void detach();

    void sync(const contracts::LevelFillView& fill, const QString& reference, const QList<Decimal>& lots);
    // The same; a provisional row takes its real level.
    void adopt(const contracts::LevelFillView& fill, const QString& reference, const QList<Decimal>& lots);
    void set_limits(const Decimal& minimum, const std::optional<Decimal>& step, const Decimal& mult);
    void set_arm_blocked(bool blocked);
    void set_arm_frozen(const std::optional<QString>& hint);
    void set_rank(std::optional<int> rank);
    // Whether one of the value editors has keyboard focus (the Type combo does not count).
    bool is_editing() const;
    // Shows the gross (a fraction) in the gross field without firing an edit.
    void set_gross(const Decimal& gross);
    bool collapsed() const { return collapsed_; }
    void set_collapsed(bool flag);
    bool kind_sliding() const { return sliding_; }
    bool provisional() const { return fill_.idx < 0; }
    const contracts::LevelFillView& fill() const { return fill_; }
    // The input the fields form; none while the lot is not positive.
    std::optional<contracts::ManualLevelInput> current_input() const;

    std::function<void(std::int64_t idx, bool armed, const QString& side, const QString& polarity)> on_arm =
        [](std::int64_t, bool, const QString&, const QString&) {};
    std::function<void(std::int64_t idx, const contracts::ManualLevelInput& input)> on_edit =
        [](std::int64_t, const contracts::ManualLevelInput&) {};
    std::function<void(std::int64_t idx, const QString& side)> on_delete = [](std::int64_t, const QString&) {};
    std::function<void(std::int64_t idx, bool to_sliding)> on_mode_switch = [](std::int64_t, bool) {};
    std::function<void()> on_restyle = [] {};
    std::function<void(bool collapsed)> on_collapse = [](bool) {};

    // The parts, for tests.
    QCheckBox* arm_toggle() const { return arm_; }
    widgets::DecSpin* gross_field() const { return gross_; }
    QComboBox* mode_combo() const { return mode_; }
    QComboBox* on_full_combo() const { return on_full_; }
    QComboBox* kind_combo() const { return kind_; }
    widgets::VolumeCombo* lot_combo() const { return lot_; }
    widgets::DecSpin* mult_field() const { return mult_; }
    widgets::VolumeCombo* limit_combo() const { return abs_; }
    QLabel* rank_label() const { return rank_; }
    QLabel* status_label() const { return status_; }
    QLabel* fill_line() const { return fill_line_; }
    QLabel* issue_line() const { return issue_; }
    widgets::IconButton* delete_button() const { return delete_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    bool entry() const;
    void build();
    void restyle();
    void restyle_dot();
    void refresh_toggle();
    void refresh_enabled();
    void recompute_mult();
    void revalidate();
    void send();
    void lot_finished();
    void pick_color();
    void unsettle();

    contracts::LevelFillView fill_;
    QString reference_;
    QList<Decimal> lots_;
    Decimal minimum_;
    std::optional<Decimal> step_;
    Decimal mult_value_;
    std::optional<QUuid> binding_;
    bool sliding_ = false;
    bool syncing_ = false;
    bool collapsed_ = false;
    bool arm_blocked_ = false;
    std::optional<QString> arm_frozen_;
    bool styled_ = false;
    bool listed_ = false;
    bool lot_note_ = false;  // the last finished edit had no positive lot
    // The row shows just what its last sync wrote, all of it: a frame with the same inputs has
    // nothing to set. Any edit, a field left alone for having the focus, or new limits end it.
    bool settled_ = false;

    widgets::IconButton* chevron_ = nullptr;
    QLabel* rank_ = nullptr;
    dialogs::ColorDot* dot_ = nullptr;
    QCheckBox* arm_ = nullptr;
    QLabel* status_ = nullptr;
    widgets::IconButton* delete_ = nullptr;
    QWidget* body_ = nullptr;
    QComboBox* kind_ = nullptr;
    widgets::DecSpin* gross_ = nullptr;
    QComboBox* mode_ = nullptr;
    widgets::IconButton* mode_info_ = nullptr;
    QComboBox* on_full_ = nullptr;
    QWidget* on_full_box_ = nullptr;
    widgets::VolumeCombo* lot_ = nullptr;
    widgets::DecSpin* mult_ = nullptr;
    widgets::VolumeCombo* abs_ = nullptr;
    QLabel* fill_line_ = nullptr;
    QLabel* issue_ = nullptr;
};

}  // namespace qv::screens::levels
