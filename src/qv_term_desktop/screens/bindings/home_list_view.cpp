/*
 * Keeps the home list's screen in step with the server's state and the user's choices. State
 * arrives either as stream frames (apply_snapshot, take_frame) or as replies to requests (refresh,
 * load_archive), and both fill the same lists and maps. render_table picks the page from them and
 * rebuilds what hangs on it, while show_rows only refreshes the cells of the page already picked.
 * records_changed has to precede either one when anything but the live spreads has changed, or the
 * model reuses old cells. page_ points into live_ and archived_, so replacing either list calls
 * for a new render_table.
 */
#include "qv_term_desktop/screens/bindings/home_list_view.h"

#include "qv_term_desktop/kit/dialogs/column_settings.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/kit/widgets/item_roles.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/answered.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/api/errors.h"
#include "qv_term_desktop/runtime/config/json_store.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"
#include "qv_term_desktop/screens/bindings/home_list_links.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/deal_colors.h"
#include "qv_term_desktop/screens/common/delegates_legs.h"
#include "qv_term_desktop/screens/common/funding_history.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::bindings {

using namespace qv::screens::common;

using i18n::t;

namespace {

// How far the table fades while the stream is down.
constexpr qreal STALE_OPACITY = 0.5;
const log::Module logger("qv_term_desktop.screens.bindings.home_list");

// Reads one saved choice. A missing key, a value that is not a string and a string outside the
// known states all give the start value, so no unknown state reaches the sorting code.
QString stored_state(const wire::Json& state, const char* key, std::initializer_list<QString> known,
                     const QString& start)
{
    const auto it = state.find(key);
    if (it == state.end() || !it->is_string()) {
        return start;
    }
    const QString value = QString::fromStdString(it->get<std::string>());
    return std::find(known.begin(), known.end(), value) != known.end() ? value : start;
}

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A null block gives an empty list. Returning by value keeps the list alive throughout a range-for
// over the call, and QList shares its elements, so they are not copied.
template <class T>
QList<T> block_or_empty(const api::SharedBlock<QList<T>>& block)
{
    return block ? *block : QList<T>();
}

}  // namespace

HomeListView::HomeListView(api::CoreApiClient& api, config::JsonStore& view_state, QWidget* parent)
    : common::HomeScreen(parent), api_(api), view_state_(view_state)
{
    api::forget_all(shown_blocks_);  // the first frame builds the rows whatever it holds
    const wire::Json state = view_state_.load();
    // These fallbacks differ from Selection's own defaults: a first start orders by latest
    // activity with the created order off. The delta sort, the thresholds and the search are not
    // read from the store.
    sel_.created_sort = stored_state(state, "list.date_sort", {DATE_DESC, DATE_ASC, DATE_OFF}, DATE_OFF);
    sel_.name_sort = stored_state(state, "list.name_sort", {SORT_DEFAULT, SORT_ASC, SORT_DESC}, SORT_DEFAULT);
    sel_.activity_sort = stored_state(state, "list.activity_sort", {DATE_DESC, DATE_ASC, DATE_OFF}, DATE_DESC);
    sel_.mode = stored_state(state, "list.range_mode", {CONVERGENCE, DIVERGENCE}, CONVERGENCE);

    auto* root = new QVBoxLayout(this);
    const QMargins m = root->contentsMargins();
    root->setContentsMargins(m.left(), 6, m.right(), m.bottom());
    root->setSpacing(6);

    model_ = new HomeListModel(this);
    // The titles sit at the top because the reserved band of the header is where place_fields puts
    // the filter fields. The table key is repeated in build_bar for the column settings and has to
    // be the same in both places.
    table_ = widgets::build_view(model_,
                                 widgets::TableOptions{.key = QStringLiteral("list.strategies.v4"),
                                                       .multi = true,
                                                       .equal = true,
                                                       .movable = true,
                                                       .header_align = Qt::AlignTop | Qt::AlignHCenter,
                                                       .header_reserve = FIELD_BAND,
                                                       .floors = QMap<int, int>{{BINDING_COL, 250},
                                                                                {LOT_COL, 110},
                                                                                {COLLECT_COL, 130},
                                                                                {SLIPPAGE_COL, 120},
                                                                                {FUNDING_COL, 250},
                                                                                {FUNDING_8H_COL, 100},
                                                                                {FUNDING_DIFF_COL, 110},
                                                                                {FUNDING_AT_COL, 130}}},
                                 this);
    // The column settings button receives table_, so the table must exist before the bar is built.
    build_bar(root);

    note_ = new QLabel(t(u"gate.commission.note"), this);
    note_->setWordWrap(true);
    note_->setVisible(false);
    root->addWidget(note_);
    root->addWidget(table_, 1);

    common::leg_lines(table_, BINDING_COL);
    links_ = new LegResolver(this);
    links_->on_resolved = [this] { mark_history(); };
    // The view's row is used as an index into page_, which render_table keeps in the model's
    // order. The bounds check covers a row that page_ does not have.
    common::enable_leg_links(table_, BINDING_COL, [this](int row, int line) -> std::optional<QString> {
        if (row < 0 || std::size_t(row) >= page_.size()) {
            return std::nullopt;
        }
        return links_->link(*page_[std::size_t(row)], line);
    });
    widgets::icon_cells(table_, FUNDING_COL, QStringLiteral("info"), [this](int row) { open_history(row); });
    // A click shows the same text as hovering does, read from the model so that it is defined in
    // one place.
    widgets::icon_cells(table_, COLLECT_COL, QStringLiteral("info"), [this](int row) {
        const QString tip = model_->index(row, COLLECT_COL).data(Qt::ToolTipRole).toString();
        QToolTip::showText(QCursor::pos(), tip, table_);
    });
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, &HomeListView::header_clicked);
    // The filter fields are in no layout, so each move, resize or scroll of the header has to
    // place them again.
    connect(header, &QHeaderView::sectionResized, this, &HomeListView::place_fields);
    connect(header, &QHeaderView::sectionMoved, this, &HomeListView::place_fields);
    connect(header, &QHeaderView::geometriesChanged, this, &HomeListView::place_fields);
    connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &HomeListView::place_fields);
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { open_selected(); });
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QMenu* menu = row_menu()) {
            menu->popup(table_->viewport()->mapToGlobal(at));
        }
    });

    status_ = new widgets::StatusLine(this);
    build_curtain(root);

    build_fields();
    tick_.setInterval(TICK_MS);
    connect(&tick_, &QTimer::timeout, this, &HomeListView::tick);
    // Texts already built stay in the model's memo, so they are dropped before the render;
    // otherwise they would keep the former time zone.
    text::watch_timezone(this, [this] {
        records_changed();
        if (!live_.isEmpty()) {
            render_table();
        }
        render_global_tables();
    });
    update_headers();
    place_fields();
}

HomeListView::~HomeListView()
{
    // The table outlives this object's members while QWidget tears the children down; its
    // header must not call back into them.
    disconnect(table_->horizontalHeader(), nullptr, this, nullptr);
    disconnect(table_->horizontalScrollBar(), nullptr, this, nullptr);
    tick_.stop();
}

void HomeListView::build_bar(QVBoxLayout* root)
{
    auto* bar = new QHBoxLayout();
    auto* refresh_btn = widgets::refresh_button(this);
    connect(refresh_btn, &QPushButton::clicked, this,
            [this] { async::spawn(this, [this]() -> async::Task<> { co_await hard_refresh(); }); });
    bar->addWidget(refresh_btn, 0, Qt::AlignVCenter);
    bar->addSpacing(10);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    bar->addWidget(line);
    auto* add = new QPushButton(t(u"strategies.add_binding"), this);
    add->setFixedHeight(40);
    QFont font = add->font();
    font.setBold(true);
    font.setPixelSize(13);
    add->setFont(font);
    connect(add, &QPushButton::clicked, this, [this] { on_create(); });
    bar->addWidget(add, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    pager_ = new widgets::PagerBar(this);
    connect(pager_, &widgets::PagerBar::page_changed, this, [this](int page) {
        sel_.page = page;
        render_table();
    });
    bar->addWidget(pager_, 0, Qt::AlignBottom);

    auto* rows_box = new QVBoxLayout();
    rows_box->setSpacing(2);
    rows_box->addWidget(new QLabel(t(u"common.show_rows_caption"), this));
    auto* rows_line = new QHBoxLayout();
    rows_ = widgets::rows_field(500, sel_.rows_per_page, this);
    connect(rows_, &QSpinBox::valueChanged, this, [this](int value) {
        sel_.rows_per_page = value;
        // With another number of rows per page the old page number would stand for other rows, so
        // the list starts again from its first page. The filter fields do the same.
        sel_.page = 1;
        render_table();
    });
    rows_line->addWidget(rows_);
    rows_line->addWidget(new dialogs::ColumnSettingsButton(
        {dialogs::TableEntry{t(u"strategies.table"), table_, QStringLiteral("list.strategies.v4")}}, this, 32));
    rows_box->addLayout(rows_line);
    bar->addLayout(rows_box);
    root->addLayout(bar);
}

void HomeListView::build_fields()
{
    // Up to four digits, then optionally a point or comma and up to four decimals: "12,5" and ".5"
    // pass, "12345" does not. The signed form, used for the funding difference, also lets a lone
    // "-" through while a number is being typed; parse_threshold reads that as no threshold.
    const QRegularExpression plain(QStringLiteral("^\\d{0,4}([.,]\\d{0,4})?$"));
    const QRegularExpression signed_(QStringLiteral("^-?\\d{0,4}([.,]\\d{0,4})?$"));
    struct Spec {
        int col;
        const char16_t* placeholder;
        const char16_t* tip;
        // Names the threshold the field writes; a pointer to member lets one handler serve all the
        // number fields.
        OptDecimal Selection::*target;
    };
    const Spec specs[] = {
        {DELTA_COL, u"strategies.filter_from", u"strategies.delta_filter_tip", &Selection::min_delta},
        {ENTRY_COL, u"strategies.filter_from", u"strategies.entry_filter_tip", &Selection::min_entry},
        {EXIT_COL, u"strategies.filter_from", u"strategies.exit_filter_tip", &Selection::min_exit},
        {FUNDING_DIFF_COL, u"strategies.filter_from", u"strategies.funding_filter_tip", &Selection::min_funding},
    };
    // The fields are children of the header's viewport, so they are clipped to it and share the
    // coordinates place_fields works in.
    QWidget* viewport = table_->horizontalHeader()->viewport();
    for (const Spec& s : specs) {
        auto* field = new QLineEdit(viewport);
        field->setObjectName(QStringLiteral("headerField"));
        field->setPlaceholderText(t(s.placeholder));
        field->setToolTip(t(s.tip));
        field->setValidator(new QRegularExpressionValidator(s.col == FUNDING_DIFF_COL ? signed_ : plain, field));
        // The member pointer is copied into the handler, because s refers to an array that ends
        // with this method.
        connect(field, &QLineEdit::textChanged, this, [this, target = s.target](const QString& text) {
            sel_.*target = parse_threshold(text);
            sel_.page = 1;
            render_table();
        });
        fields_.insert(s.col, field);
    }
    auto* search = new QLineEdit(viewport);
    search->setObjectName(QStringLiteral("headerField"));
    search->setPlaceholderText(t(u"strategies.search_ph"));
    search->setToolTip(t(u"strategies.search_tip"));
    search->setMaxLength(200);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        sel_.query = text;
        sel_.page = 1;
        render_table();
    });
    fields_.insert(NAME_COL, search);
}

// Null for a column that has no field.
QLineEdit* HomeListView::header_field(int col) const
{
    return fields_.value(col);
}

// Turns typed percent into the fraction the filters compare with: "0,5" becomes 0.5 and then
// 0.005. Empty, "-" and unreadable text give no threshold, which switches the filter off, whereas
// "0" is a real minimum.
OptDecimal HomeListView::parse_threshold(const QString& text)
{
    QString clean = text.trimmed();
    clean.replace(QLatin1Char(','), QLatin1Char('.'));
    if (clean.isEmpty() || clean == u"-") {
        return std::nullopt;
    }
    const std::optional<Decimal> value = Decimal::parse(clean);
    if (!value) {
        return std::nullopt;
    }
    return *value / Decimal(100);
}

// Lays each field over the lower band of its own column's header section and hides it when the
// column is hidden or scrolled out of view.
void HomeListView::place_fields()
{
    QHeaderView* header = table_->horizontalHeader();
    const int band_top = header->height() - FIELD_BAND + 1;
    for (auto it = fields_.constBegin(); it != fields_.constEnd(); ++it) {
        const int col = it.key();
        QLineEdit* field = it.value();
        const int width = header->sectionSize(col);
        const int x = header->sectionViewportPosition(col);
        // A partly visible column keeps its field: at x = -40 and width 100 its right edge is at
        // 60, so it shows. At x = -100 the edge is at 0 and the field is hidden.
        const bool visible =
            !header->isSectionHidden(col) && width > 0 && x + width > 0 && x < header->viewport()->width();
        if (!visible) {
            field->hide();
            continue;
        }
        // Leaves 3 pixels on each side, so a column of 100 gets a field of 94. The lower limit of
        // 24 lets the field overlap a very narrow column's edge.
        field->setGeometry(x + 3, band_top, std::max(24, width - 6), 22);
        field->show();
    }
}

// While the screen is hidden just the latest frame is kept, and showEvent takes it. The frame is
// counted even then, because refresh uses the counter to learn that newer state came in.
void HomeListView::apply_snapshot(const api::MergedState& frame)
{
    ++frames_seen_;
    if (!isVisible()) {
        parked_ = frame;
        return;
    }
    parked_.reset();
    take_frame(frame);
}

void HomeListView::take_frame(const api::MergedState& frame)
{
    // Only the blocks that changed are read again; a frame that changed none of the blocks the
    // table shows needs no new rows, and one that moved only the live spreads rebuilds only the
    // rows whose spreads moved.
    enum Block { BINDINGS, RANGES, LIVE, FUNDING, TOTALS, POSITIONS };
    // The order has to match the Block enum, since the enum values index both this array and the
    // flags, and shown_blocks_ is kept by the same positions.
    const std::array<std::shared_ptr<const void>, 6> blocks = {frame.bindings, frame.ranges, frame.live_spreads,
                                                               frame.funding,  frame.totals, frame.positions};
    std::array<bool, 6> changed{};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        changed[i] = shown_blocks_[i].take(blocks[i]);
    }
    // page_ still points into the list replaced here. A change of BINDINGS counts as a record
    // change below, so render_table picks page_ anew in the same call.
    if (changed[BINDINGS]) {
        live_ = block_or_empty(frame.bindings);
    }
    if (changed[RANGES]) {
        data_.ranges.clear();
        for (const SpreadRangeView& r : block_or_empty(frame.ranges)) {
            data_.ranges.insert(r.binding_id, r);
        }
    }
    if (changed[LIVE]) {
        data_.live.clear();
        for (const LiveSpreadView& l : block_or_empty(frame.live_spreads)) {
            data_.live.insert(l.binding_id, l);
        }
    }
    if (changed[FUNDING]) {
        data_.funding.clear();
        for (const BindingFundingRow& f : block_or_empty(frame.funding)) {
            data_.funding.insert(f.binding_id, f);
        }
    }
    if (changed[TOTALS]) {
        data_.totals.clear();
        for (const BindingTotalsView& tv : block_or_empty(frame.totals)) {
            data_.totals.insert(tv.binding_id, tv);
        }
    }
    if (changed[POSITIONS]) {
        // Adds up the positions of each binding: 3 and -1 give 2. A position without a result adds
        // nothing, and a binding with no result at all gets no entry.
        data_.unrealized.clear();
        if (frame.positions) {
            for (const contracts::PositionView& p : *frame.positions) {
                if (p.unrealized_pnl) {
                    data_.unrealized[p.binding_id] += *p.unrealized_pnl;
                }
            }
        }
        positions_ = frame.positions;
    }
    // The live spreads are left out on purpose: they change the live cells alone, and the model
    // updates those without forgetting its rows.
    const bool records =
        changed[BINDINGS] || changed[RANGES] || changed[FUNDING] || changed[TOTALS] || changed[POSITIONS];
    if (records) {
        records_changed();
        render_table();
    } else if (changed[LIVE]) {
        // The page is picked from the live spreads only by the entry and exit thresholds;
        // without them the rows stay where they are and only their live cells move.
        if (sel_.min_entry || sel_.min_exit) {
            render_table();
        } else {
            show_rows();
        }
    }
    orders_ = frame.orders;
    pair_blocks_ = frame.pair_blocks;
    leg_stats_ = frame.leg_stats;
    note_->setVisible(frame.commission_block);
    // A frame taken means the stream is working again, so the offline mark and the fading of
    // connection_lost both go. Setting a null effect deletes the old one.
    status_->online();
    table_->setGraphicsEffect(nullptr);
    render_global_tables();
}

void HomeListView::connection_lost()
{
    status_->offline();
    // The effect itself serves as the stale flag, so a repeated loss does not install a second
    // one.
    if (!shown_stale()) {
        auto* dim = new QGraphicsOpacityEffect(table_);
        dim->setOpacity(STALE_OPACITY);
        table_->setGraphicsEffect(dim);
    }
}

bool HomeListView::shown_stale() const
{
    return table_->graphicsEffect() != nullptr;
}

// Reads bindings, totals, orders and positions one after another into locals and stores them only
// when all four have come, so an error in any of them leaves the shown state as it was.
async::Task<> HomeListView::refresh(bool announce)
{
    QList<BindingListView> list;
    QList<BindingTotalsView> totals;
    QList<contracts::OrderView> orders;
    QList<contracts::PositionView> positions;
    // Compared after the last reply to find out whether a frame arrived in the meantime.
    const std::uint64_t frames_before = frames_seen_;
    try {
        auto reading_list = api::answered(api_.list_strategies());
        list = co_await reading_list;
        auto reading_totals = api::answered(api_.strategy_totals());
        totals = co_await reading_totals;
        auto reading_orders = api::answered(api_.orders_all());
        orders = co_await reading_orders;
        auto reading_positions = api::answered(api_.positions_all());
        positions = co_await reading_positions;
    } catch (const api::ApiError& e) {
        status_->flash(t(u"strategies.err_load", QVariantMap{{QStringLiteral("exc"), e.detail()}}));
        co_return;
    }
    if (frames_seen_ != frames_before) {
        // A stream frame came while the replies were on their way: it is the newer state, and
        // the replies must not put older rows over it.
        if (announce) {
            status_->flash(t(u"status.refreshed"));
        }
        co_return;
    }
    // Here the unrealized result comes from the totals, whereas take_frame sums it from the
    // positions. Ranges, live spreads and funding are not part of these replies and keep their
    // last values.
    data_.totals.clear();
    data_.unrealized.clear();
    for (const BindingTotalsView& tv : totals) {
        data_.totals.insert(tv.binding_id, tv);
        data_.unrealized.insert(tv.binding_id, tv.unrealized_pnl);
    }
    live_ = std::move(list);
    archived_.reset();
    // The lists no longer hold what the last frame brought, so the next frame must count as
    // changed in every block.
    api::forget_all(shown_blocks_);
    records_changed();
    if (sel_.status == FILTER_ALL || sel_.status == STATUS_ARCHIVED) {
        co_await load_archive();
    }
    render_table();
    // Wrapped as shared blocks so that they take the same members as a frame's orders and
    // positions.
    orders_ = std::make_shared<const QList<contracts::OrderView>>(std::move(orders));
    positions_ = std::make_shared<const QList<contracts::PositionView>>(std::move(positions));
    render_global_tables();
    if (announce) {
        status_->flash(t(u"status.refreshed"));
    }
}

// Empties the data, the cached blocks and the filters before reading again. live_ is kept until
// the reply replaces it. Ranges, live spreads and funding, which refresh does not request, return
// with the next frame; forgetting the shown blocks makes that frame fill them again.
async::Task<> HomeListView::hard_refresh()
{
    data_ = HomeData{};
    api::forget_all(shown_blocks_);
    records_changed();
    orders_.reset();
    positions_.reset();
    pair_blocks_.reset();
    leg_stats_.reset();
    archived_.reset();
    sel_.page = 1;
    // Clearing a field that holds text fires its textChanged handler, which resets the matching
    // threshold or the search in sel_ and renders the table.
    for (QLineEdit* field : std::as_const(fields_)) {
        field->clear();
    }
    co_await refresh(true);
}

// Does nothing once archived_ is set, even to an empty list after a failure, or while a load is
// running. A refresh resets archived_ and so allows another load.
void HomeListView::start_archive_load()
{
    if (archived_ || archive_loading_) {
        return;
    }
    async::spawn(this, [this]() -> async::Task<> {
        co_await load_archive();
        render_table();
    });
}

// Reads the archive in blocks of ARCHIVE_PAGE at offsets 0, ARCHIVE_PAGE, 2 * ARCHIVE_PAGE and so
// on. A short block is the last; an archive that ends exactly on a block's edge costs one more
// request, which returns nothing. ARCHIVE_MAX_PAGES bounds the loop.
async::Task<> HomeListView::load_archive()
{
    archive_loading_ = true;
    QList<BindingListView> all;
    try {
        for (int page = 0; page < ARCHIVE_MAX_PAGES; ++page) {
            auto reading =
                api::answered(api_.list_archived_strategies(ARCHIVE_PAGE, std::int64_t(page) * ARCHIVE_PAGE));
            const QList<BindingListView> part = co_await reading;
            all += part;
            if (part.size() < ARCHIVE_PAGE) {
                break;
            }
            if (page + 1 == ARCHIVE_MAX_PAGES) {
                logger()->warn("the archive has more than {} pages; the rest is not shown", ARCHIVE_MAX_PAGES);
            }
        }
        archived_ = std::move(all);
        records_changed();
    } catch (const api::ApiError& e) {
        // The blocks read so far are dropped. An empty list rather than an unset one keeps
        // start_archive_load from asking again after each failure.
        archived_ = QList<BindingListView>();
        status_->flash(t(u"strategies.err_archive", QVariantMap{{QStringLiteral("exc"), e.detail()}}));
    }
    archive_loading_ = false;
}

// Picks the page anew and rebuilds what depends on it. The selection is remembered by binding id
// before the page is replaced, since a binding may come back in another row.
void HomeListView::render_table()
{
    QSet<QUuid> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        if (index.row() < page_ids_.size()) {
            selected.insert(page_ids_[index.row()]);
        }
    }
    // A named list keeps both branches of the conditional lvalues, so pick_rows points into
    // archived_ itself and not into a temporary copy.
    const QList<BindingListView> no_archive;
    Selection sel = sel_;
    sel.page = std::max(1, sel_.page);
    Picked picked = pick_rows(live_, archived_ ? *archived_ : no_archive, data_, sel);
    // The requested page may be past the end after filtering, so the selection takes over the page
    // the pager reports.
    sel_.page = pager_->set_pages(picked.page, picked.matched, sel_.rows_per_page);
    page_ = std::move(picked.rows);
    page_ids_.clear();
    for (const BindingListView* v : page_) {
        page_ids_.append(v->id);
    }
    show_rows();
    build_range_editors();
    update_headers();
    place_fields();
    // Runs after each pick because the new page may hold legs not looked up before. The answer
    // comes later through on_resolved.
    links_->resolve(page_);

    bool first = true;
    for (int row = 0; row < page_ids_.size(); ++row) {
        if (!selected.contains(page_ids_[row])) {
            continue;
        }
        // The old selection is cleared at the first remembered binding found on the page; if none
        // is there, the table's selection is left alone. NoUpdate moves the current cell without
        // selecting, and selectRow then selects: a binding that went from row 2 to row 5 is
        // selected in row 5.
        if (first) {
            table_->clearSelection();
            table_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
            first = false;
        }
        table_->selectRow(row);
    }
}

// Refreshes the cells of page_ without filtering or sorting again. The returned delta limits the
// resizing to rows that changed.
void HomeListView::show_rows()
{
    const widgets::RowsDelta delta = model_->show(page_, data_, sel_.mode, now_ms(),
                                                  [this](const BindingListView& v) { return links_->has_history(v); });
    widgets::resize_changed_rows(table_, delta);
}

// Resolved legs change the history icons but not which bindings are listed, so the page is not
// picked again. This also keeps a lookup's answer from starting another lookup through
// render_table.
void HomeListView::mark_history()
{
    show_rows();
}

// The session is set first, which forgets the former one's instruments; the lookup then asks the
// new one, and the redraw removes icons that no longer apply.
void HomeListView::set_screener(screener::ScreenerSession* session)
{
    links_->set_session(session);
    links_->resolve(page_);
    mark_history();
}

void HomeListView::open_history(int row)
{
    if (row < 0 || std::size_t(row) >= page_.size()) {
        return;
    }
    screener::ScreenerSession* session = links_->session();
    const QList<screener::ScreenerLeg> legs = links_->history_legs(*page_[std::size_t(row)]);
    // The icon was drawn earlier, so the legs and the session are checked again at the moment of
    // the click.
    if (legs.isEmpty() || !session || !session->client()) {
        return;
    }
    // One history dialog at a time: the earlier one is closed before the pointer is overwritten.
    if (history_) {
        history_->close();
    }
    history_ = new common::FundingHistoryDialog(session->shared_client(), legs, window());
    history_->show();
    async::spawn(history_.data(), history_->load());
}

// Must run before the render that follows a change of records, time zone or palette: the model
// finds its kept rows by binding id and does not notice such changes itself.
void HomeListView::records_changed()
{
    model_->forget();
    ++records_;
}

// Moves the funding countdowns on. The timer starts in showEvent and stops in hideEvent, so a
// hidden list does no work here.
void HomeListView::tick()
{
    model_->tick(page_, data_, now_ms());
}

void HomeListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tick_.start();
    // Brings the table up to the last frame received while hidden. parked_ is emptied before the
    // frame is taken, so the same frame is not applied again at the next show.
    if (parked_) {
        api::MergedState frame = std::move(*parked_);
        parked_.reset();
        take_frame(frame);
    }
    place_fields();
}

void HomeListView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    tick_.stop();
}

void HomeListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_fields();
    if (curtain_ && curtain_->expanded()) {
        curtain_->reposition();
    }
}

void HomeListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The kept rows carry their colours with them, so a new palette has to drop them before the
    // render.
    if (event->type() == QEvent::PaletteChange && !live_.isEmpty()) {
        records_changed();
        render_table();
    }
}

}  // namespace qv::screens::bindings
