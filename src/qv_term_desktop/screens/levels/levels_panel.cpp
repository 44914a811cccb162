/*
 * Keeps the entry and exit level rows of one binding in step with the service's fills and turns
 * the user's actions into requests. A frame enters at `render_fills`, which settles pending drags
 * and then has `show_fills` filter by polarity, reuse, create or drop rows by side and index,
 * order them and refresh the summary. Row hooks lead back to `edit`, `arm`, `switch_type` and
 * `remove`, whose coroutines report failures through `on_status`. Provisional rows, held drags and
 * pending deletions bridge the time between a request and the frame that reflects it. The setters
 * store context and locks and re-apply them to the rows already there.
 */
#include "qv_term_desktop/screens/levels/levels_panel.h"

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/screens/common/levelstyle.h"
#include "qv_term_desktop/screens/levels/level_row_view.h"
#include "qv_term_desktop/screens/levels/level_settings_view.h"
#include "qv_term_desktop/screens/levels/levels_rules.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace qv::screens::levels {

using contracts::LevelFillView;
using contracts::ManualLevelInput;
using i18n::t;

namespace {

std::optional<Decimal> leg_mult(const std::optional<contracts::BindingLeg>& leg)
{
    return leg ? std::optional(leg->base_multiplier) : std::nullopt;
}

// A fill of a side the terminal does not know stands among the entry levels.
QString side_key(const wire::OpenEnum<contracts::FillSide>& side)
{
    return side == contracts::FillSide::exit ? SIDE_EXIT.toString() : SIDE_ENTRY.toString();
}

// Brings a side given as text to one of the two map keys, by the same rule as the fills, so
// lookups by either form meet.
QString side_key(const QString& side)
{
    return side_key(wire::OpenEnum<contracts::FillSide>::from_text(side));
}

contracts::LevelSide level_side(const QString& side)
{
    return side == SIDE_EXIT ? contracts::LevelSide::exit : contracts::LevelSide::entry;
}

std::optional<contracts::Direction> direction_of(const QString& text)
{
    return wire::enum_from_text<contracts::Direction>(text.toStdString());
}

// A zero gross counts as no value, so a new level takes the fallback instead of starting at 0.
Decimal gross_or(const std::optional<Decimal>& gross, const Decimal& fallback)
{
    return gross && !gross->is_zero() ? *gross : fallback;
}

}  // namespace

const Decimal& LevelsPanel::drag_tolerance()
{
    // A fraction, so 0.00005 is 0.005 percent.
    static const Decimal value = Decimal::from_string("0.00005");
    return value;
}

LevelsPanel::LevelsPanel(api::CoreApiClient* client, QWidget* parent) : QWidget(parent), client_(client)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setTextFormat(Qt::PlainText);
    note_->hide();
    root->addWidget(note_);

    // Rows get a layout of their own below the header, so they can be taken out and put back in a
    // new order without touching the add button.
    const auto build = [&](Section& s, bool entry) {
        s.frame = new QFrame(this);
        s.frame->setObjectName(QStringLiteral("levelSection"));
        auto* box = new QVBoxLayout(s.frame);
        box->setContentsMargins(6, 4, 6, 6);
        box->setSpacing(3);
        auto* header = new QHBoxLayout();
        s.add = new QPushButton(t(entry ? u"common.entry" : u"common.exit") + QStringLiteral("  +"), s.frame);
        s.add->setToolTip(t(entry ? u"levels.add_entry" : u"levels.add_exit"));
        s.add->setCursor(Qt::PointingHandCursor);
        s.add->setFlat(true);
        header->addWidget(s.add);
        header->addStretch(1);
        box->addLayout(header);
        s.rows = new QVBoxLayout();
        s.rows->setSpacing(3);
        box->addLayout(s.rows);
        const QString side = entry ? SIDE_ENTRY.toString() : SIDE_EXIT.toString();
        // The side is captured by value because the click comes long after this builder has
        // returned.
        connect(s.add, &QPushButton::clicked, this, [this, side] { add_level(side); });
    };
    build(entry_, true);
    root->addWidget(entry_.frame);
    summary_ = new QLabel(QStringLiteral("—"), this);
    summary_->setWordWrap(true);
    summary_->setTextFormat(Qt::RichText);
    summary_->setStyleSheet(QStringLiteral("font-size: 12px; padding: 2px;"));
    root->addWidget(summary_);
    build(exit_, false);
    root->addWidget(exit_.frame);
    // Has to follow both `build` calls, since it styles the frames and add buttons they create.
    restyle();

    // The host places the button in its own header and so takes it over.
    gear_ = widgets::icon_button(QStringLiteral("settings-hex"), t(u"levels.gear_tip"), 28, 16);
    connect(gear_, &QPushButton::clicked, this, [this] { open_settings(); });

    state::watch_freeze(this, [this] { apply_arm_block(); });
}

LevelsPanel::~LevelsPanel()
{
    // Hiding a panel that is a window of its own, as its base class does on the way down, moves
    // the focus out of a row's editor; the row must not report to the panel then.
    for (LevelRow* row : findChildren<LevelRow*>()) {
        row->detach();
    }
    // A gear that a host has placed belongs to that parent, and one already destroyed reads as
    // null here; what remains is a gear nobody took, which has no other owner.
    if (gear_ && !gear_->parent()) {
        delete gear_.data();
    }
}

// The direction the rows are shown and locked against: the active polarity if set, otherwise the
// default direction once there is a binding, and an empty text without one.
QString LevelsPanel::reference() const
{
    if (polarity_) {
        return *polarity_;
    }
    return binding_ ? QStringLiteral("a_long_b_short") : QString();
}

// For requests, which need a direction even where `reference` has none to give.
QString LevelsPanel::direction_text() const
{
    const QString ref = reference();
    return ref.isEmpty() ? QStringLiteral("a_long_b_short") : ref;
}

LevelsPanel::Section& LevelsPanel::section_of(const QString& side)
{
    return side == SIDE_EXIT ? exit_ : entry_;
}

const LevelsPanel::Section* LevelsPanel::find_section(const QString& side) const
{
    return side == SIDE_EXIT ? &exit_ : &entry_;
}

QString LevelsPanel::side_word(const QString& side) const
{
    return t(side == SIDE_EXIT ? u"common.exit" : u"common.entry");
}

// The display multiplier comes first, because the lots and the limits handed to the rows are
// expressed with it. Existing rows get the new limits at once, but the new lot list reaches them
// with the next `show_fills`.
void LevelsPanel::set_context(const contracts::BindingDetail& detail)
{
    binding_ = detail.id;
    detail_ = detail;
    mult_ = trading::display_mult(leg_mult(detail.leg_a), leg_mult(detail.leg_b));
    const auto ticker = trading::pair_ticker(trading::traded_leg(detail.leg_a), trading::traded_leg(detail.leg_b));
    ticker_ = ticker ? *ticker : QStringLiteral("base");
    lots_.clear();
    // The list of measured lots wins over the single lot; with neither, the list stays empty and
    // `first_lot_config` falls back to its own value.
    if (detail.measure_lots_base && !detail.measure_lots_base->isEmpty()) {
        lots_ = *detail.measure_lots_base;
    } else if (detail.measure_lot_base) {
        lots_ = {*detail.measure_lot_base};
    }
    for (Decimal& lot : lots_) {
        lot = *trading::to_display(lot, mult_);
    }
    const MinStep ms = binding_min_step(&detail);
    minimum_ = ms.minimum;
    step_ = ms.step;
    for (auto& [key, row] : rows_) {
        row->set_limits(minimum_, step_, mult_);
    }
    for (auto& [side, p] : provisional_) {
        p.row->set_limits(minimum_, step_, mult_);
    }
    apply_locks();
}

// Only stored: a settings dialog that is already open keeps the values it was opened with.
void LevelsPanel::set_settings(const std::optional<contracts::LevelSettingsView>& settings)
{
    settings_ = settings;
}

// An empty name list means no lock, and `exits_locked` then has no effect.
void LevelsPanel::set_leg_lock(const QStringList& names, bool exits_locked)
{
    leg_names_ = names;
    exits_locked_ = exits_locked;
    apply_locks();
}

void LevelsPanel::set_polarity_lock(const std::optional<QString>& direction)
{
    locked_direction_ = direction;
    apply_locks();
}

void LevelsPanel::set_read_only_legs(const trading::Legs& legs)
{
    read_only_ = legs;
    apply_locks();
}

// Both calls are needed: the first blocks the arm toggles of the entry rows, the second shows or
// hides the note.
void LevelsPanel::set_commission_block(bool blocked)
{
    commission_block_ = blocked;
    apply_arm_block();
    apply_locks();
}

void LevelsPanel::set_active_polarity(const std::optional<QString>& direction)
{
    // Without this return, repeating the same polarity would throw away a provisional row and
    // forget the pending deletions.
    if (direction == polarity_) {
        return;
    }
    polarity_ = direction;
    for (auto& [side, p] : provisional_) {
        drop_row(p.row);
    }
    provisional_.clear();
    deleting_.clear();
    // Filters the stored fills again under the new polarity. No frame has arrived, so nothing
    // ages.
    show_fills(false);
    apply_locks();
}

void LevelsPanel::set_prices(const std::optional<Decimal>& mid_a, const std::optional<Decimal>& mid_b)
{
    // Each mid price is converted with its own leg's multiplier before the two are averaged; a leg
    // without one counts as 1.
    const auto ma = detail_ ? leg_mult(detail_->leg_a) : std::nullopt;
    const auto mb = detail_ ? leg_mult(detail_->leg_b) : std::nullopt;
    mean_ = mean_price(trading::display_price(mid_a, ma.value_or(Decimal(1)), mult_),
                       trading::display_price(mid_b, mb.value_or(Decimal(1)), mult_));
    refresh_summary();
}

void LevelsPanel::restyle()
{
    const auto& p = design::colors();
    note_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 2px;").arg(p.loss));
    for (const auto& [s, accent] : {std::pair{&entry_, p.profit}, std::pair{&exit_, p.loss}}) {
        // The rule names the object because a row is a QFrame too: a plain QFrame rule would
        // cascade and draw the section's border around every row.
        s->frame->setStyleSheet(
            QStringLiteral("QFrame#levelSection { border: 1px solid %1; border-radius: 6px; }").arg(accent));
        s->add->setStyleSheet(
            QStringLiteral("color: %1; font-weight: bold; font-size: 13px; padding: 3px 10px;").arg(accent));
    }
}

void LevelsPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        restyle();
        refresh_summary();  // its figures carry the palette's colours too
    }
}

// Works on a copy, so `fills_` keeps the service's values and undoing a drag takes no more than
// erasing its entry and showing the fills again.
QList<LevelFillView> LevelsPanel::with_drags(const QList<LevelFillView>& fills) const
{
    QList<LevelFillView> out = fills;
    for (LevelFillView& fill : out) {
        if (const auto it = drags_.find({side_key(fill.side), fill.idx}); it != drags_.end()) {
            fill.spread_gross = it->second.gross;
        }
    }
    return out;
}

void LevelsPanel::settle_drags(const QList<LevelFillView>& fills)
{
    std::set<Key> reported;
    for (const LevelFillView& fill : fills) {
        const Key key{side_key(fill.side), fill.idx};
        reported.insert(key);
        // With a drag to 0.0012, a reported 0.00124 differs by 0.00004 and confirms it, while
        // 0.0013 differs by 0.0001 and leaves it held until DRAG_HOLD_MS has passed. The time is
        // checked when a frame comes, not by a timer.
        const auto it = drags_.find(key);
        if (it != drags_.end() && ((fill.spread_gross - it->second.gross).abs() <= drag_tolerance() ||
                                   it->second.since.elapsed() >= DRAG_HOLD_MS)) {
            drags_.erase(it);  // confirmed, or given up on: the service's value shows
        }
    }
    // A level the frames no longer report takes its drag with it.
    for (auto it = drags_.begin(); it != drags_.end();) {
        it = reported.count(it->first) == 0 ? drags_.erase(it) : std::next(it);
    }
}

void LevelsPanel::render_fills(const QList<LevelFillView>& fills)
{
    // Only the service's own values may confirm a drag: fills that already carry the dragged
    // gross would always match it and end the hold at once.
    settle_drags(fills);
    fills_ = fills;
    show_fills(true);
}

// Creates the row and wires its hooks, but neither places nor records it: the caller adds it to a
// section's layout and to `rows_` or `provisional_`.
LevelRow* LevelsPanel::make_row(const LevelFillView& fill)
{
    auto* row = new LevelRow(fill, reference(), lots_, minimum_, step_, mult_, binding_, this);
    row->on_edit = [this](std::int64_t idx, const ManualLevelInput& input) { edit(idx, input); };
    row->on_arm = [this](std::int64_t idx, bool armed, const QString& side, const QString& polarity) {
        arm(idx, armed, side, polarity);
    };
    row->on_mode_switch = [this](std::int64_t idx, bool to_sliding) { switch_type(idx, to_sliding); };
    row->on_delete = [this](std::int64_t idx, const QString& side) { remove(idx, side); };
    row->on_restyle = [this] { on_restyle(); };
    // The stored state is applied before `on_collapse` is set, so restoring it cannot write it
    // back. A provisional row has no index to look it up by.
    if (fill.idx >= 0) {
        row->set_collapsed(common::collapsed(binding_, side_key(fill.side), int(fill.idx)));
    }
    // Reads side and index from the row at the time of the call, so a provisional row that has
    // since been adopted saves under its real index.
    row->on_collapse = [this, row](bool collapsed) {
        if (!row->provisional()) {
            common::save_collapsed(binding_, side_key(row->fill().side), int(row->fill().idx), collapsed);
        }
    };
    return row;
}

// Takes the row off the screen and out of its layout at once but defers the deletion, so a handler
// of the row that is still running can return. The caller must also remove the pointer from
// whichever map holds it.
void LevelsPanel::drop_row(LevelRow* row)
{
    row->hide();
    section_of(side_key(row->fill().side)).rows->removeWidget(row);
    row->deleteLater();
}

// Brings the rows in line with `fills_` and the held drags. `age` is true for a new frame from the
// service and false for a redraw of known fills, which must not use up the waiting time of
// provisional rows and deletions.
void LevelsPanel::show_fills(bool age)
{
    const QString ref = reference();
    const auto ref_polarity = contracts::LevelPolarity::from_text(ref);
    shown_.clear();
    for (const LevelFillView& fill : with_drags(fills_)) {
        if (ref_polarity == contracts::FillPolarity::none || fill.polarity == ref_polarity) {
            shown_.append(fill);
        }
    }
    // Rows whose level is gone or changed kind.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const auto match = std::find_if(shown_.begin(), shown_.end(), [&](const LevelFillView& f) {
            return side_key(f.side) == it->first.first && f.idx == it->first.second;
        });
        // A row whose level switched between fixed and sliding is replaced, not synced.
        if (match == shown_.end() || is_sliding(*match) != it->second->kind_sliding()) {
            drop_row(it->second);
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    std::map<QString, bool> taken;
    for (const QString& side : {SIDE_ENTRY.toString(), SIDE_EXIT.toString()}) {
        for (const LevelFillView& fill : shown_) {
            if (side_key(fill.side) != side) {
                continue;
            }
            const Key key{side, fill.idx};
            LevelRow* row = nullptr;
            if (const auto found = rows_.find(key); found != rows_.end()) {
                row = found->second;
                row->set_limits(minimum_, step_, mult_);
                row->sync(fill, ref, lots_);
            } else {
                // An index not seen before on this side is taken to be the level just added, so
                // the provisional row turns into it in place. If the kinds differ, the provisional
                // row is dropped and a fresh one is made below.
                const auto prov = provisional_.find(side);
                if (prov != provisional_.end() && !taken[side]) {
                    taken[side] = true;
                    LevelRow* candidate = prov->second.row;
                    provisional_.erase(prov);
                    if (candidate->kind_sliding() == is_sliding(fill)) {
                        candidate->adopt(fill, ref, lots_);
                        candidate->set_collapsed(common::collapsed(binding_, side, int(fill.idx)));
                        row = candidate;
                    } else {
                        drop_row(candidate);
                    }
                }
                if (!row) {
                    row = make_row(fill);
                    section_of(side).rows->addWidget(row);
                }
                rows_[key] = row;
            }
            // Frames may still report a level whose removal is under way; its row is kept and
            // synced but stays hidden.
            row->setVisible(!deleting_.contains(key));
        }
    }
    if (age) {
        for (auto it = provisional_.begin(); it != provisional_.end();) {
            // The count starts at 0, so a provisional row survives one frame without its level and
            // goes with the second. Adoption has already happened above, so a level that arrives
            // in that second frame still gets the row.
            if (++it->second.frames >= 2) {
                drop_row(it->second.row);
                it = provisional_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = deleting_.begin(); it != deleting_.end();) {
            // Runs after visibility was set, so an answered deletion hides its row for one more
            // frame. If the frame after that still reports the level, the row shows again.
            // Unanswered deletions stay.
            it = it->second ? deleting_.erase(it) : std::next(it);
        }
    }
    order_side(SIDE_ENTRY.toString());
    order_side(SIDE_EXIT.toString());
    // Rows created in this pass do not know the block or the freeze yet.
    apply_arm_block();
    refresh_summary();
    if (layout()) {
        // Applies the new geometry now instead of on the next pass of the event loop.
        layout()->activate();
    }
}

// Puts one side's rows into the order given by `center_out_sorted` and numbers them from 1. While
// one of them is being edited, both the order and the ranks wait for a later call.
void LevelsPanel::order_side(const QString& side)
{
    QList<LevelFillView> fills;
    for (const LevelFillView& fill : shown_) {
        if (side_key(fill.side) == side) {
            fills.append(fill);
        }
    }
    QList<LevelRow*> wanted;
    for (const LevelFillView& fill : center_out_sorted(fills)) {
        if (const auto it = rows_.find({side, fill.idx}); it != rows_.end()) {
            wanted.append(it->second);
        }
    }
    for (LevelRow* row : wanted) {
        if (row->is_editing()) {
            return;  // never move a row out from under the user's typing
        }
    }
    QVBoxLayout* box = section_of(side).rows;
    QList<LevelRow*> current;
    for (int i = 0; i < box->count(); ++i) {
        if (auto* row = qobject_cast<LevelRow*>(box->itemAt(i)->widget()); row && wanted.contains(row)) {
            current.append(row);
        }
    }
    // `current` leaves out a provisional row, so its presence alone causes no reordering. When the
    // order does differ, the wanted rows are appended anew behind it: A, P, B with B, A wanted
    // becomes P, B, A, where P is provisional.
    if (current != wanted) {
        for (LevelRow* row : wanted) {
            box->removeWidget(row);
        }
        for (LevelRow* row : wanted) {
            box->addWidget(row);
        }
    }
    int rank = 0;
    for (LevelRow* row : wanted) {
        row->set_rank(++rank);
    }
}

void LevelsPanel::apply_arm_block()
{
    const auto hint = state::frozen_hint();
    const auto block = [&](LevelRow* row) {
        // Exit rows get neither the commission block nor the freeze. A side the terminal does not
        // know is treated as entry here too.
        if (row->fill().side != contracts::FillSide::exit) {
            row->set_arm_blocked(commission_block_);
            row->set_arm_frozen(hint);
        }
    };
    for (auto& [key, row] : rows_) {
        block(row);
    }
    for (auto& [side, p] : provisional_) {
        block(p.row);
    }
}

// Derives the note and the enabled state of both sections from all stored locks, so each setter
// can call it after changing just its own part. The note names one reason, in the order read-only
// legs, taken legs, other direction, commission.
void LevelsPanel::apply_locks()
{
    const bool held = !leg_names_.isEmpty();
    const bool read_only = !read_only_.empty();
    const QString ref = reference();
    const bool foreign = read_only || held || (locked_direction_ && *locked_direction_ != ref);
    QString text;
    if (read_only) {
        text = trading::levels_note(read_only_);
    } else if (held) {
        text = t(u"levels.leg_taken", {{"names", leg_names_.join(QStringLiteral(", "))}});
    } else if (foreign) {
        text = t(u"levels.polarity_locked");
    } else {
        text = t(u"gate.commission.note");
    }
    note_->setText(text);
    // The commission block shows the note but disables no section; it acts on the arm toggles
    // through `apply_arm_block`.
    note_->setVisible(foreign || commission_block_);
    entry_.frame->setEnabled(!foreign);
    // Exits stay usable under a direction lock, and under a leg lock unless that lock covers exits
    // as well.
    exit_.frame->setEnabled(!(read_only || (held && exits_locked_)));
}

void LevelsPanel::refresh_summary()
{
    // `shown_` already carries held drags, so the summary follows a dragged level before the
    // service confirms it.
    summary_->setText(range_summary(shown_, mean_, mult_, ticker_));
}

// `lots_` is in display units while requests carry configuration units, hence the conversion back;
// the fallback of 0.001 is converted in the same way.
Decimal LevelsPanel::first_lot_config() const
{
    const Decimal lot = lots_.isEmpty() ? Decimal::from_string("0.001") : lots_.first();
    return *trading::to_config(lot, mult_);
}

void LevelsPanel::add_level(const QString& side)
{
    if (!binding_) {
        on_status(t(u"levels.err.no_binding"));
        return;
    }
    const bool entry = side != SIDE_EXIT;
    ManualLevelInput input;
    input.side = level_side(side);
    input.spread_gross = gross_or(current_gross(side), entry ? default_entry_gross() : default_exit_gross());
    input.gross_on_chart = true;
    input.lot_base = first_lot_config();
    // A new entry level is limited to exactly one lot; a new exit level is sent without a limit.
    if (entry) {
        input.level_limit_base = input.lot_base;
    }
    input.requote_timeout_sec = 1;
    input.mode = contracts::LevelExecMode::while_holds;
    input.direction = direction_of(direction_text());
    // A copy, so the request keeps the binding the user clicked under even if the context changes
    // later.
    const QUuid id = *binding_;
    async::spawn(this, [this, id, input, side]() -> async::Task<> {
        try {
            auto added = api::answered(client_->add_level(id, input));
            co_await added;
        } catch (const api::ApiError& error) {
            on_status(t(u"levels.err.add", {{"exc", error.detail()}}));
            co_return;
        }
        // Reached only once the service has accepted the level, so a refusal leaves no row behind.
        show_provisional(input);
        on_status(t(u"levels.added", {{"side", side_word(side)}}));
    });
}

// Shows the accepted level before a frame reports it, with a fill built from the request. The net
// spread simply repeats the gross until the service's own figures arrive.
void LevelsPanel::show_provisional(const ManualLevelInput& input)
{
    LevelFillView fill;
    // A negative index is what marks the row as provisional.
    fill.idx = -1;
    fill.lot_base = input.lot_base;
    fill.limit_base = input.level_limit_base;
    fill.spread_gross = input.spread_gross;
    fill.spread_net = input.spread_gross;
    fill.side = *wire::enum_as<contracts::FillSide>(input.side);
    fill.polarity = input.direction ? *wire::enum_as<contracts::FillPolarity>(*input.direction)
                                    : contracts::LevelPolarity::from_text(reference());
    fill.mode = *wire::enum_as<contracts::FillMode>(input.mode);
    fill.on_full = *wire::enum_as<contracts::FillOnFull>(input.on_full);
    fill.requote_timeout_sec = input.requote_timeout_sec;
    fill.sliding = input.sliding;
    fill.range_from_entry = input.range_from_entry;
    const QString side = side_key(fill.side);
    // One provisional row per side: a second add before the first is reported replaces it.
    if (const auto old = provisional_.find(side); old != provisional_.end()) {
        drop_row(old->second.row);
        provisional_.erase(old);
    }
    LevelRow* row = make_row(fill);
    section_of(side).rows->addWidget(row);
    // Kept out of `rows_`, where the next `show_fills` would drop it as a level that is gone.
    provisional_[side] = Provisional{row, 0};
    apply_arm_block();
    if (layout()) {
        layout()->activate();
    }
}

// Sends the level's whole input. `drag` carries the generation of the drag behind the edit and is
// empty for an edit made in the row.
void LevelsPanel::edit(std::int64_t idx, const ManualLevelInput& input, std::optional<std::uint64_t> drag)
{
    if (!binding_ || idx < 0) {
        return;  // no request carries a negative index
    }
    const QUuid id = *binding_;
    const QString side = wire::enum_qtext(input.side);
    async::spawn(this, [this, id, idx, input, side, drag]() -> async::Task<> {
        try {
            auto updated = api::answered(client_->update_level(id, idx, input));
            co_await updated;
        } catch (const api::ApiError& error) {
            on_status(t(u"levels.status.level", {{"side", side_word(side)}, {"idx", qlonglong(idx)}}) +
                      QStringLiteral(": ") + error.detail());
            const auto it = drags_.find({side, idx});
            // Only the latest drag may be undone: if drag 4 fails after drag 5 has begun, the
            // generations differ and the value of drag 5 stays held.
            if (drag && it != drags_.end() && it->second.generation == *drag) {
                drags_.erase(it);  // the service's value shows again
                show_fills(false);
            }
        }
    });
}

// Changes no row itself; a refusal is reported through `on_status`. Text that names no known
// direction leaves the request without one.
void LevelsPanel::arm(std::int64_t idx, bool armed, const QString& side, const QString& polarity)
{
    if (!binding_ || idx < 0) {
        return;
    }
    const QUuid id = *binding_;
    const auto direction = direction_of(polarity);
    async::spawn(this, [this, id, idx, armed, side, direction]() -> async::Task<> {
        try {
            auto armed_now = api::answered(client_->arm_level(id, idx, armed, direction, level_side(side)));
            co_await armed_now;
        } catch (const api::ApiError& error) {
            on_status(t(u"levels.status.level", {{"side", side_word(side)}, {"idx", qlonglong(idx)}}) +
                      QStringLiteral(": ") + error.detail());
        }
    });
}

// Applies to exit levels: starts a disarm request, then one that rewrites the level under the same
// index. The lot, mode and timeout go back to the starting values of a new level, not to what the
// row shows. The row itself is replaced when a frame reports the new kind.
void LevelsPanel::switch_type(std::int64_t idx, bool to_sliding)
{
    if (!binding_ || idx < 0) {
        return;
    }
    const QString direction = direction_text();
    arm(idx, false, SIDE_EXIT.toString(), direction);
    ManualLevelInput input;
    input.side = contracts::LevelSide::exit;
    input.lot_base = first_lot_config();
    input.requote_timeout_sec = 1;
    input.mode = contracts::LevelExecMode::while_holds;
    input.gross_on_chart = true;
    input.direction = direction_of(direction);
    // A sliding level is defined by its range from the entry, a fixed one by its gross, so just
    // one of the two is filled in.
    if (to_sliding) {
        input.sliding = true;
        input.range_from_entry = default_exit_range();
    } else {
        input.spread_gross = gross_or(current_gross(SIDE_EXIT.toString()), default_exit_gross());
    }
    edit(idx, input);
}

void LevelsPanel::remove(std::int64_t idx, const QString& side)
{
    if (!binding_ || idx < 0) {
        return;
    }
    const Key key{side, idx};
    // False means the service has not answered yet, and such an entry outlives any number of
    // frames; the answer turns it to true, and the next frame then clears it.
    deleting_[key] = false;
    if (const auto it = rows_.find(key); it != rows_.end()) {
        it->second->hide();
    }
    const QUuid id = *binding_;
    async::spawn(this, [this, id, idx, side, key]() -> async::Task<> {
        try {
            auto removed = api::answered(client_->remove_level(id, idx, level_side(side)));
            co_await removed;
            // Looked up again after the wait, because a polarity change may have cleared the map
            // meanwhile.
            if (const auto it = deleting_.find(key); it != deleting_.end()) {
                it->second = true;
            }
        } catch (const api::ApiError& error) {
            // The entry must go before the redraw, which would otherwise keep the row hidden.
            deleting_.erase(key);
            show_fills(false);
            on_status(t(u"levels.status.delete", {{"side", side_word(side)}, {"idx", qlonglong(idx)}}) +
                      QStringLiteral(": ") + error.detail());
        }
    });
}

// Passes the dragged gross through the row's field and reads the whole input back, so the held
// value equals the one sent. A drag to 0.00123456 is 0.123456 percent; the field keeps 0.1235, so
// 0.001235 is held and sent.
void LevelsPanel::apply_drag(const QString& side, std::int64_t idx, const Decimal& gross)
{
    const Key key{side_key(side), idx};
    const auto it = rows_.find(key);
    if (it == rows_.end() || idx < 0) {
        return;
    }
    LevelRow* row = it->second;
    if (row->kind_sliding()) {
        return;  // range levels follow the entry and are not dragged
    }
    row->set_gross(gross);
    const auto input = row->current_input();
    if (!input) {
        return;
    }
    Drag drag;
    drag.gross = input->spread_gross;  // as the field holds it: at most 4 decimals of percent
    drag.since.start();
    drag.generation = ++drag_generation_;
    // Replaces an earlier drag of the same level and restarts its hold. Recorded before the
    // request starts, so a frame that arrives ahead of the answer does not pull the level back.
    drags_[key] = drag;
    edit(idx, *input, drag.generation);
}

// Opens the dialog without blocking and returns it; it deletes itself on closing, so the pointer
// must not be kept beyond that. Before any settings have been received, it shows the defaults of
// `LevelSettingsValues`, such as a restore pause of 3.
LevelSettingsDialog* LevelsPanel::open_settings()
{
    LevelSettingsValues values;
    if (settings_) {
        values = {settings_->entry_verify_sec, settings_->exit_verify_sec, settings_->entry_requote_timeout_sec,
                  settings_->exit_requote_timeout_sec};
    }
    auto* dialog = new LevelSettingsDialog(values, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (!binding_ || !dialog->changed()) {
            return;
        }
        // Copied out here, while the dialog still exists; the coroutine may finish after it has
        // been deleted.
        const LevelSettingsValues v = dialog->values();
        const QUuid id = *binding_;
        async::spawn(this, [this, id, v]() -> async::Task<> {
            try {
                auto sent = api::answered(client_->set_session_level_settings(id, v.entry_verify, v.exit_verify,
                                                                              v.entry_restore, v.exit_restore));
                co_await sent;
            } catch (const api::ApiError& error) {
                on_status(t(u"levels.settings.title") + QStringLiteral(": ") + error.detail());
            }
        });
    });
    dialog->open();
    return dialog;
}

// Null when there is no such level. A row hidden for a pending deletion is still found.
LevelRow* LevelsPanel::row(const QString& side, std::int64_t idx) const
{
    const auto it = rows_.find({side_key(side), idx});
    return it == rows_.end() ? nullptr : it->second;
}

LevelRow* LevelsPanel::provisional_row(const QString& side) const
{
    const auto it = provisional_.find(side_key(side));
    return it == provisional_.end() ? nullptr : it->second.row;
}

// In the order of the layout, including a provisional row and rows hidden for deletion; dropped
// rows left the layout at once and do not appear.
QList<LevelRow*> LevelsPanel::section_rows(const QString& side) const
{
    QList<LevelRow*> out;
    const QVBoxLayout* box = find_section(side)->rows;
    for (int i = 0; i < box->count(); ++i) {
        if (auto* row = qobject_cast<LevelRow*>(box->itemAt(i)->widget())) {
            out.append(row);
        }
    }
    return out;
}

QPushButton* LevelsPanel::add_button(const QString& side) const
{
    return find_section(side)->add;
}

QWidget* LevelsPanel::section(const QString& side) const
{
    return find_section(side)->frame;
}

}  // namespace qv::screens::levels
