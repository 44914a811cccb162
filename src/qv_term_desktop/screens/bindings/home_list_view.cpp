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

using namespace deals;

using i18n::t;

namespace {

const char* const ID_PROP = "binding_id";
// How far the table fades while the stream is down.
constexpr qreal STALE_OPACITY = 0.5;
const log::Module logger("qv_term_desktop.screens.bindings.home_list");

QString arrow(bool up)
{
    return up ? QStringLiteral("  ▲") : QStringLiteral("  ▼");
}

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

template <class T>
QList<T> block_or_empty(const api::SharedBlock<QList<T>>& block)
{
    return block ? *block : QList<T>();
}

}  // namespace

HomeListView::HomeListView(api::CoreApiClient& api, config::JsonStore& view_state, QWidget* parent)
    : QWidget(parent), api_(api), view_state_(view_state)
{
    api::forget_all(shown_blocks_);  // the first frame builds the rows whatever it holds
    const wire::Json state = view_state_.load();
    sel_.created_sort = stored_state(state, "list.date_sort", {DATE_DESC, DATE_ASC, DATE_OFF}, DATE_OFF);
    sel_.name_sort = stored_state(state, "list.name_sort", {SORT_DEFAULT, SORT_ASC, SORT_DESC}, SORT_DEFAULT);
    sel_.activity_sort = stored_state(state, "list.activity_sort", {DATE_DESC, DATE_ASC, DATE_OFF}, DATE_DESC);
    sel_.mode = stored_state(state, "list.range_mode", {CONVERGENCE, DIVERGENCE}, CONVERGENCE);

    auto* root = new QVBoxLayout(this);
    const QMargins m = root->contentsMargins();
    root->setContentsMargins(m.left(), 6, m.right(), m.bottom());
    root->setSpacing(6);

    model_ = new HomeListModel(this);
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
    build_bar(root);

    note_ = new QLabel(t(u"gate.commission.note"), this);
    note_->setWordWrap(true);
    note_->setVisible(false);
    root->addWidget(note_);
    root->addWidget(table_, 1);

    widgets::leg_lines(table_, BINDING_COL);
    links_ = new LegResolver(this);
    links_->on_resolved = [this] { mark_history(); };
    widgets::enable_leg_links(table_, BINDING_COL, [this](int row, int line) -> std::optional<QString> {
        if (row < 0 || std::size_t(row) >= page_.size()) {
            return std::nullopt;
        }
        return links_->link(*page_[std::size_t(row)], line);
    });
    widgets::icon_cells(table_, FUNDING_COL, QStringLiteral("info"), [this](int row) { open_history(row); });
    widgets::icon_cells(table_, COLLECT_COL, QStringLiteral("info"), [this](int row) {
        const QString tip = model_->index(row, COLLECT_COL).data(Qt::ToolTipRole).toString();
        QToolTip::showText(QCursor::pos(), tip, table_);
    });
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionsClickable(true);
    connect(header, &QHeaderView::sectionClicked, this, &HomeListView::header_clicked);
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
    timefmt::watch_timezone(this, [this] {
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
        sel_.page = 1;
        render_table();
    });
    rows_line->addWidget(rows_);
    rows_line->addWidget(new widgets::ColumnSettingsButton(
        {widgets::TableEntry{t(u"strategies.table"), table_, QStringLiteral("list.strategies.v4")}}, this, 32));
    rows_box->addLayout(rows_line);
    bar->addLayout(rows_box);
    root->addLayout(bar);
}

void HomeListView::build_fields()
{
    const QRegularExpression plain(QStringLiteral("^\\d{0,4}([.,]\\d{0,4})?$"));
    const QRegularExpression signed_(QStringLiteral("^-?\\d{0,4}([.,]\\d{0,4})?$"));
    struct Spec {
        int col;
        const char16_t* placeholder;
        const char16_t* tip;
        OptDecimal Selection::*target;
    };
    const Spec specs[] = {
        {DELTA_COL, u"strategies.filter_from", u"strategies.delta_filter_tip", &Selection::min_delta},
        {ENTRY_COL, u"strategies.filter_from", u"strategies.entry_filter_tip", &Selection::min_entry},
        {EXIT_COL, u"strategies.filter_from", u"strategies.exit_filter_tip", &Selection::min_exit},
        {FUNDING_DIFF_COL, u"strategies.filter_from", u"strategies.funding_filter_tip", &Selection::min_funding},
    };
    QWidget* viewport = table_->horizontalHeader()->viewport();
    for (const Spec& s : specs) {
        auto* field = new QLineEdit(viewport);
        field->setObjectName(QStringLiteral("headerField"));
        field->setPlaceholderText(t(s.placeholder));
        field->setToolTip(t(s.tip));
        field->setValidator(new QRegularExpressionValidator(s.col == FUNDING_DIFF_COL ? signed_ : plain, field));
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

QLineEdit* HomeListView::header_field(int col) const
{
    return fields_.value(col);
}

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

void HomeListView::place_fields()
{
    QHeaderView* header = table_->horizontalHeader();
    const int band_top = header->height() - FIELD_BAND + 1;
    for (auto it = fields_.constBegin(); it != fields_.constEnd(); ++it) {
        const int col = it.key();
        QLineEdit* field = it.value();
        const int width = header->sectionSize(col);
        const int x = header->sectionViewportPosition(col);
        const bool visible =
            !header->isSectionHidden(col) && width > 0 && x + width > 0 && x < header->viewport()->width();
        if (!visible) {
            field->hide();
            continue;
        }
        field->setGeometry(x + 3, band_top, std::max(24, width - 6), 22);
        field->show();
    }
}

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
    const std::array<std::shared_ptr<const void>, 6> blocks = {frame.bindings, frame.ranges, frame.live_spreads,
                                                               frame.funding,  frame.totals, frame.positions};
    std::array<bool, 6> changed{};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        changed[i] = shown_blocks_[i].take(blocks[i]);
    }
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
    status_->online();
    table_->setGraphicsEffect(nullptr);
    render_global_tables();
}

void HomeListView::connection_lost()
{
    status_->offline();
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

async::Task<> HomeListView::refresh(bool announce)
{
    QList<BindingListView> list;
    QList<BindingTotalsView> totals;
    QList<contracts::OrderView> orders;
    QList<contracts::PositionView> positions;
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
    data_.totals.clear();
    data_.unrealized.clear();
    for (const BindingTotalsView& tv : totals) {
        data_.totals.insert(tv.binding_id, tv);
        data_.unrealized.insert(tv.binding_id, tv.unrealized_pnl);
    }
    live_ = std::move(list);
    archived_.reset();
    api::forget_all(shown_blocks_);
    records_changed();
    if (sel_.status == FILTER_ALL || sel_.status == STATUS_ARCHIVED) {
        co_await load_archive();
    }
    render_table();
    orders_ = std::make_shared<const QList<contracts::OrderView>>(std::move(orders));
    positions_ = std::make_shared<const QList<contracts::PositionView>>(std::move(positions));
    render_global_tables();
    if (announce) {
        status_->flash(t(u"status.refreshed"));
    }
}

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
    for (QLineEdit* field : std::as_const(fields_)) {
        field->clear();
    }
    co_await refresh(true);
}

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
        archived_ = QList<BindingListView>();
        status_->flash(t(u"strategies.err_archive", QVariantMap{{QStringLiteral("exc"), e.detail()}}));
    }
    archive_loading_ = false;
}

void HomeListView::render_table()
{
    QSet<QUuid> selected;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        if (index.row() < page_ids_.size()) {
            selected.insert(page_ids_[index.row()]);
        }
    }
    const QList<BindingListView> no_archive;
    Selection sel = sel_;
    sel.page = std::max(1, sel_.page);
    Picked picked = pick_rows(live_, archived_ ? *archived_ : no_archive, data_, sel);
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
    links_->resolve(page_);

    bool first = true;
    for (int row = 0; row < page_ids_.size(); ++row) {
        if (!selected.contains(page_ids_[row])) {
            continue;
        }
        if (first) {
            table_->clearSelection();
            table_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
            first = false;
        }
        table_->selectRow(row);
    }
}

void HomeListView::show_rows()
{
    const widgets::RowsDelta delta = model_->show(page_, data_, sel_.mode, now_ms(),
                                                  [this](const BindingListView& v) { return links_->has_history(v); });
    widgets::resize_changed_rows(table_, delta);
}

void HomeListView::mark_history()
{
    show_rows();
}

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
    if (legs.isEmpty() || !session || !session->client()) {
        return;
    }
    if (history_) {
        history_->close();
    }
    history_ = new FundingHistoryDialog(session->shared_client(), legs, window());
    history_->show();
    async::spawn(history_.data(), history_->load());
}

void HomeListView::records_changed()
{
    model_->forget();
    ++records_;
}

void HomeListView::build_range_editors()
{
    // The editors follow the bindings' records alone: while neither they nor the page changed,
    // and no editor is waiting for the user to leave it, there is nothing to bring them to.
    const EditorsShown shown{records_, page_ids_};
    if (editors_shown_ == shown) {
        return;
    }
    bool waiting = false;
    for (std::size_t row = 0; row < page_.size(); ++row) {
        const BindingListView& v = *page_[row];
        const int r = int(row);
        const QVariant id = QVariant::fromValue(v.id);
        const OptDecimal calc_lot = range_lot(v);

        const QModelIndex lot_cell = model_->index(r, LOT_COL);
        const QModelIndex period_cell = model_->index(r, PERIOD_COL);
        auto* combo = qobject_cast<QComboBox*>(table_->indexWidget(lot_cell));
        auto* spin_widget = qobject_cast<QSpinBox*>(table_->indexWidget(period_cell));
        // Editors already showing what the service holds for this binding are left alone.
        const EditorState state{v.available_lots, calc_lot, range_period(v)};
        const bool same_binding =
            combo && combo->property(ID_PROP) == id && spin_widget && spin_widget->property(ID_PROP) == id;
        const auto shown = editor_states_.constFind(v.id);
        if (same_binding && shown != editor_states_.constEnd() && *shown == state) {
            continue;
        }
        editor_states_.insert(v.id, state);
        QStringList lots;
        for (const Decimal& lot : v.available_lots) {
            lots.append(numfmt::lot(lot));
        }
        const bool reuse = combo && combo->property(ID_PROP) == id;
        if (!reuse) {
            combo = new QComboBox();
            combo->setObjectName(QStringLiteral("cellField"));
            combo->setProperty(ID_PROP, id);
            combo->setToolTip(t(u"strategies.range_lot_tip"));
            widgets::no_wheel(combo);
            table_->setIndexWidget(lot_cell, combo);
            const QUuid bid = v.id;
            connect(combo, &QComboBox::activated, this, [this, bid](int index) {
                const auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& b) { return b.id == bid; });
                if (it == live_.end() || index < 0 || index >= it->available_lots.size()) {
                    return;
                }
                save_range_view(bid, it->available_lots[index], range_period(*it));
            });
        }
        // A reused editor follows the service unless the user is working in it.
        if (!reuse || !combo->hasFocus()) {
            const QSignalBlocker block(combo);
            QStringList current;
            for (int i = 0; i < combo->count(); ++i) {
                current.append(combo->itemText(i));
            }
            if (current != lots) {
                combo->clear();
                combo->addItems(lots);
            }
            int index = -1;
            for (int i = 0; calc_lot && i < v.available_lots.size(); ++i) {
                if (v.available_lots[i] == *calc_lot) {
                    index = i;
                    break;
                }
            }
            combo->setCurrentIndex(index);
            combo->setEnabled(!lots.isEmpty());
        }

        auto* spin = spin_widget;
        const bool reuse_spin = spin && spin->property(ID_PROP) == id;
        if (!reuse_spin) {
            spin = new QSpinBox();
            spin->setObjectName(QStringLiteral("cellField"));
            spin->setProperty(ID_PROP, id);
            spin->setRange(PERIOD_MIN, PERIOD_MAX);
            spin->setKeyboardTracking(false);
            spin->setToolTip(t(u"strategies.range_period_tip"));
            widgets::no_wheel(spin);
            table_->setIndexWidget(period_cell, spin);
            const QUuid bid = v.id;
            connect(spin, &QSpinBox::valueChanged, this, [this, bid](int value) {
                const auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& b) { return b.id == bid; });
                if (it == live_.end()) {
                    return;  // an archived binding keeps its settings
                }
                save_range_view(bid, range_lot(*it), value);
            });
        }
        if (!reuse_spin || !spin->hasFocus()) {
            const QSignalBlocker block(spin);
            spin->setValue(std::clamp(range_period(v), PERIOD_MIN, PERIOD_MAX));
        }
        // An editor the user is working in has not taken the service's value: look again later.
        if (combo->hasFocus() || spin->hasFocus()) {
            editor_states_.remove(v.id);
            waiting = true;
        }
    }
    editors_shown_ = waiting ? std::nullopt : std::optional(shown);
}

bool HomeListView::is_live(const QUuid& id) const
{
    return std::any_of(live_.begin(), live_.end(), [&](const BindingListView& b) { return b.id == id; });
}

void HomeListView::save_range_view(const QUuid& id, OptDecimal lot, std::int64_t period)
{
    if (!is_live(id)) {
        return;
    }
    async::spawn(this, [this, id, lot, period]() -> async::Task<> {
        try {
            auto sent = api::answered(api_.set_range_view(id, lot, period));
            co_await sent;
        } catch (const api::ApiError& e) {
            status_->flash(t(u"strategies.range_view_err", QVariantMap{{QStringLiteral("exc"), e.detail()}}));
            editor_states_.remove(id);
            editors_shown_.reset();
            // Back to what the service holds for the binding, without sending it again.
            for (int row = 0; row < page_ids_.size(); ++row) {
                if (page_ids_[row] != id) {
                    continue;
                }
                const BindingListView& v = *page_[std::size_t(row)];
                if (auto* spin = qobject_cast<QSpinBox*>(table_->indexWidget(model_->index(row, PERIOD_COL)))) {
                    const QSignalBlocker block(spin);
                    spin->setValue(std::clamp(range_period(v), PERIOD_MIN, PERIOD_MAX));
                }
                if (auto* combo = qobject_cast<QComboBox*>(table_->indexWidget(model_->index(row, LOT_COL)))) {
                    const QSignalBlocker block(combo);
                    const OptDecimal calc = range_lot(v);
                    combo->setCurrentIndex(calc ? int(v.available_lots.indexOf(*calc)) : -1);
                }
            }
        }
    });
}

void HomeListView::update_headers()
{
    QString flabel;
    for (const auto& [key, label] : status_filters()) {
        if (key == sel_.status) {
            flabel = label;
        }
    }
    QString mode_label;
    for (const auto& [key, label] : range_modes()) {
        if (key == (is_divergence(sel_.mode) ? DIVERGENCE : CONVERGENCE)) {
            mode_label = label;
        }
    }
    const QStringList base = list_cols();
    auto date_arrow = [](const QString& state) {
        return state == DATE_DESC ? arrow(false) : state == DATE_ASC ? arrow(true) : QString();
    };
    // Arrows only on the sorts in force: the delta sort replaces all others while it is on, and
    // the activity sort wins over the created one.
    const bool by_delta = sel_.delta_sort == DELTA_DESC || sel_.delta_sort == DELTA_ASC;
    const bool by_activity = !by_delta && (sel_.activity_sort == DATE_DESC || sel_.activity_sort == DATE_ASC);
    const QString name_arrow = by_delta                      ? QString()
                               : sel_.name_sort == SORT_ASC  ? arrow(true)
                               : sel_.name_sort == SORT_DESC ? arrow(false)
                                                             : QString();
    const QString delta_arrow = sel_.delta_sort == DELTA_DESC  ? arrow(false)
                                : sel_.delta_sort == DELTA_ASC ? arrow(true)
                                                               : QString();
    const QString created_arrow = by_delta || by_activity ? QString() : date_arrow(sel_.created_sort);
    const QString activity_arrow = by_delta ? QString() : date_arrow(sel_.activity_sort);
    for (int col = 0; col < COL_COUNT; ++col) {
        QString text = base[col];
        QString tip;
        switch (col) {
        case NAME_COL:
            text += name_arrow;
            break;
        case STATUS_COL:
            text = t(u"strategies.status_header", QVariantMap{{QStringLiteral("flabel"), flabel}});
            break;
        case RANGE_COL:
            text = t(u"strategies.range_header", QVariantMap{{QStringLiteral("mode"), mode_label}});
            tip = t(u"strategies.range_mode_tip");
            break;
        case DELTA_COL:
            text += delta_arrow;
            break;
        case ENTRY_COL:
        case EXIT_COL:
            tip = t(u"strategies.spread_live_tip");
            break;
        case SLIPPAGE_COL:
            tip = t(u"strategies.slippage_tip");
            break;
        case FUNDING_COL:
        case FUNDING_AT_COL:
            tip = t(u"strategies.funding_head_tip");
            break;
        case FUNDING_DIFF_COL:
            tip = t(u"strategies.funding_diff_tip");
            break;
        case CREATED_COL:
            text += created_arrow;
            break;
        case UPDATED_COL:
            text += activity_arrow;
            tip = t(u"strategies.activity_tip");
            break;
        default:
            break;
        }
        model_->set_header(col, text, tip);
    }
}

void HomeListView::save_sort()
{
    wire::Json patch = wire::Json::object();
    patch["list.date_sort"] = sel_.created_sort.toStdString();
    patch["list.activity_sort"] = sel_.activity_sort.toStdString();
    patch["list.name_sort"] = sel_.name_sort.toStdString();
    patch["list.range_mode"] = sel_.mode.toStdString();
    try {
        view_state_.update(patch);
    } catch (const std::exception& e) {
        logger()->warn("the sort keys were not saved: {}", e.what());
    }
}

void HomeListView::header_clicked(int col)
{
    switch (col) {
    case NAME_COL:
        sel_.name_sort = next_sort(sel_.name_sort);
        save_sort();
        break;
    case STATUS_COL: {
        auto* menu = new QMenu(this);
        for (const auto& [key, label] : status_filters()) {
            QAction* action = menu->addAction(label);
            action->setCheckable(true);
            action->setChecked(key == sel_.status);
            connect(action, &QAction::triggered, this, [this, key = key] { choose_status_filter(key); });
            if (key == FILTER_NOT_ARCHIVED) {
                menu->addSeparator();
            }
        }
        show_menu(col, menu);
        return;
    }
    case RANGE_COL: {
        auto* menu = new QMenu(this);
        for (const auto& [key, label] : range_modes()) {
            QAction* action = menu->addAction(label);
            action->setCheckable(true);
            action->setChecked(key == sel_.mode);
            connect(action, &QAction::triggered, this, [this, key = key] { choose_range_mode(key); });
        }
        show_menu(col, menu);
        return;
    }
    case DELTA_COL:
        sel_.delta_sort = next_delta_sort(sel_.delta_sort);
        sel_.page = 1;
        break;
    case CREATED_COL:
        sel_.created_sort = next_date_sort(sel_.created_sort);
        sel_.activity_sort = DATE_OFF;
        save_sort();
        break;
    case UPDATED_COL:
        sel_.activity_sort = next_date_sort(sel_.activity_sort);
        sel_.created_sort = DATE_OFF;
        save_sort();
        break;
    default:
        return;
    }
    render_table();
}

void HomeListView::show_menu(int col, QMenu* menu)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QHeaderView* header = table_->horizontalHeader();
    const QPoint at(std::max(0, header->sectionViewportPosition(col)), header->viewport()->height());
    menu->popup(header->viewport()->mapToGlobal(at));
}

void HomeListView::choose_status_filter(const QString& key)
{
    sel_.status = key;
    if ((key == FILTER_ALL || key == STATUS_ARCHIVED) && !archived_) {
        start_archive_load();
    }
    render_table();
}

void HomeListView::choose_range_mode(const QString& mode)
{
    if (mode == sel_.mode) {
        return;
    }
    sel_.mode = mode;
    save_sort();
    sel_.page = 1;
    render_table();
}

void HomeListView::tick()
{
    model_->tick(page_, data_, now_ms());
}

void HomeListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    tick_.start();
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
    if (event->type() == QEvent::PaletteChange && !live_.isEmpty()) {
        records_changed();
        render_table();
    }
}

}  // namespace qv::screens::bindings
