/*
 * Builds the referral balance dialog, moves between its pages and fits its size to the page shown.
 * The pages are built once in the constructor and later only filled and switched; flow_ names the
 * running flow and flow_steps() its order of pages, from which show_page() and go_back() work. The
 * main button and the Enter key both end in advance(), which picks the next action by page. Loaded
 * data arrives through show_info(), which refills the home page without leaving the current one.
 * sync_buttons() must follow a change of busy_, the challenge or the dead-code flag, and
 * schedule_fit() a change of height.
 */
#include "qv_term_desktop/screens/referral/referral_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/account/referral_rules.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/freeze.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/account/card.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"
#include "qv_term_desktop/screens/common/code_entry_view.h"
#include "qv_term_desktop/screens/common/code_texts.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::referral {

using namespace qv::dialogs;

namespace {

// A QPointer turns null when the dialog is destroyed, so a closed and deleted dialog is not handed
// out again.
QPointer<ReferralDialog> open_dialog;

// Index of the note column, the last of the five headers in build_home(). fit_table() treats the
// columns below it as fixed and gives this one the rest.
constexpr int COL_NOTE = 4;
// The roles of the Details cell: the full text copied on a click.
constexpr int FULL_ROLE = Qt::UserRole + 40;

int side_margin()
{
    return design::METRICS.gap_lg + 8;
}

QString colored(const QString& role, int px)
{
    return QStringLiteral("font-size: %1px; color: %2; background: transparent;")
        .arg(QString::number(px), design::colors().role(role));
}

// The pages' stack sizes itself by the page shown, so the dialog fits the current page.
class PageStack : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;
    // A plain QStackedWidget asks for room for its largest page. These four overrides ask the
    // current page instead, so whoever switches pages must call updateGeometry() afterwards.
    // Without a page the hints are empty and the height for a width is -1, Qt's value for "no
    // preference".
    QSize sizeHint() const override { return currentWidget() ? currentWidget()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return currentWidget() ? currentWidget()->minimumSizeHint() : QSize(); }
    bool hasHeightForWidth() const override { return currentWidget() && currentWidget()->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        return currentWidget() ? currentWidget()->heightForWidth(width) : -1;
    }
};

// A scroll area that prefers the size of its content at the current width.
class FitScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Wrapped text needs more height in a narrow viewport, so the height is asked for the real
    // width. Before the first layout that width may be zero, and the content's own hint serves
    // instead.
    QSize sizeHint() const override
    {
        QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const QSize hint = content->sizeHint();
        const int w = viewport()->width() > 0 ? viewport()->width() : hint.width();
        const int h = content->hasHeightForWidth() ? content->heightForWidth(w) : hint.height();
        // The larger height wins: a hint of 300 with 360 needed at this width gives 360.
        return {hint.width(), std::max(h, hint.height())};
    }
    // No minimum, so the dialog can be lower than its content and the area scrolls.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// Made for values such as amounts and addresses: plain text, so nothing in them is read as markup,
// wrapped when long and selectable with the mouse.
QLabel* value_label(QWidget* parent, int px, bool bold = false)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("font-size: %1px; %2 background: transparent;")
                             .arg(QString::number(px), bold ? QStringLiteral("font-weight: bold;") : QString()));
    return label;
}

}  // namespace

// The base class is initialised before args_, so args.parent is read before args is moved from.
// The constructor builds the stepper, pages and footer in that order, and only then shows home,
// because show_page() touches parts of all three.
ReferralDialog::ReferralDialog(ReferralArgs args)
    : chrome::ChromeDialog(qv::t(u"account.referral.balance"), args.parent), args_(std::move(args))
{
    SCROLLS = true;
    setFixedWidth(REFERRAL_W);
    const design::Metrics& m = design::METRICS;
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(side_margin(), m.gap_lg, side_margin(), m.gap_lg);
    column->setSpacing(m.gap_md);

    stepper_box_ = new QWidget(body());
    stepper_row_ = new QHBoxLayout(stepper_box_);
    stepper_row_->setContentsMargins(0, 0, 0, 0);
    // Hidden until a flow starts; home and done have no steps.
    stepper_box_->hide();
    column->addWidget(stepper_box_);

    scroll_ = new FitScroll(body());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the width of the viewport, which is what lets long texts wrap instead of
    // running out of view.
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    pages_ = new PageStack();
    // Pairs each page name with the method that fills its pane. A new page needs an entry here,
    // and a place in flow_steps() if it belongs to a flow.
    const QList<std::pair<QString, void (ReferralDialog::*)(QWidget*)>> builders = {
        {PAGE_HOME, &ReferralDialog::build_home},     {PAGE_ADDRESS, &ReferralDialog::build_address},
        {PAGE_AMOUNT, &ReferralDialog::build_amount}, {PAGE_CONFIRM, &ReferralDialog::build_confirm},
        {PAGE_CODE, &ReferralDialog::build_code},     {PAGE_DONE, &ReferralDialog::build_done}};
    for (const auto& [name, build] : builders) {
        QWidget* pane = dialogs::pane();
        // The layout has to exist before the builder runs, as the builders fetch it from the pane.
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(m.gap_md);
        (this->*build)(pane);
        // Added after the builder, so the stretch ends up last and keeps the content at the top.
        layout->addStretch(1);
        page_panes_.insert(name, pane);
        pages_->addWidget(pane);
    }
    scroll_->setWidget(pages_);
    column->addWidget(scroll_, 1);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addStretch(1);
    back_ = new QPushButton(qv::t(u"account.back"), body());
    back_->setMinimumHeight(32);
    next_ = dialogs::primary_button(qv::t(u"account.next"), 32, body());
    footer->addWidget(back_);
    footer->addWidget(next_);
    column->addLayout(footer);
    connect(back_, &QPushButton::clicked, this, &ReferralDialog::go_back);
    connect(next_, &QPushButton::clicked, this, &ReferralDialog::advance);

    // A change of the freeze state can lock or unlock the actions, so the cards are worked out
    // again; before the first load refresh_cards() does nothing.
    state::watch_freeze(this, [this] { refresh_cards(); });
    show_page(PAGE_HOME);
    // Put off until the event loop runs, when the dialog is fully built. Having this as its
    // context, the timer is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { load(); });
}

ReferralDialog::~ReferralDialog() = default;

// ---- pages ----

void ReferralDialog::build_home(QWidget* pane)
{
    // The constructor gave the pane a QVBoxLayout, so the cast holds; the other builders rely on
    // the same.
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());
    layout->addWidget(label(qv::t(u"referral.balance"), 12, QStringLiteral("text_muted"), false, false, pane));
    balance_ = label(QString(), 28, QStringLiteral("text"), true, false, pane);
    balance_->setTextFormat(Qt::PlainText);
    layout->addWidget(balance_);
    pending_ = label(QString(), 13, QStringLiteral("text_muted"), false, true, pane);
    pending_->setTextFormat(Qt::PlainText);
    pending_->hide();
    layout->addWidget(pending_);
    layout->addWidget(divider(pane));

    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    // The order must match the list of totals in show_info(), which fills these rows by index.
    const QStringList captions = {QStringLiteral("referral.total.earned"), QStringLiteral("referral.total.withdrawn"),
                                  QStringLiteral("referral.total.spent"),
                                  QStringLiteral("referral.total.to_commission")};
    for (int i = 0; i < captions.size(); ++i) {
        grid->addWidget(label(qv::t(captions[i]), 13, QStringLiteral("text_muted"), false, true, pane), i, 0);
        auto* value = label(QString(), 13, QStringLiteral("text"), false, false, pane);
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, i, 1);
        totals_.append(value);
    }
    layout->addLayout(grid);

    auto* cards = new QHBoxLayout();
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(design::METRICS.gap_sm);
    const QList<std::pair<QString, QString>> actions = {{FLOW_WITHDRAW, QStringLiteral("referral.action.withdraw")},
                                                        {FLOW_TRANSFER, QStringLiteral("referral.action.transfer")},
                                                        {ACTION_PAY, QStringLiteral("referral.action.pay")}};
    for (const auto& [key, title] : actions) {
        auto* card = new account::Card(pane);
        card->body()->addWidget(label(qv::t(title), 14, QStringLiteral("text"), true, true, card));
        auto* note = label(QString(), 11, QStringLiteral("text_muted"), false, true, card);
        note->setTextFormat(Qt::PlainText);
        card->body()->addWidget(note);
        card->body()->addStretch(1);
        // Locked until refresh_cards() has info to judge by, so no action can be clicked during
        // the first load.
        card->set_locked(true);
        cards->addWidget(card, 1);
        // The card and its note are stored under the same key, which is how refresh_cards() finds
        // the note of a card.
        cards_.insert(key, card);
        card_notes_.insert(key, note);
    }
    connect(cards_.value(FLOW_WITHDRAW), &account::Card::clicked, this, &ReferralDialog::start_withdraw);
    connect(cards_.value(FLOW_TRANSFER), &account::Card::clicked, this, &ReferralDialog::start_transfer);
    connect(cards_.value(ACTION_PAY), &account::Card::clicked, this, &ReferralDialog::choose_pay);
    layout->addLayout(cards);

    status_ = label(qv::t(u"referral.loading"), 12, QStringLiteral("text_muted"), false, true, pane);
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);

    requests_box_ = new QWidget(pane);
    auto* box = new QVBoxLayout(requests_box_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(design::METRICS.gap_xs);
    box->addWidget(label(qv::t(u"referral.requests"), 12, QStringLiteral("text_muted"), false, false, requests_box_));
    widgets::TableOptions options;
    options.exact_wrap = true;
    table_ =
        widgets::build_table({qv::t(u"referral.col.date"), qv::t(u"referral.col.order"), qv::t(u"referral.col.amount"),
                              qv::t(u"referral.col.status"), qv::t(u"referral.col.note")},
                             options, requests_box_);
    widgets::wrap_cells(table_, true, true);
    table_->verticalHeader()->hide();
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The viewport's resize events reach eventFilter(), which shares out the column widths again.
    table_->viewport()->installEventFilter(this);
    connect(table_, &QTableWidget::cellClicked, this, &ReferralDialog::copy_details);
    // Resizing another column changes the room left for the notes. The note column itself is left
    // out, so that setting it does not ask for another fit.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section != COL_NOTE) fit_table();
    });
    box->addWidget(table_);
    // Shown by fill_table() once there are requests to list.
    requests_box_->hide();
    layout->addWidget(requests_box_);
}

// Adds a hidden error line at the pane's current end and registers it under the page name, where
// show_error() looks it up. The place of the call in a builder is therefore the place of the line
// on the page.
QLabel* ReferralDialog::add_error(QWidget* pane, const QString& page)
{
    auto* error = label(QString(), 12, QStringLiteral("loss"), false, true, pane);
    error->setTextFormat(Qt::PlainText);
    error->hide();
    static_cast<QVBoxLayout*>(pane->layout())->addWidget(error);
    errors_.insert(page, error);
    return error;
}

void ReferralDialog::build_address(QWidget* pane)
{
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());
    address_ = new QLineEdit(pane);
    address_->setMinimumHeight(30);
    address_->setPlaceholderText(qv::t(u"referral.address.hint"));
    // The validator limits what can be typed; the full check follows in accept_address().
    address_->setValidator(new QRegularExpressionValidator(QRegularExpression(ADDRESS_PATTERN), address_));
    layout->addWidget(field(qv::t(u"referral.address"), address_).pane);
    auto* warning = label(qv::t(u"referral.address.warning"), 12, QStringLiteral("warn"), false, true, pane);
    layout->addWidget(warning);
    QLabel* error = add_error(pane, PAGE_ADDRESS);
    // textEdited comes from typing and not from setText(), so the error goes away once the user
    // starts to correct the entry.
    connect(address_, &QLineEdit::textEdited, error, &QLabel::hide);
    address_->installEventFilter(this);
}

void ReferralDialog::build_amount(QWidget* pane)
{
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());
    amount_ = new QLineEdit(pane);
    amount_->setMinimumHeight(30);
    amount_->setValidator(new QRegularExpressionValidator(QRegularExpression(account::AMOUNT_PATTERN), amount_));
    // The caption is empty here because it depends on the flow and the currency; enter_amount()
    // sets it.
    const Field f = field(QString(), amount_);
    amount_caption_ = f.caption;
    layout->addWidget(f.pane);
    chip_row_ = new QWidget(pane);
    // Only the empty row is made here. The presets come with the loaded info, and enter_amount()
    // fills the row at each call.
    auto* chips = new QHBoxLayout(chip_row_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(design::METRICS.gap_xs);
    layout->addWidget(chip_row_);
    amount_hint_ = label(QString(), 12, QStringLiteral("text_muted"), false, true, pane);
    amount_hint_->setTextFormat(Qt::PlainText);
    layout->addWidget(amount_hint_);
    QLabel* error = add_error(pane, PAGE_AMOUNT);
    connect(amount_, &QLineEdit::textEdited, error, &QLabel::hide);
    amount_->installEventFilter(this);
}

void ReferralDialog::build_confirm(QWidget* pane)
{
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    // Three rows for both flows, filled by enter_confirm(). The first holds the amount and is
    // larger and bold.
    for (int i = 0; i < 3; ++i) {
        auto* caption = label(QString(), 12, QStringLiteral("text_muted"), false, false, pane);
        QLabel* value = value_label(pane, i == 0 ? 15 : 13, i == 0);
        grid->addWidget(caption, i, 0, Qt::AlignTop);
        grid->addWidget(value, i, 1);
        fact_captions_.append(caption);
        fact_values_.append(value);
    }
    layout->addLayout(grid);
    confirm_warning_ = label(QString(), 12, QStringLiteral("warn"), false, true, pane);
    layout->addWidget(confirm_warning_);
    confirm_note_ = label(QString(), 12, QStringLiteral("text_muted"), false, true, pane);
    layout->addWidget(confirm_note_);
    add_error(pane, PAGE_CONFIRM);
}

void ReferralDialog::build_code(QWidget* pane)
{
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());
    layout->addWidget(label(qv::t(u"referral.code.title"), 15, QStringLiteral("text"), true, false, pane));
    code_prompt_ = label(QString(), 13, QStringLiteral("text_muted"), false, true, pane);
    code_prompt_->setTextFormat(Qt::PlainText);
    layout->addWidget(code_prompt_);
    // Must exist before the first sync_code_page(), which reads this field, the resend link and
    // the countdown whichever page is showing.
    code_ = common::code_field(std::nullopt, pane);
    layout->addWidget(code_);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    resend_ = common::link(qv::t(u"login.code.resend"), pane);
    row->addWidget(resend_);
    row->addStretch(1);
    layout->addLayout(row);
    // The lambda tells the countdown whether a resend makes sense at all. It names the same
    // conditions that resend() checks again before it sends.
    countdown_ = new common::Countdown(resend_, this,
                                       [this] { return challenge_ && challenge_->by_mail() && !busy_ && !code_dead_; });
    connect(resend_, &QPushButton::clicked, this, &ReferralDialog::resend);
    QLabel* error = add_error(pane, PAGE_CODE);
    // Typing hides the error and also re-checks the main button, which depends on the number of
    // digits.
    connect(code_, &QLineEdit::textEdited, this, [this, error] {
        error->hide();
        sync_code_page();
    });
    code_->installEventFilter(this);
}

void ReferralDialog::build_done(QWidget* pane)
{
    // The order line and the note stay empty until show_done() fills them.
    auto* layout = static_cast<QVBoxLayout*>(pane->layout());
    auto* mark = new QLabel(pane);
    mark->setPixmap(check_disc(72, design::colors().profit, QStringLiteral("#ffffff")));
    mark->setAlignment(Qt::AlignCenter);
    layout->addWidget(mark);
    auto* title = label(qv::t(u"referral.done.title"), 17, QStringLiteral("text"), true, true, pane);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    done_order_ = label(QString(), 15, QStringLiteral("text"), false, true, pane);
    done_order_->setTextFormat(Qt::PlainText);
    done_order_->setAlignment(Qt::AlignCenter);
    layout->addWidget(done_order_);
    done_note_ = label(QString(), 13, QStringLiteral("text_muted"), false, true, pane);
    done_note_->setAlignment(Qt::AlignCenter);
    layout->addWidget(done_note_);
}

// ---- navigation ----

QStringList ReferralDialog::flow_steps() const
{
    // The one place that defines the order of pages. An empty list means that no flow is running,
    // which show_page() reads as no stepper and no Back.
    if (flow_ == FLOW_WITHDRAW) return {PAGE_ADDRESS, PAGE_AMOUNT, PAGE_CONFIRM, PAGE_CODE};
    if (flow_ == FLOW_TRANSFER) return {PAGE_AMOUNT, PAGE_CONFIRM};
    return {};
}

// Switches to a page and renews what depends on it. flow_ must already hold its new value, since
// the steps are read from it. Fields and texts are not filled here; the enter and accept methods
// do that before they call it.
void ReferralDialog::show_page(const QString& page)
{
    page_ = page;
    // The number goes up at each call, even when the same page is shown again, so two visits to
    // one page can be told apart.
    ++visit_;
    pages_->setCurrentWidget(page_panes_.value(page));
    // PageStack now reports another page's size, and the layouts around it have to ask again.
    pages_->updateGeometry();
    const QStringList steps = flow_steps();
    // The position within the flow, or -1 for a page outside it. The amount page is 1 in a
    // withdrawal, after the address, but 0 in a transfer.
    const qsizetype at = steps.indexOf(page);
    // The old header's parts leave at once, not only when their deletion comes round.
    for (QWidget* part : stepper_box_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) part->hide();
    clear_layout(stepper_row_);
    if (at >= 0) {
        QStringList keys;
        for (const QString& step : steps) keys << QStringLiteral("referral.step.") + step;
        Stepper stepper(keys);
        stepper.paint(int(at));
        stepper_row_->addLayout(stepper.layout());
        stepper_box_->show();
    } else {
        stepper_box_->hide();
    }
    back_->setVisible(at >= 0);
    // Home has no main button, because its cards start the flows.
    next_->setVisible(page != PAGE_HOME);
    sync_buttons();
    schedule_fit();
}

void ReferralDialog::sync_buttons()
{
    // Chooses the label by page, and on the code page by whether the code is dead.
    // sync_code_page() comes last on purpose: there it replaces the enabled state set just before
    // with a stricter one.
    QString text = qv::t(u"account.next");
    if (page_ == PAGE_CONFIRM) {
        text = flow_ == FLOW_TRANSFER ? qv::t(u"referral.transfer.send") : qv::t(u"referral.withdraw.confirm");
    } else if (page_ == PAGE_CODE) {
        text = code_dead_ ? qv::t(u"referral.withdraw.new_code") : qv::t(u"referral.withdraw.send");
    } else if (page_ == PAGE_DONE) {
        text = qv::t(u"referral.done.ok");
    }
    next_->setText(text);
    next_->setEnabled(!busy_);
    sync_code_page();
}

void ReferralDialog::sync_code_page()
{
    // The field accepts input only while a challenge is open, so digits cannot be typed for a code
    // that has expired.
    const bool alive = !code_dead_ && challenge_.has_value();
    code_->setEnabled(alive);
    resend_->setVisible(challenge_ && challenge_->by_mail() && !code_dead_);
    countdown_->sync();
    // Elsewhere the main button belongs to sync_buttons(); going on would disable it for want of a
    // code.
    if (page_ != PAGE_CODE) return;
    // A dead code needs no digits, since the button then asks for a new one. Otherwise a challenge
    // and a code of full length are needed.
    const bool ready = code_dead_ || (challenge_ && common::code_digits(code_->text()).size() == common::CODE_LENGTH);
    next_->setEnabled(ready && !busy_);
}

void ReferralDialog::go_back()
{
    // Leaving the code page gives up the challenge, so coming forward again asks for a new code,
    // which then fits an amount or address changed meanwhile.
    if (page_ == PAGE_CODE) drop_challenge();
    const QStringList steps = flow_steps();
    const qsizetype at = steps.indexOf(page_);
    // Covers the first step (0) and a page outside the flow (-1). In a transfer the confirmation
    // at 1 leads back to the amount, and the amount at 0 leads home.
    if (at <= 0) {
        go_home();
        return;
    }
    show_page(steps.at(at - 1));
}

// Ends the flow. The accepted address and amount are not cleared here, so they are offered again
// when a flow is started next.
void ReferralDialog::go_home()
{
    flow_.clear();
    // While a money request stands unanswered its id stays, so a repeat is the same operation.
    if (!unanswered_) request_id_.clear();
    // Done before show_page(), whose button sync reads the challenge and the dead-code flag.
    drop_challenge();
    show_page(PAGE_HOME);
}

// Unlike kill_code(), this leaves no dead state and no message behind: the user walked away, and
// the code did not fail.
void ReferralDialog::drop_challenge()
{
    challenge_.reset();
    code_dead_ = false;
    countdown_->stop();
}

// The single way forward, shared by the main button and the Enter key, so the busy check here
// covers both. On home it does nothing. A dead code leads back to ask_code(), and only a live one
// to send_withdrawal().
void ReferralDialog::advance()
{
    if (busy_) return;
    if (page_ == PAGE_ADDRESS) {
        accept_address();
    } else if (page_ == PAGE_AMOUNT) {
        accept_amount();
    } else if (page_ == PAGE_CONFIRM) {
        if (flow_ == FLOW_WITHDRAW) {
            ask_code();
        } else {
            send_transfer();
        }
    } else if (page_ == PAGE_CODE) {
        if (code_dead_) {
            ask_code();
        } else {
            send_withdrawal();
        }
    } else if (page_ == PAGE_DONE) {
        go_home();
    }
}

// ---- home ----

QString ReferralDialog::currency() const
{
    // The fallback lets pages be drawn before anything is loaded.
    return info_ ? info_->currency_code : QStringLiteral("USDT");
}

// Takes in fresh info and redraws the home page from it. It leaves page_, flow_ and the input
// fields alone, so a load that ends in the middle of a flow does not disturb it.
void ReferralDialog::show_info(const qv::account::ReferralInfo& info)
{
    info_ = info;
    loaded_once_ = true;
    const QString code = info.currency_code;
    balance_->setText(qv::account::balance_text(info.wallet.balance, code));
    pending_->setText(
        qv::t(u"referral.pending", {{QStringLiteral("amount"), qv::account::balance_text(info.wallet.pending, code)}}));
    // A pending sum of zero is not worth a line.
    pending_->setVisible(info.wallet.pending.sign() > 0);
    // Same order as the captions in build_home(); the loop pairs them by index.
    const QList<Decimal> totals = {info.wallet.total_earned, info.wallet.total_withdrawn, info.wallet.total_spent,
                                   info.wallet.total_to_commission};
    for (int i = 0; i < totals_.size(); ++i) totals_[i]->setText(qv::account::balance_text(totals[i], code));
    status_->hide();
    refresh_cards();
    fill_table();
    schedule_fit();
}

QString ReferralDialog::action_note(const QString& key) const
{
    // An unknown key gives a null label and so an empty text.
    const QLabel* note = card_notes_.value(key);
    return note ? note->text() : QString();
}

void ReferralDialog::refresh_cards()
{
    // Without info the cards keep the locked state that build_home() gave them.
    if (!info_) return;
    const qv::account::ReferralInfo& info = *info_;
    const qv::account::WithdrawalRules& w = info.withdrawal;
    const std::optional<Decimal> minimum = qv::account::subscription_min(args_.meta, info.currency_code);
    // Each action has a text that says why it is blocked, empty when it is allowed. That one
    // string decides the lock, the note and its colour.
    const QHash<QString, QString> blocks = {{FLOW_WITHDRAW, qv::account::withdraw_block(info)},
                                            {FLOW_TRANSFER, qv::account::transfer_block(info)},
                                            {ACTION_PAY, qv::account::pay_block(info, args_.meta)}};
    const QHash<QString, QString> hints = {
        {FLOW_WITHDRAW, qv::t(u"referral.action.withdraw_hint",
                              {{QStringLiteral("asset"), w.asset},
                               {QStringLiteral("network"), w.network},
                               {QStringLiteral("amount"), qv::account::amount_text(w.min_amount, info.currency_code)},
                               {QStringLiteral("hours"), qint64(w.processing_hours)}})},
        {FLOW_TRANSFER, qv::t(u"referral.action.transfer_hint")},
        {ACTION_PAY, qv::t(u"referral.action.pay_hint",
                           {{QStringLiteral("amount"),
                             qv::account::amount_text(minimum.value_or(Decimal(0)), info.currency_code)}})}};
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it) {
        const QString& block = blocks.value(it.key());
        QLabel* note = card_notes_.value(it.key());
        it.value()->set_locked(!block.isEmpty());
        // An allowed action explains itself in the muted colour; a blocked one gives the reason in
        // the warning colour.
        note->setText(block.isEmpty() ? hints.value(it.key()) : block);
        note->setStyleSheet(colored(block.isEmpty() ? QStringLiteral("text_muted") : QStringLiteral("warn"), 11));
    }
}

void ReferralDialog::fill_table()
{
    // The table is filled anew at each call; setItem() takes ownership of the new item and deletes
    // the one it replaces.
    const QList<qv::account::Withdrawal> rows = info_ ? info_->withdrawals : QList<qv::account::Withdrawal>();
    table_->setRowCount(int(rows.size()));
    const QString code = currency();
    const QFont mono(design::TYPE.mono);
    for (int r = 0; r < rows.size(); ++r) {
        const qv::account::Withdrawal& w = rows.at(r);
        const QString note = qv::account::withdrawal_note(w);
        const QString full = qv::account::withdrawal_full(w);
        const QStringList texts = {
            w.created_at ? qv::account::date_text(*w.created_at) : QString(),
            w.order_id.value_or(QString::number(w.id)),
            (qv::account::plain_text(w.amount.value_or(Decimal(0))) + u' ' + code).trimmed(),
            qv::account::status_text(w),
            note,
        };
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts.at(c));
            if (c == 1) item->setFont(mono);
            if (c == COL_NOTE) {
                // The cell shows the note, while the full text travels with the item for
                // copy_details().
                item->setData(FULL_ROLE, full);
                QStringList tip;
                if (!note.isEmpty()) tip << note;
                // A full text equal to the note is not repeated in the tooltip.
                if (!full.isEmpty() && full != note) tip << full;
                item->setToolTip(tip.join(u'\n'));
                if (w.status == qv::account::STATUS_COMPLETED) item->setFont(mono);
            }
            table_->setItem(r, c, item);
        }
    }
    // Made visible before the fit, and hidden altogether when there are no requests.
    requests_box_->setVisible(!rows.isEmpty());
    fit_table();
}

// Sizes the first four columns to their content, gives the note column what is left and then sets
// the table's height. It runs after a fill, a resize of the viewport and a resize of another
// column, so it has to come to rest by itself.
void ReferralDialog::fit_table()
{
    if (!table_ || table_->rowCount() == 0) return;
    QHeaderView* header = table_->horizontalHeader();
    int used = 0;
    {
        // Setting widths would emit sectionResized and call this method again from within; the
        // blocker stops that until the block ends.
        const QSignalBlocker quiet(header);
        for (int c = 0; c < COL_NOTE; ++c) {
            table_->resizeColumnToContents(c);
            used += table_->columnWidth(c);
        }
        details_floor_ = std::max(DETAILS_FLOOR, widgets::word_floor(table_, COL_NOTE) + 1);
        // The note column never gets less than its floor. With a viewport of 600, 420 used and a
        // floor of 150 it gets 180; with 500 used it gets 150, and the table scrolls sideways by
        // 50.
        table_->setColumnWidth(COL_NOTE, std::max(details_floor_, table_->viewport()->width() - used));
    }
    // Comes after the widths, because the wrapped text's height depends on them.
    table_->resizeRowsToContents();
    int height = header->height() + 4;
    // At most TABLE_ROWS rows count towards the height; further rows are reached by scrolling.
    for (int r = 0; r < std::min(TABLE_ROWS, table_->rowCount()); ++r) height += table_->rowHeight(r);
    if (table_->horizontalScrollBar()->maximum() > 0) height += table_->horizontalScrollBar()->sizeHint().height();
    // A new height can resize the viewport and lead back here. Acting only on a real change ends
    // that circle.
    if (table_->height() != height) {
        table_->setFixedHeight(height);
        schedule_fit();
    }
}

// Only the note column copies on a click, and only when the item holds a full text; the toast then
// confirms it.
void ReferralDialog::copy_details(int row, int column)
{
    if (column != COL_NOTE) return;
    const QTableWidgetItem* item = table_->item(row, column);
    const QString full = item ? item->data(FULL_ROLE).toString() : QString();
    if (full.isEmpty()) return;
    QApplication::clipboard()->setText(full);
    widgets::toast(qv::t(u"common.copied"), table_);
}

// ---- size ----

void ReferralDialog::schedule_fit()
{
    // Several changes in one go lead to a single fit. It waits for the event loop, when the
    // changes that asked for it are complete.
    if (fit_pending_) return;
    fit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        fit_pending_ = false;
        fit();
    });
}

void ReferralDialog::fit()
{
    // A hidden dialog is fitted by showEvent() instead, and a size the user has chosen is left
    // alone.
    if (!isVisible() || user_sized()) return;
    // The hints of nested layouts may still be those of the old content; activating them first
    // makes sizeHint() below reflect the current page.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->layout()) w->layout()->activate();
    }
    scroll_->updateGeometry();
    if (layout()) layout()->activate();
    const QScreen* screen = this->screen();
    // The height the screen offers, less a gap. Without a screen the large number acts as no
    // limit.
    const int room = screen ? screen->availableGeometry().height() - SCREEN_GAP : 10000;
    // The screen limits the wanted height, but the minimum comes last and wins. A hint of 900 with
    // room for 700 and a minimum of 300 gives 700, and the page scrolls.
    const int wanted = std::max(std::min(sizeHint().height(), room), minimumSizeHint().height());
    if (wanted != height()) resize(width(), wanted);
}

// The first point at which fit() can act, as it needs a visible dialog. Each showing also asks for
// fresh data; if the constructor's load is still running, this one returns at once.
void ReferralDialog::showEvent(QShowEvent* event)
{
    chrome::ChromeDialog::showEvent(event);
    fit();
    QTimer::singleShot(0, this, [this] { load(); });
}

bool ReferralDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed here, so the viewport still handles its own resize.
    if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) fit_table();
    // The keys are caught directly because QLineEdit does not emit returnPressed while its
    // validator finds the text incomplete. This way Enter always reaches advance(), and an
    // unfinished entry gets its error text.
    if ((watched == address_ || watched == amount_ || watched == code_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            advance();
            // Marks the key as handled, so it does not go on to trigger something else in the
            // dialog.
            return true;
        }
    }
    return chrome::ChromeDialog::eventFilter(watched, event);
}

// ---- opening ----

ReferralDialog* open_referral_dialog()
{
    // Null when no dialog exists.
    return open_dialog.data();
}

ReferralDialog* open_referral(ReferralArgs args)
{
    // The arguments are moved inside the factory, so they are used up only if a new dialog is
    // really made.
    return account::open_once(open_dialog, [&] { return new ReferralDialog(std::move(args)); });
}

}  // namespace qv::screens::referral
