/*
 * Builds the widgets that sit in and over the results table and keeps repeated updates cheap. The
 * action cell holds no row data but its key: a click hands that key to whichever callback is set,
 * and the setters bring state back to the buttons, touching them only on a change. The row-number
 * header asks its model which sections to mark and paints them over the normal drawing. The limit
 * overlay starts hidden with its Buy button hidden too, and styles itself again when the palette
 * name changes.
 */
#include "qv_term_desktop/screens/screener/screener_results_view.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qv::screens::screener {

namespace {

// The size is pinned to a 24 px square, so neither the layout nor a longer icon can stretch a
// button and widen the cell.
widgets::IconButton* cell_button(const QString& icon, int glyph, const QString& role, QWidget* parent)
{
    auto* button = new widgets::IconButton(icon, {}, ACTION_BUTTON, glyph, role, true, parent);
    button->setFixedSize(ACTION_BUTTON, ACTION_BUTTON);
    return button;
}

}  // namespace

ActionCell::ActionCell(QString key, bool child, QWidget* parent) : QWidget(parent), key_(std::move(key)), child_(child)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(3);
    // A child row has no related block of its own, so chevron_ stays null and a gap of one
    // button's width stands in its place. Without the gap the other buttons would slide to the
    // left edge.
    if (child_) {
        row->addSpacing(ACTION_BUTTON);
    } else {
        chevron_ = cell_button(QStringLiteral("chevron-right"), 14, QStringLiteral("text_muted"), this);
        chevron_->setToolTip(t(u"screener.related.tip"));
        row->addWidget(chevron_);
        // The callback is looked up at click time, so it may be set after construction. An unset
        // one is skipped, because calling an empty std::function throws.
        connect(chevron_, &QPushButton::clicked, this, [this] {
            if (on_chevron) on_chevron(key_);
        });
    }
    trade_ = cell_button(QStringLiteral("trade"), 18, QStringLiteral("text"), this);
    star_ = cell_button(QStringLiteral("star"), 18, QStringLiteral("text_muted"), this);
    bell_ = cell_button(QStringLiteral("bell"), 18, QStringLiteral("text"), this);
    bell_->setToolTip(t(u"screener.alert.create_tip"));
    star_->setToolTip(t(u"screener.fav.add"));
    for (auto* b : {trade_, star_, bell_}) row->addWidget(b);
    // The stretch takes up spare width, which keeps the buttons packed at the left when the column
    // is wide.
    row->addStretch(1);
    connect(trade_, &QPushButton::clicked, this, [this] {
        if (on_trade) on_trade(key_);
    });
    connect(star_, &QPushButton::clicked, this, [this] {
        if (on_star) on_star(key_);
    });
    connect(bell_, &QPushButton::clicked, this, [this] {
        if (on_bell) on_bell(key_);
    });
}

// The button itself is the record of the last state here, so no copy is kept that could drift from
// it.
void ActionCell::set_trade(bool enabled, const QString& tip)
{
    if (trade_->isEnabled() != enabled) trade_->setEnabled(enabled);
    if (trade_->toolTip() != tip) trade_->setToolTip(tip);
}

void ActionCell::set_favorite(bool favorite, const QString& lock)
{
    const std::pair<bool, QString> state{favorite, lock};
    // star_state_ starts without a value, so the first call is applied even for (false, ""). After
    // that an equal pair returns before any icon or tooltip work.
    if (star_state_ == state) return;
    star_state_ = state;
    star_->set_icon_name(favorite ? QStringLiteral("star-fill") : QStringLiteral("star"));
    // The icon follows the flag alone, while a lock text overrides colour and tooltip. A favourite
    // with a lock thus shows the filled star in the faint colour, with the lock as its tip. The
    // button stays enabled, so clicks still reach on_star.
    star_->set_role(!lock.isEmpty() ? QStringLiteral("text_faint")
                    : favorite      ? QStringLiteral("accent")
                                    : QStringLiteral("text_muted"));
    star_->setToolTip(!lock.isEmpty() ? lock : favorite ? t(u"screener.fav.remove") : t(u"screener.fav.add"));
}

void ActionCell::set_alert_lock(const QString& lock)
{
    // As with the star, the missing first value lets an initial empty lock through once. An empty
    // lock means unlocked, and the bell is never disabled here.
    if (bell_state_ == lock) return;
    bell_state_ = lock;
    bell_->set_role(lock.isEmpty() ? QStringLiteral("text") : QStringLiteral("text_faint"));
    bell_->setToolTip(lock.isEmpty() ? t(u"screener.alert.create_tip") : lock);
}

void ActionCell::set_chevron(bool enabled, const QString& tip, bool expanded)
{
    // Child cells return here, so a caller may use this setter on either kind of row.
    if (!chevron_) return;
    if (chevron_->isEnabled() != enabled) chevron_->setEnabled(enabled);
    if (chevron_->toolTip() != tip) chevron_->setToolTip(tip);
    const QString icon = expanded ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right");
    if (chevron_->icon_name() != icon) chevron_->set_icon_name(icon);
    const QString role = expanded ? QStringLiteral("text") : QStringLiteral("text_muted");
    if (chevron_->role() != role) chevron_->set_role(role);
}

// Takes over the look and sizes of the header it replaces. The old header must not be null, but it
// is read only here and no pointer to it is kept.
RowNumbers::RowNumbers(QHeaderView* old, QWidget* parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionsClickable(old->sectionsClickable());
    setHighlightSections(old->highlightSections());
    setDefaultAlignment(old->defaultAlignment());
    setDefaultSectionSize(old->defaultSectionSize());
    setMinimumSectionSize(old->minimumSectionSize());
    setSectionResizeMode(QHeaderView::Fixed);
}

void RowNumbers::paintSection(QPainter* painter, const QRect& rect, int logical) const
{
    QHeaderView::paintSection(painter, rect, logical);
    // The band goes on after the base class has drawn, so in a marked section it covers the row
    // number too. An empty band colour turns marking off.
    if (!model() || band.isEmpty()) return;
    if (!model()->headerData(logical, Qt::Vertical, widgets::MARKED_ROLE).toBool()) return;
    painter->save();
    painter->fillRect(rect.adjusted(0, 0, -2, 0), QColor(band));
    painter->restore();
}

LimitOverlay::LimitOverlay(QWidget* parent) : QFrame(parent)
{
    // The object names are the selectors used in restyle(); renaming one without the other drops
    // its styling.
    setObjectName(QStringLiteral("screenerLimit"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 14, 18, 14);
    column->setSpacing(12);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("screenerLimitText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);

    buy_ = new QPushButton(this);
    buy_->setObjectName(QStringLiteral("screenerLimitBuy"));
    buy_->setCursor(Qt::PointingHandCursor);
    auto* content = new QHBoxLayout(buy_);
    content->setContentsMargins(14, 6, 14, 6);
    content->setSpacing(8);
    auto* caption = new QLabel(t(u"screener.limit.buy"), buy_);
    // The caption and badge lie on top of the button and would take the mouse themselves. Letting
    // events through keeps the whole button area clickable.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* badge = new QLabel(buy_);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPixmap image = design::plan_badge(QStringLiteral("premium"), 20, devicePixelRatioF());
    // Without a badge image the plan name is written out, so the button never ends in a blank
    // label.
    if (image.isNull()) {
        badge->setText(QStringLiteral("Premium"));
    } else {
        badge->setPixmap(image);
    }
    content->addWidget(caption);
    content->addWidget(badge);
    // QPushButton sizes itself by its own text and icon, which are empty here, and ignores the
    // layout inside it. Without this minimum the labels would be cut off.
    buy_->setMinimumSize(content->sizeHint());
    buy_->hide();
    column->addWidget(buy_, 0, Qt::AlignHCenter);
    connect(buy_, &QPushButton::clicked, this, [this] {
        if (on_buy) on_buy();
    });
    restyle();
    hide();
}

bool LimitOverlay::set_text(const QString& text)
{
    if (text_->text() == text) return false;
    text_->setText(text);
    return true;
}

QString LimitOverlay::text() const
{
    return text_->text();
}

void LimitOverlay::set_buy_shown(bool shown)
{
    // isVisible() is false for a child of a hidden overlay, whatever its own flag says.
    // isVisibleTo(this) tells whether the button would show once the overlay does, so the check
    // also works while the overlay is hidden.
    if (buy_->isVisibleTo(this) != shown) buy_->setVisible(shown);
}

void LimitOverlay::restyle()
{
    const design::Palette& p = design::colors();
    if (styled_for_ == p.name && !styled_for_.isEmpty()) return;
    // The name must be stored before setStyleSheet, which itself sends a StyleChange. That event
    // comes back through changeEvent into this method, and the check above ends the second pass.
    styled_for_ = p.name;
    // Each arg call fills the lowest numbers still open, so the order of the calls matters: %1 and
    // %2 colours, %3 radius, %4 to %6 colours, %7 radius, %8 accent. %4 is used twice and both
    // places get the text colour.
    setStyleSheet(QStringLiteral("QFrame#screenerLimit { background: %1; border: 1px solid %2; border-radius: %3px; }"
                                 "QLabel#screenerLimitText { color: %4; font-size: 13px; background: transparent; }"
                                 "QPushButton#screenerLimitBuy { background: %5; border: 1px solid %6;"
                                 " border-radius: %7px; padding: 0; min-height: 0; }"
                                 "QPushButton#screenerLimitBuy:hover { border-color: %8; }"
                                 "QPushButton#screenerLimitBuy QLabel { color: %4; font-size: 13px;"
                                 " font-weight: bold; background: transparent; }")
                      .arg(p.surface_3, p.warn)
                      .arg(design::METRICS.radius_lg)
                      .arg(p.text, p.surface_2, p.border_strong)
                      .arg(design::METRICS.radius_md)
                      .arg(p.accent));
}

void LimitOverlay::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
}

}  // namespace qv::screens::screener
