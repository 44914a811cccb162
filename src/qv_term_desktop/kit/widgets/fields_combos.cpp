// The combos of the shared fields: checkable options, search and the header filter.

#include "qv_term_desktop/kit/widgets/fields.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/stylesheet.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStylePainter>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace qv::widgets {

// ---- CheckItemDelegate ----

void CheckItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem text_option = option;
    initStyleOption(&text_option, index);
    // The box in the gutter replaces the style's own indicator. Passing the item's index to the
    // base paint would fill the option afresh and switch the indicator back on.
    text_option.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    text_option.rect = option.rect.adjusted(GUTTER, 0, 0, 0);
    QStyledItemDelegate::paint(painter, text_option, QModelIndex());
    // The box takes 4 to 18 px of the 22 px gutter, which leaves a 4 px gap to the text; in a 20
    // px row it starts 3 px from the top.
    const QRect box(option.rect.left() + 4, option.rect.top() + (option.rect.height() - BOX) / 2, BOX, BOX);
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    paint_check_box(*painter, box, checked, pixel_ratio(option.widget));
}

QSize CheckItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += GUTTER;
    size.setHeight(std::max(size.height(), BOX + 6));
    return size;
}

// ---- CheckCombo ----

CheckCombo::CheckCombo(QWidget* parent) : QComboBox(parent), model_(new QStandardItemModel(this))
{
    setModel(model_);
    view()->setItemDelegate(new CheckItemDelegate(view()));
    // Qt asks the filter installed last first, so this one sees a mouse release before the combo's
    // popup does and can keep the list open.
    view()->viewport()->installEventFilter(this);
}

void CheckCombo::summary_words(const QString& all_text, const QString& none_text)
{
    all_text_ = all_text;
    none_text_ = none_text;
    update();
}

void CheckCombo::add_option(const QString& text, const QVariant& value, bool checked)
{
    auto* item = new QStandardItem(text);
    item->setData(value, Qt::UserRole);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setData(checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    model_->appendRow(item);
    update();
}

void CheckCombo::clear_options()
{
    model_->clear();
    update();
}

QVariantList CheckCombo::checked_values() const
{
    QVariantList out;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QStandardItem* item = model_->item(row);
        if (item->checkState() == Qt::Checked) out.append(item->data(Qt::UserRole));
    }
    return out;
}

void CheckCombo::set_checked(const QVariantList& values)
{
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem* item = model_->item(row);
        // The list is the whole new state: an option missing from it is unticked, and a value that
        // no option has is ignored.
        item->setCheckState(values.contains(item->data(Qt::UserRole)) ? Qt::Checked : Qt::Unchecked);
    }
    update();
}

QString CheckCombo::summary() const
{
    QStringList names;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QStandardItem* item = model_->item(row);
        if (item->checkState() == Qt::Checked) names.append(item->text());
    }
    // Tested before the all-ticked case, because with no options at all both counts are 0 and the
    // combo would claim that everything is chosen. Of three options, two ticked give "A, B" and
    // three give all_text_, or the full list while that is empty.
    if (names.isEmpty()) return none_text_;
    if (!all_text_.isEmpty() && names.size() == model_->rowCount()) return all_text_;
    return names.join(QStringLiteral(", "));
}

void CheckCombo::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The base would draw the current item's text. The summary is worked out at each paint
    // instead, which is why the methods that alter options or words only call update().
    option.currentText = summary();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool CheckCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = view()->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            QStandardItem* item = model_->itemFromIndex(index);
            // The tick changes before the callback runs, so on_changed already gets the new state
            // from checked_values().
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            update();
            if (on_changed) on_changed();
        }
        // Consumed in every case, so the list stays open for the next tick.
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

// ---- SearchCombo ----

SearchCombo::SearchCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    no_wheel(this);
    completer_ = new QCompleter(model(), this);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setFilterMode(Qt::MatchStartsWith);
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    setCompleter(completer_);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        const int index = findText(text, Qt::MatchFixedString);
        if (index >= 0) setCurrentIndex(index);
    });
    lineEdit()->setPlaceholderText(t(u"common.search"));
    lineEdit()->installEventFilter(this);
    // Follows changes of the index made by code as well, including one to -1, so finish_edit
    // returns to the latest choice and not only to one the user made.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) { remembered_ = index; });
    connect(lineEdit(), &QLineEdit::editingFinished, this, [this] { finish_edit(); });
}

void SearchCombo::add_choice(const QString& label, const QVariant& data, const QStringList& aliases,
                             const QString& brand)
{
    QIcon mark;
    if (!brand.isEmpty()) mark = design::brand(brand, design::colors().dark, design::SIZE, devicePixelRatioF());
    if (mark.isNull())
        addItem(label, data);
    else
        addItem(mark, label, data);
    const int index = count() - 1;
    // Aliases are stored trimmed and in lower case, as resolve() looks them up, and point to row
    // numbers: rows may only be appended, since an insertion or removal before them would shift
    // the target. An alias used twice belongs to the later choice.
    for (const QString& alias : aliases) aliases_.insert(alias.trimmed().toLower(), index);
}

void SearchCombo::clear()
{
    // The base's clear() is not virtual: called through a QComboBox pointer it would leave aliases
    // behind that name rows no longer there.
    aliases_.clear();
    remembered_ = -1;
    QComboBox::clear();
}

void SearchCombo::clear_selection()
{
    setCurrentIndex(-1);
    // Set by hand, as no signal comes when the index was already -1; half-typed text would stay
    // for the same reason, so it is emptied too.
    remembered_ = -1;
    setEditText(QString());
}

// Exact text goes first so that a label which begins another can still be chosen: with "AB" and
// "ABC", "ab" names "AB". "a" fits both, so it falls to the aliases.
int SearchCombo::resolve(const QString& typed) const
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) return -1;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
    }
    int starts = -1;
    int matches = 0;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            starts = i;
            ++matches;
        }
    }
    if (matches == 1) return starts;
    return aliases_.value(text.toLower(), -1);
}

void SearchCombo::finish_edit()
{
    const int match = resolve(currentText());
    // An emptied field lands here too, so deleting the text brings the last choice back;
    // clear_selection() is the way to no choice.
    if (match < 0) {
        const int back = remembered_;
        if (back != currentIndex()) setCurrentIndex(back);
        setEditText(back >= 0 ? itemText(back) : QString());
        return;
    }
    if (match != currentIndex()) setCurrentIndex(match);
    // Needed even when the index did not change: "ab" is replaced by the label's own spelling,
    // "AB".
    setEditText(itemText(match));
}

bool SearchCombo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress) {
        // After the press has placed the cursor: select everything and offer the whole list.
        QTimer::singleShot(0, this, [this] {
            lineEdit()->selectAll();
            completer_->setCompletionPrefix(QString());
            completer_->complete();
        });
    }
    return QComboBox::eventFilter(watched, event);
}

// ---- HeaderFilterCombo ----

HeaderFilterCombo::HeaderFilterCombo(QTableView* table, int col, const QList<Item>& items,
                                     std::function<void(const QString&)> on_change)
    : QComboBox(table->horizontalHeader()), table_(table), col_(col)
{
    setObjectName(QString::fromLatin1(design::HEADER_FIELD));
    for (const Item& item : items) {
        addItem(item.label, item.value);
        if (!item.color.isEmpty()) setItemData(count() - 1, QColor(item.color), Qt::ForegroundRole);
    }
    // Connected only now, so building the combo calls nothing.
    connect(this, &QComboBox::currentIndexChanged, this, [this, on_change](int index) {
        // An item without a value, or no item at all, reaches the callback as an empty string.
        const QVariant value = index >= 0 ? itemData(index) : QVariant();
        if (on_change) on_change(value.isValid() ? value.toString() : QString());
    });
    QHeaderView* header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, &HeaderFilterCombo::reposition);
    // col_ is a logical index, so after a drag the combo follows its column to the new place.
    connect(header, &QHeaderView::sectionMoved, this, &HeaderFilterCombo::reposition);
    connect(header, &QHeaderView::geometriesChanged, this, &HeaderFilterCombo::reposition);
    connect(table->horizontalScrollBar(), &QScrollBar::valueChanged, this, &HeaderFilterCombo::reposition);
    QTimer::singleShot(0, this, &HeaderFilterCombo::reposition);
}

void HeaderFilterCombo::reposition()
{
    QHeaderView* header = table_->horizontalHeader();
    const int x = header->sectionViewportPosition(col_);
    const int w = header->isSectionHidden(col_) ? 0 : header->sectionSize(col_);
    // A column scrolled partly out keeps its combo: x = -30 and w = 100 leave 70 px in view, while
    // x = -100 leaves 0 and hides it. A hidden section counts as width 0, so its position does not
    // matter.
    const bool visible = w > 0 && x + w > 0 && x < header->width();
    // In a header 60 px high the combo runs from y = 37 to 58. A 100 px section gives a width of
    // 96, and the width does not drop below 24.
    if (visible) setGeometry(x + 2, header->height() - BAND + 1, std::max(BAND, w - 4), BAND - 3);
    // Hiding a focused widget hands the focus on to the table, which would scroll back to its
    // current cell and undo the scroll that hid the combo.
    if (!visible && hasFocus()) clearFocus();
    setVisible(visible);
}

}  // namespace qv::widgets
