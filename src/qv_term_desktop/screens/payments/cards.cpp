/*
 * Lays out the period tile and the plan card wholly in their constructors: each moves its record
 * into a member, then fills the Card body from top to bottom. Parts whose text is empty are left
 * out, so two tiles can differ in height. PlanCard takes its top line from plan_header(), which
 * chooses between a badge image and the plain title. PlanScroll is the container side: it hands
 * the size its content wants to the layout around it.
 */
#include "qv_term_desktop/screens/payments/cards.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qv::screens::payments {

namespace parts = qv::dialogs;
using design::METRICS;

// The parameter has been moved from once the body runs, so everything below reads tile_.
PeriodTile::PeriodTile(rules::PeriodTile tile, QWidget* parent) : Card(parent), tile_(std::move(tile))
{
    const design::Palette& c = design::colors();
    body()->setContentsMargins(METRICS.gap_md, METRICS.gap_md, METRICS.gap_md, METRICS.gap_md);
    body()->addWidget(dialogs::label(tile_.title, 14, QStringLiteral("text_muted"), false, false, this));
    // The figures come from the service: escaped before they go into the rich headline.
    const QString figure = tile_.monthly.isEmpty() ? tile_.price : tile_.monthly;
    // Both values go into one arg() call, which fills the places in a single pass: a "%1" inside
    // the figure would stay as text. With a monthly figure of 8 and a price of 96 the headline
    // shows 8 with the month unit and a total line with 96 follows; with no monthly figure the
    // headline is 96 alone.
    QString html = QStringLiteral("<span style=\"font-size: 22px; font-weight: bold; color: %1;\">%2</span>")
                       .arg(c.text, figure.toHtmlEscaped());
    if (!tile_.monthly.isEmpty()) {
        html += QStringLiteral("&nbsp;<span style=\"font-size: 13px; font-weight: normal; color: %1;\">%2</span>")
                    .arg(c.text_muted, t(u"account.period.month_unit").toHtmlEscaped());
    }
    headline_ = new QLabel(html, this);
    headline_->setTextFormat(Qt::RichText);
    headline_->setStyleSheet(QStringLiteral("background: transparent;"));
    body()->addWidget(headline_);
    if (!tile_.monthly.isEmpty()) {
        body()->addWidget(dialogs::label(t(u"account.period.total", {{"amount", tile_.price}}), 14,
                                         QStringLiteral("text_muted"), false, false, this));
    }
    if (!tile_.discount.isEmpty()) {
        body()->addSpacing(METRICS.gap_sm);
        body()->addWidget(
            dialogs::label(t(u"account.period.savings"), 12, QStringLiteral("text_muted"), true, false, this));
        body()->addWidget(dialogs::label(tile_.discount, 18, QStringLiteral("profit"), true, false, this));
        for (const QString& note : tile_.notes) {
            body()->addWidget(dialogs::label(note, 13, QStringLiteral("profit"), false, true, this));
        }
    }
    // The stretch takes up spare height, so the chip sits at the bottom edge when the tile is made
    // taller than its content.
    if (tile_.best) {
        body()->addStretch(1);
        body()->addSpacing(METRICS.gap_sm);
        auto* chip = new QLabel(t(u"account.period.best"), this);
        chip->setTextFormat(Qt::PlainText);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-size: 12px; font-weight: bold; "
                                           "border-radius: %3px; padding: 2px 8px; }")
                                .arg(c.accent, c.accent_text)
                                .arg(METRICS.radius_sm));
        body()->addWidget(chip, 0, Qt::AlignLeft);
    }
}

QLabel* plan_header(const rules::Plan& plan, int height, double ratio, QWidget* parent)
{
    // A null pixmap means there is no badge for this plan code, and the title label stands in for
    // it.
    const QPixmap badge = design::plan_badge(plan.code, height, ratio);
    if (!badge.isNull()) {
        auto* out = new QLabel(parent);
        out->setPixmap(badge);
        out->setStyleSheet(QStringLiteral("background: transparent;"));
        return out;
    }
    return dialogs::label(plan.title, 16, QStringLiteral("text"), true, false, parent);
}

PlanCard::PlanCard(rules::Plan plan, QWidget* parent) : Card(parent), plan_(std::move(plan))
{
    body()->setContentsMargins(METRICS.gap_md, METRICS.gap_md, METRICS.gap_md, METRICS.gap_md);
    body()->setSpacing(5);
    body()->addWidget(plan_header(plan_, 28, devicePixelRatioF(), this), 0, Qt::AlignLeft);
    body()->addSpacing(METRICS.gap_sm);
    for (const rules::PlanPermission& permission : plan_.permissions) {
        auto* row = new QHBoxLayout();
        row->setSpacing(METRICS.gap_sm);
        row->addWidget(dialogs::label(permission.label, 13, QStringLiteral("text_muted"), false, true, this), 1);
        // Three looks come from the status: "denied" is faint, "full" is bold, and other values
        // get the normal colour and weight.
        const QString role = permission.status == u"denied" ? QStringLiteral("text_faint") : QStringLiteral("text");
        row->addWidget(dialogs::label(permission.value, 13, role, permission.status == u"full", false, this));
        body()->addLayout(row);
    }
    set_locked(!plan_.purchasable);
}

PlanScroll::PlanScroll(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which is why the horizontal bar can be
    // switched off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
}

QSize PlanScroll::sizeHint() const
{
    // QScrollArea limits its own hint to a size based on the font, which would cut a long plan
    // page short; the content's hint is passed on unbounded. Before a widget is set there is
    // nothing to ask, so the base hint is used.
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

}  // namespace qv::screens::payments
