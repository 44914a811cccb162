// The screener tab's results table: search, sort and paging, the model, spans, row numbers,
// action cells, row heights and the fields in the header.

#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/delegates.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/delegates_legs.h"
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"
#include "qv_term_desktop/screens/screener/screener_related_view.h"
#include "qv_term_desktop/screens/screener/screener_results_view.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>

namespace qv::screens::screener {

namespace {

QMap<int, int> floor_widths()
{
    return {{ACTION_COL, 120},  {PROCESSOR_COL, 120},  {BINDING_COL, 250},      {PRICE_COL, 170},
            {FUNDING_COL, 250}, {FUNDING_8H_COL, 100}, {VOLUME_COL, 110},       {LIFETIME_COL, 80},
            {SPREAD_COL, 100},  {SPREAD_BA_COL, 110},  {FUNDING_DIFF_COL, 100}, {TIME_DIFF_COL, 90},
            {UPDATED_COL, 100}, {TV_COL, 150},         {TV_FORMULA_COL, 200}};
}

}  // namespace

// Builds the model, the view and the two fields in the header. The header signals are connected
// before those fields exist, which reposition_header_fields() allows for.
void ScreenerView::build_table()
{
    model_ = new ResultsModel(this);
    table_ = widgets::build_view(model_,
                                 {.key = QString::fromLatin1(TABLE_KEY),
                                  .equal = true,
                                  .movable = true,
                                  .header_align = Qt::AlignTop | Qt::AlignHCenter,
                                  .header_reserve = HEADER_INPUT_BAND,
                                  .floors = floor_widths()},
                                 this);
    // Two-line rows of one fixed height: the delegates read the mark when they are made.
    table_->setProperty(widgets::FIXED_ROWS_PROPERTY, true);
    widgets::wrap_cells(table_, false);
    // Applies the style sheet now, so that the font measured for the row height below is the final
    // one.
    table_->ensurePolished();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Allows rows smaller than the style's usual minimum, as the 12 pixel separators are.
    table_->verticalHeader()->setMinimumSectionSize(1);
    // Two text lines plus padding: a line spacing of 16 gives 32 plus CELL_TEXT_PAD.
    // apply_row_heights() reads this back as the normal height.
    table_->verticalHeader()->setDefaultSectionSize(2 * table_->fontMetrics().lineSpacing() + widgets::CELL_TEXT_PAD);
    auto* numbers = new RowNumbers(table_->verticalHeader(), table_);
    // render() casts the vertical header to RowNumbers without a check, so no other kind of header
    // may be installed here.
    table_->setVerticalHeader(numbers);
    auto* legs = common::leg_lines(table_, BINDING_COL);
    common::enable_leg_links(table_, BINDING_COL, [this](int row, int line) -> std::optional<QString> {
        // The model's lines change with each render, so the row is checked before it is used.
        if (row < 0 || row >= model_->rowCount()) return std::nullopt;
        return link_for(model_->line(row).row, line);
    });
    Q_UNUSED(legs);
    widgets::icon_cells(
        table_, FUNDING_COL, QStringLiteral("info"), [this](int row) { open_history(row); }, QStringLiteral("info"));
    widgets::enable_copy_cells(table_, {TV_COL, TV_FORMULA_COL},
                               [this](const QString&) { status_->flash(t(u"common.copied")); }, {TV_COL});
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, [this](int col) { sort_by(col); });
    connect(header, &QHeaderView::sectionResized, this, [this] {
        apply_row_heights();
        reposition_header_fields();
    });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { reposition_header_fields(); });
    // The fields are children of the header itself, not of its viewport, so scrolling does not
    // carry them along and they must be moved by hand.
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { reposition_header_fields(); });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = table_->indexAt(pos);
        if (!index.isValid()) return;
        if (QMenu* menu = row_menu(index.row())) {
            // popup() returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(table_->viewport()->mapToGlobal(pos));
        }
    });

    search_ = new QLineEdit(header);
    search_->setObjectName(QStringLiteral("headerField"));
    search_->setPlaceholderText(t(u"common.search"));
    search_->setToolTip(t(u"screener.search_tip"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { set_query(text); });

    processor_picker_ = new ProcessorPicker(header);
    processor_picker_->on_changed = [this] { processors_changed(); };
    processor_picker_->on_preset = [this](std::int64_t) { processors_changed(); };
    processor_picker_->on_preset_create = [this] { start([this]() -> async::Task<> { co_await create_preset(); }); };
    processor_picker_->on_preset_rename = [this](const qv::screener::Preset& preset) {
        start([this, preset]() -> async::Task<> { co_await rename_preset(preset); });
    };
    processor_picker_->on_preset_delete = [this](const qv::screener::Preset& preset) {
        start([this, preset]() -> async::Task<> { co_await delete_preset(preset); });
    };
    processor_picker_->on_locked = [this](const QString& text) { status_->flash(text); };
}

// Clicks on one column go through descending, ascending and unsorted, which returns to the order
// of rows_. A click on another column starts again at descending. The action column cannot be
// sorted.
void ScreenerView::sort_by(int col)
{
    if (col == ACTION_COL || col < 0 || col >= COL_COUNT) return;
    if (sort_col_ != col) {
        sort_col_ = col;
        sort_desc_ = true;
    } else if (sort_desc_) {
        sort_desc_ = false;
    } else {
        sort_col_.reset();
        sort_desc_ = true;
    }
    page_ = 1;
    render();
}

void ScreenerView::set_query(const QString& query)
{
    query_ = query;
    // The new search may match too few rows to reach the page now shown.
    page_ = 1;
    render();
}

void ScreenerView::set_page(int page)
{
    // Taken as given; render() replaces it with the page that the pager returns.
    page_ = page;
    render();
}

// Filters, sorts and pages a copy of rows_, flattens it into lines and adds the open related
// blocks. rows_ keeps its order, so search and sorting can be undone without loading again. Every
// change to the search, sorting, page or related blocks ends here.
void ScreenerView::render()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<qv::screener::Row> rows = filter_rows(rows_, query_);
    if (sort_col_) rows = sort_rows(rows, *sort_col_, sort_desc_);
    // Pages are counted on the filtered rows, and the returned page is stored before the rows are
    // cut by it.
    page_ = pager_->set_pages(page_, rows.size(), per_page_);
    QList<FlatRow> flat = flatten(page_rows(rows, page_, per_page_));
    // Done after paging, so related lines do not use up the page: with 50 rows per page, an open
    // block makes the table longer than 50 lines.
    for (const auto& [key, open] : expansions_) flat = expand_related(flat, key, open->children());
    colors_ = palette_colors();
    model_->set_lines(flat, now, mode_, colors_);
    apply_spans();
    static_cast<RowNumbers*>(table_->verticalHeader())->band = colors_.band;
    // The cells must be in place before apply_row_heights(), which reads the size hint of the
    // related headers.
    place_actions();
    apply_row_heights();
    model_->set_header(sort_col_, sort_desc_, mode_);
    reposition_header_fields();
}

// Makes synthetic lines span the whole width. Spans belong to the view and stay when the lines
// change, so a row that held a synthetic line before has to be reset to a 1 by 1 span. Rows
// already in the right state are left alone.
void ScreenerView::apply_spans()
{
    for (int r = 0; r < model_->rowCount(); ++r) {
        const bool spanned = model_->line(r).synthetic();
        const bool is_spanned = table_->columnSpan(r, 0) > 1;
        if (spanned && !is_spanned) table_->setSpan(r, 0, 1, COL_COUNT);
        if (!spanned && is_spanned) table_->setSpan(r, 0, 1, 1);
    }
}

// Returns nullptr for a row out of range and for a row whose widget is not an ActionCell, such as
// a related header.
ActionCell* ScreenerView::action_cell(int row) const
{
    return row >= 0 && row < cells_.size() ? qobject_cast<ActionCell*>(cells_[row].data()) : nullptr;
}

// Brings the widgets in the action column in line with the model's rows. A widget is kept if it
// still fits its line and is replaced otherwise, while its locks, texts and state are set again on
// each pass. That is why apply_locks() can call this alone.
void ScreenerView::place_actions()
{
    const int count = model_->rowCount();
    const QString fav_lock = locks_.value(QString::fromLatin1(FEATURE_FAVORITES));
    const QString alert_lock = locks_.value(QString::fromLatin1(FEATURE_ALERTS));
    const Limits limits = meta_ ? Limits(meta_->plan.limits.begin(), meta_->plan.limits.end()) : Limits();
    const bool related_ok = related_allowed(limits);
    const QString related_locked = related_locked_text(meta_ ? Texts(meta_->texts) : Texts());
    // cells_ runs parallel to the model's rows, with one entry for each.
    cells_.resize(count);
    const auto put = [this](int r, QWidget* widget) {
        // The view takes ownership of the widget and deletes the one it replaces, so nothing is
        // deleted here; nullptr just removes the old one.
        table_->setIndexWidget(model_->index(r, ACTION_COL), widget);
        cells_[r] = widget;
    };
    for (int r = 0; r < count; ++r) {
        const FlatRow& line = model_->line(r);
        if (line.separator) {
            if (cells_[r]) put(r, nullptr);
            continue;
        }
        if (line.header) {
            auto* header = qobject_cast<RelatedHeader*>(cells_[r].data());
            if (!header || header->key() != line.row.key) {
                header = new RelatedHeader(line.row.key);
                // The callbacks pass the row's key and not its position, so they still reach the
                // right row after sorting or paging.
                header->on_close = [this](const QString& key) { collapse_related(key); };
                header->on_choice = [this](const QString& key, int leg, const QList<std::int64_t>& wanted) {
                    on_related_choice(key, leg, wanted);
                };
                put(r, header);
            }
            if (const auto open = expansion(line.row.key)) {
                header->set_state(line.row, open->leg_index, open->options, open->chosen, related_note(*open));
            }
            continue;
        }
        const bool child = line.parent_key.has_value();
        auto* cell = qobject_cast<ActionCell*>(cells_[r].data());
        // Whether a cell belongs to a child line is given at construction, so a matching key alone
        // is not enough to reuse it.
        if (!cell || cell->key() != line.row.key || cell->child() != child) {
            cell = new ActionCell(line.row.key, child);
            cell->on_trade = [this](const QString& key) { trade(key); };
            cell->on_star = [this](const QString& key) {
                start([this, key]() -> async::Task<> { co_await toggle_favorite(key); });
            };
            cell->on_bell = [this](const QString& key) { new_alert(key); };
            cell->on_chevron = [this](const QString& key) { toggle_related(key); };
            put(r, cell);
        }
        const bool tradable = is_row_tradable(line.row, core_exchanges_);
        // A spot-spot pair gets its own reason; any other row that cannot be traded gets the
        // general one.
        cell->set_trade(tradable, tradable                 ? t(u"screener.trade")
                                  : is_spot_spot(line.row) ? t(u"screener.trade_spot_spot")
                                                           : t(u"screener.trade_unavailable"));
        cell->set_favorite(line.row.favorite, fav_lock);
        cell->set_alert_lock(alert_lock);
        // Child lines get no chevron state, as toggle_related() opens blocks only for rows found
        // in rows_.
        if (!child) {
            const bool expanded = expansion(line.row.key) != nullptr;
            // The plan is checked first, so a row that also has no options shows the plan's
            // reason.
            if (!related_ok) {
                cell->set_chevron(false, related_locked, expanded);
            } else if (related_legs(line.row).isEmpty()) {
                cell->set_chevron(false, t(u"screener.related.no_options"), expanded);
            } else {
                cell->set_chevron(true, t(u"screener.related.tip"), expanded);
            }
        }
    }
}

// Separators get 12 pixels, related headers at least the normal height, and other lines the normal
// height. It has to run after place_actions().
void ScreenerView::apply_row_heights()
{
    QHeaderView* rows = table_->verticalHeader();
    const int normal = rows->defaultSectionSize();
    for (int r = 0; r < model_->rowCount(); ++r) {
        const FlatRow& line = model_->line(r);
        int wanted = normal;
        if (line.separator) {
            wanted = 12;
        } else if (line.header && r < cells_.size() && cells_[r]) {
            // The grid line takes one pixel of the cell: a hint of 60 gives 61 with the grid shown
            // and 60 without it.
            wanted = std::max(normal, cells_[r]->sizeHint().height() + (table_->showGrid() ? 1 : 0));
        }
        // Only rows whose height differs are resized, which saves needless layout work.
        if (rows->sectionSize(r) != wanted) rows->resizeSection(r, wanted);
    }
}

void ScreenerView::reposition_header_fields()
{
    // Header signals can arrive while build_table() has not yet created both fields.
    if (!search_ || !processor_picker_) return;
    QHeaderView* header = table_->horizontalHeader();
    const auto place = [header](QWidget* field, int col) {
        const int width = header->sectionSize(col);
        const int left = header->sectionViewportPosition(col);
        // A column scrolled partly out still counts as shown: 100 wide at -80 leaves 20 pixels in
        // view, while at -100 nothing is left and the field is hidden.
        const bool shown = width > 0 && !header->isSectionHidden(col) && left + width > 0 && left < header->width();
        field->setVisible(shown);
        if (shown) {
            // The field sits in the band reserved at the bottom of the header, 3 pixels in from
            // each side. A column 150 wide gives a field of 144; one 20 wide gives the minimum of
            // 24, which reaches past the column's edge.
            field->setGeometry(left + 3, header->height() - HEADER_INPUT_BAND + 1, std::max(24, width - 6), 22);
        }
    };
    place(search_, BINDING_COL);
    place(processor_picker_, PROCESSOR_COL);
}

}  // namespace qv::screens::screener
