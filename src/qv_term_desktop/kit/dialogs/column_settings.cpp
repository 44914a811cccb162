/*
 * Lets the user show or hide the columns of one or more tables, with a button that opens the
 * dialog. The combo box chooses the table, and rebuild() makes one check box per column from the
 * table's present state. Each toggle changes the table and saves its column state at once, so
 * there is nothing to confirm or cancel and closing only ends the dialog. The tables are used
 * through plain pointers and must outlive the dialog.
 */
#include "qv_term_desktop/kit/dialogs/column_settings.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/columns.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

namespace qv::dialogs {

ColumnSettingsDialog::ColumnSettingsDialog(QList<TableEntry> entries, QWidget* parent)
    : chrome::ChromeDialog(qv::t(u"columns.title"), parent), entries_(std::move(entries))
{
    SCROLLS = true;
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD, chrome::BODY_PAD);
    layout->setSpacing(chrome::BODY_PAD);
    setMinimumWidth(320);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(qv::t(u"columns.table"), body()));
    chooser_ = new QComboBox(body());
    for (const TableEntry& e : entries_) chooser_->addItem(e.title);
    top->addWidget(chooser_, 1);
    layout->addLayout(top);

    auto* scroll = new QScrollArea(body());
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(260);
    auto* holder = new QWidget(scroll);
    list_ = new QVBoxLayout(holder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    // The stretch stays the last item and pushes the boxes to the top; rebuild() inserts in front
    // of it.
    list_->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll, 1);

    auto* hint = new QLabel(qv::t(u"columns.hint"), body());
    hint->setWordWrap(true);
    hint->setStyleSheet(
        QStringLiteral("font-size: %1px; color: %2;").arg(design::TYPE.size_xs).arg(design::colors().text_muted));
    layout->addWidget(hint);

    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(qv::t(u"columns.all"), body());
    auto* none = new QPushButton(qv::t(u"columns.none"), body());
    auto* close = new QPushButton(qv::t(u"common.close"), body());
    buttons->addWidget(all);
    buttons->addWidget(none);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(all, &QPushButton::clicked, this, [this] { check_all(true); });
    connect(none, &QPushButton::clicked, this, [this] { check_all(false); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Connected only after the combo box is filled: the first addItem() already changes the index,
    // at a time when list_ does not exist yet. The first list is therefore built by the explicit
    // call below.
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
    rebuild();
}

void ColumnSettingsDialog::rebuild()
{
    for (QCheckBox* box : std::as_const(boxes_)) {
        // deleteLater() acts only back in the event loop, so the box leaves the layout now and the
        // new ones do not line up beneath it.
        list_->removeWidget(box);
        box->deleteLater();
    }
    boxes_.clear();
    const int chosen = chooser_->currentIndex();
    // Without entries the index is -1 and the list stays empty.
    if (chosen < 0 || chosen >= entries_.size()) return;
    const TableEntry entry = entries_[chosen];
    QTableView* table = entry.table;
    for (int c = 0; c < table->model()->columnCount(); ++c) {
        // A column without header text shows its position counted from 1: column index 2 becomes
        // "3".
        QString text = widgets::header_text(table, c).value_or(QString::number(c + 1));
        text.replace(u'\n', u' ');
        auto* box = new QCheckBox(text, list_->parentWidget());
        // Set before `toggled` is connected, so filling the list neither changes nor saves
        // anything.
        box->setChecked(!table->isColumnHidden(c));
        if (c == PINNED_COL) {
            box->setEnabled(false);
            box->setToolTip(qv::t(u"columns.pinned_tip"));
        } else {
            connect(box, &QCheckBox::toggled, this, [table, c, key = entry.key](bool on) {
                // Hide first, then save, so that the saved state includes this change.
                table->setColumnHidden(c, !on);
                widgets::column_store().save_state(table, key);
            });
        }
        list_->insertWidget(list_->count() - 1, box);
        boxes_.append(box);
    }
}

void ColumnSettingsDialog::check_all(bool on)
{
    for (int i = 0; i < boxes_.size(); ++i) {
        // Box i belongs to column i. The pinned box is skipped because setChecked() works on
        // disabled boxes too; the others go through `toggled`, which fires only for boxes that
        // really change.
        if (i == PINNED_COL) continue;
        boxes_[i]->setChecked(on);
    }
}

ColumnSettingsButton::ColumnSettingsButton(QList<TableEntry> entries, QWidget* parent, int size)
    : widgets::IconButton(QStringLiteral("settings-hex"), qv::t(u"columns.tip"), size, 16), entries_(std::move(entries))
{
    if (parent) setParent(parent);
    connect(this, &QPushButton::clicked, this, [this] { open_dialog(); });
}

void ColumnSettingsButton::open_dialog()
{
    // Built anew for each click, so the boxes show the columns as they are now. exec() blocks
    // until the dialog closes, and its result is not needed.
    ColumnSettingsDialog dialog(entries_, this);
    dialog.exec();
}

}  // namespace qv::dialogs
