/*
 * Shows the global filters as a grid with one column per market type and rows for exchanges,
 * quotes, volume and update age, and reports each edit as a request. set_template fills the stored
 * selections and the fields; a user's edit goes through schedule, which hands it to the debouncer
 * under a key and from there to on_request. Picks from a popup are flushed at once, typed text
 * when editing finishes. The same key, given to mark_error, finds the fields to mark. The update
 * age is one value for the whole grid, so its four fields mirror each other.
 */
#include "qv_term_desktop/screens/screener/screener_leg_grid_view.h"

#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/popup_list.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_cells.h"
#include "qv_term_desktop/screens/screener/screener_fields_view.h"
#include "qv_term_desktop/screens/screener/screener_filter_table_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace qv::screens::screener {
namespace {

using widgets::PickerField;
using widgets::PopupList;

// Row values of the two group entries, kept in the same QVariant as the numeric ids. They must be
// tested before toLongLong, which would turn either word into 0.
const QString ALL = QStringLiteral("all");
const QString TRADABLE = QStringLiteral("tradable");

// Sorted and without repeats. The summaries and the "every quote" test go by the list's size, so a
// repeated id would give a wrong count.
QList<std::int64_t> ascending(QList<std::int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// For comparing selections without regard to order.
QSet<std::int64_t> as_set(const QList<std::int64_t>& ids)
{
    return QSet<std::int64_t>(ids.begin(), ids.end());
}

// The box starts without a parent; setCellWidget hands it to the table, and the layout makes
// `content` its child, so both are destroyed with the cell.
QWidget* holder(QWidget* content, int left, int top, int right, int bottom)
{
    auto* box = new QWidget;
    box->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(6);
    layout->addWidget(content);
    return box;
}

}  // namespace

LegFilterGrid::LegFilterGrid(QWidget* parent) : QTableWidget(parent), debounce_(new Debounce(this))
{
    // The empty first label heads the column of row captions, which is why market column i sits at
    // table column i + 1.
    QStringList labels = {QString()};
    for (const char* market : qv::screener::MARKET_TYPES) {
        labels << market_label(QString::fromLatin1(market));
    }
    setup_filter_table(this, labels, QLatin1String(TABLE_KEY), 210, 200);
    setRowCount(4);
    setRowHeight(EXCH_ROW, 42);
    setRowHeight(QUOTE_ROW, 42);
    setRowHeight(VOLUME_ROW, 50);
    setRowHeight(UPDATED_ROW, 50);
    setItem(EXCH_ROW, LABEL_COL, label_item(t(u"screener.legs.exchanges")));
    setItem(QUOTE_ROW, LABEL_COL, label_item(t(u"screener.legs.quotes")));
    setItem(VOLUME_ROW, LABEL_COL, label_item(t(u"screener.legs.volume")));

    auto* updated = new QWidget;
    updated->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(updated);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    auto* caption = new QLabel(t(u"screener.legs.updated"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    const QString tip = t(u"screener.legs.updated_tip");
    auto* info = widgets::icon_button(QStringLiteral("info"), tip, 18, 13, QStringLiteral("text_muted"), true);
    // The tip is escaped because the popup is given markup, where a "<" in plain text could be
    // taken for a tag.
    connect(info, &QAbstractButton::clicked, info, [info, tip] { widgets::info_popup(info, tip.toHtmlEscaped()); });
    row->addWidget(caption);
    row->addWidget(info);
    row->addStretch();
    setCellWidget(UPDATED_ROW, LABEL_COL, updated);

    for (int i = 0; i < int(columns_.size()); ++i) {
        build_column(i);
    }
    // Must follow the loop above, since it writes to the picker fields build_column creates.
    refresh_summaries();
    fit_height(this);
}

// Creates the fields of one market and wires them. The entry in columns_ has to exist already, as
// it is filled in place.
void LegFilterGrid::build_column(int index)
{
    Column& c = columns_[std::size_t(index)];
    c.market_type = QString::fromLatin1(qv::screener::MARKET_TYPES[std::size_t(index)]);
    const int col = index + 1;
    const QString market = c.market_type;

    c.exchanges = new PickerField;
    // The popup's content is made by this callback and not here, so it can use the catalogue and
    // selection of that moment. The market is captured by value because the callback outlives this
    // call.
    c.exchanges->build = [this, market](PopupList* list) { fill_exchanges(list, market); };
    c.quotes = new PickerField;
    c.quotes->build = [this, market](PopupList* list) { fill_quotes(list, market); };
    setCellWidget(EXCH_ROW, col, holder(c.exchanges, 4, 0, 4, 0));
    setCellWidget(QUOTE_ROW, col, holder(c.quotes, 4, 0, 4, 0));

    const QString volume_tip = t(u"screener.legs.volume_tip");
    c.volume_min = new PresetField(VOLUME_MIN_PRESETS, false, {}, volume_tip);
    c.volume_max = new PresetField(VOLUME_MAX_PRESETS, false, {}, volume_tip);
    auto* pair = new QWidget;
    pair->setAttribute(Qt::WA_TranslucentBackground);
    auto* pair_layout = new QHBoxLayout(pair);
    pair_layout->setContentsMargins(4, 2, 4, 2);
    pair_layout->setSpacing(6);
    pair_layout->addWidget(captioned(c.volume_min, t(u"screener.from")));
    pair_layout->addWidget(captioned(c.volume_max, t(u"screener.to")));
    setCellWidget(VOLUME_ROW, col, pair);

    c.minutes = new PresetField(UPDATED_PRESETS, true, {}, t(u"screener.legs.updated_tip"));
    setCellWidget(UPDATED_ROW, col, holder(captioned(c.minutes, t(u"screener.legs.minutes")), 4, 2, 4, 2));

    // One key per market, shared by both bounds: an edit of the minimum and one of the maximum
    // form a single request, while other columns keep their own.
    const QString volume_key = QStringLiteral("volume:") + market;
    for (PresetField* field : {c.volume_min, c.volume_max}) {
        // textEdited fires for the user's typing but not for setText, so filling the fields from a
        // template schedules nothing. The index is captured and the column looked up when the
        // signal arrives.
        connect(field, &QLineEdit::textEdited, this, [this, index] { volume_edited(columns_[std::size_t(index)]); });
        connect(field, &QLineEdit::editingFinished, this, [this, volume_key] { debounce_->flush(volume_key); });
        // Escape put the shown value back: the edit it replaced is no longer wanted.
        connect(field, &PresetField::restored, this, [this, volume_key] { debounce_->cancel(volume_key); });
    }
    PresetField* minutes = c.minutes;
    connect(minutes, &QLineEdit::textEdited, this, [this, minutes] { minutes_edited(minutes); });
    connect(minutes, &QLineEdit::editingFinished, this, [this] { debounce_->flush(QStringLiteral("freshness")); });
    connect(minutes, &PresetField::restored, this, [this, minutes] {
        // Typing was copied to the other columns, so the restored value has to be copied as well,
        // and the error marks typing may have set are removed.
        for (const Column& other : columns_) {
            other.minutes->setText(minutes->text());
            set_error(other.minutes, false);
        }
        debounce_->cancel(QStringLiteral("freshness"));
    });
}

// The height set in the constructor was measured before the widget was shown; it is taken again
// here, when style and header sizes may have changed.
void LegFilterGrid::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    fit_height(this);
}

// With a template present everything is filled again from it, which also cancels waiting edits;
// without one only the counts depend on the catalogue.
void LegFilterGrid::set_context(const std::optional<Catalog>& catalog, const CoreExchanges& core)
{
    catalog_ = catalog;
    core_ = core;
    if (template_) {
        set_template(*template_);
    } else {
        refresh_summaries();
    }
}

void LegFilterGrid::set_template(const TemplateDetail& tpl)
{
    template_ = tpl;
    // Comes first, so that an edit made under the earlier template cannot run after the new values
    // are in place.
    debounce_->cancel();
    const auto areas = leg_grid_cells(tpl);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const LegArea& area = areas[i];
        exchanges_[area.market_type] = ascending(area.exchange_ids);
        quotes_[area.market_type] = ascending(area.quote_ids);
        set_field(columns_[i].volume_min, area.volume_min);
        set_field(columns_[i].volume_max, area.volume_max);
    }
    // The first entry with a limit other than 0 supplies the minutes for all columns; 0 counts as
    // no limit. Entries of none, 0, 10, 15 show 10.
    std::optional<wire::Decimal> minutes;
    for (const qv::screener::FreshnessFilter& f : tpl.freshness) {
        if (f.max_minutes && *f.max_minutes != 0) {
            minutes = wire::Decimal(static_cast<long long>(*f.max_minutes));
            break;
        }
    }
    for (const Column& c : columns_) {
        set_field(c.minutes, minutes);
    }
    refresh_summaries();
    clear_errors();
}

// An empty quote selection stands for every quote, so it shows the size of the catalogue: 0 chosen
// out of 40 reads as 40. Exchanges have no such rule, and 0 is shown as 0.
void LegFilterGrid::refresh_summaries()
{
    const qsizetype all_quotes = catalog_ ? catalog_->quotes.size() : 0;
    for (const Column& c : columns_) {
        c.exchanges->setText(t(u"screener.legs.exchanges_selected", exchanges_.value(c.market_type).size()));
        const qsizetype chosen = quotes_.value(c.market_type).size();
        c.quotes->setText(t(u"screener.legs.quotes_selected", chosen > 0 ? chosen : all_quotes));
    }
}

// Adds the rows unticked and lets remark set every tick from the stored selection. The same
// function runs after each click, because one click can change the state of several rows. The
// lambdas hold copies of the offered and tradable ids, as they are called after this function has
// returned.
void LegFilterGrid::fill_exchanges(PopupList* list, const QString& market_type)
{
    const std::vector<AreaExchange> offered =
        catalog_ ? area_exchanges(*catalog_, market_type) : std::vector<AreaExchange>{};
    const QSet<std::int64_t> tradable =
        catalog_ ? tradable_exchange_ids(*catalog_, core_, market_type) : QSet<std::int64_t>{};
    QList<std::int64_t> offered_ids;
    for (const auto& [name, id, code] : offered) {
        offered_ids << id;
    }
    auto remark = [this, list, market_type, offered_ids, tradable] {
        const QSet<std::int64_t> chosen = as_set(exchanges_.value(market_type));
        for (widgets::PopupRow* row : list->rows()) {
            if (row->value == ALL) {
                row->set_checked(!offered_ids.isEmpty() && chosen.size() == offered_ids.size());
            } else if (row->value == TRADABLE) {
                // Ticked only when the selection is exactly the tradable set; one exchange more or
                // less clears it.
                row->set_checked(!tradable.isEmpty() && tradable == chosen);
            } else if (row->has_check()) {
                row->set_checked(chosen.contains(row->value.toLongLong()));
            }
        }
    };
    auto toggle = [this, market_type, offered_ids, tradable, remark](const QVariant& value, bool on) {
        QList<std::int64_t> ids = exchanges_.value(market_type);
        if (value == ALL) {
            ids = on ? offered_ids : QList<std::int64_t>{};
        } else if (value == TRADABLE) {
            // Replaces the selection whatever the new tick state is, so clicking the entry while
            // ticked keeps the same set and remark puts the tick back.
            ids = QList<std::int64_t>(tradable.begin(), tradable.end());
        } else {
            const std::int64_t id = value.toLongLong();
            // Goes by the stored selection, not by `on`: an id that is present is removed, a new
            // one is added.
            if (ids.contains(id)) {
                ids.removeAll(id);
            } else {
                ids << id;
            }
        }
        choose_exchanges(market_type, ascending(ids));
        remark();
    };
    list->add_check(t(u"screener.legs.select_all"), ALL, false, toggle);
    list->add_check(t(u"screener.legs.tradable"), TRADABLE, false, toggle);
    list->add_separator();
    for (const auto& [name, id, code] : offered) {
        list->add_check(name, QVariant::fromValue(qlonglong(id)), false, toggle, code);
    }
    remark();
}

// Works like fill_exchanges, except that an empty stored list means every quote and has to be
// expanded before it is shown or changed.
void LegFilterGrid::fill_quotes(PopupList* list, const QString& market_type)
{
    if (!catalog_) {
        return;
    }
    const auto [stable, other] = quote_groups(*catalog_);
    QList<std::int64_t> full;
    for (const QuoteChoice& q : stable + other) {
        full << q.second;
    }
    full = ascending(full);
    // Without this expansion, unticking one of 5 quotes while nothing is stored would add that id
    // and leave it as the only choice. With it the other 4 remain.
    auto current = [this, market_type, full] {
        const QList<std::int64_t> stored = quotes_.value(market_type);
        return stored.isEmpty() ? full : stored;
    };
    auto remark = [list, current, full] {
        const QSet<std::int64_t> chosen = as_set(current());
        for (widgets::PopupRow* row : list->rows()) {
            if (row->value == ALL) {
                row->set_checked(chosen == as_set(full));
            } else if (row->has_check()) {
                row->set_checked(chosen.contains(row->value.toLongLong()));
            }
        }
    };
    auto toggle = [this, market_type, full, current, remark](const QVariant& value, bool on) {
        QList<std::int64_t> ids = current();
        if (value == ALL) {
            ids = on ? full : QList<std::int64_t>{};
        } else {
            const std::int64_t id = value.toLongLong();
            if (ids.contains(id)) {
                ids.removeAll(id);
            } else {
                ids << id;
            }
        }
        choose_quotes(market_type, ascending(ids), full.size());
        remark();
    };
    list->add_check(t(u"screener.legs.toggle_all"), ALL, false, toggle);
    list->add_separator();
    for (const QuoteChoice& q : stable) {
        list->add_check(q.first, QVariant::fromValue(qlonglong(q.second)), false, toggle);
    }
    // The line between the groups is drawn only when both have rows.
    if (!stable.isEmpty() && !other.isEmpty()) {
        list->add_separator();
    }
    for (const QuoteChoice& q : other) {
        list->add_check(q.first, QVariant::fromValue(qlonglong(q.second)), false, toggle);
    }
    remark();
}

// Stores and shows the choice first, then builds the request from the stored list so that both
// agree. The flush follows because a click is a finished edit, with no further typing to wait for.
void LegFilterGrid::choose_exchanges(const QString& market_type, const QList<std::int64_t>& ids)
{
    exchanges_[market_type] = ascending(ids);
    refresh_summaries();
    const QString key = QStringLiteral("exchanges:") + market_type;
    schedule(key, exchanges_request(market_type, exchanges_[market_type]));
    debounce_->flush(key);
}

void LegFilterGrid::choose_quotes(const QString& market_type, const QList<std::int64_t>& ids, qsizetype total)
{
    QList<std::int64_t> chosen = ascending(ids);
    // A full selection is stored and sent as an empty list: with 5 quotes, ticking the fifth
    // clears the list. A total of 0 must be excluded, or every selection would count as full.
    if (total > 0 && chosen.size() >= total) {
        chosen.clear();  // every quote
    }
    quotes_[market_type] = chosen;
    refresh_summaries();
    const QString key = QStringLiteral("quotes:") + market_type;
    schedule(key, quotes_request({market_type}, chosen));
    debounce_->flush(key);
}

// The closure owns its request, since it may run long after the caller's values are gone. The key
// goes along so that the receiver can name the edit again in mark_error.
void LegFilterGrid::schedule(const QString& key, FilterRequest request)
{
    debounce_->schedule(key, [this, key, request = std::move(request)] { on_request(key, request); });
}

// Reads both fields whichever was typed in, so the request carries the whole range and can replace
// one already waiting under this key.
void LegFilterGrid::volume_edited(const Column& column)
{
    schedule(QStringLiteral("volume:") + column.market_type,
             volume_request({column.market_type}, field_value(column.volume_min), field_value(column.volume_max)));
}

// Copies the text to the other columns, then validates it once for all. Only a whole number above
// 0 is scheduled: typing "12" schedules 12, while "0" or an emptied field marks all four fields.
void LegFilterGrid::minutes_edited(PresetField* source)
{
    for (const Column& c : columns_) {
        if (c.minutes != source) {
            c.minutes->setText(source->text());
        }
    }
    const auto minutes = field_int(source);
    const bool usable = minutes && *minutes > 0;
    for (const Column& c : columns_) {
        set_error(c.minutes, !usable);
    }
    if (!usable) {
        // What an earlier keystroke scheduled is no longer the value shown.
        debounce_->cancel(QStringLiteral("freshness"));
        return;
    }
    schedule(QStringLiteral("freshness"), freshness_request(*minutes));
}

// Records the widgets under the key as well, so that clear_errors can find them later.
void LegFilterGrid::mark(const QString& key, const QList<QWidget*>& widgets)
{
    for (QWidget* w : widgets) {
        set_error(w, true);
    }
    errors_[key] << widgets;
}

// Takes the keys made in this class: "freshness", or a kind and a market joined by a colon. The
// market is everything after the first colon, so it is empty for "freshness". A key that fits no
// branch marks nothing.
void LegFilterGrid::mark_error(const QString& key)
{
    const QString market = key.section(QLatin1Char(':'), 1);
    const auto column =
        std::find_if(columns_.begin(), columns_.end(), [&market](const Column& c) { return c.market_type == market; });
    if (key == QLatin1String("freshness")) {
        QList<QWidget*> fields;
        for (const Column& c : columns_) {
            fields << c.minutes;
        }
        mark(key, fields);
    } else if (key.startsWith(QLatin1String("exchanges:")) && column != columns_.end()) {
        mark(key, {column->exchanges});
    } else if (key.startsWith(QLatin1String("quotes:")) && column != columns_.end()) {
        mark(key, {column->quotes});
    } else if (key.startsWith(QLatin1String("volume:"))) {
        QList<QWidget*> fields;
        for (const Column& c : columns_) {
            // A volume key whose market matches no column marks the volume fields of all columns,
            // where an exchange or quote key would mark none.
            if (column == columns_.end() || &c == &*column) {
                fields << c.volume_min << c.volume_max;
            }
        }
        mark(key, fields);
    }
}

void LegFilterGrid::clear_errors()
{
    // as_const keeps the loop from detaching the shared container, which would copy it just to
    // read it.
    for (const QList<QWidget*>& widgets : std::as_const(errors_)) {
        for (QWidget* w : widgets) {
            set_error(w, false);
        }
    }
    errors_.clear();
    // minutes_edited marks these fields without recording them in errors_, so they are cleared
    // separately.
    for (const Column& c : columns_) {
        set_error(c.minutes, false);
    }
}

// No key is given, so this concerns waiting edits of every kind, unlike the flush when a single
// field is finished.
void LegFilterGrid::flush()
{
    debounce_->flush();
}

bool LegFilterGrid::has_pending() const
{
    return !debounce_->pending().isEmpty();
}

}  // namespace qv::screens::screener
