/*
 * Builds the trade panel, keeps its buttons locked or open, and sends the trades. The setters each
 * store one piece of outside state and then recompute what depends on it, with apply_locks as the
 * one place that decides whether a trade button is enabled and which tooltip it carries. A click
 * runs through press, send and a coroutine that awaits the client and ends in finish. The mode,
 * the two boxes and the six buttons share one refusal line and one warning line. Nothing can be
 * sent until set_context has supplied a binding.
 */
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"

#include "qv_term_desktop/async/async.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/runtime/trading/lotmath.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_rules.h"
#include "qv_term_desktop/wire/validation_error.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::quick_trade {

using contracts::ManualAction;
using contracts::ManualScope;
using i18n::t;

namespace {

const qv::log::Module logger("qv_term_desktop.screens.quick_trade");

QString leg_exchange(const std::optional<contracts::BindingLeg>& leg, QStringView fallback)
{
    return leg ? leg->exchange.toUpper() : fallback.toString();
}

// A missing leg stays empty here instead of becoming 1, so that display_mult can tell the two
// apart.
std::optional<Decimal> leg_mult(const std::optional<contracts::BindingLeg>& leg)
{
    return leg ? std::optional(leg->base_multiplier) : std::nullopt;
}

QString button_qss(const QString& accent)
{
    const auto& p = design::colors();
    return QStringLiteral("QPushButton { background: %1; color: %2; font-weight: bold; padding: 4px; border: none; "
                          "border-radius: 4px; }"
                          "QPushButton:disabled { background: %3; color: %4; }")
        .arg(accent, design::mix(accent, u"#000000", 0.18), design::mix(accent, p.surface, 0.3), p.text_faint);
}

// With the Ignored policy the layout disregards the width of the text, so a long exchange name or
// translation cannot force the panel wider.
QPushButton* shrinking_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setMinimumWidth(0);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return button;
}

}  // namespace

QuickTradePanel::QuickTradePanel(api::CoreApiClient* client, QWidget* parent) : QWidget(parent), client_(client)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    auto* mode_row = new QHBoxLayout();
    mode_row->setContentsMargins(0, 0, 0, 0);
    mode_both_ = shrinking_button(t(u"quick.mode.both"), this);
    mode_legs_ = shrinking_button(t(u"quick.mode.legs"), this);
    mode_group_ = new QButtonGroup(this);
    mode_group_->setExclusive(true);
    for (QPushButton* b : {mode_both_, mode_legs_}) {
        b->setCheckable(true);
        QFont font = b->font();
        font.setBold(true);
        b->setFont(font);
        mode_group_->addButton(b);
        mode_row->addWidget(b);
    }
    // Checked before the toggle handler is connected, so the handler does not run on buttons that
    // have no widget yet. The first visibility is set by hand further down.
    mode_both_->setChecked(true);
    root->addLayout(mode_row);

    auto* box_row = new QHBoxLayout();
    box_row->setContentsMargins(0, 0, 0, 0);
    box_row->setSpacing(6);
    // The boxes come before the trade buttons, which are parented to a box's frame and added to
    // its layout.
    build_box(open_box_, true);
    build_box(close_box_, false);
    box_row->addWidget(open_box_.frame);
    box_row->addWidget(close_box_.frame);
    root->addLayout(box_row);

    // Fills the array as open both, a, b and then close both, a, b. The array size in the class
    // has to match this product of two boxes and three scopes.
    int i = 0;
    for (Box* box : {&open_box_, &close_box_}) {
        const ManualAction action = box->opening ? ManualAction::open : ManualAction::close;
        for (ManualScope scope : {ManualScope::both, ManualScope::a, ManualScope::b}) {
            Button& b = buttons_[std::size_t(i++)];
            b.widget = shrinking_button(QString(), box->frame);
            b.action = action;
            b.scope = scope;
            b.box = box;
            box->frame->layout()->addWidget(b.widget);
            QPushButton* widget = b.widget;
            connect(widget, &QPushButton::clicked, this, [this, widget] {
                if (Button* pressed = find(widget)) {
                    press(*pressed);
                }
            });
        }
    }

    warning_ = new QLabel(this);
    refusal_ = new QLabel(this);
    for (QLabel* line : {warning_, refusal_}) {
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        line->hide();
        root->addWidget(line);
    }

    // Switching modes toggles two buttons, one off and one on. Only the one turned on is acted
    // upon, so the work is done once per switch.
    connect(mode_group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (!checked) {
            return;
        }
        for (Button& b : buttons_) {
            // In combined mode only the buttons with scope both pass this test; in per-leg mode
            // only those with scope a or b do. Hidden buttons keep their locks and any trade they
            // are waiting for.
            b.widget->setVisible((b.scope == ManualScope::both) != per_leg());
        }
        refresh_warnings();
    });
    for (Box* box : {&open_box_, &close_box_}) {
        connect(box->volume, &QComboBox::currentTextChanged, this, [this] { refresh_warnings(); });
    }

    for (Button& b : buttons_) {
        b.widget->setVisible(b.scope == ManualScope::both);
    }
    relabel();
    restyle();
    refresh_warnings();
    state::watch_freeze(this, [this] { apply_locks(); });
}

QuickTradePanel::~QuickTradePanel() = default;

void QuickTradePanel::build_box(Box& box, bool opening)
{
    box.opening = opening;
    box.frame = new QFrame(this);
    box.frame->setObjectName(QStringLiteral("quickSide"));
    auto* layout = new QVBoxLayout(box.frame);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(2);
    box.title = new QLabel(t(opening ? u"common.entry" : u"common.exit"), box.frame);
    box.volume = new widgets::VolumeCombo(box.frame);
    box.volume->setMinimumWidth(48);
    box.volume->setToolTip(t(u"quick.vol_tip"));
    box.volume->set_unit(t(u"quick.vol_unit"));
    widgets::install_no_wheel(box.volume);
    box.quote = new QLabel(box.frame);
    box.quote->setToolTip(t(u"quick.quote_tip"));
    box.quote->setMinimumWidth(0);
    box.quote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Volume 0 without prices gives "≈ — USD", so the line has its usual form before the first
    // price arrives.
    box.quote->setText(quote_line(Decimal(0), std::nullopt, std::nullopt, false, {}, {}));
    layout->addWidget(box.title);
    layout->addWidget(box.volume);
    layout->addWidget(box.quote);
}

widgets::VolumeCombo* QuickTradePanel::open_volume() const
{
    return open_box_.volume;
}

widgets::VolumeCombo* QuickTradePanel::close_volume() const
{
    return close_box_.volume;
}

QLabel* QuickTradePanel::open_quote() const
{
    return open_box_.quote;
}

QLabel* QuickTradePanel::close_quote() const
{
    return close_box_.quote;
}

QuickTradePanel::Button* QuickTradePanel::find(QPushButton* widget)
{
    for (Button& b : buttons_) {
        if (b.widget == widget) {
            return &b;
        }
    }
    return nullptr;
}

QuickTradePanel::Button* QuickTradePanel::find(ManualAction action, ManualScope scope)
{
    for (Button& b : buttons_) {
        if (b.action == action && b.scope == scope) {
            return &b;
        }
    }
    return nullptr;
}

// Shares the search with the non-const overload; the result is const again, so callers cannot
// change the button through it.
const QuickTradePanel::Button* QuickTradePanel::find(ManualAction action, ManualScope scope) const
{
    return const_cast<QuickTradePanel*>(this)->find(action, scope);
}

QPushButton* QuickTradePanel::button(ManualAction action, ManualScope scope) const
{
    const Button* b = find(action, scope);
    return b ? b->widget : nullptr;
}

bool QuickTradePanel::sending(ManualAction action, ManualScope scope) const
{
    const Button* b = find(action, scope);
    return b && b->in_flight;
}

bool QuickTradePanel::per_leg() const
{
    return mode_legs_->isChecked();
}

// Without a known polarity the panel assumes a_long_b_short. Both the lock check in apply_locks
// and the direction sent use this one default, so they cannot disagree.
QString QuickTradePanel::open_direction() const
{
    return polarity_ ? *polarity_ : QStringLiteral("a_long_b_short");
}

QString QuickTradePanel::exchange_text(bool leg_a) const
{
    // One arm is a member and the other a temporary, so the whole expression is a copy, which the
    // reference keeps alive until the method returns. A missing binding and a missing leg both end
    // in the letter A or B.
    const auto& leg = detail_ ? (leg_a ? detail_->leg_a : detail_->leg_b) : std::optional<contracts::BindingLeg>();
    return leg_exchange(leg, leg_a ? u"A" : u"B");
}

void QuickTradePanel::relabel()
{
    for (Button& b : buttons_) {
        const bool opening = b.action == ManualAction::open;
        if (b.scope == ManualScope::both) {
            b.label = t(opening ? u"common.open" : u"common.close");
        } else {
            b.label = t(opening ? u"quick.open_leg" : u"quick.close_leg",
                        {{"leg", exchange_text(b.scope == ManualScope::a)}});
        }
        // The label is stored even while a trade is waiting, and finish() puts it on the button
        // afterwards. A new context therefore does not wipe the sending text.
        b.widget->setText(b.in_flight ? t(u"quick.sending") : b.label);
    }
}

// detail_ is stored first because the relabelling, warnings and locks below read it. Prices are
// not rescaled here: they keep the multipliers that were in force when set_prices ran, so a
// binding with other multipliers needs set_prices again.
void QuickTradePanel::set_context(const contracts::BindingDetail& detail)
{
    detail_ = detail;
    relabel();
    const auto ticker = trading::pair_ticker(trading::traded_leg(detail.leg_a), trading::traded_leg(detail.leg_b));
    const Decimal mult = trading::display_mult(leg_mult(detail.leg_a), leg_mult(detail.leg_b));
    QList<Decimal> lots;
    // A non-empty list of measured lots wins over the single measured lot; with neither, the combo
    // boxes get an empty list.
    if (detail.measure_lots_base && !detail.measure_lots_base->isEmpty()) {
        lots = *detail.measure_lots_base;
    } else if (detail.measure_lot_base) {
        lots = {*detail.measure_lot_base};
    }
    // Lots arrive in config units while the boxes work in display units: 5000 with a multiplier of
    // 1000 is offered as 5.
    for (Decimal& lot : lots) {
        lot = *trading::to_display(lot, mult);
    }
    std::sort(lots.begin(), lots.end());
    for (Box* box : {&open_box_, &close_box_}) {
        box->volume->set_unit(ticker ? *ticker : t(u"quick.vol_unit"));
        box->volume->set_lots(lots, true);
    }
    refresh_warnings();
    apply_locks();
}

// Each mid is quoted for its own leg's unit, so both are brought to the price of one display unit
// before they are averaged or multiplied by a typed volume. Before a binding is known the legs
// count with a multiplier of 1.
void QuickTradePanel::set_prices(const std::optional<Decimal>& mid_a, const std::optional<Decimal>& mid_b)
{
    const auto ma = detail_ ? leg_mult(detail_->leg_a) : std::nullopt;
    const auto mb = detail_ ? leg_mult(detail_->leg_b) : std::nullopt;
    const Decimal mult = trading::display_mult(ma, mb);
    price_a_ = trading::display_price(mid_a, ma.value_or(Decimal(1)), mult);
    price_b_ = trading::display_price(mid_b, mb.value_or(Decimal(1)), mult);
    refresh_quotes();
}

void QuickTradePanel::set_polarity(const std::optional<QString>& direction)
{
    polarity_ = direction;
    refresh_warnings();
    apply_locks();
}

// The list of names is itself the lock: an empty list lifts it, whatever exits_locked says.
void QuickTradePanel::set_leg_lock(const QStringList& names, bool exits_locked)
{
    leg_names_ = names;
    exits_locked_ = exits_locked;
    apply_locks();
}

void QuickTradePanel::set_polarity_lock(const std::optional<QString>& direction)
{
    locked_direction_ = direction;
    apply_locks();
}

void QuickTradePanel::set_read_only_legs(const trading::Legs& legs)
{
    read_only_ = legs;
    apply_locks();
}

void QuickTradePanel::set_commission_block(bool blocked)
{
    commission_block_ = blocked;
    apply_locks();
}

void QuickTradePanel::refresh_quotes()
{
    for (Box* box : {&open_box_, &close_box_}) {
        box->quote->setText(
            quote_line(box->volume->value(), price_a_, price_b_, per_leg(), exchange_text(true), exchange_text(false)));
    }
}

void QuickTradePanel::refresh_warnings()
{
    // Estimates are refreshed even without a binding; the step warnings below need the legs' steps
    // and wait for one.
    refresh_quotes();
    if (!detail_) {
        return;
    }
    // Both boxes are checked on each pass, since they share the warning line: refreshing only the
    // edited box would drop the other one's warning.
    QStringList lines;
    if (const auto w = step_warning(open_box_.volume->value(), detail_->leg_a, detail_->leg_b)) {
        lines.append(t(u"quick.warn_open", {{"w", *w}}));
    }
    if (const auto w = step_warning(close_box_.volume->value(), detail_->leg_a, detail_->leg_b)) {
        lines.append(t(u"quick.warn_close", {{"w", *w}}));
    }
    warning_->setText(lines.join(u'\n'));
    warning_->setVisible(!lines.isEmpty());
}

// Recomputes all six buttons from the stored state, so a caller changes a field and then calls
// this instead of enabling a widget directly. A read-only leg is the first reason considered, then
// the locks on opening or closing; a recent press or a waiting trade disables the button without
// giving a tooltip.
void QuickTradePanel::apply_locks()
{
    const bool held = !leg_names_.isEmpty();
    // A held leg blocks opening whatever the direction. Otherwise a polarity lock counts only when
    // it differs from the direction this panel would open.
    const bool foreign = held || (locked_direction_ && *locked_direction_ != open_direction());
    const auto frozen = state::frozen_hint();
    QString lock_tip;
    // The order sets which reason is shown when several apply: taken leg, freeze, polarity,
    // commission. The last branch is also reached with no lock at all, but its text is then not
    // used.
    if (held) {
        lock_tip = t(u"quick.leg_taken", {{"names", leg_names_.join(QStringLiteral(", "))}});
    } else if (frozen) {
        lock_tip = *frozen;
    } else if (foreign) {
        lock_tip = t(u"quick.polarity_locked");
    } else {
        lock_tip = t(u"gate.commission.note");
    }
    const bool open_impossible = foreign || commission_block_ || frozen.has_value();
    // Freeze, polarity and commission stop only new entries, so a position can still be closed
    // under them. Closing is blocked only by a held leg with exits locked, and in that case the
    // tooltip chosen above is the one about the taken leg.
    const bool close_impossible = held && exits_locked_;
    for (Button& b : buttons_) {
        QString reason;
        // One read-only leg is enough to block a combined trade, while a single-leg button looks
        // only at its own leg. With only leg a read-only, both and a are disabled here, and b goes
        // on to the locks below.
        if (b.scope == ManualScope::both) {
            if (!read_only_.empty()) {
                reason = trading::both_tip(read_only_);
            }
        } else {
            const auto it = read_only_.find(b.scope == ManualScope::a ? contracts::LegKey::a : contracts::LegKey::b);
            if (it != read_only_.end()) {
                reason = trading::leg_tip(it->second);
            }
        }
        if (reason.isEmpty() && (b.action == ManualAction::open ? open_impossible : close_impossible)) {
            reason = lock_tip;
        }
        b.widget->setEnabled(reason.isEmpty() && !b.press_locked && !b.in_flight);
        b.widget->setToolTip(reason);
    }
}

void QuickTradePanel::restyle()
{
    // Applying style sheets can raise further change events. If one of them leads back here
    // through changeEvent, the flag ends the nested call at once.
    if (restyling_) {
        return;
    }
    restyling_ = true;
    const auto& p = design::colors();
    for (Box* box : {&open_box_, &close_box_}) {
        const QString accent = box->opening ? p.profit : p.loss;
        box->frame->setStyleSheet(
            QStringLiteral("QFrame#quickSide { border: 1px solid %1; border-radius: 6px; }").arg(accent));
        box->title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 13px;").arg(accent));
        box->quote->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12px;"));
    }
    for (Button& b : buttons_) {
        b.widget->setStyleSheet(button_qss(b.box->opening ? p.profit : p.loss));
    }
    warning_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(p.warn));
    refusal_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(p.loss));
    restyling_ = false;
}

// Colours are baked into the style sheets as text, so a palette change needs them built again from
// the current design colours.
void QuickTradePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void QuickTradePanel::show_refusal(const QString& text)
{
    refusal_->setText(text);
    refusal_->setVisible(!text.isEmpty());
}

void QuickTradePanel::press(Button& button)
{
    if (button.press_locked || button.in_flight) {
        return;  // a queued second click of a locked button
    }
    // Qt passes the focus on when a focused widget is disabled, possibly to another trade button,
    // where a press of the space bar would start a trade. Dropping the focus first prevents that.
    if (button.widget->hasFocus()) {
        button.widget->clearFocus();
    }
    // This lock and in_flight are independent, and both must be clear before the button opens. An
    // answer after 50 ms still leaves the button shut until 300 ms; one after 2 s finds this lock
    // long gone and in_flight holding it. Sends that fail before leaving the panel are covered by
    // this lock alone.
    button.press_locked = true;
    const ManualAction action = button.action;
    const ManualScope scope = button.scope;
    // With the panel as context object, Qt drops the callback if the panel is destroyed before the
    // timer fires.
    QTimer::singleShot(DEBOUNCE_MS, this, [this, action, scope] {
        if (Button* b = find(action, scope)) {
            b->press_locked = false;
            apply_locks();
        }
    });
    apply_locks();
    // The line is shared by all the buttons, so a new press also clears the refusal left by
    // another one.
    show_refusal({});
    send(button);
}

void QuickTradePanel::send(Button& button)
{
    if (!detail_) {
        show_refusal(t(u"quick.err.no_binding"));
        return;
    }
    const Decimal volume = button.box->volume->value();
    contracts::ManualTradeInput input;
    try {
        // The step warning names the floored multiple; that is what leaves.
        const auto step = common_step(detail_->leg_a, detail_->leg_b);
        const Decimal floored = floored_volume(volume, step);
        // Separates a volume that is too small from one that is not positive: 0.03 on a step of
        // 0.05 floors to 0 and is told the step, while 0 itself goes on to build_input and its
        // VolumeError. The step is present in this branch, because without one the volume would
        // have come back unchanged and positive.
        if (volume.sign() > 0 && floored.sign() <= 0) {
            show_refusal(t(u"quick.val.below_step", {{"step", text::num(*step)}}));
            return;
        }
        const auto direction = wire::enum_from_text<contracts::Direction>(open_direction().toStdString());
        input = build_input(button.action, button.scope, floored, direction,
                            trading::display_mult(leg_mult(detail_->leg_a), leg_mult(detail_->leg_b)));
    } catch (const VolumeError& error) {
        show_refusal(error.text());
        return;
    } catch (const std::invalid_argument&) {
        // A volume beyond what the arithmetic or the input's checks take.
        show_refusal(t(u"quick.val.size"));
        return;
    }

    // Set before the coroutine starts, so that no second press gets in between. From here on
    // finish() is what releases the button.
    button.in_flight = true;
    button.widget->setText(t(u"quick.sending"));
    apply_locks();
    const ManualAction action = button.action;
    const ManualScope scope = button.scope;
    const QUuid id = detail_->id;
    // The id and the input are copied into the coroutine, so a set_context or an edited volume
    // during the wait does not alter the trade under way.
    async::spawn(this, [this, id, input, action, scope]() -> async::Task<> {
        try {
            const contracts::ManualTradeResult result = co_await client_->manual_trade(id, input);
            const QString summary = result_summary(result);
            // A partly placed trade lands on the refusal line too, with the summary telling which
            // leg went through. The check for a missing mandate is separate and comes in addition
            // to that text.
            if (refused(result)) {
                show_refusal(summary);
            } else {
                on_status(summary);
            }
            if (is_unsigned(result)) {
                on_unsigned();
            }
        } catch (const api::ApiError& error) {
            show_refusal(error.detail());
        } catch (const wire::ValidationError& error) {
            // The order left and the answer cannot be read: it may have been carried out.
            logger()->warn("ответ на ручную сделку не читается: {}", error.what());
            show_refusal(t(u"common.no_answer_maybe_done"));
        }
        // Stands after the handlers, so it runs after an answer and after both kinds of failure
        // caught above. An early return added to this coroutine would leave the button disabled
        // and reading as sending.
        finish(action, scope);
    });
}

void QuickTradePanel::finish(ManualAction action, ManualScope scope)
{
    if (Button* b = find(action, scope)) {
        b->in_flight = false;
        b->widget->setText(b->label);
    }
    // Lifts only the waiting state; the button may well stay disabled through the press lock or a
    // lock that was set during the wait.
    apply_locks();
}

}  // namespace qv::screens::quick_trade
