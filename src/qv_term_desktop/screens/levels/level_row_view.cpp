/*
 * Shows one level as an editable row and turns edits into level inputs for its callbacks. Frames
 * come in through sync(), which writes the fields that do not have the focus; finished edits go
 * out through send(), which builds the input with current_input() and hands it to on_edit.
 * syncing_ mutes the row's own handlers while sync() writes. settled_ means the fields still show
 * the last frame, so an equal frame can be skipped. The multiplier and the limit are derived from
 * each other by way of the lot, and revalidate() marks whichever field has a problem.
 */
#include "qv_term_desktop/screens/levels/level_row_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/colorpick.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/screens/common/levelstyle.h"
#include "qv_term_desktop/screens/common/polarity.h"
#include "qv_term_desktop/screens/levels/levels_rules.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::levels {

using contracts::LevelFillView;
using contracts::ManualLevelInput;
using i18n::t;

namespace {

// Combos and spin boxes of a row stand 4 px below the standard field height, measured once.
int field_height()
{
    // The tallest of three sample widgets decides, so all fields of a row line up: hints of 26, 28
    // and 27 give 24.
    static const int height = [] {
        QComboBox plain;
        widgets::VolumeCombo lot;
        widgets::DecSpin spin(2);
        return std::max({plain.sizeHint().height(), lot.sizeHint().height(), spin.sizeHint().height()}) - 4;
    }();
    return height;
}

// Style sheets are re-applied only when they change: each one costs a re-polish.
void set_qss(QWidget* widget, const QString& qss)
{
    if (widget->styleSheet() != qss) {
        widget->setStyleSheet(qss);
    }
}

template <class W>
W* sized(W* field)
{
    field->setFixedHeight(field_height());
    return widgets::no_wheel(field);
}

// Everything but exit counts as entry, an unknown side included, which is the same split entry()
// makes. Only current_input() treats unknown apart and refuses to build a level from it.
QString side_of(const LevelFillView& fill)
{
    return fill.side == contracts::FillSide::exit ? SIDE_EXIT.toString() : SIDE_ENTRY.toString();
}

// Text that matches no enumerator gives the fallback; so does the empty text of a combo with no
// current item.
template <class E>
E enum_or(const QString& text, E fallback)
{
    return wire::enum_from_text<E>(text.toStdString()).value_or(fallback);
}

}  // namespace

LevelRow::~LevelRow()
{
    // A focused editor reports its editing finished while the row is being taken down, when the
    // row is no longer a row: nothing of it may answer then (it would send a level).
    detach();
}

void LevelRow::detach()
{
    // The search is recursive, so fields inside body_ are covered. Lambda handlers go too, because
    // they were connected with this row as their context; connections between the children
    // themselves stay.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
    }
}

LevelRow::LevelRow(const LevelFillView& fill, const QString& reference, const QList<Decimal>& lots,
                   const Decimal& minimum, const std::optional<Decimal>& step, const Decimal& mult,
                   const std::optional<QUuid>& binding, QWidget* parent)
    : QFrame(parent),
      fill_(fill),
      reference_(contracts::LevelPolarity::from_text(reference)),
      lots_(lots),
      minimum_(minimum),
      step_(step),
      mult_value_(mult),
      binding_(binding),
      sliding_(is_sliding(fill))
{
    // build() chooses the fields by entry() and sliding_, so both must be known by now. sliding_
    // is not updated by sync(), so a row keeps the kind it was built with. The members already
    // equal the arguments here, so the first sync() fills the fields only while settled_ is still
    // false.
    build();
    sync(fill, reference, lots);
}

bool LevelRow::entry() const
{
    return fill_.side != contracts::FillSide::exit;
}

void LevelRow::build()
{
    setObjectName(QStringLiteral("levelRow"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(5, 4, 5, 4);
    root->setSpacing(2);

    auto* head = new QHBoxLayout();
    head->setSpacing(4);
    chevron_ = widgets::icon_button(QStringLiteral("chevron-down"), t(u"levels.collapse_tip"), 18, 12,
                                    QStringLiteral("text_muted"), true, this);
    rank_ = new QLabel(this);
    rank_->setToolTip(t(u"levels.rank_tip"));
    dot_ = new dialogs::ColorDot(14, QStringLiteral("lr"), this);
    dot_->setToolTip(t(u"levels.color_tip"));
    arm_ = new QCheckBox(t(u"levels.on"), this);
    status_ = new QLabel(this);
    delete_ = widgets::icon_button(QStringLiteral("trash-2"), t(u"levels.delete_tip"), 24, 13, QStringLiteral("loss"),
                                   false, this);
    for (QWidget* w : std::initializer_list<QWidget*>{chevron_, rank_, dot_, arm_, status_}) {
        head->addWidget(w);
    }
    head->addStretch(1);
    head->addWidget(delete_);
    root->addLayout(head);

    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(2);
    auto* line_a = new QHBoxLayout();
    line_a->setSpacing(6);
    // Only exit rows offer the choice of kind, which is why later code tests kind_ before using
    // it.
    if (!entry()) {
        kind_ = sized(new QComboBox(body_));
        kind_->addItem(t(u"levels.kind.simple"), QStringLiteral("simple"));
        kind_->addItem(t(u"levels.kind.sliding"), QStringLiteral("sliding"));
        kind_->setCurrentIndex(sliding_ ? 1 : 0);
        kind_->setToolTip(t(u"levels.kind_tip"));
        line_a->addWidget(widgets::captioned(kind_, t(u"levels.kind_col")));
    }
    // A sliding range has to be above zero, so its minimum is the smallest step of four decimals;
    // a plain gross value may be negative.
    gross_ = sized(new widgets::DecSpin(4, sliding_ ? 0.0001 : -100000.0, 1e9, body_));
    gross_->setSuffix(QStringLiteral(" %"));
    gross_->setMinimumWidth(62);
    gross_->setMaximumWidth(92);
    gross_->setToolTip(t(sliding_ ? u"levels.range_tip" : u"levels.brutto_tip"));
    line_a->addWidget(widgets::captioned(gross_, t(sliding_ ? u"levels.range_from_entry" : u"levels.brutto")));
    mode_ = sized(new QComboBox(body_));
    for (const auto& [abbr, mode] : mode_options()) {
        mode_->addItem(abbr, mode);
        mode_->setItemData(mode_->count() - 1, mode_item_title(mode), Qt::ToolTipRole);
    }
    mode_->setMinimumWidth(52);
    mode_->setToolTip(t(u"levels.mode_tip"));
    mode_info_ = widgets::icon_button(QStringLiteral("info"), t(u"levels.mode_info_tip"), 22, 14,
                                      QStringLiteral("info"), true, body_);
    auto* mode_box = new QWidget(body_);
    auto* mode_line = new QHBoxLayout(mode_box);
    mode_line->setContentsMargins(0, 0, 0, 0);
    mode_line->setSpacing(2);
    mode_line->addWidget(mode_);
    mode_line->addWidget(mode_info_);
    line_a->addWidget(widgets::captioned(mode_box, t(u"levels.mode")));
    on_full_ = sized(new QComboBox(body_));
    for (const auto& [label, value] : on_full_options()) {
        on_full_->addItem(label, value);
    }
    on_full_->setToolTip(t(u"levels.on_full_tip"));
    on_full_box_ = widgets::captioned(on_full_, t(u"levels.on_full_col"));
    // Exit rows have this combo too, only hidden, so sync() and send() can use it without a check.
    on_full_box_->setVisible(entry());
    line_a->addWidget(on_full_box_);
    line_a->addStretch(1);
    body->addLayout(line_a);

    auto* line_b = new QHBoxLayout();
    line_b->setSpacing(6);
    lot_ = sized(new widgets::VolumeCombo(body_));
    lot_->setMinimumWidth(92);
    lot_->setToolTip(t(u"levels.lot_tip"));
    line_b->addWidget(widgets::captioned(lot_, t(u"levels.lot")));
    mult_ = sized(new widgets::DecSpin(2, 0.0, 1e9, body_));
    mult_->setMinimumWidth(62);
    mult_->setMaximumWidth(92);
    mult_->setToolTip(t(u"levels.mult_tip"));
    abs_ = sized(new widgets::VolumeCombo(body_));
    abs_->setMinimumWidth(85);
    abs_->setToolTip(t(u"levels.abs_tip"));
    abs_->setStyleSheet(
        QStringLiteral("QComboBox::drop-down { width: 0px; border: none; } QComboBox::down-arrow { image: none; }"));
    if (entry()) {
        line_b->addWidget(widgets::captioned(mult_, t(u"levels.mult_col")));
        line_b->addWidget(widgets::captioned(abs_, t(u"levels.abs_col")));
    } else {
        // Left out of the layout but still created: recompute_mult(), sync() and current_input()
        // read both fields on every row.
        mult_->hide();
        abs_->hide();
    }
    line_b->addStretch(1);
    body->addLayout(line_b);

    fill_line_ = new QLabel(body_);
    issue_ = new QLabel(body_);
    issue_->setWordWrap(true);
    // Plain text keeps a character such as < in a message from being taken for markup.
    issue_->setTextFormat(Qt::PlainText);
    issue_->hide();
    body->addWidget(fill_line_);
    body->addWidget(issue_);
    root->addWidget(body_);
    restyle();

    connect(chevron_, &QPushButton::clicked, this, [this] {
        // The row changes first and reports afterwards, so the callback gets the new state.
        set_collapsed(!collapsed_);
        on_collapse(collapsed_);
    });
    connect(dot_, &QPushButton::clicked, this, [this] { pick_color(); });
    // clicked comes from the user only, so the setChecked() of a frame is never sent back as a
    // command. The toggle is refreshed afterwards because a frozen row that was just switched off
    // must not be switched on again.
    connect(arm_, &QCheckBox::clicked, this, [this](bool checked) {
        if (!actionable()) {
            return;
        }
        on_arm(fill_.idx, checked, side_of(fill_), fill_.polarity.text());
        refresh_toggle();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (actionable()) {
            on_delete(fill_.idx, side_of(fill_));
        }
    });
    connect(mode_info_, &QPushButton::clicked, this, [this] { widgets::info_popup(mode_info_, mode_info_html()); });
    if (kind_) {
        connect(kind_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
            // Choosing the kind the row already has does nothing. On a sliding row, picking
            // "simple" gives false against true and asks for the switch; the fields themselves are
            // not rebuilt here.
            const bool to_sliding = kind_->itemData(index).toString() == u"sliding";
            if (to_sliding != sliding_ && !syncing_ && actionable()) {
                on_mode_switch(fill_.idx, to_sliding);
            }
        });
    }
    // An edit leaves the row showing what no frame wrote: the next frame writes it again.
    connect(gross_, &QDoubleSpinBox::textChanged, this, &LevelRow::unsettle);
    connect(mult_, &QDoubleSpinBox::textChanged, this, &LevelRow::unsettle);
    connect(arm_, &QCheckBox::toggled, this, &LevelRow::unsettle);
    for (QComboBox* combo : {mode_, on_full_}) {
        connect(combo, &QComboBox::currentIndexChanged, this, &LevelRow::unsettle);
    }
    // These two are editable, so typed text counts as a change even when no list entry is chosen.
    for (QComboBox* combo : {lot_, abs_}) {
        connect(combo, &QComboBox::currentTextChanged, this, &LevelRow::unsettle);
    }
    // Fires on Enter or when the focus leaves, so a level goes out per finished edit and not per
    // key.
    connect(gross_, &QAbstractSpinBox::editingFinished, this, [this] {
        if (!syncing_) {
            send();
        }
    });
    for (QComboBox* combo : {mode_, on_full_}) {
        // activated reports a choice by the user, not the setCurrentIndex() calls in sync().
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this] {
            if (!syncing_) {
                send();
            }
        });
    }
    // While a lot is being typed only the multiplier and the marks follow; sending waits for
    // lot_finished().
    connect(lot_, &QComboBox::currentTextChanged, this, [this] {
        if (!syncing_) {
            recompute_mult();
            revalidate();
        }
    });
    connect(lot_, qOverload<int>(&QComboBox::activated), this, [this] { lot_finished(); });
    connect(lot_->lineEdit(), &QLineEdit::editingFinished, this, [this] { lot_finished(); });
    connect(mult_, &QAbstractSpinBox::editingFinished, this, [this] {
        if (syncing_) {
            return;
        }
        // Without the blocker the new limit would run the handler of abs_, which recomputes the
        // multiplier and could replace the number just typed.
        const QSignalBlocker block(abs_);
        abs_->set_value(limit_from_mult(lot_->value(), mult_->decimal_value()));
        revalidate();
        send();
    });
    connect(abs_, &QComboBox::currentTextChanged, this, [this] {
        if (!syncing_) {
            recompute_mult();
            revalidate();
        }
    });
    connect(abs_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (syncing_) {
            return;
        }
        recompute_mult();
        revalidate();
        send();
    });
}

void LevelRow::sync(const LevelFillView& fill, const QString& reference_text, const QList<Decimal>& lots)
{
    const auto reference = contracts::LevelPolarity::from_text(reference_text);
    // Equal data is not enough to skip the work: after an edit the fields differ from the frame
    // although the frame is the same, and settled_ is false then.
    if (settled_ && fill == fill_ && reference == reference_ && lots == lots_) {
        return;
    }
    // The saved colour is read from its file only when the level or its reference changed.
    const bool restyle = !styled_ || fill.idx != fill_.idx || fill.side != fill_.side ||
                         fill.polarity != fill_.polarity || reference != reference_;
    // The list is replaced only when it changed, so a frame never disturbs a lot being typed.
    const bool relist = !listed_ || lots != lots_;
    // The flags above compare with the old members, so they have to be worked out before these
    // assignments.
    fill_ = fill;
    reference_ = reference;
    lots_ = lots;
    if (relist) {
        lot_->set_lots(lots);
        listed_ = true;
    }
    if (restyle) {
        restyle_dot();
    }
    {
        // syncing_ is not up yet, so the signal is blocked directly to keep this write from
        // counting as an edit.
        const QSignalBlocker block(arm_);
        arm_->setChecked(fill.armed);
    }
    refresh_toggle();
    refresh_enabled();
    status_->setText(levels::status_label(fill));
    fill_line_->setText(fill_label(fill));

    // From here to the reset below, the handlers ignore the changes these writes cause; otherwise
    // a frame could be sent back as an edit.
    syncing_ = true;
    bool left_alone = false;  // a field kept for having the focus
    if (!gross_->hasFocus()) {
        gross_->set_decimal(sliding_ ? range_pct(fill) : pct(fill.spread_gross));
    } else {
        left_alone = true;
    }
    const auto lot_focused = [](widgets::VolumeCombo* combo) {
        // The focus may be reported by the combo or by the line edit inside it, so both are asked.
        return combo->hasFocus() || combo->lineEdit()->hasFocus();
    };
    if (!lot_focused(lot_)) {
        lot_->set_value(*trading::to_display(fill.lot_base, mult_value_));
        // The field shows the frame's lot again, so the note about an unusable lot no longer
        // applies. With the focus in the field the note stays.
        lot_note_ = false;
    } else {
        left_alone = true;
    }
    if (!lot_focused(abs_)) {
        // No limit is shown as 0, and recompute_mult() and current_input() read 0 back as no
        // limit.
        abs_->set_value(fill.limit_base ? *trading::to_display(fill.limit_base, mult_value_) : Decimal(0));
    } else {
        left_alone = true;
    }
    // The multiplier is derived from the lot and limit fields, so it follows both writes.
    recompute_mult();
    if (!mode_->hasFocus()) {
        const int at = mode_->findData(fill.mode.text());
        // A mode the combo does not list leaves the current choice in place.
        if (at >= 0) {
            mode_->setCurrentIndex(at);
        }
    } else {
        left_alone = true;
    }
    if (!on_full_->hasFocus()) {
        on_full_->setCurrentIndex(on_full_->findData(on_full_of(fill)));
    } else {
        left_alone = true;
    }
    syncing_ = false;
    revalidate();
    // A field skipped for its focus keeps the row unsettled, so even an identical frame writes it
    // once the focus has moved on.
    settled_ = !left_alone;
}

void LevelRow::unsettle()
{
    if (!syncing_) {
        settled_ = false;
    }
}

void LevelRow::adopt(const LevelFillView& fill, const QString& reference, const QList<Decimal>& lots)
{
    sync(fill, reference, lots);
}

void LevelRow::set_limits(const Decimal& minimum, const std::optional<Decimal>& step, const Decimal& mult)
{
    if (minimum == minimum_ && step == step_ && mult == mult_value_) {
        return;  // every edit revalidates by itself
    }
    settled_ = false;  // the shown lots are scaled by the multiplier
    // The shown numbers stay as they are until the next sync(); here they are only judged against
    // the new limits.
    minimum_ = minimum;
    step_ = step;
    mult_value_ = mult;
    revalidate();
}

void LevelRow::set_arm_blocked(bool blocked)
{
    if (blocked == arm_blocked_) {
        return;
    }
    arm_blocked_ = blocked;
    refresh_toggle();
}

void LevelRow::set_arm_frozen(const std::optional<QString>& hint)
{
    if (hint == arm_frozen_) {
        return;
    }
    arm_frozen_ = hint;
    refresh_toggle();
}

void LevelRow::set_rank(std::optional<int> rank)
{
    rank_->setText(rank ? QString::number(*rank) : QString());
}

bool LevelRow::is_editing() const
{
    for (const QWidget* w : std::initializer_list<const QWidget*>{gross_, mode_, mult_, on_full_, lot_,
                                                                  lot_->lineEdit(), abs_, abs_->lineEdit()}) {
        if (w->hasFocus()) {
            return true;
        }
    }
    return false;
}

void LevelRow::set_gross(const Decimal& gross)
{
    settled_ = false;  // a dragged value, not the frame's
    // The earlier value is put back instead of false, so a call made during a sync() does not
    // unmute the handlers too soon.
    const bool was = syncing_;
    syncing_ = true;
    gross_->set_decimal(pct(gross));
    syncing_ = was;
}

// Does not call on_collapse; only the chevron's handler does, so setting the state from outside
// reports nothing back.
void LevelRow::set_collapsed(bool flag)
{
    collapsed_ = flag;
    body_->setVisible(!flag);
    chevron_->set_icon_name(flag ? QStringLiteral("chevron-right") : QStringLiteral("chevron-down"));
}

std::optional<ManualLevelInput> LevelRow::current_input() const
{
    const Decimal lot = lot_->value();
    // No level can be formed without a positive lot or with an unknown side; send() then sends
    // nothing and marks the lot field.
    if (lot.sign() <= 0 || fill_.side == contracts::FillSide::unknown) {
        return std::nullopt;
    }
    const Decimal limit = abs_->value();
    ManualLevelInput input;
    input.lot_base = *trading::to_config(lot, mult_value_);
    // The row has no field for this value, so it is carried over from the last frame; otherwise an
    // edit would lose it.
    input.requote_timeout_sec = fill_.requote_timeout_sec;
    input.mode = enum_or(mode_->currentData().toString(), contracts::LevelExecMode::crossing);
    input.direction = wire::enum_as<contracts::Direction>(fill_.polarity.value());
    input.gross_on_chart = true;
    // A sliding level takes its number as a range from the entry; spread_gross, the limit and
    // on_full keep their defaults.
    if (sliding_) {
        input.side = contracts::LevelSide::exit;
        input.sliding = true;
        input.range_from_entry = fraction(gross_->decimal_value());
    } else {
        input.side = entry() ? contracts::LevelSide::entry : contracts::LevelSide::exit;
        input.spread_gross = fraction(gross_->decimal_value());
        // Exit rows and a limit of 0 leave the field unset, which stands for no limit.
        if (entry() && limit.sign() > 0) {
            input.level_limit_base = trading::to_config(limit, mult_value_);
        }
        input.on_full = enum_or(on_full_->currentData().toString(), contracts::LevelOnFull::keep);
    }
    try {
        return wire::checked(std::move(input));
    } catch (const wire::ValidationError&) {
        // A combination the contract refuses is reported like a missing lot: the caller gets no
        // input.
        return std::nullopt;
    }
}

void LevelRow::restyle_dot()
{
    styled_ = true;
    dot_->set_style(
        common::resolve(binding_, side_of(fill_), int(fill_.idx), common::level_color(fill_.polarity, reference_)));
}

void LevelRow::refresh_toggle()
{
    // A freeze blocks switching on, not off. A frozen row that is ticked stays enabled; once
    // unticked, frozen_off becomes true and the box is disabled. An empty hint freezes as well,
    // since only its presence is tested.
    const bool frozen_off = arm_frozen_.has_value() && !arm_->isChecked();
    arm_->setEnabled(actionable() && !arm_blocked_ && !frozen_off);
    // The reason of the freeze goes before the commission note when both apply; an empty hint
    // falls through to the other two texts.
    if (frozen_off && !arm_frozen_->isEmpty()) {
        arm_->setToolTip(*arm_frozen_);
    } else if (arm_blocked_) {
        arm_->setToolTip(t(u"gate.commission.note"));
    } else {
        arm_->setToolTip(t(u"levels.toggle_tip"));
    }
}

void LevelRow::refresh_enabled()
{
    // The arm box is left to refresh_toggle(), which has more conditions. The chevron is not
    // touched, so a row that cannot be acted on can still be folded.
    const bool real = actionable();
    delete_->setEnabled(real);
    dot_->setEnabled(real);
    for (QWidget* w : std::initializer_list<QWidget*>{gross_, mode_, mode_info_, on_full_, lot_, mult_, abs_}) {
        w->setEnabled(real);
    }
    if (kind_) {
        kind_->setEnabled(real);
    }
}

void LevelRow::restyle()
{
    const auto& p = design::colors();
    set_qss(this, QStringLiteral("QFrame#levelRow { border: 1px solid %1; border-radius: 5px; background: %2; }")
                      .arg(p.border_strong, p.surface_2));
    set_qss(rank_, QStringLiteral("font-weight: bold; color: %1;").arg(p.text));
    set_qss(status_, QStringLiteral("color: %1;").arg(p.text_muted));
    set_qss(fill_line_, QStringLiteral("color: %1; font-size: 11px;").arg(p.text_muted));
}

void LevelRow::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The row's own sheets carry the palette's colours: a palette switch writes them anew, or the
    // row keeps the old palette's ground under the new one's text.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        restyle();
        // isHidden() is true only for a label hidden itself, so an issue inside a collapsed body
        // is recoloured too. The colours of the issue and the field marks are written by
        // revalidate(), not by restyle().
        if (!issue_->isHidden()) {
            revalidate();
        }
    }
}

void LevelRow::recompute_mult()
{
    const Decimal limit = abs_->value();
    // A computed multiplier is not an edit, so its change signal must not unsettle the row.
    const QSignalBlocker block(mult_);
    mult_->set_decimal(mult_from_limit(lot_->value(), limit.sign() > 0 ? std::optional(limit) : std::nullopt));
}

void LevelRow::revalidate()
{
    const auto& p = design::colors();
    std::optional<LevelIssue> issue;
    // The note of a failed send() replaces the computed issue. It uses ISSUE_MIN, so it marks the
    // lot field in the loss colour.
    if (lot_note_) {
        issue = LevelIssue{ISSUE_MIN.toString(), t(u"levels.val.lot_empty")};
    } else {
        const Decimal limit = abs_->value();
        // The limit is judged on entry rows only, and 0 is passed on as no limit.
        issue = level_issue(lot_->value(), entry() && limit.sign() > 0 ? std::optional(limit) : std::nullopt, minimum_,
                            step_);
    }
    if (!issue) {
        set_qss(lot_->lineEdit(), QString());
        set_qss(abs_->lineEdit(), QString());
        issue_->clear();
        issue_->hide();
        return;
    }
    // The kind decides both the colour and the field. ISSUE_LOT_STEP marks the lot in the warning
    // colour, ISSUE_LIMIT marks the limit in the loss colour, and a kind not named here marks the
    // limit in the warning colour.
    const bool hard = issue->kind == ISSUE_MIN || issue->kind == ISSUE_LIMIT;
    const QString color = hard ? p.loss : p.warn;
    const bool on_lot = issue->kind == ISSUE_MIN || issue->kind == ISSUE_LOT_STEP;
    const QString mark = QStringLiteral("color: %1;").arg(color);
    set_qss(lot_->lineEdit(), on_lot ? mark : QString());
    set_qss(abs_->lineEdit(), on_lot ? QString() : mark);
    set_qss(issue_, QStringLiteral("color: %1; font-size: 11px;").arg(color));
    issue_->setText(issue->text);
    issue_->show();
}

void LevelRow::lot_finished()
{
    if (syncing_) {
        return;
    }
    // The multiplier is brought up to date before sending; the marks follow in send(), which
    // revalidates by itself.
    recompute_mult();
    send();
}

void LevelRow::send()
{
    // Cleared before the early return as well, so the next frame puts its own values back over an
    // edit that could not be sent.
    settled_ = false;  // lot_note_ may change
    if (!actionable()) {
        return;
    }
    const auto input = current_input();
    // An edit that cannot form a level is not dropped silently: the row says why and keeps the
    // lot field marked until a positive lot is finished.
    lot_note_ = !input.has_value();
    revalidate();
    if (input) {
        on_edit(fill_.idx, *input);
    }
}

void LevelRow::pick_color()
{
    // Side and index are copied when the picker opens. The row may take over another level while
    // it is open, and the colour must still be saved for the level it was opened on.
    const QString side = side_of(fill_);
    const int idx = int(fill_.idx);
    const QString fallback = common::level_color(fill_.polarity, reference_);
    auto* picker = new dialogs::ColorPicker(
        common::resolve(binding_, side, idx, fallback), [this, side, idx](const widgets::Swatch& picked) {
            // An empty colour is passed on as no swatch. The dot is then resolved anew from what
            // is stored, before on_restyle() reports the change.
            common::save(binding_, side, idx,
                         picked.color.isEmpty() ? std::nullopt : std::optional<widgets::Swatch>(picked));
            restyle_dot();
            on_restyle();
        });
    dialogs::popup(dot_, picker);
}

}  // namespace qv::screens::levels
