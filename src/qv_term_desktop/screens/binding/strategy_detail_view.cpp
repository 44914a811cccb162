/*
 * Builds the widgets of the binding screen and repaints them from what the session holds. Charts
 * and panels report through function hooks that lead to the session, to the other chart or to the
 * status line; the painting methods then read the session's state and write labels, colours and
 * enabled flags. Delisting, market access and the connection all end in one place that enables or
 * disables the trading panels. The constructor depends on its order: children first, then their
 * hooks, then the layout, and the first restyle only when every label exists.
 */
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"

#include "qv_term_desktop/screens/binding/sign_bar.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/runtime/trading/delisting.h"
#include "qv_term_desktop/runtime/trading/market_access.h"
#include "qv_term_desktop/screens/common/chartstyle.h"
#include "qv_term_desktop/screens/levels/levels_panel.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"
#include "qv_term_desktop/wire/enums.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace qv::screens::binding {

namespace {

// Plain text is set explicitly because QLabel otherwise guesses the format and would render a name
// containing tags as rich text.
QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Starts hidden and empty, so it takes no room in its layout until set_banner gives it text.
QLabel* banner_label(QWidget* parent)
{
    auto* label = plain_label(QString(), parent);
    label->setWordWrap(true);
    label->hide();
    return label;
}

// A text set only when it changed; hidden when empty.
void set_banner(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
    }
    label->setVisible(!text.isEmpty());
}

}  // namespace

// The session is made in the initializer list because the code below already needs it: the
// observers attach to it, and the first restyle asks it for a detail.
StrategyDetailView::StrategyDetailView(api::CoreApiClient* client, const config::DesktopSettings& settings,
                                       trading::BalanceHub* balances, signing::Signer* signer, QWidget* parent)
    : common::BindingScreen(parent), session_(std::make_unique<StrategySession>(client, settings, balances, signer))
{
    entry_chart_ = new chart::ChartScreen(client, settings, QStringLiteral("entry"), this);
    entry_chart_->setObjectName(QStringLiteral("entry_chart"));
    exit_chart_ = new chart::ChartScreen(client, settings, QStringLiteral("exit"), this);
    exit_chart_->setObjectName(QStringLiteral("exit_chart"));
    const common::ViewPrefs view = common::view();
    // Both charts start from the same stored timeframe and kind, so the two spreads are comparable
    // from the first paint.
    for (chart::ChartScreen* c : {entry_chart_, exit_chart_}) {
        c->set_timeframe(view.tf);
        c->set_kind(view.kind);
    }
    quick_ = new quick_trade::QuickTradePanel(client, this);
    quick_->setObjectName(QStringLiteral("quick_panel"));
    levels_ = new levels::LevelsPanel(client, this);
    levels_->setObjectName(QStringLiteral("levels_panel"));
    // Assigns hooks on both charts and both panels through their pointers, so it can only run once
    // all four exist.
    wire_children();
    observe_session();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);

    auto* charts = new QWidget(splitter_);
    auto* column = new QVBoxLayout(charts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_chart_bar());
    // The entry and exit charts both get stretch 1 and the strip between them gets none, so the
    // charts share spare height equally while the strip keeps its own.
    column->addWidget(entry_chart_, 1);
    auto* strip = new QWidget(charts);
    auto* strip_row = new QHBoxLayout(strip);
    strip_row->setContentsMargins(4, 1, 4, 1);
    // No round trip is known yet; the empty optional asks for the label's text without a value.
    round_trip_ = plain_label(round_trip_label(std::nullopt), strip);
    round_trip_->setObjectName(QStringLiteral("round_trip"));
    round_trip_->setToolTip(i18n::t(u"detail.round_trip_tip"));
    strip_row->addStretch(1);
    strip_row->addWidget(round_trip_);
    strip_row->addStretch(1);
    column->addWidget(strip);
    column->addWidget(exit_chart_, 1);

    splitter_->addWidget(charts);
    splitter_->addWidget(build_trading_column());
    // Width gained by the window goes to the charts, as the trading column has stretch 0. The
    // starting sizes give that column 390 of 1150 pixels, about a third.
    splitter_->setStretchFactor(0, 6);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({760, 390});
    root->addWidget(splitter_, 1);

    status_ = new widgets::StatusLine(this);
    status_->setObjectName(QStringLiteral("status_line"));
    build_curtain(root);

    fill_show_combo(view.kind, view.show);
    apply_show_mode();
    // From here on changeEvent may restyle. It is set after the builders because restyle
    // dereferences labels that they create.
    built_ = true;
    restyle();
    // The three tables are rendered again on a change of timezone, so that the times in rows
    // already shown follow it.
    tz_sub_ = text::watch_timezone(this, [this] {
        render_orders();
        render_positions();
        render_deals();
    });
}

StrategyDetailView::~StrategyDetailView()
{
    // The session goes first, while the screen it reports to is still whole.
    QObject::disconnect(session_.get(), nullptr, this, nullptr);
    // session_ is declared ahead of the other members, and members are destroyed in reverse order,
    // so without this reset it would outlive the state its listeners use.
    session_.reset();
}

// Connects the children to the screen and to one another. The hooks are single function slots, not
// signals: a second assignment replaces the first handler instead of adding one.
void StrategyDetailView::wire_children()
{
    entry_chart_->on_restyled = [this] { paint_band_dot(); };
    entry_chart_->on_level_dragged = [this](const QString& side, std::int64_t idx, const Decimal& gross) {
        level_dragged(side, idx, gross);
    };
    // One handler serves both charts, told apart by the side argument. It is copied, so the entry
    // chart's hook must already be set.
    exit_chart_->on_level_dragged = entry_chart_->on_level_dragged;
    entry_chart_->on_loaded = [this](const QString& axis) {
        // The first axis reported is kept for the life of the screen; later loads of the chart
        // find base_axis_ filled and leave the axes alone.
        if (!base_axis_) {
            base_axis_ = axis;
            apply_axes();
        }
        // After a failed first load there is no detail to supply axes, so the chart is released as
        // soon as its own data is in. Once a detail exists this no longer applies.
        if (release_chart_ && !session_->detail()) {
            entry_chart_->release();
        }
    };
    entry_chart_->on_lots_changed = [this](const QList<Decimal>& lots, const std::optional<Decimal>& current) {
        fill_lots(lots, current);
    };
    for (chart::ChartScreen* c : {entry_chart_, exit_chart_}) {
        c->on_error = [this](const QString& text) { flash(text); };
        c->on_status = [this](const QString& text) { flash(text); };
    }
    // Each chart hands its hover to the other, so both mark the same moment. Empty values are
    // passed on unchanged.
    entry_chart_->on_hover = [this](const std::optional<QDateTime>& ts, std::optional<double> y) {
        exit_chart_->show_hover_time(ts, y);
    };
    exit_chart_->on_hover = [this](const std::optional<QDateTime>& ts, std::optional<double> y) {
        entry_chart_->show_hover_time(ts, y);
    };
    quick_->on_status = [this](const QString& text) { flash(text); };
    // A trade refused for want of a signature is noted in the session, which holds the sign state
    // that the bar is painted from.
    quick_->on_unsigned = [this] { session_->mandate_missing(); };
    levels_->on_status = [this](const QString& text) { flash(text); };
    levels_->on_restyle = [this] {
        routed_.reset();  // a level colour changed: redraw the references
        route_all();
    };
    // Only the exact text "exit" selects the exit chart; every other side reads the entry chart.
    levels_->current_gross = [this](const QString& side) {
        return side == u"exit" ? exit_chart_->current_spread_gross() : entry_chart_->current_spread_gross();
    };
}

// Stacks the trading widgets in a scroll area. The quick-trade and levels panels already exist and
// are only placed here, so the constructor must create them first.
QWidget* StrategyDetailView::build_trading_column()
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the horizontal bar off and the panel resizable, the content is fitted to the column's
    // width instead of scrolling sideways. The panel's minimum of 140 lies within the area's 150,
    // leaving 10 pixels to spare.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(150);
    auto* panel = new QWidget(scroll);
    panel->setMinimumWidth(140);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 6, 6, 6);

    auto* header = new QHBoxLayout();
    name_ = plain_label(QStringLiteral("—"), panel);
    name_->setObjectName(QStringLiteral("name_label"));
    name_->setWordWrap(true);
    QFont name_font = name_->font();
    name_font.setPixelSize(18);
    name_font.setBold(true);
    name_->setFont(name_font);
    edit_ = new QPushButton(i18n::t(u"detail.edit"), panel);
    edit_->setObjectName(QStringLiteral("edit_button"));
    edit_->setToolTip(i18n::t(u"detail.edit_tip"));
    edit_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    edit_->setEnabled(false);
    // The detail is checked at the click as well, because on_edit receives the dereferenced
    // optional, which must not be empty.
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (session_->detail()) {
            on_edit(*session_->detail());
        }
    });
    header->addWidget(name_, 1);
    header->addWidget(edit_, 0, Qt::AlignTop);
    column->addLayout(header);

    delisting_ = banner_label(panel);
    delisting_->setObjectName(QStringLiteral("delisting_banner"));
    column->addWidget(delisting_);
    sign_bar_ = new SignBar(panel);
    sign_bar_->setObjectName(QStringLiteral("sign_bar"));
    // The bar knows nothing of the session; the click is turned into a request here, and the
    // outcome returns to the bar through update_sign_bar.
    connect(sign_bar_, &SignBar::sign_requested, this, [this] { session_->request_sign(this); });
    column->addWidget(sign_bar_);
    column->addWidget(build_polarity_box());

    auto* quick_section =
        new widgets::CollapsibleSection(i18n::t(u"detail.quick_section"), quick_, true, nullptr, panel);
    column->addWidget(quick_section);
    auto* divider = new QFrame(panel);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    auto* levels_section =
        new widgets::CollapsibleSection(i18n::t(u"detail.levels_section"), levels_, true, levels_->gear(), panel);
    column->addWidget(levels_section);
    market_ = banner_label(panel);
    market_->setObjectName(QStringLiteral("market_warning"));
    column->addWidget(market_);
    column->addStretch(1);
    scroll->setWidget(panel);
    return scroll;
}

// Builds the two polarity buttons and one row per leg. The button ids 0 and 1 are what
// user_polarity receives and what polarity_button_index returns, so all three must agree on the
// numbering.
QWidget* StrategyDetailView::build_polarity_box()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout();
    polarity_group_ = new QButtonGroup(box);
    polarity_group_->setExclusive(true);
    for (int id = 0; id < 2; ++id) {
        auto* button = new QPushButton(box);
        button->setObjectName(QStringLiteral("polarity_%1").arg(id));
        button->setCheckable(true);
        QFont font = button->font();
        font.setBold(true);
        button->setFont(font);
        button->setToolTip(i18n::t(u"detail.polarity_tip"));
        polarity_group_->addButton(button, id);
        buttons->addWidget(button);
    }
    // No detail is loaded yet, so the buttons take their first texts from a default one.
    const auto options = polarity_options(contracts::BindingDetail());
    for (int id = 0; id < 2; ++id) {
        polarity_group_->button(id)->setText(options[id].first);
    }
    // Checked before the signal is connected; the other way round, this initial choice would run
    // user_polarity as if the user had made it.
    polarity_group_->button(polarity_button_index(flipped_))->setChecked(true);
    connect(polarity_group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // An exclusive group reports a switch twice: going from button 0 to 1 gives (0, false) and
        // (1, true). Acting on the checked one alone handles it once. The signal also fires when
        // code checks a button, so such code has to allow for this handler.
        if (checked) {
            user_polarity(id);
        }
    });
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* caption = plain_label(i18n::t(u"detail.polarity_sides"), box);
    QFont caption_font = caption->font();
    caption_font.setBold(true);
    caption_font.setPixelSize(13);
    caption->setFont(caption_font);
    column->addWidget(caption);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    for (int leg = 0; leg < 2; ++leg) {
        LegRow& row = legs_[leg];
        row.role = plain_label(QString(), box);
        QFont bold = row.role->font();
        bold.setBold(true);
        row.role->setFont(bold);
        row.logo = new QLabel(box);
        // The same 14 pixels as the logo drawn in show_polarity_lines, so the leg names stay
        // aligned when a leg has no logo.
        row.logo->setFixedWidth(14);
        row.role->setObjectName(QStringLiteral("role_label_%1").arg(leg));
        row.label = plain_label(QStringLiteral("—"), box);
        row.label->setObjectName(QStringLiteral("leg_label_%1").arg(leg));
        row.balance = plain_label(QStringLiteral("—"), box);
        row.balance->setObjectName(QStringLiteral("balance_label_%1").arg(leg));
        row.balance->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(row.role, leg, 0);
        grid->addWidget(row.logo, leg, 1);
        grid->addWidget(row.label, leg, 2);
        grid->addWidget(row.balance, leg, 3);
    }
    // Spare width goes to the balance column, whose right-aligned text then ends at the column's
    // far edge.
    grid->setColumnStretch(3, 1);
    auto* refresh = widgets::icon_button(QStringLiteral("refresh-cw"), i18n::t(u"detail.balance_refresh_tip"), 22, 13);
    connect(refresh, &QPushButton::clicked, this, [this] { session_->request_balances(); });
    // Spans both leg rows, as one press asks for the balances of both legs.
    grid->addWidget(refresh, 0, 4, 2, 1);
    column->addLayout(grid);
    read_only_note_ = banner_label(box);
    read_only_note_->setObjectName(QStringLiteral("read_only_note"));
    column->addWidget(read_only_note_);
    return box;
}

void StrategyDetailView::flash(const QString& text)
{
    status_->flash(text);
}

void StrategyDetailView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt can deliver a palette change while the constructor is still running, when the labels
    // restyle uses may be null.
    if (event->type() == QEvent::PaletteChange && built_) {
        restyle();
    }
}

// Reapplies every colour that was written into a style sheet as text; such colours do not follow
// the palette by themselves.
void StrategyDetailView::restyle()
{
    const design::Palette& palette = design::colors();
    for (QLabel* caption : captions_) {
        caption->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(palette.text_muted));
    }
    market_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.loss));
    delisting_->setStyleSheet(design::banner_qss(palette.loss));
    read_only_note_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.warn));
    for (LegRow& row : legs_) {
        // A marker unlike any real exchange name makes the comparison in show_polarity_lines fail,
        // which is what fetches the pixmap again. It has to be set before that call.
        row.exchange = QStringLiteral("\x01");  // logos in the palette's variant again
    }
    show_polarity_lines();
    paint_collection();
    update_round_trip();
    paint_band_dot();
}

// Writes the role, colour, name and logo of both legs for the polarity shown. With a detail the
// direction comes from active(); before one is loaded it comes from flipped_ alone.
void StrategyDetailView::show_polarity_lines()
{
    std::array<text::LegLine, 2> lines;
    if (session_->detail()) {
        lines = polarity_lines(*session_->detail(), active());
    } else {
        lines = polarity_lines(contracts::BindingDetail(), direction_for(flipped_));
        // The lines of a default detail belong to no real exchange, so the names are cleared and
        // no logo is looked up.
        lines[0].exchange.clear();
        lines[1].exchange.clear();
    }
    const design::Palette& palette = design::colors();
    for (int leg = 0; leg < 2; ++leg) {
        LegRow& row = legs_[leg];
        row.role->setText(lines[leg].role);
        row.role->setStyleSheet(QStringLiteral("color: %1;").arg(lines[leg].color));
        row.label->setText(lines[leg].label);
        // The logo is looked up only when the exchange differs from the one last drawn. Flipping
        // the polarity rewrites roles and colours but keeps a logo whose row still has the same
        // exchange.
        if (row.exchange != lines[leg].exchange) {
            row.exchange = lines[leg].exchange;
            const QPixmap logo = row.exchange.isEmpty()
                                     ? QPixmap()
                                     : design::brand_pixmap(row.exchange, palette.dark, 14, devicePixelRatioF());
            row.logo->setPixmap(logo);
        }
    }
}

// Joins the delisting lines of both legs with the service's refusal to open a session, if there is
// one. Only the refusal blocks trading; status lines alone leave the panels enabled.
void StrategyDetailView::update_delisting()
{
    const auto& held = session_->legs_held();
    QStringList lines = trading::status_lines({held[0], held[1]});
    if (session_->delisted_refusal()) {
        lines << *session_->delisted_refusal();
    }
    set_banner(delisting_, lines.join(u'\n'));
    apply_trading_enabled();
}

void StrategyDetailView::update_read_only_note()
{
    // The detail may still be missing while read-only legs are already known from a frame, hence
    // the null pointer.
    set_banner(
        read_only_note_,
        trading::window_lines(session_->read_only(), session_->detail() ? &*session_->detail() : nullptr).join(u'\n'));
}

// Collects one warning for each leg whose market cannot be traded. One bad leg is enough: with leg
// A unavailable and leg B fine, a single line shows and both panels are disabled.
void StrategyDetailView::apply_market_access()
{
    QStringList lines;
    if (const auto& detail = session_->detail()) {
        // Stands in while the exchange list has not been loaded. It is a named local because list
        // may refer to it through the loop below.
        const QList<contracts::ExchangeView> none;
        const auto& list = session_->exchanges() ? *session_->exchanges() : none;
        for (const auto* leg : {&detail->leg_a, &detail->leg_b}) {
            // A leg can be absent; it is skipped and does not count as unavailable.
            if (!*leg) {
                continue;
            }
            const QString market = wire::enum_qtext((*leg)->market);
            if (!trading::is_tradable(list, (*leg)->exchange, market)) {
                lines << trading::unavailable_text((*leg)->exchange, market);
            }
        }
    }
    // Without a detail no lines are collected, so this flag alone does not block trading.
    market_dead_ = !lines.isEmpty();
    set_banner(market_, lines.join(u'\n'));
    apply_trading_enabled();
}

// The single place that decides whether the panels accept input. Its three conditions change
// independently, so whatever changes one must call this again: an online screen with a dead market
// stays disabled, and returning online does not override that.
void StrategyDetailView::apply_trading_enabled()
{
    // Without a live connection to the service a trade or a level would not reach it.
    const bool enabled = session_->online() && !market_dead_ && !session_->delisted_refusal();
    quick_->setEnabled(enabled);
    levels_->setEnabled(enabled);
}

// Three states are told apart: unknown, collecting and stopped. Unknown returns early because
// there is no value to dereference.
void StrategyDetailView::paint_collection()
{
    const design::Palette& palette = design::colors();
    const std::optional<bool>& collecting = session_->collecting();
    if (!collecting) {
        collection_->setText(i18n::t(u"detail.collect_loading"));
        collection_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.text_muted));
        return;
    }
    collection_->setText(i18n::t(*collecting ? u"detail.collect_active" : u"detail.collect_stopped"));
    // Offline the last known state stays, muted: it may no longer hold.
    const QString colour = !session_->online() ? palette.text_muted
                           : *collecting       ? palette.profit_soft
                                               : palette.loss_soft;
    collection_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(colour));
}

// A leg without an account has its tooltip replaced by one naming what is missing, in capitals;
// otherwise the tooltip is made from the balance. The text is derived from the balance in both
// cases, even when there is none.
void StrategyDetailView::refresh_balance_labels()
{
    for (int leg = 0; leg < 2; ++leg) {
        const auto value = session_->balance(leg);
        const std::optional<QString>& keyless = session_->keyless(leg);
        legs_[leg].balance->setText(trading::balance_text(value));
        legs_[leg].balance->setToolTip(
            keyless ? i18n::t(u"quick.no_account", {{QStringLiteral("names"), keyless->toUpper()}})
                    : trading::balance_tip(value));
    }
}

void StrategyDetailView::update_sign_bar()
{
    sign_bar_->show_state(session_->sign_state());
}

}  // namespace qv::screens::binding
