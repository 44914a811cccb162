#include "qv_term_desktop/kit/widgets/header.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTableView>

#include <algorithm>

namespace qv::widgets {

// ---- WrappingHeader ----

WrappingHeader::WrappingHeader(QWidget* parent, Qt::Alignment align, int bottom_reserve)
    : QHeaderView(Qt::Horizontal, parent),
      reserve_(bottom_reserve),
      plain_(align),
      wrap_(align | Qt::Alignment(Qt::TextWordWrap))
{
    setDefaultAlignment(wrap_);
    setSectionsClickable(true);
    // A hidden header lays out none of its wrapped labels for every resize of a column (the
    // closed tables of a screen being built): it refits once it is shown.
    connect(this, &QHeaderView::sectionResized, this, [this] {
        if (isVisible()) refit();
    });
}

QSize WrappingHeader::sectionSizeFromContents(int logical) const
{
    if (!model()) return QHeaderView::sectionSizeFromContents(logical);
    const QString text = model()->headerData(logical, orientation(), Qt::DisplayRole).toString();
    if (text.isEmpty()) return QHeaderView::sectionSizeFromContents(logical);
    const QSize base = one_line_size(logical, text);
    const int side = std::max(0, base.width() - label_fit(text).advance);
    const int wrap_width = std::max(1, sectionSize(logical) - side);
    const int extra = std::max(0, wrapped_height(text, wrap_width) - QFontMetrics(fits_font_).height());
    return {base.width(), base.height() + extra};
}

namespace {

// Bounds of the label cache: a header has a few dozen labels, a drag of a column's edge passes
// many widths.
constexpr qsizetype MAX_LABELS = 256;
constexpr qsizetype MAX_WIDTHS = 128;

}  // namespace

WrappingHeader::LabelFit& WrappingHeader::label_fit(const QString& text) const
{
    const QFont current = font();
    if (current != fits_font_) {
        fits_.clear();
        fits_font_ = current;
    }
    auto found = fits_.find(text);
    if (found == fits_.end()) {
        if (fits_.size() >= MAX_LABELS) fits_.clear();
        found = fits_.insert(text, LabelFit{QFontMetrics(fits_font_).horizontalAdvance(text), {}});
    }
    return *found;
}

QSize WrappingHeader::one_line_size(int logical, const QString& text) const
{
    // A size hint, an icon or a font of its own make a section's size more than its text's.
    for (const int role : {int(Qt::SizeHintRole), int(Qt::DecorationRole), int(Qt::FontRole)}) {
        if (model()->headerData(logical, orientation(), role).isValid()) {
            return QHeaderView::sectionSizeFromContents(logical);
        }
    }
    const bool arrow = isSortIndicatorShown() && sortIndicatorSection() == logical;
    std::optional<QSize>& size = label_fit(text).one_line[arrow ? 1 : 0];
    if (!size) size = QHeaderView::sectionSizeFromContents(logical);
    return *size;
}

void WrappingHeader::changeEvent(QEvent* event)
{
    // Another style measures the sections afresh; a font change is seen by label_fit itself.
    if (event->type() == QEvent::StyleChange) fits_.clear();
    QHeaderView::changeEvent(event);
}

int WrappingHeader::wrapped_height(const QString& text, int wrap_width) const
{
    QHash<int, int>& widths = label_fit(text).wrapped;
    const auto found = widths.constFind(wrap_width);
    if (found != widths.constEnd()) return *found;
    if (widths.size() >= MAX_WIDTHS) widths.clear();
    const int height = QFontMetrics(fits_font_)
                           .boundingRect(QRect(0, 0, wrap_width, 100000), Qt::AlignHCenter | Qt::TextWordWrap, text)
                           .height();
    widths.insert(wrap_width, height);
    return height;
}

int WrappingHeader::auto_height() const
{
    if (count() == 0) return height();
    int tallest = 0;
    for (int i = 0; i < count(); ++i) {
        // A hidden section has no width to wrap in; counting it would make the header grow
        // for a label nobody sees.
        if (isSectionHidden(i)) continue;
        tallest = std::max(tallest, sectionSizeFromContents(i).height());
    }
    return tallest + reserve_;
}

void WrappingHeader::set_manual_height(std::optional<int> height)
{
    if (height) {
        manual_ = std::max(*height, QFontMetrics(font()).height() + 4);
    } else {
        manual_.reset();
    }
    refit();
}

void WrappingHeader::refit()
{
    if (count() == 0) return;
    const int wanted = manual_ ? *manual_ : auto_height();
    if (wanted != height() || minimumHeight() != wanted || maximumHeight() != wanted) {
        setFixedHeight(wanted);
    }
}

void WrappingHeader::showEvent(QShowEvent* event)
{
    QHeaderView::showEvent(event);
    refit();
}

QByteArray WrappingHeader::saveState() const
{
    auto* self = const_cast<WrappingHeader*>(this);
    self->setDefaultAlignment(plain_);
    const QByteArray state = QHeaderView::saveState();
    self->setDefaultAlignment(wrap_);
    return state;
}

bool WrappingHeader::restoreState(const QByteArray& state)
{
    const bool ok = QHeaderView::restoreState(state);
    setDefaultAlignment(wrap_);
    refit();
    return ok;
}

// ---- HeaderGrip ----

HeaderGrip::HeaderGrip(QAbstractButton* corner, WrappingHeader* header)
    : QObject(corner), corner_(corner), header_(header)
{
    corner_->setMouseTracking(true);
    corner_->installEventFilter(this);
}

bool HeaderGrip::in_zone(const QPoint& pos) const
{
    return pos.y() >= corner_->height() - GRIP_ZONE;
}

bool HeaderGrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != corner_) return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (origin_) {
            const int y = e->globalPosition().toPoint().y();
            header_->set_manual_height(press_height_ + y - *origin_);
            return true;
        }
        corner_->setCursor(in_zone(e->position().toPoint()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !in_zone(e->position().toPoint())) return false;
        origin_ = e->globalPosition().toPoint().y();
        press_height_ = header_->height();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!origin_) return false;
        origin_.reset();
        emit header_->heightChangedByUser(header_->manual_height().value_or(0));
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!in_zone(e->position().toPoint())) return false;
        header_->set_manual_height(std::nullopt);
        emit header_->heightChangedByUser(0);
        return true;
    }
    default:
        return false;
    }
}

QAbstractButton* corner_button(QTableView* table)
{
    const auto buttons = table->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    // The corner button is a private class of Qt's table view; depending on the Qt build it
    // reports its own class name or only its base's.
    for (QAbstractButton* b : buttons) {
        const char* name = b->metaObject()->className();
        if (qstrcmp(name, "QTableCornerButton") == 0 || qstrcmp(name, "QAbstractButton") == 0) {
            return b;
        }
    }
    return nullptr;
}

HeaderGrip* enable_header_height_grip(QTableView* table)
{
    auto* header = qobject_cast<WrappingHeader*>(table->horizontalHeader());
    QAbstractButton* corner = corner_button(table);
    if (!header || !corner) return nullptr;
    return new HeaderGrip(corner, header);
}

}  // namespace qv::widgets
