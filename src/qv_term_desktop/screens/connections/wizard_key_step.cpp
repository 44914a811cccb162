// The key step of the connection wizard: the guide, the address box, the key fields, the
// withdrawal note, the consent and its terms card, and the key check rows.

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/motion.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/connections/connection_wizard.h"
#include "qv_term_desktop/screens/connections/key_guide.h"
#include "qv_term_desktop/screens/connections/wizard_parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv::screens::connections {

using i18n::t;

namespace {

// Left margin of the check notes and the guide's footnote, wider than the 18 pixel column of marks
// and step numbers so that they sit in from it.
constexpr int ROW_INDENT = 26;
// Order of the check rows on screen. row_notes_ follows it: index 0 is perp, 1 is spot, 2 is
// hedge.
const CheckKey ROWS[] = {CheckKey::perp, CheckKey::spot, CheckKey::hedge};

// Empties a layout, nested layouts included. takeAt() hands over the item but deleting an item
// does not delete its widget, so widgets are dealt with separately. They go through deleteLater()
// because a rebuild can start from a click on one of them, as the guide's head row does, and are
// hidden at once so that they do not linger until the event loop deletes them.
void clear_layout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own layout item, so it has to be emptied before the delete below
        // destroys it; otherwise its widgets would stay behind on the parent.
        if (QLayout* inner = item->layout()) {
            clear_layout(inner);
        }
        delete item;
    }
}

QString row_title(CheckKey key)
{
    switch (key) {
    case CheckKey::perp:
        return t(u"accounts.check.perp");
    case CheckKey::spot:
        return t(u"accounts.check.spot");
    default:
        return t(u"accounts.check.hedge");
    }
}

}  // namespace

// Builds the fixed frame of the page once. The guide, the addresses and the key fields start as
// empty holders that rebuild_guide, show_addresses and rebuild_key_fields fill later; those
// methods return early while their holder is null, so they may be called before this page exists.
// The page is returned without a parent, which leaves its ownership to the caller.
QWidget* ConnectionWizard::build_step_two()
{
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(design::METRICS.gap_md);
    guide_holder_ = new QVBoxLayout();
    column->addLayout(guide_holder_);

    auto* box = new QFrame(page);
    box->setObjectName(QStringLiteral("wizBox"));
    auto* box_column = new QVBoxLayout(box);
    box_column->setContentsMargins(12, 12, 12, 12);
    box_column->addWidget(label(t(u"accounts.ip.title"), 13, QStringLiteral("text"), true, false, box));
    auto* ip_row = new QHBoxLayout();
    ip_row->setSpacing(design::METRICS.gap_sm);
    ips_label_ = label(QString(), 18, QStringLiteral("text"), false, true, box);
    QFont mono = ips_label_->font();
    // The generic family is the fallback when the design font is not installed.
    mono.setFamilies({design::TYPE.mono, QStringLiteral("monospace")});
    ips_label_->setFont(mono);
    ips_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ip_row->addWidget(ips_label_, 1);
    copy_ = new QPushButton(t(u"accounts.ip.copy_tip"), box);
    copy_->setObjectName(QStringLiteral("wizPrimary"));
    connect(copy_, &QPushButton::clicked, this, &ConnectionWizard::copy_addresses);
    ip_row->addWidget(copy_, 0, Qt::AlignTop);
    box_column->addLayout(ip_row);
    column->addWidget(box);

    keys_ = new QVBoxLayout();
    keys_->setSpacing(design::METRICS.gap_sm);
    column->addLayout(keys_);

    auto* withdraw = new ClickRow(page);
    auto* withdraw_row = new QHBoxLayout(withdraw);
    withdraw_row->setContentsMargins(0, 0, 0, 0);
    withdraw_row->addWidget(
        label(t(u"accounts.wiz.withdraw_note"), 13, QStringLiteral("text"), false, false, withdraw));
    withdraw_info_ = widgets::icon_button(QStringLiteral("info"), {}, 22, 14, QStringLiteral("info"), true, withdraw);
    withdraw_row->addWidget(withdraw_info_);
    withdraw_row->addStretch(1);
    // One handler serves the row and its icon, so a click on either opens the same popup, anchored
    // at the icon. The text is escaped so that characters such as < show as themselves and are not
    // read as markup.
    const auto show_hint = [this] {
        widgets::info_popup(withdraw_info_, t(u"accounts.wiz.withdraw_hint").toHtmlEscaped());
    };
    withdraw->on_click = show_hint;
    connect(withdraw_info_, &QPushButton::clicked, this, show_hint);
    column->addWidget(withdraw);

    auto* consent_row = new ClickRow(page);
    auto* consent_layout = new QHBoxLayout(consent_row);
    consent_layout->setContentsMargins(0, 0, 0, 0);
    consent_ = new QCheckBox(consent_row);
    consent_layout->addWidget(consent_, 0, Qt::AlignTop);
    consent_layout->addWidget(label(t(u"accounts.confirm.terms"), 13, QStringLiteral("text"), false, true, consent_row),
                              1);
    // A click on the text beside the box toggles it too. toggle() emits toggled, so evaluate()
    // runs in the same way for both kinds of click.
    consent_row->on_click = [this] { consent_->toggle(); };
    connect(consent_, &QCheckBox::toggled, this, [this] { evaluate(); });
    column->addWidget(consent_row);

    auto* read_terms = new QPushButton(t(u"accounts.wiz.read_terms"), page);
    read_terms->setObjectName(QStringLiteral("wizLink"));
    read_terms->setProperty(design::NO_MOTION, true);
    read_terms->setCursor(Qt::PointingHandCursor);
    connect(read_terms, &QPushButton::clicked, this, &ConnectionWizard::toggle_terms);
    auto* terms_row = new QHBoxLayout();
    terms_row->addWidget(read_terms);
    terms_row->addStretch(1);
    column->addLayout(terms_row);

    column->addSpacing(4);
    checks_title_ = label(t(u"accounts.wiz.checks_title"), 13, QStringLiteral("text"), true, false, page);
    column->addWidget(checks_title_);
    checks_ = new QVBoxLayout();
    checks_->setSpacing(design::METRICS.gap_sm);
    column->addLayout(checks_);
    status_ = label(QString(), 12, QStringLiteral("text_muted"), false, true, page);
    column->addWidget(status_);
    column->addStretch(1);
    // Comes last because rebuild_checks writes to checks_title_ and checks_, which must both exist
    // by now. It draws the rows even before any test has run.
    rebuild_checks();
    return page;
}

// Replaces the whole guide frame instead of updating it, so the exchange, the language and the
// open state are all read afresh. Without a chosen exchange the holder stays empty.
void ConnectionWizard::rebuild_guide()
{
    if (!guide_holder_) {
        return;
    }
    clear_layout(guide_holder_);
    // The old frame is already due for deletion. Setting the pointer to null keeps guide_texts and
    // guide_head_right from reading it when the method returns early below.
    guide_ = nullptr;
    const auto* e = exchange();
    if (!e) {
        return;
    }
    const QString language = i18n::current_language();
    const QStringList all = steps(e->code, language);
    guide_ = new QFrame();
    guide_->setObjectName(QStringLiteral("wizBox"));
    auto* column = new QVBoxLayout(guide_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(design::METRICS.gap_sm);
    auto* head = new ClickRow(guide_);
    auto* head_row = new QHBoxLayout(head);
    head_row->setContentsMargins(0, 0, 0, 0);
    head_row->setSpacing(design::METRICS.gap_sm);
    const design::Palette& p = design::colors();
    // The chevron appears only when there are steps to unfold.
    if (!all.isEmpty()) {
        auto* chevron = new QLabel(head);
        chevron->setPixmap(
            design::pixmap(guide_open_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"), p.text_muted,
                           14, devicePixelRatioF()));
        head_row->addWidget(chevron);
    }
    head_row->addWidget(label(t(u"accounts.wiz.guide_title", {{QStringLiteral("exchange"), e->name}}), 13,
                              QStringLiteral("text"), true, false, head));
    head_row->addStretch(1);
    // Without steps the head gets no on_click, and the plain cursor shows that it cannot be
    // opened. The notice takes the place of the list whatever guide_open_ says.
    if (all.isEmpty()) {
        head->setCursor(Qt::ArrowCursor);
        column->addWidget(head);
        column->addWidget(
            label(t(u"accounts.wiz.guide_missing"), 12, QStringLiteral("text_muted"), false, true, guide_));
    } else {
        // When folded, the right-hand text gives the number of steps; when open, it offers to
        // collapse them. The object name below is how guide_head_right finds this label again.
        auto* right =
            label(guide_open_ ? t(u"accounts.wiz.guide_collapse") : t(u"accounts.wiz.guide_steps", qint64(all.size())),
                  12, QStringLiteral("info"), false, false, head);
        right->setObjectName(QStringLiteral("guideRight"));
        head_row->addWidget(right);
        head->on_click = [this] { toggle_guide(); };
        column->addWidget(head);
        if (guide_open_) {
            column->addWidget(divider(guide_));
            for (int i = 0; i < all.size(); ++i) {
                auto* step_row = new QHBoxLayout();
                step_row->setSpacing(design::METRICS.gap_sm);
                auto* number = label(QString::number(i + 1), 12, QStringLiteral("text_faint"), false, false, guide_);
                number->setFixedWidth(18);
                number->setAlignment(Qt::AlignRight | Qt::AlignTop);
                step_row->addWidget(number, 0, Qt::AlignTop);
                // Created empty so that the rich text format is set before the step's HTML goes
                // in.
                auto* text = label(QString(), 12, QStringLiteral("text_muted"), false, true, guide_);
                text->setObjectName(QStringLiteral("guideStep"));
                text->setTextFormat(Qt::RichText);
                text->setText(step_html(all[i], p));
                text->setOpenExternalLinks(true);
                // Keeps the step as it was before step_html, so that guide_texts can return it
                // without markup.
                text->setProperty("plain", all[i]);
                step_row->addWidget(text, 1);
                column->addLayout(step_row);
            }
            auto* footnote = label(note(language), 11, QStringLiteral("text_faint"), false, true, guide_);
            footnote->setContentsMargins(ROW_INDENT, 8, 0, 0);
            column->addWidget(footnote);
        }
    }
    guide_holder_->addWidget(guide_);
    // The frame and its labels are new, so the styling has to be applied again after each rebuild.
    restyle(true);
}

// Reads the steps back from the labels on screen. A folded guide has no step labels, so the list
// is then empty, as it is without an exchange or without steps.
QStringList ConnectionWizard::guide_texts() const
{
    QStringList out;
    if (guide_) {
        for (const QLabel* l : guide_->findChildren<QLabel*>(QStringLiteral("guideStep"))) {
            out.append(l->property("plain").toString());
        }
    }
    return out;
}

// Empty when there is no guide, or when the guide has no steps and therefore no right-hand label.
QString ConnectionWizard::guide_head_right() const
{
    if (!guide_) {
        return {};
    }
    const auto* right = guide_->findChild<QLabel*>(QStringLiteral("guideRight"));
    return right ? right->text() : QString();
}

// The flag is flipped first because rebuild_guide reads it, and refit() comes last because the
// height depends on the new content.
void ConnectionWizard::toggle_guide()
{
    guide_open_ = !guide_open_;
    rebuild_guide();
    refit();
}

// Creates one editor for each account field of the chosen exchange. Whatever was typed into the
// old editors is lost.
void ConnectionWizard::rebuild_key_fields()
{
    if (!keys_) {
        return;
    }
    clear_layout(keys_);
    // The editors were just scheduled for deletion, so the pointers to them must go as well;
    // run_save walks through editors_.
    editors_.clear();
    const auto* e = exchange();
    if (!e) {
        return;
    }
    if (e->requires_unified_account) {
        keys_->addWidget(label(t(u"accounts.unified_only"), 12, QStringLiteral("warn"), false, true));
    }
    for (const auto& d : e->account_fields) {
        auto* edit = new QLineEdit();
        if (d.secret) {
            edit->setEchoMode(QLineEdit::Password);
        }
        // Stored under the descriptor's name, not under the caption made below.
        editors_.insert(d.name, edit);
        // A result holds only for the keys it was tested with, so typing drops it. textEdited
        // fires on the user's edits and not on changes made by code.
        connect(edit, &QLineEdit::textEdited, this, [this] { drop_result(); });
        // Works on a copy, so the descriptor keeps its own label: "api_key" is shown as "api key".
        QString caption = d.label;
        caption.replace(u'_', u' ');
        keys_->addWidget(field(caption, edit, {}, nullptr));
    }
    restyle(true);
}

// Has to run again when the addresses or the exchange change, since the separator depends on the
// exchange. copy_ is created together with ips_label_, so the one null check covers both.
void ConnectionWizard::show_addresses()
{
    if (!ips_label_) {
        return;
    }
    const QString joined = ips_.join(ip_separator(exchange_code()));
    ips_label_->setText(ips_.isEmpty() ? t(u"accounts.ip.empty") : joined);
    copy_->setEnabled(!ips_.isEmpty());
}

void ConnectionWizard::copy_addresses()
{
    if (ips_.isEmpty()) {
        return;
    }
    // Joined again from ips_ with the same separator as on screen, not read from the label, which
    // may hold the notice for an empty list.
    QApplication::clipboard()->setText(ips_.join(ip_separator(exchange_code())));
    widgets::toast(t(u"common.copied"), copy_);
}

// Redraws all the rows from result_, whether it is set or not. Before a test each row has no state
// and the title announces the checks; afterwards the rows show their outcomes under the title for
// finished ones.
void ConnectionWizard::rebuild_checks()
{
    if (!checks_) {
        return;
    }
    clear_layout(checks_);
    row_notes_.clear();
    checks_title_->setText(result_ ? t(u"accounts.wiz.checks_done") : t(u"accounts.wiz.checks_title"));
    const auto* e = exchange();
    CheckStates states;
    if (result_) {
        // With no exchange chosen, spot is passed as false and perp as true.
        states = check_states(name_->text(), &*result_, e && e->spot, !e || e->perp);
    }
    const design::Palette& p = design::colors();
    bool first = true;
    for (CheckKey key : ROWS) {
        // Dividers go between rows only: three rows get two of them.
        if (!first) {
            checks_->addWidget(divider(nullptr));
        }
        first = false;
        const RowState state = result_ ? RowState(states.value(key)) : std::nullopt;
        auto* row = new QWidget();
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(design::METRICS.gap_xs);
        auto* head = new QHBoxLayout();
        head->setSpacing(design::METRICS.gap_sm);
        auto* mark = new QLabel(row);
        mark->setFixedWidth(18);
        mark->setAlignment(Qt::AlignTop);
        mark->setPixmap(design::pixmap(mark_glyph(state), p.role(mark_role(state)), 16, devicePixelRatioF()));
        head->addWidget(mark, 0, Qt::AlignTop);
        // A row without a state compares unequal to fail, so an untested row keeps the normal
        // colour.
        const bool failed = state == CheckState::fail;
        head->addWidget(
            label(row_title(key), 13, failed ? QStringLiteral("loss") : QStringLiteral("text"), true, false, row));
        // Only a failed hedge check gets the extra hint button.
        if (key == CheckKey::hedge && failed) {
            auto* info = widgets::icon_button(QStringLiteral("info"), {}, 22, 14, QStringLiteral("warn"), true, row);
            // Capturing the button is sound because the handler is tied to its own signal and
            // cannot run after it is gone.
            connect(info, &QPushButton::clicked, this,
                    [info] { widgets::info_popup(info, t(u"accounts.wiz.hedge_hint").toHtmlEscaped()); });
            head->addWidget(info);
        }
        head->addStretch(1);
        column->addLayout(head);
        const QString text = check_note(key, state);
        // Appended even when empty, so that the positions in row_notes_ keep matching ROWS; only
        // the label is left out.
        row_notes_.append(text);
        if (!text.isEmpty()) {
            auto* note_label = label(text, 12, QStringLiteral("text_muted"), false, true, row);
            note_label->setContentsMargins(ROW_INDENT, 0, 0, 0);
            column->addWidget(note_label);
        }
        checks_->addWidget(row);
    }
    restyle(true);
}

// Opens the terms card or, when terms_ is set, closes it. The pointer is the only record of the
// open state. The link on the page and the card's own button both lead here.
void ConnectionWizard::toggle_terms()
{
    if (terms_) {
        terms_->hide();
        // Taken out of the row before refit(), so that the new size no longer counts the card.
        // Deletion is deferred because the click may come from the close button inside the card.
        row_->removeWidget(terms_);
        terms_->deleteLater();
        terms_ = nullptr;
        refit();
        return;
    }
    terms_ = new QFrame(this);
    terms_->setObjectName(QStringLiteral("wizardCard"));
    auto* column = new QVBoxLayout(terms_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(design::METRICS.gap_md);
    column->addWidget(label(t(u"accounts.terms.title"), 15, QStringLiteral("text"), true, true, terms_));
    column->addWidget(divider(terms_));
    auto* text = new QWidget();
    auto* paragraphs = new QVBoxLayout(text);
    paragraphs->setContentsMargins(0, 0, 8, 0);
    paragraphs->setSpacing(design::METRICS.gap_md);
    // The text keys run from accounts.terms.p1 to accounts.terms.p5, so a further paragraph needs
    // both a text and a higher limit here. The fourth stands out in the normal text colour.
    for (int i = 1; i <= 5; ++i) {
        const QString key = QStringLiteral("accounts.terms.p%1").arg(i);
        paragraphs->addWidget(
            label(t(key), 12, i == 4 ? QStringLiteral("text") : QStringLiteral("text_muted"), false, true, text));
    }
    paragraphs->addStretch(1);
    auto* area = new QScrollArea(terms_);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the area, so the paragraphs wrap and no horizontal bar is
    // needed.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Both the area and its content are made transparent so that the card's background shows
    // through.
    text->setStyleSheet(QStringLiteral("background: transparent;"));
    // The area takes ownership of the content here, which is why text was created without a
    // parent. Its layout is already in place, as QScrollArea requires.
    area->setWidget(text);
    column->addWidget(area, 1);
    auto* close_row = new QHBoxLayout();
    close_row->addStretch(1);
    auto* close = new QPushButton(t(u"common.close"), terms_);
    connect(close, &QPushButton::clicked, this, &ConnectionWizard::toggle_terms);
    close_row->addWidget(close);
    column->addLayout(close_row);
    // Puts the terms directly after the wizard's card: with the card at index 1 they go in at
    // index 2.
    row_->insertWidget(row_->indexOf(card_) + 1, terms_);
    restyle(true);
    refit();
}

}  // namespace qv::screens::connections
