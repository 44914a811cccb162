#pragma once

// One line of rich text (a chart's header) that changes many times a second. Each text is laid
// out once for the widget's font and kept among the last few: setting a text again, painting it
// and asking for its size reuse that layout, and only a new text or a new font lays one out. The
// line never wraps, so the widget's width takes no part in the layout; what is wider than the
// widget is cut at its right edge.

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QTextDocument;

namespace qv::widgets {

class RichLine : public QWidget {
    Q_OBJECT

public:
    // How many laid-out texts are kept.
    static constexpr std::size_t KEPT = 8;

    explicit RichLine(QWidget* parent = nullptr);
    ~RichLine() override;

    const QString& text() const { return text_; }
    void set_text(const QString& html);
    void clear() { set_text(QString()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many layouts were made (for tests and benchmarks).
    int layouts() const { return layouts_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Laid {
        QString text;
        std::unique_ptr<QTextDocument> document;
        QSize size;
    };
    // The layout of the current text, made now when it is not kept.
    const Laid& laid() const;

    QString text_;
    mutable std::vector<Laid> kept_;  // most recently used last
    mutable int layouts_ = 0;
};

}  // namespace qv::widgets
