/*
 * Builds the account column of the sidebar and keeps it in step with the account hub. The panel's
 * constructor lays out the blocks, with the data-dependent ones hidden, subscribes to the hub's
 * balance and meta, and then requests a refresh. A notice sets the fresh flag of its resource and
 * calls render(), which applies new values and works out the account buttons again. Both resources
 * pass their plan code to note_plan(), which signals a change. The dialog, support and terms
 * buttons read the meta held at the moment of the click. Showing the panel or activating the
 * application refreshes the hub and runs the watcher's discovery again.
 */
#include "qv_term_desktop/screens/main_window/profile_view.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/state/remote_values.h"
#include "qv_term_desktop/screens/main_window/profile_rules.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace qv::screens::main_window {

namespace {

constexpr int PLAN_BADGE_H = 18;
// Shared by the stylesheets and the layout margins, so captions, values and links start at the
// same left edge.
constexpr int PAD = 8;
constexpr int NAME_PAD = 6;
constexpr int BLOCK_GAP = 6;
constexpr int UID_BUTTON = 18;
// Serves as the width of the chevron's label and the size of its pixmap; NameRow::elide() also
// subtracts it from the room for the name.
constexpr int CHEVRON = 14;
constexpr int REFERRAL_GAP = 12;

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup in a string that happens to look like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding-left: %2px; background: transparent;")
                             .arg(design::colors().text_muted)
                             .arg(PAD));
    return label;
}

// Starts empty: render() fills the commission balance, and apply_meta() the referral balance.
QLabel* value_label(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: 700; padding-left: %1px; background: transparent;").arg(PAD));
    return label;
}

}  // namespace

NameRow::NameRow(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("profileNameRow"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QFrame#profileNameRow { background: transparent; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(NAME_PAD, 0, 0, 0);
    row->setSpacing(NAME_PAD);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    QFont font = label_->font();
    font.setBold(true);
    font.setPixelSize(14);
    label_->setFont(font);
    chevron_ = new QLabel(this);
    chevron_->setFixedWidth(CHEVRON);
    // The name takes all the stretch, which keeps the fixed-width chevron at the right edge.
    row->addWidget(label_, 1);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    paint_chevron(false);
}

void NameRow::paint_chevron(bool open)
{
    chevron_->setPixmap(design::pixmap(open ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"),
                                       design::colors().text_muted, CHEVRON, devicePixelRatioF()));
}

// The whole name is kept in full_, because the label may hold a shortened form that cannot be
// widened again.
void NameRow::set_text(const QString& text)
{
    full_ = text;
    elide();
}

void NameRow::elide()
{
    // The left margin, the gap before the chevron and the chevron itself are taken off: a row 200
    // px wide leaves 200 - 6 - 6 - 14 = 174 px for the name.
    const int room = width() - NAME_PAD - NAME_PAD - CHEVRON;
    // A row too narrow for any text, such as one not laid out yet, gets the whole name; the next
    // resize shortens it.
    if (room <= 0) {
        label_->setText(full_);
        label_->setToolTip(QString());
        return;
    }
    const QFontMetrics metrics(label_->font());
    label_->setText(metrics.elidedText(full_, Qt::ElideRight, room));
    // The tooltip carries the whole name only while the label shows a shortened one; otherwise it
    // is cleared.
    label_->setToolTip(metrics.horizontalAdvance(full_) > room ? full_ : QString());
}

void NameRow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Works from full_ again, so a name cut in a narrow row comes back when the row widens.
    elide();
}

// The menu's own show and hide signals turn the chevron, so it also turns back when the menu
// closes by Escape or a click elsewhere. menu_ is a QPointer and becomes null if the menu is
// destroyed.
void NameRow::set_menu(QMenu* menu)
{
    menu_ = menu;
    connect(menu, &QMenu::aboutToShow, this, [this] { paint_chevron(true); });
    connect(menu, &QMenu::aboutToHide, this, [this] { paint_chevron(false); });
}

void NameRow::mousePressEvent(QMouseEvent* event)
{
    if (menu_) {
        // popup() returns at once, unlike exec(), so no nested event loop runs inside the press
        // handler. The menu opens at the row's lower left corner.
        menu_->popup(mapToGlobal(rect().bottomLeft()));
    }
    event->accept();
}

LinkLines::LinkLines(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("referralLink"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(t(u"account.referral.copy"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(PAD, 0, 0, 0);
    column->setSpacing(0);
    // Iterates over the addresses of the two members, so that the loop assigns first_ and second_
    // themselves.
    for (QLabel** line : {&first_, &second_}) {
        *line = new QLabel(this);
        (*line)->setTextFormat(Qt::PlainText);
        (*line)->setAttribute(Qt::WA_TransparentForMouseEvents);
        (*line)->setStyleSheet(QStringLiteral("font-family: %1; font-size: 12px;").arg(design::TYPE.mono_stack()));
        column->addWidget(*line);
    }
}

void LinkLines::set_link(const QString& link)
{
    // The whole link is kept apart from the two displayed halves, since link() is what gets
    // copied.
    link_ = link;
    const auto [first, second] = link_lines(link);
    first_->setText(first);
    second_->setText(second);
    // A link that fits one line leaves no blank second line.
    second_->setVisible(!second.isEmpty());
}

QPair<QString, QString> LinkLines::lines() const
{
    return {first_->text(), second_->text()};
}

void LinkLines::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit clicked();
    }
    QFrame::mousePressEvent(event);
}

// The session is held by reference and must outlive the panel. A hub passed in is taken over;
// without one the panel creates its own. That hub is built from the member auth_api_url_, as the
// parameter has been moved from by then, so auth_api_url_ must stay declared before hub_.
ProfilePanel::ProfilePanel(ProfileSession& session, Hooks hooks, QString auth_api_url, QString bot_username,
                           bool security, std::unique_ptr<AccountHub> hub, QWidget* parent)
    : QFrame(parent),
      session_(session),
      hooks_(std::move(hooks)),
      auth_api_url_(std::move(auth_api_url)),
      bot_username_(std::move(bot_username)),
      security_(security),
      hub_(hub ? std::move(hub)
               : std::make_unique<AccountHub>(qv::account::AccountHubOptions{auth_api_url_, session.active_token()}))
{
    setObjectName(QStringLiteral("profileHeader"));
    setStyleSheet(QStringLiteral("QFrame#profileHeader { background: transparent; }"));
    const auto active = session_.active();
    // Stays empty without an active account; copying the UID and building the referral links both
    // test for that.
    uid_text_ = active ? active->uid : QString();

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    name_ = new NameRow(this);
    name_->set_text(session_.name_text());
    layout_->addWidget(name_);
    badge_ = new QLabel(this);
    badge_->setContentsMargins(PAD, 0, 0, 0);
    badge_->hide();
    layout_->addWidget(badge_);
    expiry_ = caption(QString(), this);
    expiry_->hide();
    layout_->addWidget(expiry_);

    layout_->addSpacing(BLOCK_GAP);
    layout_->addWidget(caption(t(u"profile.uid_label"), this));
    auto* uid_row = new QWidget(this);
    auto* row = new QHBoxLayout(uid_row);
    row->setContentsMargins(PAD, 0, 0, 0);
    row->setSpacing(4);
    // The dash is for display only. uid_text_ remains empty, so the copy button does nothing in
    // that case.
    uid_ = new QLabel(uid_text_.isEmpty() ? QStringLiteral("—") : uid_text_, uid_row);
    uid_->setTextFormat(Qt::PlainText);
    uid_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    uid_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    auto* copy_uid = widgets::icon_button(QStringLiteral("copy"), t(u"profile.copy_uid"), UID_BUTTON, 13,
                                          QStringLiteral("text_muted"), true, uid_row);
    connect(copy_uid, &QPushButton::clicked, this, [this, copy_uid] { copy(uid_text_, copy_uid); });
    row->addWidget(uid_);
    row->addWidget(copy_uid);
    // The trailing stretch keeps the copy button right beside the UID instead of at the far edge.
    row->addStretch(1);
    layout_->addWidget(uid_row);

    layout_->addSpacing(BLOCK_GAP);
    balance_caption_ = caption(t(u"profile.commission_label"), this);
    balance_value_ = value_label(this);
    balance_caption_->hide();
    balance_value_->hide();
    layout_->addWidget(balance_caption_);
    layout_->addWidget(balance_value_);
    layout_->addSpacing(BLOCK_GAP);
    fee_caption_ = caption(t(u"profile.fee_rate"), this);
    fee_rate_ = new QLabel(this);
    // fee_rate_html() supplies markup, so this label has to interpret it, unlike the plain-text
    // labels around it.
    fee_rate_->setTextFormat(Qt::RichText);
    fee_rate_->setContentsMargins(PAD, 0, 0, 0);
    reduce_fee_ = new QPushButton(t(u"profile.reduce_fee"), this);
    reduce_fee_->setFlat(true);
    reduce_fee_->setCursor(Qt::PointingHandCursor);
    // The casts give the initializer list one element type; a QLabel* and a QPushButton* would not
    // deduce to a common one.
    for (QWidget* widget :
         {static_cast<QWidget*>(fee_caption_), static_cast<QWidget*>(fee_rate_), static_cast<QWidget*>(reduce_fee_)}) {
        widget->hide();
        layout_->addWidget(widget);
    }

    const bool top_up = !auth_api_url_.isEmpty();
    // The items are requested in the loading state just to learn their keys, order and labels. The
    // buttons stay hidden until render() sets their real state, and a key not returned here has no
    // button for render() to update.
    for (const Item& item : items({state::Status::loading, nullptr, std::nullopt, hub_->live(), top_up, security_})) {
        if (item.key == TOP_UP && !top_up) {
            continue;
        }
        layout_->addSpacing(BLOCK_GAP);
        auto* button = new QPushButton(item.label, this);
        button->setCursor(Qt::PointingHandCursor);
        button->hide();
        buttons_.insert(item.key, button);
        layout_->addWidget(button);
        if (item.key == WALLET) {
            // dialogs is read at click time, so the owner can fill it in after the panel has been
            // constructed.
            connect(button, &QPushButton::clicked, this, [this] { open_dialog(dialogs.referral); });
        } else if (item.key == REPORTS) {
            connect(button, &QPushButton::clicked, this, [this] { open_dialog(dialogs.reports); });
        } else if (item.key == SUPPORT) {
            // Support is a page of the service, not a dialog: only the browser opens.
            connect(button, &QPushButton::clicked, this, [this] {
                // The address comes from the meta held now, not from when the button was made;
                // without meta or an address the click has no effect.
                const auto& meta = hub_->meta.value();
                if (meta && !meta->support_url.isEmpty()) widgets::open_link(QUrl(meta->support_url));
            });
        }
    }
    layout_->addSpacing(BLOCK_GAP);
    offline_ = caption(t(u"profile.item.offline"), this);
    offline_->hide();
    layout_->addWidget(offline_);

    layout_->addSpacing(REFERRAL_GAP);
    referral_ = new QWidget(this);
    auto* referral = new QVBoxLayout(referral_);
    referral->setContentsMargins(0, 0, 0, 0);
    referral->setSpacing(0);
    referral->addWidget(caption(t(u"account.referral.balance"), referral_));
    referral_balance_ = value_label(referral_);
    referral->addWidget(referral_balance_);
    referral->addSpacing(BLOCK_GAP);
    bot_caption_ = caption(t(u"account.referral.link"), referral_);
    bot_link_ = new LinkLines(referral_);
    referral->addWidget(bot_caption_);
    referral->addWidget(bot_link_);
    referral->addSpacing(BLOCK_GAP);
    site_caption_ = caption(t(u"account.referral.site_link"), referral_);
    site_link_ = new LinkLines(referral_);
    referral->addWidget(site_caption_);
    referral->addWidget(site_link_);
    referral->addSpacing(BLOCK_GAP);
    terms_ = new QPushButton(t(u"account.referral.terms"), referral_);
    terms_->setFlat(true);
    connect(terms_, &QPushButton::clicked, this, [this] {
        const auto& meta = hub_->meta.value();
        // Calling an empty std::function throws, so the opener is tested along with the text it
        // would show.
        if (!dialogs.terms || !meta || meta->referral.terms_text.isEmpty()) return;
        if (on_dialog_open) on_dialog_open();
        dialogs.terms(meta->referral.terms_text, window());
    });
    referral->addWidget(terms_);
    referral_->hide();
    layout_->addWidget(referral_);
    for (LinkLines* link : {bot_link_, site_link_}) {
        // The whole link is copied, not the line under the pointer, and the toast is anchored to
        // the pressed link.
        connect(link, &LinkLines::clicked, this, [this, link] { copy(link->link(), link); });
    }

    // Takes up the spare height, which pushes the channel links to the bottom of the panel.
    layout_->addStretch(1);
    channels_ = new QWidget(this);
    channels_layout_ = new QVBoxLayout(channels_);
    channels_layout_->setContentsMargins(0, 6, 0, 0);
    auto* line = new QFrame(channels_);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(design::colors().border));
    channels_layout_->addWidget(line);
    channels_layout_->addSpacing(BLOCK_GAP);
    channels_->hide();
    layout_->addWidget(channels_);

    build_menu();
    // No meta has arrived yet, so the rows are those sidebar_channels() derives from the bot name
    // alone.
    show_channels({});
    build_watcher();
    wire_actions();
    // The filter calls watcher_, so it is installed after build_watcher(). Installed on the
    // application object, it sees the events of the other objects too.
    qApp->installEventFilter(this);
    // Every notice of a resource is a new value (or a new state) to render.
    process::follow(
        this, [this](process::Listeners::Listener l) { return hub_->balance.subscribe(std::move(l), this); },
        [this] {
            balance_fresh_ = true;
            render();
        });
    process::follow(
        this, [this](process::Listeners::Listener l) { return hub_->meta.subscribe(std::move(l), this); },
        [this] {
            meta_fresh_ = true;
            render();
        });
    // Comes after both subscriptions, so the results of this first load reach render().
    hub_->refresh();
    refresh_name();
}

// The filter is removed before the members are destroyed, so that an activation event cannot reach
// a hub or watcher that is gone.
ProfilePanel::~ProfilePanel()
{
    qApp->removeEventFilter(this);
    hub_->close();
}

// Coming back to the application reloads the hub and looks for invoices again. The event is passed
// on to the base class, so it is not consumed here.
bool ProfilePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationActivate) {
        hub_->refresh();
        watcher_->discover();
    }
    return QFrame::eventFilter(watched, event);
}

// Does nothing without an opener or while no meta is held. The owner's on_dialog_open runs first,
// then the opener receives its own copy of the meta together with the token as it is now.
void ProfilePanel::open_dialog(const std::function<void(const AccountDialogArgs&)>& opener)
{
    const auto& meta = hub_->meta.value();
    if (!opener || !meta) return;
    if (on_dialog_open) on_dialog_open();
    AccountHub* hub = hub_.get();
    // The dialog may keep its callbacks longer than the panel lives; the QPointer turns a late
    // call into a no-op.
    QPointer<ProfilePanel> self(this);
    opener({hub->base_url(), session_.active_token(), *meta, window(),
            [self] {
                if (self) self->hub_->refresh(true);
            },
            [self] {
                if (self) self->open_purchase(qv::account::METHOD_BALANCE);
            }});
}

// Gives null for a key without a button, such as the top-up key when there is no service address.
QPushButton* ProfilePanel::button(const QString& key) const
{
    return buttons_.value(key);
}

// Lists the other accounts, then the add entry, then logout for the active account. With accounts
// 1, 2 and 3 and 2 active, the menu reads 1, 3, separator, add, logout. Without an active account,
// all stored ones are listed and logout is left out.
void ProfilePanel::build_menu()
{
    auto* menu = new QMenu(this);
    const auto active = session_.active();
    bool others = false;
    for (const ProfileAccount& account : session_.sessions()) {
        if (active && account.profile_id == active->profile_id) {
            continue;
        }
        others = true;
        // The id is captured by value because the account it comes from is a temporary of this
        // loop. The hook is looked up when the entry is chosen.
        const std::int64_t id = account.profile_id;
        menu->addAction(account.display_name, this, [this, id] {
            if (hooks_.on_switch) {
                hooks_.on_switch(id);
            }
        });
    }
    // The separator appears only if there is something above it.
    if (others) {
        menu->addSeparator();
    }
    menu->addAction(t(u"profile.add"), this, [this] {
        if (hooks_.on_add) {
            hooks_.on_add();
        }
    });
    if (active) {
        const std::int64_t id = active->profile_id;
        menu->addAction(t(u"profile.logout"), this, [this, id] {
            if (hooks_.on_logout) {
                hooks_.on_logout(id);
            }
        });
    }
    name_->set_menu(menu);
}

// Runs on every notice of either resource. The value blocks are applied just when their resource
// is fresh, while the buttons, the balance text and the offline note are worked out each time,
// because they also depend on the load status.
void ProfilePanel::render()
{
    const auto& balance = hub_->balance.value();
    const auto& meta = hub_->meta.value();
    // The value is tested first, so a notice that brings only a state leaves the flag set until
    // there is a value to apply.
    if (balance && std::exchange(balance_fresh_, false)) {
        apply_balance(*balance);
    }
    if (meta && std::exchange(meta_fresh_, false)) {
        apply_meta(*meta);
    }
    const bool top_up = !auth_api_url_.isEmpty();
    const auto plan_code = balance ? balance->plan_code : std::nullopt;
    for (const Item& item :
         items({hub_->meta.status(), meta ? &*meta : nullptr, plan_code, hub_->live(), top_up, security_})) {
        // The top-up item may be returned without a button having been built for it, hence the
        // null test.
        if (QPushButton* button = buttons_.value(item.key)) {
            button->setText(item.label);
            button->setVisible(item.visible);
            button->setEnabled(item.enabled);
            button->setToolTip(item.hint);
        }
    }
    // A value already held stays on view even when the hub is not live.
    const bool show_balance = hub_->live() || balance.has_value();
    balance_caption_->setVisible(show_balance);
    balance_value_->setVisible(show_balance);
    balance_value_->setText(balance_text(hub_->balance.status(), balance ? &*balance : nullptr));
    offline_->setVisible(
        offline_note({{hub_->balance.status(), balance.has_value()}, {hub_->meta.status(), meta.has_value()}}));
}

void ProfilePanel::apply_balance(const qv::account::CommissionBalance& balance)
{
    last_balance_ = balance;
    note_plan(balance.plan_code);
    // No plan code, or one without a badge image, ends in a null pixmap, which hides the label.
    const QPixmap badge =
        balance.plan_code ? design::plan_badge(*balance.plan_code, PLAN_BADGE_H, devicePixelRatioF()) : QPixmap();
    badge_->setPixmap(badge);
    badge_->setVisible(!badge.isNull());
    const design::Palette& palette = design::colors();
    const auto html = fee_rate_html(balance, palette.text, palette.text_faint);
    // The caption and the rate appear together; the reduce-fee button additionally needs
    // offer_fee_reduction() to agree.
    fee_caption_->setVisible(html.has_value());
    fee_rate_->setVisible(html.has_value());
    fee_rate_->setText(html.value_or(QString()));
    reduce_fee_->setVisible(html.has_value() && offer_fee_reduction(balance));
}

void ProfilePanel::apply_meta(const qv::account::AccountMeta& meta)
{
    const QString expiry = sidebar_expiry(meta.current);
    expiry_->setText(expiry);
    expiry_->setVisible(!expiry.isEmpty());
    note_plan(meta.current.plan_code);
    // The referral's own currency wins; the account's display currency stands in when it is empty.
    referral_balance_->setText(referral_amount_text(meta.referral.balance, meta.referral.currency_code.isEmpty()
                                                                               ? meta.display_currency_code
                                                                               : meta.referral.currency_code));
    // A referral link needs a UID. An empty link hides its caption as well, so no heading is left
    // standing alone.
    const QString bot = uid_text_.isEmpty() ? QString() : session_.bot_referral_link();
    const QString site = uid_text_.isEmpty() ? QString() : session_.site_referral_link();
    bot_link_->set_link(bot);
    site_link_->set_link(site);
    bot_caption_->setVisible(!bot.isEmpty());
    bot_link_->setVisible(!bot.isEmpty());
    site_caption_->setVisible(!site.isEmpty());
    site_link_->setVisible(!site.isEmpty());
    terms_->setVisible(!meta.referral.terms_text.isEmpty());
    // Hidden since construction, the block first appears with the first meta.
    referral_->show();
    show_channels(meta.channels);
}

// Called with the plan code of both resources. An absent or empty code keeps the last known plan.
// The first code is just remembered: "a" emits nothing, a following "b" emits plan_changed("b")
// once, and a second "b" from the other resource is silent. plan_ already holds the new code when
// the signal goes out.
void ProfilePanel::note_plan(const std::optional<QString>& code)
{
    if (!code || code->isEmpty()) {
        return;
    }
    const std::optional<QString> before = std::exchange(plan_, code);
    if (before && *before != *code) {
        emit plan_changed(*code);
    }
}

void ProfilePanel::show_channels(const QList<qv::account::Channel>& channels)
{
    QList<QPair<QString, QString>> rows;
    for (const ChannelRow& row : sidebar_channels(bot_username_, channels)) {
        // A channel without a title is shown by its address.
        rows.append({row.title.isEmpty() ? row.url : row.title, row.url});
    }
    // Unchanged rows keep their buttons, so a repeated meta does not rebuild them. With no buttons
    // the code goes on, because the block's visibility must still be set below.
    if (rows == channel_rows_ && !channel_buttons_.isEmpty()) {
        return;
    }
    channel_rows_ = rows;
    // Deleting a button also takes it out of channels_layout_; the divider and its spacing stay at
    // the top for the new ones.
    qDeleteAll(channel_buttons_);
    channel_buttons_.clear();
    const design::Palette& palette = design::colors();
    for (const auto& [title, url] : rows) {
        auto* button = new QPushButton(title, channels_);
        button->setFlat(true);
        button->setToolTip(url);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(QIcon(design::brand_pixmap(QStringLiteral("telegram"), palette.dark, 16, devicePixelRatioF())));
        // url refers into the local rows, which are gone by the time of a click, so the handler
        // keeps its own copy.
        const QString link = url;
        connect(button, &QPushButton::clicked, this, [link] { widgets::open_link(QUrl(link)); });
        channels_layout_->addWidget(button);
        channel_buttons_.append(button);
    }
    // Hiding the container hides the divider line too.
    channels_->setVisible(!channel_buttons_.isEmpty());
}

void ProfilePanel::copy(const QString& text, QWidget* anchor)
{
    // Leaves the clipboard as it was and shows no toast when there is nothing to copy.
    if (text.isEmpty()) {
        return;
    }
    QApplication::clipboard()->setText(text);
    widgets::toast(t(u"common.copied"), anchor);
}

void ProfilePanel::refresh_name()
{
    // Runs at most once per panel. If the address, the token or the event loop is not there yet,
    // the flag stays unset and the next showEvent() tries again.
    if (name_refreshed_ || auth_api_url_.isEmpty() || session_.active_token().isEmpty() || !state::loop_running()) {
        return;
    }
    // Set before the task starts, so a show event during the load cannot start a second one. A
    // load that yields no name is not repeated either.
    name_refreshed_ = true;
    async::spawn(this, [this]() -> async::Task<> {
        const auto name = co_await session_.refresh_name();
        if (name) {
            name_->set_text(*name);
        }
    });
}

void ProfilePanel::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    hub_->refresh();
    watcher_->discover();
    refresh_name();
}

}  // namespace qv::screens::main_window
