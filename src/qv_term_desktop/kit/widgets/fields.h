#pragma once

// The input fields that screens share: a decimal spin box, a volume combo with its unit inside
// the field, a combo of checkable options, a searchable combo, a filter combo inside a table
// header and the row-count spin boxes; the wheel guard that keeps fields still while a form
// scrolls, the plain amount text and the two standard control heights.

#include "qv_term_desktop/wire/decimal.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHash>
#include <QList>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariant>

#include <functional>
#include <optional>

class QCompleter;
class QLabel;
class QPainter;
class QStandardItemModel;
class QTableView;

namespace qv::widgets {

inline constexpr int CONTROL_H = 32;  // standard controls and compact buttons
inline constexpr int FIELD_H = 30;    // input fields

// The widget takes focus only by click or Tab; while it lacks focus a wheel turn over it
// scrolls the nearest enclosing scroll area instead (or does nothing without one).
void install_no_wheel(QWidget* widget);
template <class W>
W* no_wheel(W* widget)
{
    install_no_wheel(widget);
    return widget;
}

// The 14 px check box of option rows at `box`'s top-left: accent filled with the check glyph
// when checked, a muted outline otherwise.
void paint_check_box(QPainter& painter, const QRect& box, bool checked, qreal ratio);

// Fixed-point text of a decimal without an exponent, trailing zeros or a trailing point:
// 1.2500 -> "1.25", 1E+2 -> "100", 0.000 -> "0".
QString fmt_amount(const Decimal& value);

// A decimal reading of user text: blanks trimmed, a comma taken as the decimal point; nothing
// for text that is no finite decimal number.
std::optional<Decimal> read_decimal(QStringView text);

// A spin box for prices, percentages and limits in the C locale without group separators. A
// comma typed is taken as the decimal point. Owners read the value as a Decimal from the field's
// own text (`decimal_value`), never through the double.
class DecSpin : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit DecSpin(int decimals, double lo = 0.0, double hi = 1e9, QWidget* parent = nullptr);

    // The number the field shows, at the field's decimals. While the text is not a complete number
    // (being edited, empty) the last accepted value's text counts.
    Decimal decimal_value() const;
    void set_decimal(const Decimal& value);

    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;
};

// An editable combo for base amounts with the unit drawn inside the field at its right end.
class VolumeCombo : public QComboBox {
    Q_OBJECT

public:
    explicit VolumeCombo(QWidget* parent = nullptr);

    void set_unit(const QString& text);
    QString unit() const;
    QLabel* unit_label() const { return unit_label_; }  // null until the first set_unit

    // The typed amount; 0 for empty, unreadable, zero or negative text.
    Decimal value() const;
    void set_value(const Decimal& value);
    // Replaces the list with the lots without emitting a signal and keeps what the user typed;
    // with fill_default an empty field takes the first lot.
    void set_lots(const QList<Decimal>& lots, bool fill_default = false);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle_unit();
    void place_unit();

    QLabel* unit_label_ = nullptr;
};

// Draws the option items of a CheckCombo with their own check box in a left gutter.
class CheckItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int GUTTER = 22;
    static constexpr int BOX = 14;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A combo of checkable options that shows a summary of the checked ones; the list stays open
// while the user ticks several.
class CheckCombo : public QComboBox {
    Q_OBJECT

public:
    explicit CheckCombo(QWidget* parent = nullptr);

    void summary_words(const QString& all_text, const QString& none_text = QStringLiteral("—"));
    void add_option(const QString& text, const QVariant& value, bool checked = false);
    void clear_options();
    QVariantList checked_values() const;
    void set_checked(const QVariantList& values);
    // The text the closed combo shows.
    QString summary() const;
    QStandardItemModel* options() const { return model_; }

    // Called after the user toggled an option (never by the programmatic calls).
    std::function<void()> on_changed = [] {};

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStandardItemModel* model_;
    QString all_text_;
    QString none_text_ = QStringLiteral("—");
};

// An editable, searchable choice box. Finishing an edit picks the item of exactly that text,
// else the one item starting with it, else an alias; anything else brings the last choice back.
class SearchCombo : public QComboBox {
    Q_OBJECT

public:
    explicit SearchCombo(QWidget* parent = nullptr);

    void add_choice(const QString& label, const QVariant& data, const QStringList& aliases = {},
                    const QString& brand = {});
    void clear();
    void clear_selection();
    int remembered() const { return remembered_; }
    QCompleter* search() const { return completer_; }

    // The item the text names by the rules above, or -1.
    int resolve(const QString& text) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish_edit();

    QCompleter* completer_;
    QHash<QString, int> aliases_;
    int remembered_ = -1;
};

// A filter combo in the bottom band of one column's header section.
class HeaderFilterCombo : public QComboBox {
    Q_OBJECT

public:
    static constexpr int BAND = 24;

    struct Item {
        QString label;
        QVariant value;
        QString color;  // "#rrggbb" or empty
    };

    HeaderFilterCombo(QTableView* table, int col, const QList<Item>& items,
                      std::function<void(const QString&)> on_change);

    void reposition();

private:
    QTableView* table_;
    int col_;
};

// A spin box 1..maximum at least 84 px wide.
QSpinBox* rows_spin(int maximum, int value, QWidget* parent = nullptr);

// The compact 32 x 32 rows-per-page field without arrows.
class RowsField : public QSpinBox {
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
};

RowsField* rows_field(int maximum, int value, QWidget* parent = nullptr);

}  // namespace qv::widgets
