/*
 * Builds the two-step form and keeps its buttons, pages, colours and sizes in step with what the
 * user has entered. Changes end in evaluate(), which gathers the form's state, lets foot_state()
 * decide the buttons and the hint, shows the right page and calls refit() to size the card.
 * Choosing another exchange goes through exchange_changed(), which rebuilds what depends on it and
 * throws away an earlier key test. The address and exchange lists arrive through coroutines, so
 * renew_addresses() checks on return that its answer is still wanted. Widgets register their
 * colour roles in styled_ and get their colours later from restyle().
 */
#include "qv_term_desktop/screens/connections/connection_wizard.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/motion.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/signing/registry_book.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/connections/wizard_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv::screens::connections {

using i18n::t;

namespace {

// Alpha values of the black veil that paintEvent() draws: 150 of 255 is about 59% cover on a dark
// palette, 90 about 35% on a light one.
constexpr int VEIL_DARK = 150;
constexpr int VEIL_LIGHT = 90;
constexpr int MARK = 20;
constexpr int BADGE = 22;
constexpr int BUTTON_H = 32;

// Wraps a step's page in a scroll area that takes ownership of it. The page follows the area's
// width, so with the horizontal bar off the text has to wrap, and only the height can scroll.
// Area, viewport and page are all made transparent, as any one of them painting its own background
// would cover the card's colour.
QScrollArea* page_area(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    area->setWidget(content);
    return area;
}

QLineEdit* fee_edit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(t(u"accounts.taker_ph"));
    edit->setToolTip(t(u"accounts.fee_hint"));
    return edit;
}

}  // namespace

// The order matters: exchange_changed() ends in evaluate(), which touches the name field, both
// pages and the foot buttons, so all of them must exist first. The freeze watcher is given
// evaluate() as well, since the frozen hint is one of its inputs.
ConnectionWizard::ConnectionWizard(api::CoreApiClient& api, QWidget* host, signing::Sealer sealer,
                                   signing::RegistryBook* book)
    : common::WizardOverlay(host), api_(api), host_(host), sealer_(std::move(sealer)), book_(book)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_StyledBackground, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    row_ = new QHBoxLayout();
    row_->setSpacing(design::METRICS.gap_md);
    row_->addStretch(1);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("wizardCard"));
    row_->addWidget(card_);
    row_->addStretch(1);
    outer->addLayout(row_);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(design::METRICS.gap_md);
    build_head(column);
    build_stepper_row(column);
    column->addWidget(divider(card_));
    page_one_ = page_area(build_step_one(), card_);
    page_two_ = page_area(build_step_two(), card_);
    column->addWidget(page_one_, 1);
    column->addWidget(page_two_, 1);
    build_foot(column);

    state::watch_freeze(this, [this] { evaluate(); });
    exchange_changed();
    // Set only after the first exchange_changed(), which therefore starts no address request;
    // refresh() makes the first one.
    built_ = true;
    // Forced, because the labels built above have registered their roles but carry no colours yet.
    restyle(true);
    // Without a host to cover, the wizard takes a fixed 900 by 700.
    resize(host ? host->size() : QSize(900, 700));
}

// Makes a label and registers it with its colour role; the colour itself comes with the next
// restyle() that runs through. Plain text format keeps exchange names and error details from being
// read as markup.
QLabel* ConnectionWizard::label(const QString& text, int px, const QString& role, bool bold, bool wrap, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont font = l->font();
    font.setPixelSize(px);
    font.setBold(bold);
    l->setFont(font);
    l->setWordWrap(wrap);
    styled_.append({l, role});
    return l;
}

// The role "border" makes restyle() fill the background instead of setting a text colour, which
// would not show on a line.
QFrame* ConnectionWizard::divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    styled_.append({line, QStringLiteral("border")});
    return line;
}

// Stacks caption, widget and an optional hint, and returns the pane that now owns them. An empty
// hint adds no label, so it leaves no gap.
QWidget* ConnectionWizard::field(const QString& caption, QWidget* widget, const QString& hint, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(design::METRICS.gap_xs);
    column->addWidget(label(caption, 12, QStringLiteral("text_muted"), false, false, pane));
    // The chooser, the name field and the fee fields are created without a parent and get their
    // owner here.
    widget->setParent(pane);
    column->addWidget(widget);
    if (!hint.isEmpty()) {
        column->addWidget(label(hint, 11, QStringLiteral("text_faint"), false, true, pane));
    }
    return pane;
}

void ConnectionWizard::build_head(QVBoxLayout* card)
{
    auto* head = new QHBoxLayout();
    head->setSpacing(design::METRICS.gap_sm);
    head->addWidget(label(t(u"accounts.new_title"), 17, QStringLiteral("text"), true, false, card_));
    // The dot, mark and name stay without content until exchange_changed() fills them, and it
    // hides them while no exchange is chosen.
    head_dot_ = label(QStringLiteral("·"), 17, QStringLiteral("text_muted"), false, false, card_);
    head_mark_ = new QLabel(card_);
    head_name_ = label(QString(), 17, QStringLiteral("text"), true, false, card_);
    head->addWidget(head_dot_);
    head->addWidget(head_mark_);
    head->addWidget(head_name_);
    head->addStretch(1);
    auto* close = widgets::icon_button(QStringLiteral("x"), t(u"common.close"), 28, 16, QStringLiteral("text_muted"),
                                       true, card_);
    connect(close, &QPushButton::clicked, this, &ConnectionWizard::close_wizard);
    head->addWidget(close);
    card->addLayout(head);
}

void ConnectionWizard::build_stepper_row(QVBoxLayout* card)
{
    stepper_ = new QHBoxLayout();
    stepper_->setSpacing(design::METRICS.gap_sm);
    card->addLayout(stepper_);
}

// Draws the row anew for the current step. With step_ at 1, the first badge shows a tick in the
// profit colour and the second shows "2" in the accent colour with a bold name.
void ConnectionWizard::rebuild_stepper()
{
    // takeAt() hands over the layout item but not its widget, so both are deleted here; dropping
    // only the item would leave the old badge visible on the card.
    while (QLayoutItem* item = stepper_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const design::Palette& p = design::colors();
    const QStringList names{t(u"accounts.wiz.step_exchange"), t(u"accounts.wiz.step_key")};
    for (int i = 0; i < names.size(); ++i) {
        const bool active = i == step_;
        const bool done = i < step_;
        auto* badge = new QLabel(done ? QStringLiteral("✓") : QString::number(i + 1), card_);
        badge->setFixedSize(BADGE, BADGE);
        badge->setAlignment(Qt::AlignCenter);
        const QString look =
            active ? QStringLiteral("background: %1; color: %2;").arg(p.accent, p.accent_text)
            : done ? QStringLiteral("background: %1; color: %2;").arg(design::rgba(p.profit, 0.2), p.profit)
                   : QStringLiteral("background: transparent; border: 1px solid %1; color: %2;")
                         .arg(p.border_strong, p.text_faint);
        // The radius is half of BADGE (22 / 2 = 11), which makes the square badge a circle; change
        // the two together.
        badge->setStyleSheet(look + QStringLiteral(" border-radius: 11px; font-size: 11px; font-weight: bold;"));
        stepper_->addWidget(badge);
        auto* name = new QLabel(names[i], card_);
        QFont font = name->font();
        font.setPixelSize(12);
        font.setBold(active);
        name->setFont(font);
        name->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(active || done ? p.text : p.text_faint));
        stepper_->addWidget(name);
        // A line goes only between two steps, so the last name has none after it.
        if (i + 1 < names.size()) {
            auto* line = new QFrame(card_);
            line->setFixedHeight(1);
            line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(p.border));
            stepper_->addWidget(line, 1);
        }
    }
    // Remembers the step drawn, so that evaluate(), which runs on each keystroke in the name
    // field, does not rebuild the row for nothing. The initial -1 matches no step and forces the
    // first build.
    stepper_for_ = step_;
}

// Returns the page without a parent; page_area() gives it one. The fee fields start folded away,
// in line with fees_open_ being false.
QWidget* ConnectionWizard::build_step_one()
{
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(design::METRICS.gap_lg);
    chooser_ = new widgets::SearchCombo();
    column->addWidget(field(t(u"common.exchange"), chooser_, {}, page));
    name_ = new QLineEdit();
    name_->setPlaceholderText(t(u"accounts.label_ph"));
    column->addWidget(field(t(u"accounts.name"), name_, t(u"accounts.wiz.name_hint"), page));

    auto* box = new QFrame(page);
    box->setObjectName(QStringLiteral("wizBox"));
    auto* box_column = new QVBoxLayout(box);
    box_column->setContentsMargins(12, 12, 12, 12);
    box_column->setSpacing(design::METRICS.gap_sm);
    auto* head = new ClickRow(box);
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(0, 0, 0, 0);
    fees_chevron_ = new QLabel(head);
    head_row->addWidget(fees_chevron_);
    head_row->addWidget(label(t(u"accounts.wiz.fees"), 13, QStringLiteral("text"), true, false, head));
    head_row->addStretch(1);
    head_row->addWidget(label(t(u"accounts.wiz.fees_hint"), 12, QStringLiteral("text_muted"), false, false, head));
    box_column->addWidget(head);
    fees_body_ = new QWidget(box);
    auto* body = new QVBoxLayout(fees_body_);
    body->setContentsMargins(0, 4, 0, 0);
    body->setSpacing(design::METRICS.gap_sm);
    taker_perp_ = fee_edit(nullptr);
    taker_spot_ = fee_edit(nullptr);
    body->addWidget(field(QStringLiteral("Taker (perp), %"), taker_perp_, {}, fees_body_));
    body->addWidget(field(QStringLiteral("Taker (spot), %"), taker_spot_, {}, fees_body_));
    fees_body_->hide();
    box_column->addWidget(fees_body_);
    head->on_click = [this] {
        fees_open_ = !fees_open_;
        fees_body_->setVisible(fees_open_);
        // The chevron's direction is chosen in restyle(), and the palette has not changed, so the
        // call must be forced.
        restyle(true);
        // Folding changes the page's height, so the card has to be measured again.
        refit();
    };
    column->addWidget(box);

    load_error_ = label(QString(), 12, QStringLiteral("loss"), false, true, page);
    load_error_->hide();
    column->addWidget(load_error_);
    column->addStretch(1);

    connect(chooser_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { exchange_changed(); });
    // A new name does not discard the test result: the key is the same, and evaluate() judges the
    // stored result again with the new name.
    connect(name_, &QLineEdit::textChanged, this, [this] { evaluate(); });
    return page;
}

// Puts next_ and the three buttons of step 2 into one row; evaluate() shows either next_ or the
// other three. The object names are the selectors of the style sheet in restyle(), so renaming one
// loses its look.
void ConnectionWizard::build_foot(QVBoxLayout* card)
{
    auto* foot = new QHBoxLayout();
    foot->setSpacing(design::METRICS.gap_sm);
    auto* cancel = new QPushButton(t(u"common.cancel"), card_);
    cancel->setObjectName(QStringLiteral("wizLink"));
    cancel->setProperty(design::NO_MOTION, true);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, &ConnectionWizard::close_wizard);
    foot->addWidget(cancel);
    foot->addStretch(1);
    hint_ = label(QString(), 12, QStringLiteral("text_muted"), false, false, card_);
    foot->addWidget(hint_);
    foot->addSpacing(8);
    next_ = new QPushButton(t(u"accounts.wiz.next"), card_);
    next_->setObjectName(QStringLiteral("wizPrimary"));
    back_ = new QPushButton(t(u"accounts.wiz.back"), card_);
    test_ = new QPushButton(t(u"accounts.test_btn"), card_);
    save_ = new QPushButton(t(u"accounts.wiz.save"), card_);
    save_->setObjectName(QStringLiteral("wizPrimary"));
    for (QPushButton* b : {next_, back_, test_, save_}) {
        b->setMinimumHeight(BUTTON_H);
        foot->addWidget(b);
    }
    connect(next_, &QPushButton::clicked, this, &ConnectionWizard::go_next);
    connect(back_, &QPushButton::clicked, this, &ConnectionWizard::go_back);
    connect(test_, &QPushButton::clicked, this,
            [this] { async::spawn(this, [this]() -> async::Task<> { co_await run_test(); }); });
    connect(save_, &QPushButton::clicked, this,
            [this] { async::spawn(this, [this]() -> async::Task<> { co_await run_save(); }); });
    card->addLayout(foot);
}

// Finds the chosen exchange through the item's data, which is a place in exchanges_. Null when
// nothing is chosen, the data is no number or the place is out of range. The pointer leads into
// exchanges_, so it must not be kept across set_exchanges(), which refills that list.
const contracts::ExchangeView* ConnectionWizard::exchange() const
{
    bool ok = false;
    const int at = chooser_->currentIndex() < 0 ? -1 : chooser_->currentData().toInt(&ok);
    return ok && at >= 0 && at < exchanges_.size() ? &exchanges_[at] : nullptr;
}

QString ConnectionWizard::exchange_code() const
{
    const auto* e = exchange();
    return e ? e->code : QString();
}

Descriptors ConnectionWizard::account_fields() const
{
    const auto* e = exchange();
    return e ? e->account_fields : Descriptors();
}

// False both without a book and with a book that has nothing loaded; callers may use
// book_->current() only after this is true.
bool ConnectionWizard::registry_held() const
{
    return book_ && book_->current();
}

// False only when a registry is held and names no signer for the chosen exchange. With no exchange
// or no registry there is nothing to judge by, so the answer is true and this check does not block
// the form.
bool ConnectionWizard::has_route() const
{
    const auto* e = exchange();
    return !e || !registry_held() || book_->current()->signer_for(e->code) != nullptr;
}

// Copies the texts exactly as typed, blanks included.
KeyTexts ConnectionWizard::key_texts() const
{
    KeyTexts texts;
    for (auto it = editors_.cbegin(); it != editors_.cend(); ++it) {
        texts.insert(it.key(), it.value()->text());
    }
    return texts;
}

// The registry comes first because renew_addresses() reads the addresses from it when it is held,
// and asks the service otherwise.
async::Task<> ConnectionWizard::refresh()
{
    if (book_) {
        co_await book_->refresh(api_);
    }
    co_await renew_addresses();
    QList<contracts::ExchangeView> exchanges;
    try {
        exchanges = co_await api_.exchanges();
    } catch (const api::ApiError& e) {
        // On failure the chooser keeps the exchanges it had, and the reason appears on step 1.
        load_error_->setText(t(u"accounts.err.exchanges", {{QStringLiteral("exc"), e.detail()}}));
        load_error_->show();
        refit();
        co_return;
    }
    load_error_->hide();
    set_exchanges(exchanges);
}

void ConnectionWizard::set_exchanges(const QList<contracts::ExchangeView>& exchanges)
{
    {
        // Clearing and filling the chooser would signal index changes while exchanges_ is only
        // partly filled. The signals are held back in this scope, and exchange_changed() runs once
        // after it.
        const QSignalBlocker blocker(chooser_);
        chooser_->clear();
        exchanges_.clear();
        for (const auto& e : exchanges) {
            if (e.enabled) {
                // The item stores the place the exchange is about to take in exchanges_, so this
                // line must stay ahead of the append. With A enabled, B disabled and C enabled,
                // the items carry 0 and 1, and C is found at 1 although the service listed it
                // third.
                chooser_->add_choice(e.name, int(exchanges_.size()), {e.code}, e.code);
                exchanges_.append(e);
            }
        }
        chooser_->clear_selection();
    }
    exchange_changed();
}

// Brings everything that depends on the exchange up to date: the head, the guide, the key fields
// and the addresses. A test result belongs to the exchange it was made with, so it is dropped too.
void ConnectionWizard::exchange_changed()
{
    const auto* e = exchange();
    head_dot_->setVisible(e);
    head_name_->setVisible(e);
    head_name_->setText(e ? e->name : QString());
    const QPixmap mark =
        e ? design::brand_pixmap(e->code, design::colors().dark, MARK, devicePixelRatioF()) : QPixmap();
    head_mark_->setPixmap(mark);
    // An exchange without a picture hides the label, so that no empty gap stays before the name.
    head_mark_->setVisible(e && !mark.isNull());
    rebuild_guide();
    rebuild_key_fields();
    if (built_) {
        async::spawn(this, [this]() -> async::Task<> { co_await renew_addresses(); });
    }
    show_addresses();
    drop_result();
    evaluate();
}

async::Task<> ConnectionWizard::renew_addresses()
{
    // Taken before either branch, so that even an answer from the registry outdates a request
    // still under way. If request 4 for one exchange is waiting when the user picks another, the
    // new call raises ip_ticket_ to 5 and the late answer is discarded.
    const int ticket = ++ip_ticket_;
    const QString code = exchange_code();
    if (registry_held()) {
        ips_ = code.isEmpty() ? QStringList() : QStringList(book_->current()->ips_for(code));
        show_addresses();
        co_return;
    }
    QStringList found;
    try {
        found = (co_await api_.egress_ips(code)).ips;
    } catch (const api::ApiError&) {
        // A failed request counts as no addresses; keeping the old ones would show the user those
        // of another exchange.
        found.clear();
    }
    // A newer request, or another exchange since, makes this answer stale.
    if (ticket != ip_ticket_ || code != exchange_code()) {
        co_return;
    }
    ips_ = found;
    show_addresses();
}

// Forgets the result together with the envelope from the test, so neither outlives the other.
// Status line and check rows are reset only if there was a result, which leaves a message shown
// without one in place.
void ConnectionWizard::drop_result()
{
    const bool had = result_.has_value();
    result_.reset();
    test_envelope_.reset();
    if (had) {
        set_status(QString());
        rebuild_checks();
    }
    evaluate();
}

// The one place that sets the foot's buttons and the visible page; code that changes an input of
// foot_state() must call it afterwards.
void ConnectionWizard::evaluate()
{
    FootInput in;
    in.step = step_;
    in.has_exchange = exchange() != nullptr;
    // A name of blanks only counts as missing.
    in.name_given = !name_->text().trimmed().isEmpty();
    in.has_route = has_route();
    in.terms_ticked = consent_ && consent_->isChecked();
    in.frozen_hint = state::frozen_hint();
    in.has_result = result_.has_value();
    if (result_) {
        const auto* e = exchange();
        // Tells the check which markets the exchange has. Should no exchange be chosen, it assumes
        // perp without spot, the same defaults as FootInput's caller needs for check_states().
        in.savable = can_save(check_states(name_->text(), &*result_, e && e->spot, !e || e->perp));
    }
    const FootState state = foot_state(in);
    page_one_->setVisible(step_ == 0);
    page_two_->setVisible(step_ == 1);
    next_->setVisible(state.next_visible);
    back_->setVisible(!state.next_visible);
    test_->setVisible(!state.next_visible);
    save_->setVisible(!state.next_visible);
    next_->setEnabled(state.next_enabled);
    test_->setEnabled(state.test_enabled);
    save_->setEnabled(state.save_enabled);
    hint_->setText(state.hint);
    if (stepper_for_ != step_) {
        rebuild_stepper();
    }
    // Comes last because refit() measures the page that is now visible.
    refit();
}

// Does not test whether the step is allowed; the enabled state evaluate() gives next_ is what
// holds the user back. The check rows are rebuilt before their page appears.
void ConnectionWizard::go_next()
{
    rebuild_checks();
    step_ = 1;
    evaluate();
}

// Keeps the test result, so a user who only looks back at step 1 need not test the key again.
void ConnectionWizard::go_back()
{
    step_ = 0;
    evaluate();
}

void ConnectionWizard::focus_first()
{
    chooser_->setFocus();
}

// Hides at once, reports, and only then asks for deletion. deleteLater() waits for the event loop,
// so the wizard is still alive during on_closed and when the button click or key press that led
// here returns.
void ConnectionWizard::close_wizard()
{
    hide();
    if (on_closed) {
        on_closed();
    }
    deleteLater();
}

void ConnectionWizard::set_status(const QString& text)
{
    status_->setText(text);
}

// Sizes the card to the window and gives the current page the height its content needs, as far as
// there is room; beyond that the page scrolls.
void ConnectionWizard::refit()
{
    const WizardSizes sizes = wizard_sizes(width(), height(), terms_ != nullptr);
    card_->setFixedWidth(sizes.card_w);
    card_->setMaximumHeight(sizes.card_max_h);
    if (terms_) {
        terms_->setFixedWidth(sizes.terms_w);
        terms_->setMaximumHeight(sizes.terms_max_h);
    }
    // The minimum heights from the last run must go first, and the layout must be activated, or
    // the chrome measured below would include the old page height and the card could not shrink.
    page_one_->setMinimumHeight(0);
    page_two_->setMinimumHeight(0);
    card_->layout()->activate();
    const int chrome = card_->layout()->minimumSize().height();
    QScrollArea* current = step_ == 0 ? page_one_ : page_two_;
    const int content = current->widget() ? current->widget()->sizeHint().height() : 0;
    // 32 is the outer layout's top and bottom margin, 16 each. In a window 700 high with 200 of
    // chrome, 468 is left: content of 300 gets 300, content of 600 gets 468 and scrolls. In a very
    // low window the difference turns negative and is raised to 0.
    current->setMinimumHeight(std::max(0, std::min(content, height() - 32 - chrome)));
}

// Applies the palette to all registered widgets and to the cards. Without force it returns early
// when the palette's name is unchanged, so callers that added labels or turned the chevron must
// force it.
void ConnectionWizard::restyle(bool force)
{
    const design::Palette& p = design::colors();
    if (!force && p.name == palette_applied_) {
        return;
    }
    palette_applied_ = p.name;
    // Labels deleted in a rebuild leave null pointers here; they are removed first because the
    // loop below uses each pointer unchecked.
    styled_.removeIf([](const QPair<QPointer<QWidget>, QString>& entry) { return entry.first.isNull(); });
    for (const auto& [widget, role] : styled_) {
        if (role == u"border") {
            widget->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(p.role(role)));
        } else {
            widget->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(p.role(role)));
        }
    }
    const QString sheet =
        QStringLiteral("QFrame#wizardCard { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QFrame#wizBox { background: %3; border: 1px solid %4; border-radius: 8px; }"
                       "QPushButton#wizLink { background: transparent; border: none; color: %5; padding: 2px 4px; }"
                       "QPushButton#wizLink:hover { color: %6; }"
                       "QPushButton#wizPrimary { background: %7; color: %8; border: none; border-radius: 6px;"
                       " font-weight: bold; padding: 0 16px; }"
                       "QPushButton#wizPrimary:disabled { background: %9; color: %10; }")
            .arg(p.surface, p.border_strong, p.surface_2, p.border, p.info, p.text, p.accent, p.accent_text,
                 p.surface_3)
            .arg(p.text_faint);
    card_->setStyleSheet(sheet);
    if (terms_) {
        terms_->setStyleSheet(sheet);
    }
    fees_chevron_->setPixmap(
        design::pixmap(fees_open_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"), p.text_muted, 14,
                       devicePixelRatioF()));
    update();
}

void ConnectionWizard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The colour is translucent, so the host's content stays visible around the card.
    painter.fillRect(rect(), QColor(0, 0, 0, design::colors().dark ? VEIL_DARK : VEIL_LIGHT));
}

void ConnectionWizard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refit();
}

void ConnectionWizard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close_wizard();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Follows a change of theme while the wizard is open. One change can send several of these events;
// after the first, palette_applied_ holds the new name and the rest do nothing.
void ConnectionWizard::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ApplicationPaletteChange) {
        if (design::colors().name != palette_applied_) {
            // Rebuilt rather than recoloured: the stepper, for one, writes palette colours
            // straight into its badges, where restyle() does not reach. restyle() comes last so
            // that it also colours labels registered during the rebuilds.
            rebuild_guide();
            rebuild_checks();
            rebuild_stepper();
            restyle(true);
        }
    }
}

}  // namespace qv::screens::connections
