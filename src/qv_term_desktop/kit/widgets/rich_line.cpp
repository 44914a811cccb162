/*
 * Lays out a rich-text string with QTextDocument and draws it on one line, vertically centred.
 * set_text(), the size hints and paintEvent() all go through laid(), which finds the current
 * text's layout in a small list ordered by use, or makes it. The default text colour is supplied
 * at paint time and is not part of a kept layout.
 */
#include "qv_term_desktop/kit/widgets/rich_line.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace qv::widgets {

RichLine::RichLine(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Defined here, where QTextDocument is a complete type, as the unique_ptr in Laid needs for
// deletion.
RichLine::~RichLine() = default;

void RichLine::set_text(const QString& html)
{
    if (html == text_) {
        return;
    }
    // Measured before text_ changes, so that the parent layout is asked to rearrange only when the
    // size differs.
    const QSize before = sizeHint();
    text_ = html;
    if (sizeHint() != before) {
        updateGeometry();
    }
    update();
}

// The returned reference holds only until another text is looked up or the font changes, because
// both move or drop elements of kept_.
const RichLine::Laid& RichLine::laid() const
{
    static const Laid nothing{QString(), nullptr, QSize(0, 0)};
    if (text_.isEmpty()) {
        return nothing;
    }
    const auto found = std::find_if(kept_.begin(), kept_.end(), [this](const Laid& l) { return l.text == text_; });
    if (found != kept_.end()) {
        // Moves the hit to the end, which leaves the longest unused layout in front to be dropped
        // first: with A B C kept, using A gives B C A.
        std::rotate(found, found + 1, kept_.end());
        return kept_.back();
    }
    if (kept_.size() >= KEPT) {
        kept_.erase(kept_.begin());
    }
    Laid made;
    made.text = text_;
    made.document = std::make_unique<QTextDocument>();
    made.document->setDocumentMargin(0);
    made.document->setDefaultFont(font());
    made.document->setHtml(text_);
    made.document->setTextWidth(-1);
    const QSizeF size = made.document->size();
    made.size = QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    ++layouts_;
    kept_.push_back(std::move(made));
    return kept_.back();
}

QSize RichLine::sizeHint() const
{
    const QMargins m = contentsMargins();
    return laid().size.grownBy(m);
}

QSize RichLine::minimumSizeHint() const
{
    return sizeHint();
}

void RichLine::paintEvent(QPaintEvent*)
{
    if (text_.isEmpty()) {
        return;
    }
    const Laid& l = laid();
    const QRect area = contentsRect();
    QPainter painter(this);
    painter.setClipRect(area);
    painter.translate(area.left(), area.top() + (area.height() - l.size.height()) / 2);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    l.document->documentLayout()->draw(&painter, context);
}

void RichLine::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Every kept layout was made for the old font.
        kept_.clear();
        updateGeometry();
        update();
    }
}

}  // namespace qv::widgets
