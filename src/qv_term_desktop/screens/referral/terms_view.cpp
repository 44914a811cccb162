/*
 * Builds the dialog that shows the referral terms and keeps track of the one that is open. The raw
 * text goes through terms_html into a rich-text label, whose wrapped height then sets the height
 * of the scrolling area around it. Opening and looking up the dialog share one guarded pointer,
 * which reads as null once the dialog is destroyed.
 */
#include "qv_term_desktop/screens/referral/terms_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/account/dialog_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::referral {

namespace {

QPointer<TermsDialog> open_dialog;

}  // namespace

TermsDialog::TermsDialog(const QString& text, QWidget* parent)
    : chrome::ChromeDialog(qv::t(u"account.referral.terms"), parent),
      text_(new QLabel()),
      area_(new QScrollArea(body())),
      ok_(dialogs::primary_button(qv::t(u"account.ok"), 34, body()))
{
    SCROLLS = true;
    setFixedWidth(TERMS_W);
    const design::Metrics& m = design::METRICS;
    const int side = m.gap_lg + 8;
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(side, m.gap_lg, side, m.gap_lg);
    column->setSpacing(m.gap_md);

    text_->setTextFormat(Qt::RichText);
    text_->setText(qv::account::terms_html(text));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setOpenExternalLinks(false);
    text_->setStyleSheet(QStringLiteral("font-size: 13px; background: transparent;"));

    // The label was made without a parent, and the scroll area takes ownership of it here.
    area_->setWidget(text_);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    const int width = TERMS_W - 2 * side - TERMS_BAR;
    // The height is measured at the width left beside the margins and scroll bar, so text and word
    // wrap must be set before this. A text 300 high gives an area of 304, while one 900 high is
    // capped at 460 and scrolls.
    area_->setFixedHeight(std::min(text_->heightForWidth(width) + 4, TERMS_MAX_H));
    column->addWidget(area_);

    ok_->setMinimumWidth(140);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(ok_);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

TermsDialog* open_terms_dialog()
{
    return open_dialog.data();
}

TermsDialog* open_terms(const QString& text, QWidget* parent)
{
    // The lambda refers to text and parent by reference, so it must not outlive this call.
    return account::open_once(open_dialog, [&] { return new TermsDialog(text, parent); });
}

}  // namespace qv::screens::referral
