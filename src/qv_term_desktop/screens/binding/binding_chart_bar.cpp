// The chart bar of the binding screen: back and refresh, the lot, the bands with their colour
// and period, the range steps, timeframe, chart kind and the show mode, and the collection state.

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/colorpick.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/screens/binding/strategy_detail_view.h"
#include "qv_term_desktop/screens/binding/wide_combo.h"
#include "qv_term_desktop/screens/common/chartstyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qv::screens::binding {

namespace {

// Step 3 gives "3:u" for its upper band and "3:l" for its lower one. The picker's callback in
// open_band_picker() takes the key apart again, so both must keep the same format.
QString band_step_key(int step, bool upper)
{
    return QString::number(step) + (upper ? QStringLiteral(":u") : QStringLiteral(":l"));
}

}  // namespace

// Builds the controls from left to right and wires each to both charts, so entry and exit keep the
// same settings. The charts are touched only inside the handlers, not while the bar is built. The
// lot and show combos start empty and are filled by fill_lots() and fill_show_combo().
QWidget* StrategyDetailView::build_chart_bar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(8);
    // Stacks a caption over the field and returns the holder, which becomes the field's parent.
    // The caption is also kept in `captions_`, so the labels can be reached after building.
    auto captioned = [this, bar](QWidget* field, QStringView caption_key) {
        auto* holder = new QWidget(bar);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        auto* caption = new QLabel(i18n::t(caption_key), holder);
        caption->setTextFormat(Qt::PlainText);
        captions_.append(caption);
        column->addWidget(caption);
        column->addWidget(field);
        return holder;
    };

    auto* back = widgets::icon_button(QStringLiteral("arrow-left"), i18n::t(u"detail.back_tip"), 36, 18);
    connect(back, &QPushButton::clicked, this, [this] { on_back(); });
    auto* refresh = widgets::icon_button(QStringLiteral("refresh-cw"), i18n::t(u"common.refresh"), 36, 18);
    connect(refresh, &QPushButton::clicked, this, [this] { refresh_button(); });
    // Bottom alignment puts the two buttons, which have no caption, level with the fields that
    // have one above them.
    row->addWidget(back, 0, Qt::AlignBottom);
    row->addWidget(refresh, 0, Qt::AlignBottom);

    lot_ = widgets::no_wheel(new QComboBox(bar));
    lot_->setObjectName(QStringLiteral("lot_combo"));
    lot_->setMinimumWidth(90);
    lot_->setToolTip(i18n::t(u"detail.lot_tip"));
    // Stays disabled until fill_lots() finds more than one lot to choose from.
    lot_->setEnabled(false);
    // `activated` fires for a choice by the user, not for an index set in code. The item's data
    // holds the lot as text apart from its formatted label; if it is missing or does not parse,
    // both charts keep their lot.
    connect(lot_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = lot_->itemData(index);
        if (!value.isValid()) {
            return;
        }
        const auto lot = Decimal::parse(value.toString());
        if (!lot) {
            return;
        }
        entry_chart_->set_lot(*lot);
        exit_chart_->set_lot(*lot);
    });
    row->addWidget(captioned(lot_, u"detail.lot_field"), 0, Qt::AlignBottom);

    auto* bands = new QWidget(bar);
    auto* bands_row = new QHBoxLayout(bands);
    bands_row->setContentsMargins(0, 0, 0, 0);
    bands_row->setSpacing(0);
    band_dot_ = new dialogs::ColorDot(14, QStringLiteral("tb"), bands);
    band_dot_->setObjectName(QStringLiteral("band_dot"));
    band_dot_->setToolTip(i18n::t(u"detail.bands_color_tip"));
    connect(band_dot_, &QPushButton::clicked, this, [this] { open_band_picker(); });
    bands_ = new QCheckBox(bands);
    bands_->setObjectName(QStringLiteral("bands_box"));
    bands_->setToolTip(i18n::t(u"detail.bands_tip"));
    // Unlike `activated`, `toggled` also fires when code changes the box, so checking it from
    // elsewhere reaches the charts as well.
    connect(bands_, &QCheckBox::toggled, this, [this](bool on) {
        entry_chart_->set_bands_visible(on);
        exit_chart_->set_bands_visible(on);
    });
    period_ = widgets::no_wheel(new QSpinBox(bands));
    period_->setObjectName(QStringLiteral("period_spin"));
    period_->setRange(2, 240);
    period_->setValue(chart::CHART_PERIOD_DEFAULT);
    period_->setMinimumWidth(72);
    period_->setFixedHeight(30);
    period_->setToolTip(i18n::t(u"detail.period_tip"));
    // Sent on Enter or when the focus leaves, not on each keystroke: typing 120 applies 120 once
    // instead of passing through 12.
    connect(period_, &QSpinBox::editingFinished, this, [this] {
        entry_chart_->set_period(period_->value());
        exit_chart_->set_period(period_->value());
    });
    bands_row->addWidget(band_dot_);
    bands_row->addWidget(bands_);
    bands_row->addWidget(period_);
    row->addWidget(captioned(bands, u"detail.period_field"), 0, Qt::AlignBottom);

    range_ = new widgets::CheckCombo(bar);
    range_->setObjectName(QStringLiteral("range_combo"));
    range_->setMinimumWidth(72);
    range_->setToolTip(i18n::t(u"detail.range_tip"));
    range_->summary_words(i18n::t(u"detail.range_all"));
    for (int step = 1; step <= RANGE_STEPS; ++step) {
        range_->add_option(QString::number(step), step, chart::RANGE_STEPS_DEFAULT.count(step) > 0);
    }
    // Assigned after the options are added, so filling the list cannot call into the charts. Each
    // change sends the full set of checked steps rather than the one that was toggled, and the
    // charts need not track differences.
    range_->on_changed = [this] {
        std::set<int> steps;
        for (const QVariant& value : range_->checked_values()) {
            steps.insert(value.toInt());
        }
        entry_chart_->set_range_steps(steps);
        exit_chart_->set_range_steps(steps);
    };
    row->addWidget(captioned(range_, u"detail.range_field"), 0, Qt::AlignBottom);

    const common::ViewPrefs view = common::view();
    tf_ = widgets::no_wheel(new QComboBox(bar));
    tf_->setObjectName(QStringLiteral("timeframe_combo"));
    tf_->setToolTip(i18n::t(u"detail.tf_tip"));
    for (int minutes : TIMEFRAMES_MIN) {
        tf_->addItem(i18n::t(u"detail.tf_item", {{QStringLiteral("n"), minutes}}), minutes);
    }
    // findData() gives -1 when the saved timeframe is not in the list, and max() turns that into
    // 0, the first entry. The kind combo below falls back in the same way.
    tf_->setCurrentIndex(std::max(0, tf_->findData(view.tf)));
    connect(tf_, &QComboBox::activated, this, [this](int index) {
        const int minutes = tf_->itemData(index).toInt();
        entry_chart_->set_timeframe(minutes);
        exit_chart_->set_timeframe(minutes);
        save_view();
    });
    row->addWidget(captioned(tf_, u"detail.tf_field"), 0, Qt::AlignBottom);

    kind_ = widgets::no_wheel(new QComboBox(bar));
    kind_->setObjectName(QStringLiteral("kind_combo"));
    kind_->setToolTip(i18n::t(u"detail.kind_tip"));
    kind_->addItem(i18n::t(u"detail.kind_candles"), QStringLiteral("candles"));
    kind_->addItem(i18n::t(u"detail.kind_line"), QStringLiteral("line"));
    kind_->setCurrentIndex(std::max(0, kind_->findData(view.kind)));
    // Goes through change_kind() rather than straight to the charts, because the kind also decides
    // which show modes are on offer.
    connect(kind_, &QComboBox::activated, this, [this](int index) { change_kind(kind_->itemData(index).toString()); });
    row->addWidget(captioned(kind_, u"detail.kind_field"), 0, Qt::AlignBottom);

    show_ = widgets::no_wheel(new WideCombo(bar));
    show_->setObjectName(QStringLiteral("show_combo"));
    show_->setToolTip(i18n::t(u"detail.show_tip"));
    // The combined entry exists for the line kind only, so its label is named here, before the
    // combo has any items.
    show_->reserve_width_for({i18n::t(u"detail.combined")});
    connect(show_, &QComboBox::activated, this, [this](int) { apply_show_mode(); });
    row->addWidget(captioned(show_, u"detail.show_field"), 0, Qt::AlignBottom);

    row->addStretch(1);
    collection_ = new QLabel(bar);
    collection_->setObjectName(QStringLiteral("collection_label"));
    collection_->setTextFormat(Qt::PlainText);
    collection_->setToolTip(i18n::t(u"detail.col.collection"));
    auto* status_holder = captioned(collection_, u"detail.col.collection");
    // The cast holds because captioned() gives each holder a QVBoxLayout.
    static_cast<QVBoxLayout*>(status_holder->layout())->setAlignment(collection_, Qt::AlignRight);
    row->addWidget(status_holder, 0, Qt::AlignBottom);
    return bar;
}

// Rebuilds the show modes for a chart kind and keeps `wanted` if that kind offers it. This does
// not update which charts are visible: the caller has to follow with apply_show_mode(), as
// change_kind() does.
void StrategyDetailView::fill_show_combo(const QString& kind, const QString& wanted)
{
    // Clearing and refilling moves the current index several times; the blocker keeps those
    // passing states from listeners.
    const QSignalBlocker block(show_);
    show_->clear();
    QList<std::pair<QString, QString>> items{{i18n::t(u"common.entry"), QStringLiteral("entry")},
                                             {i18n::t(u"common.exit"), QStringLiteral("exit")},
                                             {i18n::t(u"detail.both"), QStringLiteral("both")}};
    if (kind == u"line") {
        items.append({i18n::t(u"detail.combined"), QStringLiteral("combined")});
    }
    for (const auto& [label, value] : items) {
        show_->addItem(label, value);
        show_->setItemShortText(show_->count() - 1, label);
    }
    const int index = show_->findData(wanted);
    // Going from line to candles with "combined" selected finds no such item, so index is -1 and
    // "both" is chosen.
    show_->setCurrentIndex(index >= 0 ? index : show_->findData(QStringLiteral("both")));
    apply_axes();
}

QString StrategyDetailView::current_show() const
{
    // An empty combo has no current data, which reads as an empty string; callers then get "both"
    // rather than a mode they do not know.
    const QString show = show_->currentData().toString();
    return show.isEmpty() ? QStringLiteral("both") : show;
}

// An unknown kind is ignored before anything changes. Otherwise current_show() is read before
// fill_show_combo() clears the items, so the user's mode survives where the new kind has it, and
// apply_show_mode() then shows and saves the result.
void StrategyDetailView::change_kind(const QString& kind)
{
    if (kind != u"candles" && kind != u"line") {
        return;
    }
    entry_chart_->set_kind(kind);
    exit_chart_->set_kind(kind);
    fill_show_combo(kind, current_show());
    apply_show_mode();
}

// The entry chart is visible in every mode but "exit". In "combined" the exit chart is hidden and
// handed to the entry chart as its companion; the other modes pass null, which ends an earlier
// pairing.
void StrategyDetailView::apply_show_mode()
{
    const QString show = current_show();
    entry_chart_->setVisible(show != u"exit");
    exit_chart_->setVisible(show == u"exit" || show == u"both");
    entry_chart_->set_companion(show == u"combined" ? exit_chart_ : nullptr);
    route_all();
    save_view();
}

void StrategyDetailView::save_view()
{
    // Before `built_` is set nothing is stored, so an apply_show_mode() during set-up cannot
    // overwrite the saved preferences with those of half-filled combos.
    if (!built_) {
        return;
    }
    common::ViewPrefs prefs;
    prefs.tf = tf_->currentData().toInt();
    prefs.kind = kind_->currentData().toString();
    prefs.show = current_show();
    common::save_view(prefs);
}

// Replaces the lots and selects `current` by decimal value, not by its text. If none matches, the
// combo stays on its first item. The charts are not told of the selection here.
void StrategyDetailView::fill_lots(const QList<Decimal>& lots, const std::optional<Decimal>& current)
{
    const QSignalBlocker block(lot_);
    lot_->clear();
    for (const Decimal& lot : lots) {
        lot_->addItem(text::num(lot), lot.to_qstring());
        if (current && lot == *current) {
            lot_->setCurrentIndex(lot_->count() - 1);
        }
    }
    // A single lot leaves nothing to choose, so the combo is enabled from two upwards; an empty
    // list disables it too.
    lot_->setEnabled(lot_->count() > 1);
}

void StrategyDetailView::paint_band_dot()
{
    const design::ChartColors chart = design::colors().chart();
    // The dot has room for one pair of swatches and shows those of step 1, whatever step was last
    // edited.
    band_dot_->set_swatches({common::band(1, true, chart.up), common::band(1, false, chart.down)});
}

void StrategyDetailView::open_band_picker()
{
    const design::ChartColors chart = design::colors().chart();
    QList<dialogs::SlotPicker::Row> rows;
    for (int step = 1; step <= RANGE_STEPS; ++step) {
        // Upper comes before lower in each row, matching the order of the two column titles given
        // to the picker.
        rows.append({QString::number(step),
                     {dialogs::Slot{band_step_key(step, true), common::band(step, true, chart.up)},
                      dialogs::Slot{band_step_key(step, false), common::band(step, false, chart.down)}}});
    }
    auto* picker = new dialogs::SlotPicker(rows, {i18n::t(u"chart.color.upper"), i18n::t(u"chart.color.lower")},
                                           [this](const QString& key, const Swatch& swatch) {
                                               // The key "3:u" yields step 3 and the upper band.
                                               // The swatch is saved before the repainting, because
                                               // paint_band_dot() reads it back through
                                               // common::band().
                                               const int step = key.section(u':', 0, 0).toInt();
                                               common::save_band(step, key.endsWith(u'u'), swatch);
                                               chart::restyle_all();
                                               paint_band_dot();
                                           });
    dialogs::popup(band_dot_, picker);
}

}  // namespace qv::screens::binding
