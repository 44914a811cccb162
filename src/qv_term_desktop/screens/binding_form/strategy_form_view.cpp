/*
 * Builds and runs a form for two trading legs and a lot grid, keeping each leg's lists, check
 * result and grid facts in step. A user edit on a leg goes through a handler that refills the
 * dependent lists, drops the leg's last check and passes the new facts to the grid. Changes to leg
 * A's exchange also rebuild leg B's exchange and market lists. While code fills the combos,
 * refilling_ mutes their handlers, so the filling method must run the follow-up itself. The save
 * button's state is worked out in one place from market access, the freeze and a running save.
 */
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/i18n/validation_text.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/runtime/trading/market_access.h"
#include "qv_term_desktop/screens/binding_form/leg_box.h"
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv::screens::binding_form {

using i18n::t;

StrategyFormView::StrategyFormView(api::CoreApiClient& api, signing::Signer* signer, QWidget* parent)
    : common::FormScreen(parent), api_(api), signer_(signer)
{
    // The layout comes first: wiring reads the leg boxes, and the freeze callback and the mode
    // locks touch buttons that build_layout creates.
    build_layout();
    wire_leg(Leg::a);
    wire_leg(Leg::b);
    // The freeze state is copied into frozen_ and the save button recomputed at once, so a freeze
    // that starts while the form is open also blocks saving.
    state::watch_freeze(this, [this] {
        frozen_ = state::freeze_state().frozen();
        apply_market_access();
    });
    apply_mode_locks();
    apply_swap_state();
}

StrategyFormView::~StrategyFormView() = default;

void StrategyFormView::build_layout()
{
    auto* outer = new QVBoxLayout(this);
    header_ = new QLabel(t(u"shell.tab.new_binding"));
    header_->setTextFormat(Qt::PlainText);
    header_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    outer->addWidget(header_);

    scroll_ = new QScrollArea;
    // Only the code block, name, legs and grid scroll. The header, hedge warning, buttons and
    // status line sit in the outer layout and stay in view however long the lot list gets.
    scroll_->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* body = new QVBoxLayout(content);

    code_block_ = new QWidget;
    auto* code_box = new QVBoxLayout(code_block_);
    code_box->setContentsMargins(0, 0, 0, 0);
    code_box->addWidget(new QLabel(t(u"form.code.label")));
    auto* code_row = new QHBoxLayout;
    code_field_ = new QLineEdit;
    code_field_->setFixedWidth(560);
    code_field_->setToolTip(t(u"form.code.tip"));
    fill_ = new QPushButton(t(u"form.code.fill"));
    code_status_ = new QLabel;
    code_status_->setTextFormat(Qt::PlainText);
    code_status_->setWordWrap(true);
    code_row->addWidget(code_field_);
    code_row->addWidget(fill_);
    code_row->addWidget(code_status_, 1);
    code_box->addLayout(code_row);
    body->addWidget(code_block_);

    body->addWidget(new QLabel(t(u"form.f.name")));
    name_ = new QLineEdit;
    name_->setFixedWidth(360);
    body->addWidget(name_);

    auto* legs_row = new QHBoxLayout;
    legs_row->setSpacing(12);
    legs_[0] = new LegBox(Leg::a);
    legs_[1] = new LegBox(Leg::b);
    auto* swap_column = new QVBoxLayout;
    swap_ = widgets::icon_button(QStringLiteral("arrow-left-right"), t(u"form.swap.tip"), 32, 18);
    swap_column->addStretch(1);
    swap_column->addWidget(swap_);
    swap_column->addStretch(1);
    legs_row->addWidget(legs_[0], 1, Qt::AlignTop);
    legs_row->addLayout(swap_column);
    legs_row->addWidget(legs_[1], 1, Qt::AlignTop);
    body->addLayout(legs_row);

    grid_ = new LotGridView;
    // The grid has no status line of its own; its messages, such as the lot limit, go out through
    // this callback as plain, non-error text.
    grid_->on_status = [this](const QString& text) { set_status(text); };
    body->addWidget(grid_);
    body->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);

    hedge_ = new QLabel;
    hedge_->setTextFormat(Qt::PlainText);
    hedge_->setWordWrap(true);
    hedge_->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(design::colors().warn));
    // Hidden until refresh_hedge finds a warning on a leg, so an empty label takes no room above
    // the buttons.
    hedge_->hide();
    outer->addWidget(hedge_);

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(t(u"common.save"));
    back_ = new QPushButton(t(u"form.back"));
    clear_ = new QPushButton(t(u"form.clear_fields"));
    buttons->addWidget(save_);
    buttons->addWidget(back_);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    status_ = new QLabel;
    // Plain text keeps error details literal: by default a QLabel renders text that looks like
    // HTML as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    outer->addWidget(status_);

    connect(fill_, &QPushButton::clicked, this, [this] { start([this] { return fill_from_code(); }); });
    connect(code_field_, &QLineEdit::returnPressed, this, [this] { start([this] { return fill_from_code(); }); });
    connect(swap_, &QPushButton::clicked, this, [this] { start([this] { return swap_legs(); }); });
    connect(save_, &QPushButton::clicked, this, [this] {
        // A click during a running save starts no second one, even before the button is seen as
        // disabled.
        if (!saving_) {
            start([this] { return save(); });
        }
    });
    connect(back_, &QPushButton::clicked, this, [this] { on_back(); });
    connect(clear_, &QPushButton::clicked, this, [this] { clear_form(); });
}

// Connects one leg's fields to the handlers. The three combos are muted by refilling_, since
// filling or clearing a combo also emits currentIndexChanged.
void StrategyFormView::wire_leg(Leg leg)
{
    LegBox* box = leg_box(leg);
    connect(box->exchange_combo(), &QComboBox::currentIndexChanged, this, [this, leg] {
        if (!refilling_) {
            exchange_changed(leg);
        }
    });
    connect(box->market_combo(), &QComboBox::currentIndexChanged, this, [this, leg] {
        if (!refilling_) {
            market_changed(leg);
        }
    });
    connect(box->account_combo(), &QComboBox::currentIndexChanged, this, [this, leg] {
        if (!refilling_) {
            refresh_read_only(leg);
        }
    });
    // textEdited fires for typing but not for setText, so a ticker written by code does not
    // discard the check it belongs to.
    connect(box->ticker(), &QLineEdit::textEdited, this, [this, leg] {
        if (!refilling_ && !program_text_) {
            ticker_typed(leg);
        }
    });
    // valueChanged fires for setValue too, so program_text_ tells a loaded leverage from a user's
    // change; only the latter forgets the loaded value.
    connect(box->leverage(), &QDoubleSpinBox::valueChanged, this, [this, leg] {
        if (!program_text_) {
            state(leg).loaded_leverage.reset();
        }
    });
    // Left unmuted on purpose of the signal: a minimum order set by code must reach the grid as
    // well, or its rows would be marked against the old minimum.
    connect(box->min_order(), &QDoubleSpinBox::valueChanged, this, [this, leg] { notify_grid(leg); });
    connect(box->check_button(), &QPushButton::clicked, this,
            [this, leg] { start([this, leg] { return check_ticker(leg); }); });
}

void StrategyFormView::start(std::function<async::Task<>()> factory)
{
    async::spawn(this, std::move(factory));
}

void StrategyFormView::set_status(const QString& text)
{
    // Resetting the style sheet removes the loss colour that an earlier set_error may have left on
    // the label.
    status_->setText(text);
    status_->setStyleSheet(QString());
}

void StrategyFormView::set_error(const QString& text)
{
    status_->setText(text);
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().loss));
}

// ---- Lists ----

void StrategyFormView::fill_exchanges(Leg leg, const QList<contracts::ExchangeView>& exchanges)
{
    // Signals are not muted here. The caller must set refilling_ first, or clear() and the
    // reselection would run exchange_changed halfway through the fill.
    widgets::SearchCombo* combo = leg_box(leg)->exchange_combo();
    // Read before clear(), which loses the selection. The exchange is found again by its code, as
    // its position may differ in the new list.
    const std::optional<QString> kept = leg_box(leg)->exchange();
    combo->clear();
    for (const contracts::ExchangeView& exchange : exchanges) {
        combo->add_choice(exchange.name, exchange.code, {exchange.code}, exchange.code);
    }
    const int at = kept ? combo->findData(*kept) : -1;
    if (at >= 0) {
        combo->setCurrentIndex(at);
    } else {
        // An exchange that is not in the new list leaves the combo unselected rather than resting
        // on some other exchange.
        combo->clear_selection();
    }
}

// Refills the accounts and selects the first item, so an earlier pick is not kept. With two
// accounts, items 0 and 1 carry ids and item 2 means no account; item 0 is selected. With no
// accounts, the "no account" item is itself item 0.
void StrategyFormView::fill_accounts(Leg leg)
{
    QComboBox* combo = leg_box(leg)->account_combo();
    const std::optional<QString> exchange = leg_box(leg)->exchange();
    // The old flag is restored rather than set to false, so a caller that has already muted the
    // handlers stays muted afterwards.
    const bool was = refilling_;
    refilling_ = true;
    combo->clear();
    if (!exchange) {
        combo->addItem(QStringLiteral("—"));
    } else {
        for (const contracts::AccountView& account : accounts_for(accounts_, exchange)) {
            combo->addItem(account_text(account), account.id.toString(QUuid::WithoutBraces));
        }
        combo->addItem(t(u"form.acc.none"));
    }
    combo->setCurrentIndex(0);
    refilling_ = was;
}

// Rebuilds the market list and reselects by the market and settle read beforehand. Callers mute
// the signals and decide themselves whether a different result needs market_changed.
void StrategyFormView::fill_markets(Leg leg)
{
    LegBox* box = leg_box(leg);
    const QString market = box->market();
    const std::optional<QString> settle = box->settle();
    const std::optional<QString> exchange = box->exchange();
    const auto entries = market_entries(leg, exchange, exchanges_, leg_box(Leg::a)->exchange(), edit_mode());
    box->set_market_entries(entries, reselect(entries, market, settle));
    box->market_combo()->setEnabled(!edit_mode() && exchange && !entries.isEmpty());
    box->market_combo()->setToolTip(market_tip(exchange.has_value(), static_cast<int>(entries.size())));
}

// Brings leg B in line after leg A's exchange changes. If B loses its exchange, the full
// exchange_changed runs for B; this cannot loop, because only leg A's change calls this method. If
// B keeps it, only the markets are refilled and the chosen account stays.
void StrategyFormView::follow_leg_a()
{
    LegBox* b = leg_box(Leg::b);
    const std::optional<QString> before = b->exchange();
    const QString market_before = b->market();
    const std::optional<QString> settle_before = b->settle();
    refilling_ = true;
    fill_exchanges(Leg::b, leg_b_exchanges(offered_, leg_box(Leg::a)->exchange(), exchanges_, edit_mode()));
    refilling_ = false;
    if (!b->exchange()) {
        if (before) {
            exchange_changed(Leg::b);
        }
        return;
    }
    refilling_ = true;
    fill_markets(Leg::b);
    refilling_ = false;
    // B's check is dropped only when its market or settle really moved. If both come out the same,
    // its resolved ticker, price and step remain valid and stay.
    if (b->market() != market_before || b->settle() != settle_before) {
        market_changed(Leg::b);
    }
}

// ---- Handlers ----

void StrategyFormView::exchange_changed(Leg leg)
{
    // Accounts and markets are refilled before the rest: the perp rows depend on the selected
    // market, and clear_check ends by reading the selected account for the read-only note.
    fill_accounts(leg);
    refilling_ = true;
    fill_markets(leg);
    refilling_ = false;
    leg_box(leg)->show_perp_rows();
    leg_box(leg)->set_status({StatusKind::neutral, t(u"form.not_checked")});
    clear_check(leg);
    if (leg == Leg::a) {
        follow_leg_a();
    }
    apply_market_access();
    apply_swap_state();
}

// The lighter counterpart of exchange_changed: accounts stay, and leg B is not rebuilt, since its
// lists depend on leg A's exchange and not on its market.
void StrategyFormView::market_changed(Leg leg)
{
    leg_box(leg)->show_perp_rows();
    leg_box(leg)->set_status({StatusKind::neutral, t(u"form.not_checked")});
    clear_check(leg);
    apply_market_access();
    apply_swap_state();
}

void StrategyFormView::ticker_typed(Leg leg)
{
    // The first keystroke after a successful check clears it; later ones return here, so an
    // unresolved leg keeps its status text while the user types.
    if (!state(leg).resolved) {
        return;
    }
    clear_check(leg);
    leg_box(leg)->set_status({StatusKind::neutral, t(u"form.not_checked")});
}

// Forgets everything the last check found. Fields and state are reset before the three refreshes
// because those read them; in another order the grid would keep the old price or step. The
// multiplier goes back to 1, the neutral factor, while price and step become empty.
void StrategyFormView::clear_check(Leg leg)
{
    LegState& s = state(leg);
    LegBox* box = leg_box(leg);
    box->clear_check_fields();
    s.multiplier = Decimal(1);
    s.resolved.reset();
    s.instrument.reset();
    s.last_price.reset();
    s.step.reset();
    s.api_closed = false;
    refresh_units();
    notify_grid(leg);
    refresh_read_only(leg);
}

// Sends a full snapshot each time. Price, step and multiplier come from the last check, but the
// minimum order is read from the field, so the user's own entry counts.
void StrategyFormView::notify_grid(Leg leg)
{
    const LegState& s = state(leg);
    LegFacts facts;
    facts.last_price = s.last_price;
    facts.step = s.step;
    facts.multiplier = s.multiplier;
    facts.min_order = leg_box(leg)->min_order()->decimal_value();
    grid_->set_leg(leg == Leg::a, facts);
}

// The unit needs both instruments, so clearing one leg's check removes it from the grid even if
// the other leg is still resolved.
void StrategyFormView::refresh_units()
{
    const LegState& a = state(Leg::a);
    const LegState& b = state(Leg::b);
    std::optional<QString> unit;
    if (a.instrument && b.instrument) {
        unit = trading::pair_ticker(trading::traded_leg(*a.instrument), trading::traded_leg(*b.instrument));
    }
    grid_->set_units(unit);
}

void StrategyFormView::refresh_read_only(Leg leg)
{
    LegBox* box = leg_box(leg);
    const auto exchange = box->exchange();
    box->set_read_only_note(read_only_note(exchange.has_value(), box->account().has_value(), state(leg).api_closed,
                                           exchange.value_or(QString())));
}

void StrategyFormView::refresh_hedge()
{
    QStringList lines;
    for (Leg leg : {Leg::a, Leg::b}) {
        if (!state(leg).hedge_warning.isEmpty()) {
            lines.append(state(leg).hedge_warning);
        }
    }
    hedge_->setText(lines.join(u'\n'));
    hedge_->setVisible(!lines.isEmpty());
}

// Recomputes the market warnings and the save button. Code that changes frozen_, saving_, an
// exchange or a market calls this instead of enabling the button directly.
void StrategyFormView::apply_market_access()
{
    bool both = true;
    for (Leg leg : {Leg::a, Leg::b}) {
        LegBox* box = leg_box(leg);
        const auto exchange = box->exchange();
        const bool ok = trading::is_tradable(exchanges_, exchange.value_or(QString()), box->market());
        box->set_market_warning(ok ? QString() : trading::unavailable_text(exchange.value_or(QString()), QString()));
        // The loop goes on after a failing leg so that both legs get their own warning set or
        // cleared.
        both = both && ok;
    }
    tradable_ = both;
    save_->setEnabled(tradable_ && !frozen_ && !saving_);
    save_->setToolTip(frozen_ ? state::frozen_hint().value_or(QString()) : QString());
}

void StrategyFormView::set_saving(bool saving)
{
    saving_ = saving;
    // Going through the shared rule means the end of a save does not re-enable the button if a
    // freeze began or a market became unavailable meanwhile.
    apply_market_access();
}

bool StrategyFormView::swap_allowed() const
{
    return !edit_mode() && leg_box(Leg::a)->market() != u"spot" && leg_box(Leg::b)->market() != u"spot";
}

// Editing hides the button; a spot leg leaves it visible but disabled. With leg A on spot in a new
// binding, the user sees a grey button whose tip gives the spot reason.
void StrategyFormView::apply_swap_state()
{
    const bool allowed = swap_allowed();
    swap_->setVisible(!edit_mode());
    swap_->setEnabled(allowed);
    swap_->setToolTip(allowed || edit_mode() ? t(u"form.swap.tip") : t(u"form.swap.spot_tip"));
}

// Editing locks the exchange, market, ticker and minimum order, while account, leverage and the
// check stay usable.
void StrategyFormView::apply_mode_locks()
{
    const bool edit = edit_mode();
    code_block_->setVisible(!edit);
    clear_->setEnabled(!edit);
    for (LegBox* box : legs_) {
        box->exchange_combo()->setEnabled(!edit);
        box->ticker()->setEnabled(!edit);
        box->min_order()->setEnabled(!edit);
        box->account_combo()->setEnabled(true);
        box->leverage()->setEnabled(true);
        box->check_button()->setEnabled(true);
    }
    for (Leg leg : {Leg::a, Leg::b}) {
        LegBox* box = leg_box(leg);
        // Also needs an exchange and at least one entry, the same condition fill_markets applies,
        // so leaving edit mode does not open an empty list.
        box->market_combo()->setEnabled(!edit && box->exchange() && box->market_combo()->count() > 0);
    }
    apply_swap_state();
}

// Selects by code with signals muted, then runs exchange_changed at most once. If index 2 is
// current and the code is found at 2, nothing runs unless run_handler is set; found at 4, it runs.
// An unknown code keeps the current selection unless clear_missing is set.
void StrategyFormView::select_exchange(Leg leg, const std::optional<QString>& code, bool run_handler,
                                       bool clear_missing)
{
    widgets::SearchCombo* combo = leg_box(leg)->exchange_combo();
    const int at = code ? combo->findData(*code) : -1;
    const int before = combo->currentIndex();
    refilling_ = true;
    if (at >= 0) {
        combo->setCurrentIndex(at);
    } else if (clear_missing) {
        combo->clear_selection();
    }
    refilling_ = false;
    if (run_handler || combo->currentIndex() != before) {
        exchange_changed(leg);
    }
}

void StrategyFormView::select_account(Leg leg, const std::optional<QUuid>& id)
{
    QComboBox* combo = leg_box(leg)->account_combo();
    refilling_ = true;
    int at = -1;
    if (id) {
        // The id must be formatted exactly as in fill_accounts, without braces, or the text lookup
        // finds nothing and the selection stays as it was.
        at = combo->findData(id->toString(QUuid::WithoutBraces));
    } else {
        for (int i = 0; i < combo->count(); ++i) {
            // The "no account" item and the dash placeholder are added without data, so an invalid
            // variant identifies them whatever their text.
            if (!combo->itemData(i).isValid()) {
                at = i;
                break;
            }
        }
    }
    if (at >= 0) {
        combo->setCurrentIndex(at);
    }
    refilling_ = false;
    // Needed here because the muted combo signal did not refresh the note.
    refresh_read_only(leg);
}

void StrategyFormView::reapply_default_lots()
{
    grid_->reapply_default_lots(edit_mode());
}

// ---- Reference data ----

async::Task<> StrategyFormView::refresh()
{
    // Results are held in locals until all three requests succeed, so a failure in the last one
    // leaves the form's present lists and selections untouched.
    QList<contracts::ExchangeView> exchanges;
    QList<contracts::AccountView> accounts;
    QList<contracts::InstrumentView> instruments;
    try {
        auto exchanges_task = api_.exchanges();
        exchanges = co_await std::move(exchanges_task);
        auto accounts_task = api_.accounts();
        accounts = co_await std::move(accounts_task);
        auto instruments_task = api_.instruments();
        instruments = co_await std::move(instruments_task);
    } catch (const api::ApiError& error) {
        set_error(t(u"form.err.refs", {{QStringLiteral("exc"), error.detail()}}));
        co_return;
    } catch (const wire::ValidationError& error) {
        set_error(t(u"form.err.refs", {{QStringLiteral("exc"), i18n::validation_text(error)}}));
        co_return;
    }
    apply_reference(std::move(exchanges), std::move(accounts), std::move(instruments));
}

void StrategyFormView::apply_reference(QList<contracts::ExchangeView> exchanges, QList<contracts::AccountView> accounts,
                                       QList<contracts::InstrumentView> instruments)
{
    exchanges_ = std::move(exchanges);
    // Derived from the member, since the parameter has just been moved from. The full list stays
    // in exchanges_ for the tradability test and the market entries.
    offered_ = offered_exchanges(exchanges_);
    accounts_ = std::move(accounts);
    instruments_ = std::move(instruments);

    // Repainting is held back while both legs are emptied and refilled, so the half-filled lists
    // are not drawn.
    setUpdatesEnabled(false);
    refilling_ = true;
    for (Leg leg : {Leg::a, Leg::b}) {
        widgets::SearchCombo* combo = leg_box(leg)->exchange_combo();
        combo->clear();
        for (const contracts::ExchangeView& exchange : offered_) {
            combo->add_choice(exchange.name, exchange.code, {exchange.code}, exchange.code);
        }
        combo->clear_selection();
        leg_box(leg)->account_combo()->clear();
        leg_box(leg)->account_combo()->addItem(QStringLiteral("—"));
    }
    refilling_ = false;
    // The muted refill ran no handlers, so warnings and the save button are recomputed here
    // against the new exchange list.
    apply_market_access();
    setUpdatesEnabled(true);
    // The count covers the exchanges offered for choice: with 12 loaded and 9 offered, it reads 9.
    set_status(t(u"form.status.refs", {{QStringLiteral("e"), static_cast<qint64>(offered_.size())},
                                       {QStringLiteral("a"), static_cast<qint64>(accounts_.size())}}));
}

}  // namespace qv::screens::binding_form
