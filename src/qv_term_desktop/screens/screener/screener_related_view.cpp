/*
 * Lets the user pick a leg of one row and the markets to compare it with, and reports each choice
 * under the row's key. State comes in through set_state alone, which fills the widgets without
 * reporting. Clicks go out through on_choice and leave the stored choice as it was, so the owner
 * has to hand the new choice back through set_state before the next click can build on it.
 */
#include "qv_term_desktop/screens/screener/screener_related_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/kit/widgets/popup_list.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_cells.h"
#include "qv_term_desktop/screens/screener/screener_rows.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qv::screens::screener {

namespace {

// Adding the field to the layout moves it under the box, whatever parent it was created with.
QWidget* captioned_box(QWidget* field, const QString& caption, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* label = new QLabel(caption, box);
    // The style sheet in restyle selects by this name, as it does by the other object names set in
    // the constructor.
    label->setObjectName(QStringLiteral("relatedCaption"));
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

}  // namespace

RelatedHeader::RelatedHeader(QString key, QWidget* parent) : QWidget(parent), key_(std::move(key))
{
    setObjectName(QStringLiteral("screenerRelatedHead"));
    // Without this attribute a QWidget subclass that has no paint code of its own ignores the
    // background from its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(24);
    leg_box_ = widgets::no_wheel(new QComboBox(this));
    leg_box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    markets_ = new widgets::PickerField({}, {}, 0, false, this);
    markets_->setObjectName(QStringLiteral("relatedMarkets"));
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("relatedNote"));
    // Keeps Qt from reading markup in the note, so a "<" appears as typed.
    note_->setTextFormat(Qt::PlainText);
    close_ = new widgets::IconButton(QStringLiteral("x"), t(u"screener.related.collapse"), 24, 14,
                                     QStringLiteral("text_muted"), true, this);
    row->addWidget(captioned_box(leg_box_, t(u"screener.related.header"), this));
    row->addWidget(captioned_box(markets_, t(u"screener.related.with"), this));
    row->addWidget(note_, 0, Qt::AlignBottom);
    row->addStretch(1);
    row->addWidget(close_, 0, Qt::AlignVCenter);

    connect(close_, &QPushButton::clicked, this, [this] {
        // The hooks start empty here, and calling an empty std::function throws, hence the tests
        // before each call.
        if (on_close) on_close(key_);
    });
    connect(leg_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 while no item is current. A change of leg sends the market choice along
        // unchanged.
        if (index < 0 || !on_choice) return;
        on_choice(key_, leg_box_->itemData(index).toInt(), chosen_);
    });
    markets_->build = [this](widgets::PopupList* list) {
        QList<std::int64_t> all;
        for (const auto& option : options_) all.append(option.processor_id);
        // The emptiness test is needed because all_of is true for an empty list.
        const bool every = !all.isEmpty() && std::all_of(all.begin(), all.end(),
                                                         [this](std::int64_t id) { return chosen_.contains(id); });
        // The invalid value marks this row as the one for all markets; choose tells it from the
        // market rows by that.
        list->add_check(t(u"screener.processors.toggle_all"), QVariant(), every,
                        [this, all](const QVariant&, bool on) { choose(on ? all : QList<std::int64_t>()); });
        list->add_separator();
        for (const auto& option : options_) {
            const std::int64_t id = option.processor_id;
            list->add_check(option_label(option), QVariant::fromValue(id), chosen_.contains(id),
                            [this, id](const QVariant&, bool on) {
                                QList<std::int64_t> wanted = chosen_;
                                if (on && !wanted.contains(id)) wanted.append(id);
                                if (!on) wanted.removeAll(id);
                                choose(wanted);
                            });
        }
    };
    restyle();
}

QString RelatedHeader::option_label(const qv::screener::RelatedOption& option) const
{
    return market_label(option.market_type);
}

void RelatedHeader::choose(const QList<std::int64_t>& ids)
{
    // Follows option order, takes each id once and drops those not on offer: options 4, 7, 9 with
    // ids 9, 4, 5 give 4, 9.
    QList<std::int64_t> ordered;
    for (const auto& option : options_) {
        if (ids.contains(option.processor_id) && !ordered.contains(option.processor_id)) {
            ordered.append(option.processor_id);
        }
    }
    // The marks of an open list are set from the new choice directly, since the stored one hasn't
    // changed yet.
    if (markets_->popup) {
        const auto rows = markets_->popup->rows();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QVariant value = rows[i]->value;
            if (!value.isValid()) {
                rows[i]->set_checked(!options_.isEmpty() && ordered.size() == options_.size());
            } else {
                rows[i]->set_checked(ordered.contains(value.value<std::int64_t>()));
            }
        }
    }
    if (on_choice) on_choice(key_, leg_box_->currentData().toInt(), ordered);
}

void RelatedHeader::set_state(const qv::screener::Row& row, int leg_index,
                              const QList<qv::screener::RelatedOption>& options, const QList<std::int64_t>& chosen,
                              const QString& note)
{
    // Pairs each label with the leg's index in the row. That index goes into the item data because
    // box positions can differ from it: legs 0 and 2 sit at positions 0 and 1.
    QList<std::pair<QString, int>> legs;
    for (qsizetype i : related_legs(row)) legs.append({leg_choice_label(row.legs[i]), int(i)});
    {
        // Clearing, filling and selecting would each emit an index change, which would reach
        // on_choice as if the user had picked a leg.
        const QSignalBlocker quiet(leg_box_);
        // Rebuilt only for a different set of legs, so an ordinary refresh doesn't disturb the
        // box.
        if (legs != legs_shown_) {
            legs_shown_ = legs;
            leg_box_->clear();
            for (const auto& [label, index] : legs) leg_box_->addItem(label, index);
        }
        // A leg that isn't in the box gives -1, and the current item then stays.
        const int at = leg_box_->findData(leg_index);
        if (at >= 0 && leg_box_->currentIndex() != at) leg_box_->setCurrentIndex(at);
    }
    options_ = options;
    chosen_ = chosen;
    QStringList labels;
    // Labels follow option order, not the order of the chosen ids.
    for (const auto& option : options_) {
        if (chosen_.contains(option.processor_id)) labels.append(option_label(option));
    }
    const QString text = related_markets_text(labels);
    if (markets_->text() != text) markets_->setText(text);
    if (note_->text() != note) note_->setText(note);
}

void RelatedHeader::restyle()
{
    const design::Palette& p = design::colors();
    // Skips the work while the palette is the one already applied; an unnamed palette is applied
    // each time.
    if (styled_for_ == p.name && !styled_for_.isEmpty()) return;
    // Stored before the style sheet is set, so a palette event raised while it is applied comes
    // back here and stops at the test above.
    styled_for_ = p.name;
    const QString band = design::mix(p.text, p.surface, 0.18);
    const QString border = design::mix(p.text, p.surface, 0.45);
    setStyleSheet(QStringLiteral("QWidget#screenerRelatedHead { background: %1; }"
                                 "QLabel#relatedCaption { color: %2; font-size: 11px; background: transparent; }"
                                 "QLabel#relatedNote { color: %2; background: transparent; }"
                                 "QComboBox, QPushButton#relatedMarkets { border: 1px solid %3; }"
                                 "QComboBox:hover, QComboBox:focus, QPushButton#relatedMarkets:hover,"
                                 " QPushButton#relatedMarkets:focus { border-color: %4; }")
                      .arg(band, p.text_muted, border, p.accent));
}

void RelatedHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Colours are written into the style sheet as fixed values, so a palette change needs a new
    // sheet.
    if (event->type() == QEvent::PaletteChange) restyle();
}

}  // namespace qv::screens::screener
