#pragma once

// The levels panel of a binding screen: the entry and exit levels of the active polarity as the
// binding frames report them, one row per level in center-out order with ranks, the range
// summary between the two sections and the lock note above them. Through the core client it adds,
// edits, arms, switches the type of and deletes levels and saves the session's level settings;
// outcomes and refusals go to the host's status hook.
//
// The frames are the truth: a request the service refuses leaves no state behind. A just-added
// level shows as a provisional row until a frame brings it; a row being deleted is hidden until
// the service answers; a level dragged on a chart shows its dragged gross until a frame reports
// it, the edit fails, the level is gone from the frames, or 5 s pass.

#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/runtime/trading/read_only_leg.h"
#include "qv_term_desktop/wire/decimal.h"

#include "qv_term_contracts/strategy.h"
#include "qv_term_contracts/views.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qv::api {
class CoreApiClient;
}

namespace qv::screens::levels {

class LevelRow;
class LevelSettingsDialog;

class LevelsPanel : public QWidget {
    Q_OBJECT
public:
    // How long a dragged gross is shown without a frame confirming it.
    static constexpr int DRAG_HOLD_MS = 5000;
    // A frame confirms a dragged gross within this distance (a fraction).
    static const Decimal& drag_tolerance();

    explicit LevelsPanel(api::CoreApiClient* client, QWidget* parent = nullptr);
    ~LevelsPanel() override;

    void set_context(const contracts::BindingDetail& detail);
    void set_settings(const std::optional<contracts::LevelSettingsView>& settings);
    void set_leg_lock(const QStringList& names, bool exits_locked = true);
    void set_polarity_lock(const std::optional<QString>& direction);
    void set_read_only_legs(const trading::Legs& legs);
    void set_commission_block(bool blocked);
    void set_active_polarity(const std::optional<QString>& direction);
    void set_prices(const std::optional<Decimal>& mid_a, const std::optional<Decimal>& mid_b);
    // One binding frame's level fills as the service reports them; a frame ends the hold of
    // every drag it confirms, of those held too long and of those of levels it no longer holds.
    void render_fills(const QList<contracts::LevelFillView>& fills);
    // A level line the user dropped on a chart: the row shows the gross and sends it.
    void apply_drag(const QString& side, std::int64_t idx, const Decimal& gross);
    // The fills with every dragged gross still waiting for its frame put in place, for the host
    // to draw the level lines from.
    QList<contracts::LevelFillView> with_drags(const QList<contracts::LevelFillView>& fills) const;

    std::function<void(const QString&)> on_status = [](const QString&) {};
    std::function<void()> on_restyle = [] {};
    // The current gross spread (a fraction) of that side's chart; none when unknown.
    std::function<std::optional<Decimal>(const QString& side)> current_gross = [](const QString&) {
        return std::optional<Decimal>();
    };
    // The settings button; the host places it.
    widgets::IconButton* gear() const { return gear_.data(); }

    // The parts, for tests.
    LevelRow* row(const QString& side, std::int64_t idx) const;
    LevelRow* provisional_row(const QString& side) const;
    // The rows of a section in their shown order (the provisional row included).
    QList<LevelRow*> section_rows(const QString& side) const;
    QPushButton* add_button(const QString& side) const;
    QWidget* section(const QString& side) const;
    QLabel* lock_note() const { return note_; }
    QLabel* summary() const { return summary_; }
    // Opens the settings dialog as the gear does (without blocking) and returns it; it deletes
    // itself once closed.
    LevelSettingsDialog* open_settings();

protected:
    void changeEvent(QEvent* event) override;

private:
    using Key = std::pair<QString, std::int64_t>;
    struct Provisional {
        LevelRow* row = nullptr;
        int frames = 0;
    };
    struct Drag {
        Decimal gross;
        QElapsedTimer since;
        std::uint64_t generation = 0;
    };
    struct Section {
        QFrame* frame = nullptr;
        QPushButton* add = nullptr;
        QVBoxLayout* rows = nullptr;
    };

    QString reference() const;
    QString direction_text() const;
    Section& section_of(const QString& side);
    const Section* find_section(const QString& side) const;
    LevelRow* make_row(const contracts::LevelFillView& fill);
    void drop_row(LevelRow* row);
    void restyle();
    void settle_drags(const QList<contracts::LevelFillView>& fills);
    void show_fills(bool age);
    void order_side(const QString& side);
    void apply_arm_block();
    void apply_locks();
    void refresh_summary();
    void add_level(const QString& side);
    // Sends the edit; a failure drops the drag of that generation, if one is given.
    void edit(std::int64_t idx, const contracts::ManualLevelInput& input,
              std::optional<std::uint64_t> drag = std::nullopt);

    void arm(std::int64_t idx, bool armed, const QString& side, const QString& polarity);
    void switch_type(std::int64_t idx, bool to_sliding);
    void remove(std::int64_t idx, const QString& side);
    void show_provisional(const contracts::ManualLevelInput& input);
    Decimal first_lot_config() const;
    QString side_word(const QString& side) const;

    api::CoreApiClient* client_;
    std::optional<QUuid> binding_;
    std::optional<contracts::BindingDetail> detail_;
    QList<Decimal> lots_;
    Decimal minimum_;
    std::optional<Decimal> step_;
    Decimal mult_ = Decimal(1);
    QString ticker_ = QStringLiteral("base");
    std::optional<contracts::LevelSettingsView> settings_;
    std::map<Key, LevelRow*> rows_;
    std::map<QString, Provisional> provisional_;
    std::map<Key, bool> deleting_;
    std::map<Key, Drag> drags_;
    std::uint64_t drag_generation_ = 0;
    QList<contracts::LevelFillView> fills_;
    QList<contracts::LevelFillView> shown_;
    std::optional<QString> polarity_;
    std::optional<Decimal> mean_;
    QStringList leg_names_;
    bool exits_locked_ = true;
    trading::Legs read_only_;
    std::optional<QString> locked_direction_;
    bool commission_block_ = false;

    QLabel* note_ = nullptr;
    Section entry_;
    Section exit_;
    QLabel* summary_ = nullptr;
    QPointer<widgets::IconButton> gear_;
};

}  // namespace qv::screens::levels
