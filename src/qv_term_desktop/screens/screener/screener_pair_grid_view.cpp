/*
 * Builds and runs the threshold table of one mode from a short description of its columns.
 * cells_of() gives the fields, presets and key prefix of each cell, and the code that builds rows,
 * handles edits and marks errors looks cells up there. set_rows() fills the table; after that, an
 * edit becomes a request that waits in the debouncer under its cell's key until it reaches
 * on_request. rows_ and fields_ share the row index, so they must change together: keys and
 * requests take the processor id from rows_, their values from fields_.
 */
#include "qv_term_desktop/screens/screener/screener_pair_grid_view.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_fields_view.h"
#include "qv_term_desktop/screens/screener/screener_filter_table_view.h"

#include <QHBoxLayout>

#include <vector>

namespace qv::screens::screener {
namespace {

// One cell of a row: its fields (a pair, or a lone lower bound) and the request key it edits.
struct CellSpec {
    const char* cell;
    int column;
    const char* from;
    const char* to;  // null: a lower bound alone
    bool integer;
    const QStringList* from_presets;
    const QStringList* to_presets;
    const char* key_prefix;
};

// An unrecognised mode gets the price cells. The tables are static, so the pointers spec_of()
// returns into them stay valid.
const std::vector<CellSpec>& cells_of(const QString& mode)
{
    static const std::vector<CellSpec> price = {
        {"spread", PairFilterGrid::SPREAD_COL, "spread_from", "spread_to", false, &SPREAD_MIN_PRESETS,
         &SPREAD_MAX_PRESETS, "spread:last:"},
        {"askbid", PairFilterGrid::ASKBID_COL, "askbid_from", "askbid_to", false, &SPREAD_MIN_PRESETS,
         &SPREAD_MAX_PRESETS, "spread:askbid:"},
        {"lifetime", PairFilterGrid::LIFETIME_COL, "lifetime_from", "lifetime_to", true, &LIFETIME_MIN_PRESETS,
         &LIFETIME_MAX_PRESETS, "lifetime:"},
    };
    static const std::vector<CellSpec> rate = {{"funding", PairFilterGrid::VALUE_COL, "funding_from", nullptr, false,
                                                &FUNDING_MIN_PRESETS, nullptr, "funding_rate:"}};
    static const std::vector<CellSpec> expiry = {{"expiry", PairFilterGrid::VALUE_COL, "expiry_from", nullptr, false,
                                                  &FUNDING_MIN_PRESETS, nullptr, "funding_expiry:"}};
    if (mode == QLatin1String(qv::screener::MODE_RATE)) {
        return rate;
    }
    if (mode == QLatin1String(qv::screener::MODE_EXPIRY)) {
        return expiry;
    }
    return price;
}

// Null when the mode has no such cell, for example "lifetime" in the rate mode. cell_key() and
// edited() rely on a hit because their names come from cells_of() for the same mode; mark_error()
// has to check.
const CellSpec* spec_of(const QString& mode, const QString& cell)
{
    for (const CellSpec& s : cells_of(mode)) {
        if (cell == QLatin1String(s.cell)) {
            return &s;
        }
    }
    return nullptr;
}

// Defined by exclusion, so an unrecognised mode counts as price here just as it does in cells_of()
// and table_key().
bool is_price(const QString& mode)
{
    return mode != QLatin1String(qv::screener::MODE_RATE) && mode != QLatin1String(qv::screener::MODE_EXPIRY);
}

std::optional<wire::Decimal> whole(const std::optional<std::int64_t>& value)
{
    return value ? std::optional(wire::Decimal(static_cast<long long>(*value))) : std::nullopt;
}

// An empty field stays an absent bound and does not turn into zero.
std::optional<wire::Decimal> int_bound(const PresetField* field)
{
    const auto value = field_int(field);
    return value ? std::optional(wire::Decimal(*value)) : std::nullopt;
}

}  // namespace

QString PairFilterGrid::table_key(const QString& mode)
{
    if (mode == QLatin1String(qv::screener::MODE_RATE)) {
        return QStringLiteral("screener.filters.rate");
    }
    if (mode == QLatin1String(qv::screener::MODE_EXPIRY)) {
        return QStringLiteral("screener.filters.expiry");
    }
    return QStringLiteral("screener.filters.price");
}

PairFilterGrid::PairFilterGrid(const QString& mode, QWidget* parent)
    : QTableWidget(parent), mode_(mode), debounce_(new Debounce(this)), picks_(new PickGroup(this))
{
    QStringList labels = {t(u"screener.col.processor")};
    if (is_price(mode)) {
        labels << t(u"screener.pairs.spread") << t(u"screener.pairs.askbid") << t(u"screener.pairs.lifetime");
    } else if (mode == QLatin1String(qv::screener::MODE_RATE)) {
        labels << t(u"screener.pairs.funding_from");
    } else {
        labels << t(u"screener.pairs.expiry_from");
    }
    setup_filter_table(this, labels, table_key(mode), 210, is_price(mode) ? 230 : 160);
    if (is_price(mode)) {
        header_info(this, ASKBID_COL, t(u"screener.pairs.askbid_info"));
    }
    fit_height(this);
}

void PairFilterGrid::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    fit_height(this);
}

void PairFilterGrid::set_rows(const QList<PairGridRow>& rows)
{
    // Edits still waiting belong to the values about to be replaced and are dropped. A caller that
    // wants them sent must call flush() first.
    debounce_->cancel();
    QList<std::int64_t> ids;
    for (const PairGridRow& r : rows) {
        ids << r.processor_id;
    }
    // processor_ids() still reads the old rows_, so this test has to come before the assignment
    // below. Widgets are rebuilt only if the ids or their order changed: 3, 7 followed by 7, 3
    // rebuilds, while new thresholds for the same ids reuse the fields.
    if (ids != processor_ids()) {
        build_rows(rows);
    }
    rows_ = rows;
    for (int i = 0; i < int(rows.size()); ++i) {
        fill_row(i, rows[i]);
    }
    clear_errors();
    fit_height(this);
}

void PairFilterGrid::build_rows(const QList<PairGridRow>& rows)
{
    // The pick group lets go of its fields before setRowCount(0) removes the cell widgets that
    // hold them. Going through zero rows also keeps old widgets from surviving in rows that are
    // reused.
    picks_->clear();
    setRowCount(0);
    fields_.clear();
    setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        setRowHeight(row, 50);
        setItem(row, NAME_COL, label_item(rows[row].name, false));
        QHash<QString, PresetField*> named;
        for (const CellSpec& spec : cells_of(mode_)) {
            auto* box = new QWidget;
            box->setAttribute(Qt::WA_TranslucentBackground);
            auto* layout = new QHBoxLayout(box);
            layout->setContentsMargins(4, 2, 4, 2);
            layout->setSpacing(6);
            // The lambda captures by reference because it runs only within this loop pass. The
            // connections inside it outlive the pass and therefore copy the row and the cell name.
            auto add = [&](const char* name, const QStringList* presets, const QString& caption) {
                auto* f = new PresetField(*presets, spec.integer);
                named.insert(QLatin1String(name), f);
                picks_->register_field(f, QLatin1String(name), row);
                const QString cell = QLatin1String(spec.cell);
                // textEdited reports the user's typing but not setText(), so a programmatic fill
                // through setText() does not schedule a request.
                connect(f, &QLineEdit::textEdited, this, [this, row, cell] { edited(row, cell); });
                // Enter or loss of focus sends this cell's waiting edit at once; edits of other
                // cells keep waiting.
                connect(f, &QLineEdit::editingFinished, this,
                        [this, row, cell] { debounce_->flush(cell_key(row, cell)); });
                // Escape put the shown value back: the edit it replaced is no longer wanted.
                connect(f, &PresetField::restored, this, [this, row, cell] {
                    // Putting the old text back can change whether both bounds are empty, and
                    // edited() is not called here to refresh the hint.
                    if (cell == QLatin1String("askbid")) {
                        update_off_hint(row);
                    }
                    debounce_->cancel(cell_key(row, cell));
                });
                layout->addWidget(captioned(f, caption));
            };
            add(spec.from, spec.from_presets, t(u"screener.from"));
            if (spec.to) {
                add(spec.to, spec.to_presets, t(u"screener.to"));
            }
            // The table takes ownership of the box, and the fields inside it go with it.
            setCellWidget(row, spec.column, box);
        }
        fields_ << named;
    }
}

void PairFilterGrid::fill_row(int row, const PairGridRow& values)
{
    // With unchanged ids the rows are not rebuilt, so a renamed processor gets its new name here.
    if (QTableWidgetItem* name = item(row, NAME_COL); name && name->text() != values.name) {
        name->setText(values.name);
    }
    const QHash<QString, PresetField*>& f = fields_[row];
    if (is_price(mode_)) {
        set_field(f.value(QStringLiteral("spread_from")), values.spread_min);
        set_field(f.value(QStringLiteral("spread_to")), values.spread_max);
        set_field(f.value(QStringLiteral("askbid_from")), values.askbid_min);
        set_field(f.value(QStringLiteral("askbid_to")), values.askbid_max);
        set_field(f.value(QStringLiteral("lifetime_from")), whole(values.lifetime_min));
        set_field(f.value(QStringLiteral("lifetime_to")), whole(values.lifetime_max));
        // Runs after both ask/bid bounds are set, since the hint depends on their texts.
        update_off_hint(row);
    } else if (mode_ == QLatin1String(qv::screener::MODE_RATE)) {
        set_field(f.value(QStringLiteral("funding_from")), values.funding_min);
    } else {
        set_field(f.value(QStringLiteral("expiry_from")), values.expiry_min_rate);
    }
}

QString PairFilterGrid::cell_key(int row, const QString& cell) const
{
    // Both bounds of a cell share one key: cell "askbid" of processor 7 gives "spread:askbid:7".
    const CellSpec* spec = spec_of(mode_, cell);
    return QLatin1String(spec->key_prefix) + QString::number(rows_[row].processor_id);
}

// Reads both bounds of the cell whichever one was edited, so the request describes the whole range
// and not just the change.
void PairFilterGrid::edited(int row, const QString& cell)
{
    const CellSpec* spec = spec_of(mode_, cell);
    const QHash<QString, PresetField*>& f = fields_[row];
    PresetField* from = f.value(QLatin1String(spec->from));
    PresetField* to = spec->to ? f.value(QLatin1String(spec->to)) : nullptr;
    const QList<std::int64_t> id = {rows_[row].processor_id};
    FilterRequest request;
    if (cell == QLatin1String("spread")) {
        request = spread_request(id, QStringLiteral("last"), field_value(from), field_value(to));
    } else if (cell == QLatin1String("askbid")) {
        update_off_hint(row);
        request = spread_request(id, QStringLiteral("askbid"), field_value(from), field_value(to));
    } else if (cell == QLatin1String("lifetime")) {
        request = lifetime_request(id, int_bound(from), int_bound(to));
    } else if (cell == QLatin1String("funding")) {
        request = funding_rate_request(id, field_value(from));
    } else {
        request = funding_expiry_request(id, field_value(from));
    }
    const QString key = cell_key(row, cell);
    // The request is copied with the values read now, whereas on_request is looked up when the
    // callback runs, so a handler replaced in the meantime is the one called.
    debounce_->schedule(key, [this, key, request] { on_request(key, request); });
}

void PairFilterGrid::update_off_hint(int row)
{
    PresetField* from = fields_[row].value(QStringLiteral("askbid_from"));
    PresetField* to = fields_[row].value(QStringLiteral("askbid_to"));
    if (!from || !to) {
        return;
    }
    // The hint appears only if both bounds are blank, spaces included; one filled bound clears it
    // from both fields.
    const bool off = from->text().trimmed().isEmpty() && to->text().trimmed().isEmpty();
    const QString hint = off ? t(u"screener.pairs.askbid_off") : QString();
    from->setPlaceholderText(hint);
    to->setPlaceholderText(hint);
}

// Null for a row out of range as well as for a name this mode does not have.
PresetField* PairFilterGrid::field(int row, const QString& name) const
{
    return row >= 0 && row < fields_.size() ? fields_[row].value(name) : nullptr;
}

QList<std::int64_t> PairFilterGrid::processor_ids() const
{
    QList<std::int64_t> ids;
    for (const PairGridRow& r : rows_) {
        ids << r.processor_id;
    }
    return ids;
}

// Reads the fields and not rows_, so edits not yet sent are included. Only the last-price range is
// set, which is the part violations() checks.
QList<qv::screener::SpreadFilter> PairFilterGrid::spread_filters() const
{
    QList<qv::screener::SpreadFilter> filters;
    if (!is_price(mode_)) {
        return filters;
    }
    for (int row = 0; row < int(rows_.size()); ++row) {
        qv::screener::SpreadFilter s;
        s.processor_id = rows_[row].processor_id;
        s.last = qv::screener::Range{field_value(field(row, QStringLiteral("spread_from"))),
                                     field_value(field(row, QStringLiteral("spread_to")))};
        filters << s;
    }
    return filters;
}

bool PairFilterGrid::mark_error(const QString& key)
{
    // Maps a request key back to its cell. These prefixes must stay in step with the key prefixes
    // in cells_of(), or errors for that cell are no longer shown.
    const struct {
        const char* prefix;
        const char* cell;
    } kinds[] = {{"spread:last:", "spread"},
                 {"spread:askbid:", "askbid"},
                 {"lifetime:", "lifetime"},
                 {"funding_rate:", "funding"},
                 {"funding_expiry:", "expiry"}};
    const CellSpec* spec = nullptr;
    for (const auto& k : kinds) {
        if (key.startsWith(QLatin1String(k.prefix))) {
            // A key of another mode finds no cell here, so the method returns false.
            spec = spec_of(mode_, QLatin1String(k.cell));
            break;
        }
    }
    if (!spec) {
        return false;
    }
    // The id is the text after the last colon: "spread:last:7" gives "7". Whole strings are
    // compared, so 7 does not match 17.
    const QString id = key.section(QLatin1Char(':'), -1);
    QList<PresetField*> named;
    for (int row = 0; row < int(rows_.size()); ++row) {
        if (QString::number(rows_[row].processor_id) != id) {
            continue;
        }
        named << field(row, QLatin1String(spec->from));
        if (spec->to) {
            named << field(row, QLatin1String(spec->to));
        }
    }
    for (PresetField* f : named) {
        set_error(f, true);
    }
    errors_[key] << named;
    // False tells the caller that no row of this grid shows the key's processor.
    return !named.isEmpty();
}

void PairFilterGrid::clear_errors()
{
    // std::as_const keeps the loop from detaching the shared hash.
    for (const QList<PresetField*>& fields : std::as_const(errors_)) {
        for (PresetField* f : fields) {
            set_error(f, false);
        }
    }
    errors_.clear();
}

void PairFilterGrid::flush()
{
    debounce_->flush();
}

bool PairFilterGrid::has_pending() const
{
    return !debounce_->pending().isEmpty();
}

}  // namespace qv::screens::screener
