// The screener tab's construction, its four lists and its life.

#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/column_settings.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/config/paths.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/screener/screener_alert_wizard.h"
#include "qv_term_desktop/screens/screener/screener_alerts_page.h"
#include "qv_term_desktop/screens/screener/screener_panel.h"
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"
#include "qv_term_desktop/screens/screener/screener_results_view.h"
#include "qv_term_desktop/screens/screener/screener_template_menu.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::screens::screener {

namespace {

constexpr int TOP_GAP = 4;
constexpr int ROW_GAP = 6;
constexpr int MODE_MIN_W = 110;
constexpr int SECONDS_W = 70;
constexpr int SUB_MIN_W = 60;

// Used when the constructor gets no store; the view state is then kept in the user directory.
config::JsonStore default_store()
{
    return config::JsonStore(QDir(config::user_dir()).filePath(QStringLiteral("view_state.json")));
}

// A name that is none of the three tested falls through to the scan text.
const char16_t* list_text_key(const QString& list)
{
    if (list == u"favorites") return u"screener.sub.favorites";
    if (list == u"alerts") return u"screener.sub.alerts";
    if (list == u"blacklist") return u"screener.sub.blacklist";
    return u"screener.sub.scan";
}

// These two lists share the results table, its pager and its rows field, while alerts and
// blacklist have pages of their own.
bool row_list(const QString& list)
{
    return list == u"scan" || list == u"favorites";
}

}  // namespace

// The area less 40, held between 200 and 620: an area of 500 gives 460, 1000 gives 620 and 220
// gives 200.
int overlay_width(int area_width)
{
    return std::min(620, std::max(200, area_width - 40));
}

// Puts the overlay a third of the way down the free height, but no higher than 10. An area of 400
// with an overlay of 100 leaves 300 free and gives 100; an overlay taller than the area makes the
// free height negative and still starts at 10.
int overlay_top(int area_height, int overlay_height)
{
    const int free = area_height - overlay_height;
    const int top = std::max(10, free / 3);
    return std::min(top, std::max(10, free - 10));
}

// The user's wish is raised to the highest floor: MIN_SECONDS, the minimum from the meta data when
// known, and the feed's. If MIN_SECONDS is at most 10, a wish of 5 with a meta minimum of 10 and a
// feed floor of 15 gives 15, and with a feed floor of 0 it gives 10. A meta minimum below
// MIN_SECONDS has no effect.
int effective_seconds(int user_seconds, std::optional<int> meta_minimum, int feed_floor)
{
    const int minimum = std::max(MIN_SECONDS, meta_minimum.value_or(MIN_SECONDS));
    const int asked = std::max({user_seconds, minimum, 1});
    return std::max(asked, feed_floor);
}

ScreenerView::ScreenerView(api::CoreApiClient& core, std::shared_ptr<qv::screener::ScreenerApiClient> client,
                           qv::screener::ScreenerSession* session, std::optional<config::JsonStore> state, QString tab,
                           QWidget* parent)
    : common::ScreenerScreen(parent),
      core_(core),
      session_(session),
      tab_(std::move(tab)),
      store_(state ? std::move(*state) : default_store()),
      state_(store_, tab_)
{
    setObjectName(QStringLiteral("screenerPage"));
    // A session passed in stays with its owner, and `client` is then not used. Without one the
    // view makes a session from the client and owns it through own_session_; the rest of the class
    // works through session_ in both cases.
    if (!session_) {
        own_session_ = std::make_unique<qv::screener::ScreenerSession>(std::move(client));
        session_ = own_session_.get();
    }
    // The saved values must be read before build, which puts them into the controls as their
    // starting values.
    mode_ = state_.mode();
    per_page_ = state_.per_page();
    auto_ = state_.auto_refresh();
    seconds_ = state_.refresh_seconds();
    list_ = state_.list();
    build();
    show_list(list_);
    // Joined after the widgets exist, since from here on the session may call back with a template
    // or a new list. The first callback lets the session ask which template this view has.
    session_->join(
        this, [this] { return template_id_; },
        [this](const qv::screener::TemplateDetail& detail) { accept_template(detail); },
        [this](const QList<qv::screener::TemplateSummary>& list) { accept_templates(list); });
    connect(session_, &qv::screener::ScreenerSession::meta_changed, this,
            [this] { start([this]() -> async::Task<> { co_await reload_meta(); }); });
    // The timer is made stopped: showEvent starts it, and hideEvent and shutdown stop it.
    tick_ = new QTimer(this);
    tick_->setInterval(TICK_MS);
    connect(tick_, &QTimer::timeout, this, [this] { tick_countdown(); });
}

ScreenerView::~ScreenerView()
{
    // The children are destroyed after this class's part of the object: their last signals
    // (a header laid out again as it hides) must not reach the handlers of a view that is gone.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
    }
    // The feed and the session know the view by its address, so both must drop it before the
    // object is gone.
    if (session_) {
        session_->feed().unsubscribe(this);
        session_->leave(this);
    }
}

// Takes a function that makes the task, not the task itself: a coroutine lambda keeps its captures
// in the closure and not in its own frame, so the closure has to travel with the work.
void ScreenerView::start(std::function<async::Task<>()> work)
{
    async::spawn(this, std::move(work));
}

// The order matters: the table is made before the stack and the blur that use it, the status line
// before the curtain that takes it, and the curtain before the filter pages become its tabs. The
// constructor calls show_list after this, once the stack, the tools and the pages are there.
void ScreenerView::build()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(root->contentsMargins().left(), TOP_GAP, root->contentsMargins().right(),
                             root->contentsMargins().bottom());
    root->setSpacing(ROW_GAP);

    build_table();
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    auto* left = new QVBoxLayout();
    left->setSpacing(ROW_GAP);
    left->addWidget(build_top_bar());
    left->addWidget(build_list_strip());
    head->addLayout(left, 1);
    head->addWidget(build_tools(), 0, Qt::AlignBottom);
    root->addLayout(head);

    stack_ = new QStackedWidget(this);
    // The table is page 0 of the stack; build_pages then adds alerts as 1 and blacklist as 2, and
    // show_list relies on these indexes.
    stack_->addWidget(table_);
    build_pages();
    root->addWidget(stack_, 1);

    blur_ = new QGraphicsBlurEffect(table_);
    blur_->setBlurRadius(6);
    // The effect stays installed but off, so the table is drawn sharp until the blur is enabled.
    blur_->setEnabled(false);
    table_->setGraphicsEffect(blur_);
    overlay_ = new LimitOverlay(this);
    // The view's own on_buy is looked up when the overlay calls, so an owner can set it after
    // construction; while unset, the call does nothing.
    overlay_->on_buy = [this] {
        if (on_buy) on_buy();
    };

    status_ = new widgets::StatusLine(this);
    curtain_ = new common::DataCurtain(this, t(u"screener.filters.title"), store_,
                                       setting_key(tab_, QStringLiteral("filters_h")), status_, CURTAIN_DEFAULT_H);
    panel_ = new FilterPanel(this);
    for (const auto& [title, page] : panel_->pages()) curtain_->tabs->addTab(page, title);
    panel_->on_request = [this](const QString& key, const FilterRequest& request) { on_request(key, request); };
    root->addWidget(curtain_->bar);
    model_->set_header(sort_col_, sort_desc_, mode_);
}

void ScreenerView::build_pages()
{
    alerts_page_ = new AlertsPage(stack_);
    blacklist_page_ = new BlacklistPage(stack_);
    stack_->addWidget(alerts_page_);
    stack_->addWidget(blacklist_page_);
    // Both pages get the same hooks apart from the confirming text. status_ is still to be made
    // when this runs, which works because the hooks read it through `this` when called; they must
    // not be called before build is over.
    const auto hook = [this](PageHooks& page, const QString& yes) {
        page.on_flash = [this](const QString& text) { status_->flash(text); };
        page.on_idle = [this](const QString& text) { status_->set_idle(text); };
        page.ask = [this, yes](QString title, QString body) -> async::Task<bool> {
            co_return co_await chrome::ask(window(), std::move(title), std::move(body), yes);
        };
    };
    hook(*alerts_page_, t(u"common.delete"));
    hook(*blacklist_page_, t(u"screener.blacklist.remove_yes"));
    alerts_page_->on_edit = [this](const qv::screener::Alert& alert) { edit_alert(alert); };
    // The results were read with the old blacklist: the next row list reads them afresh.
    blacklist_page_->on_changed = [this] { clear_results(); };
}

// Each control gets its saved value before its signal is connected, so filling the bar neither
// writes the state again nor sets off a mode switch.
QWidget* ScreenerView::build_top_bar()
{
    auto* bar = widgets::clear_box(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* refresh = widgets::refresh_button(bar);
    connect(refresh, &QPushButton::clicked, this,
            [this] { start([this]() -> async::Task<> { co_await hard_refresh(); }); });
    row->addWidget(refresh, 0, Qt::AlignBottom);

    auto* auto_group = widgets::clear_box(bar);
    auto* auto_row = new QHBoxLayout(auto_group);
    auto_row->setContentsMargins(0, 0, 0, 0);
    auto_row->setSpacing(2);
    auto_box_ = new QCheckBox(auto_group);
    auto_box_->setChecked(auto_);
    auto_box_->setToolTip(t(u"screener.auto_refresh"));
    seconds_field_ = widgets::no_wheel(new QSpinBox(auto_group));
    seconds_field_->setRange(MIN_SECONDS, MAX_SECONDS);
    seconds_field_->setValue(seconds_);
    seconds_field_->setSuffix(t(u"screener.seconds_suffix"));
    seconds_field_->setToolTip(t(u"screener.refresh_seconds_tip", {{QStringLiteral("n"), MIN_SECONDS}}));
    // Without keyboard tracking the value is reported when the typing is finished, so half-typed
    // numbers are not saved and do not redo the subscription.
    seconds_field_->setKeyboardTracking(false);
    seconds_field_->setFixedSize(SECONDS_W, 30);
    auto_row->addWidget(auto_box_);
    auto_row->addWidget(seconds_field_);
    connect(auto_box_, &QCheckBox::toggled, this, [this](bool on) { set_auto(on); });
    connect(seconds_field_, &QSpinBox::valueChanged, this, [this](int value) { set_seconds(value); });
    // Enter ends the editing but would leave the focus in the field, so the focus is dropped here.
    connect(seconds_field_, &QSpinBox::editingFinished, seconds_field_, [this] { seconds_field_->clearFocus(); });
    row->addWidget(widgets::captioned(auto_group, t(u"screener.auto_refresh"), Qt::AlignLeft, true), 0,
                   Qt::AlignBottom);

    mode_combo_ = widgets::no_wheel(new QComboBox(bar));
    mode_combo_->setMinimumWidth(MODE_MIN_W);
    for (const QString& mode : MODES) mode_combo_->addItem(mode_label(mode), mode);
    // indexOf gives -1 for a mode that MODES does not hold; the first entry is shown then, not an
    // empty box.
    mode_combo_->setCurrentIndex(std::max(0, int(MODES.indexOf(mode_))));
    // The mode is read from the item's data, as the visible label is a translated text.
    connect(mode_combo_, &QComboBox::currentIndexChanged, this,
            [this](int index) { switch_mode(mode_combo_->itemData(index).toString()); });
    row->addWidget(widgets::captioned(mode_combo_, t(u"screener.arb_type")), 0, Qt::AlignBottom);

    template_picker_ = new TemplatePicker(bar);
    template_picker_->setMinimumWidth(140);
    template_picker_->setMaximumWidth(260);
    // The picker's hooks are plain functions and the work is a coroutine, so each hook wraps its
    // work in start. The id is captured by value because the hook's parameter is gone by the time
    // a suspended task resumes.
    template_picker_->on_select = [this](std::int64_t id) {
        start([this, id]() -> async::Task<> { co_await select_template(id); });
    };
    template_picker_->on_create = [this] { start([this]() -> async::Task<> { co_await create_template(); }); };
    template_picker_->on_rename = [this](std::int64_t id) {
        start([this, id]() -> async::Task<> { co_await rename_template(id); });
    };
    template_picker_->on_delete = [this](std::int64_t id) {
        start([this, id]() -> async::Task<> { co_await delete_template(id); });
    };
    template_picker_->on_default = [this](std::int64_t id) {
        start([this, id]() -> async::Task<> { co_await make_default(id); });
    };
    row->addWidget(widgets::captioned(template_picker_, t(u"screener.template")), 0, Qt::AlignBottom);
    row->addStretch(1);
    return bar;
}

QWidget* ScreenerView::build_list_strip()
{
    auto* strip = widgets::clear_box(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    list_group_ = new QButtonGroup(strip);
    list_group_->setExclusive(true);
    for (const QString& list : LISTS) {
        auto* button = new QPushButton(t(list_text_key(list)), strip);
        button->setCheckable(true);
        button->setMinimumSize(SUB_MIN_W, 32);
        // list_button finds a button by this property, so it must hold the same name as in LISTS.
        button->setProperty("list", list);
        list_group_->addButton(button);
        row->addWidget(button, 0, Qt::AlignBottom);
        // `clicked` comes from a press and not from setChecked, so show_list can check a button
        // without entering switch_list again.
        connect(button, &QPushButton::clicked, this, [this, list] { switch_list(list); });
    }
    row->addStretch(1);
    return strip;
}

QWidget* ScreenerView::build_tools()
{
    auto* tools = widgets::clear_box(this);
    auto* row = new QHBoxLayout(tools);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    pager_ = new widgets::PagerBar(tools);
    connect(pager_, &widgets::PagerBar::page_changed, this, [this](int page) { set_page(page); });
    row->addWidget(pager_, 0, Qt::AlignBottom);

    auto* rows_box = widgets::clear_box(tools);
    auto* rows_row = new QHBoxLayout(rows_box);
    rows_row->setContentsMargins(0, 0, 0, 0);
    rows_row->setSpacing(6);
    rows_field_ = widgets::rows_field(MAX_ROWS, per_page_, rows_box);
    // The minimum is set before the signal is connected, so a value moved by it is not taken for
    // the user's change.
    rows_field_->setMinimum(1);
    connect(rows_field_, &QSpinBox::valueChanged, this, [this](int value) { set_rows_per_page(value); });
    rows_row->addWidget(rows_field_);
    rows_group_ = widgets::captioned(rows_box, t(u"common.show_rows_caption"), Qt::AlignLeft, true);
    row->addWidget(rows_group_, 0, Qt::AlignBottom);
    // Stays beside the rows field on the row lists and alone on the alerts and blacklist pages;
    // it lists the table of the page shown.
    columns_ = new dialogs::ColumnSettingsButton({}, tools, 32);
    row->addWidget(columns_, 0, Qt::AlignBottom);
    return tools;
}

// Null when no button carries the name, so callers test the result.
QAbstractButton* ScreenerView::list_button(const QString& list) const
{
    for (QAbstractButton* button : list_group_->buttons()) {
        if (button->property("list").toString() == list) return button;
    }
    return nullptr;
}

// Brings the widgets in line with `list` but leaves list_ and the saved state alone. That lets
// switch_list call it with the current list to take back a button the user has just pressed. It
// also fills the column button's entries, which are empty when build_tools makes it.
void ScreenerView::show_list(const QString& list)
{
    if (QAbstractButton* button = list_button(list); button && !button->isChecked()) button->setChecked(true);
    // Scan and favorites both fall to page 0, the shared results table.
    stack_->setCurrentIndex(list == u"alerts" ? 1 : list == u"blacklist" ? 2 : 0);
    const bool rows = row_list(list);
    pager_->setVisible(rows);
    rows_group_->setVisible(rows);
    if (list == u"alerts") {
        columns_->set_entries(
            {{t(u"screener.sub.alerts"), alerts_page_->table(), QString::fromLatin1(ALERTS_TABLE_KEY)}});
    } else if (list == u"blacklist") {
        columns_->set_entries(
            {{t(u"screener.sub.blacklist"), blacklist_page_->table(), QString::fromLatin1(BLACKLIST_TABLE_KEY)}});
    } else {
        columns_->set_entries({{t(u"screener.table"), table_, QString::fromLatin1(TABLE_KEY)}});
    }
}

// The rows, the answer behind them and the expansions go together, so none is left over from an
// earlier answer. Rendering at once keeps the old list's rows from standing under the new list's
// name while refresh is under way.
void ScreenerView::clear_results()
{
    rows_.clear();
    result_.reset();
    expansions_.clear();
    render();
}

void ScreenerView::switch_list(const QString& list)
{
    // The press has already checked the new button, so even a switch that is refused goes through
    // show_list to bring the buttons back to list_.
    if (!LISTS.contains(list) || list == list_) {
        show_list(list_);
        return;
    }
    // Only favorites and alerts can be locked. locks_ maps a feature to the text flashed for it,
    // and a missing or empty text means the list is open.
    const QString feature = list == u"favorites" ? QString::fromLatin1(FEATURE_FAVORITES)
                            : list == u"alerts"  ? QString::fromLatin1(FEATURE_ALERTS)
                                                 : QString();
    if (!feature.isEmpty() && !locks_.value(feature).isEmpty()) {
        status_->flash(locks_.value(feature));
        show_list(list_);
        if (QAbstractButton* button = list_button(list_)) button->setChecked(true);
        return;
    }
    // From here the switch is accepted. list_ and page_ are set before the subscription and the
    // refresh, so both start from the new list at its first page.
    list_ = list;
    state_.write(QStringLiteral("list"), list.toStdString());
    show_list(list);
    page_ = 1;
    // Going to alerts or blacklist keeps the rows; they are cleared on the way back to a row list.
    if (row_list(list)) clear_results();
    sync_overlay();
    sync_subscription();
    start([this]() -> async::Task<> { co_await refresh(); });
}

void ScreenerView::set_auto(bool on)
{
    auto_ = on;
    state_.write(QStringLiteral("auto_refresh"), on);
    sync_subscription();
}

void ScreenerView::set_seconds(int seconds)
{
    // The field has the same range, but the clamp also holds for a direct call, and the clamped
    // number is the one saved.
    seconds_ = std::clamp(seconds, MIN_SECONDS, MAX_SECONDS);
    state_.write(QStringLiteral("refresh_seconds"), seconds_);
    sync_subscription();
}

void ScreenerView::set_rows_per_page(int rows)
{
    per_page_ = std::clamp(rows, 1, MAX_ROWS);
    state_.write(QStringLiteral("per_page"), per_page_);
    // The old page may lie past the new end: 100 rows at 20 a page have a page 5, at 50 a page
    // only 2 pages. The change is then rendered without starting a refresh.
    page_ = 1;
    render();
}

// Takes the view off the feed and the session ahead of its destruction. The destructor makes the
// same two calls again, so both must stand being repeated for one view.
void ScreenerView::shutdown()
{
    session_->feed().unsubscribe(this);
    session_->leave(this);
    tick_->stop();
}

void ScreenerView::forget_state(const config::JsonStore& store, const QString& tab)
{
    // The namespace must be spelled out: the bare name would find this member first and call
    // itself without end.
    screener::forget_state(store, tab);
}

void ScreenerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A waiting answer is applied before any loading starts. It is moved to a local and pending_
    // is emptied first, so apply meets an empty pending_ while the local keeps the answer alive.
    if (pending_) {
        const qv::screener::SharedAnswer pending = std::move(pending_);
        pending_.reset();
        apply(pending->result);
    }
    // Without a client the view shows the login text and stops before the timer and the first-show
    // step; the next show tests again.
    if (!session_->client()) {
        status_->set_idle(t(u"screener.err.login"));
        return;
    }
    // The constructor does not call load: shows do, until loaded_ is set, and later ones go to
    // on_shown.
    if (!loaded_) {
        start([this]() -> async::Task<> { co_await load(); });
    } else {
        on_shown();
    }
    tick_->start();
    if (!shown_once_) {
        shown_once_ = true;
        // The zero timer runs once control is back in the event loop, after this show has been
        // handled, so the fields are placed by the header's laid-out sizes. With `this` as context
        // the call is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [this] { reposition_header_fields(); });
    }
}

// A hidden view leaves the feed and stops its countdown but stays joined to the session, so the
// template callbacks can still reach it; shutdown and the destructor end that too.
void ScreenerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    session_->feed().unsubscribe(this);
    tick_->stop();
    panel_->flush();
}

void ScreenerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reposition_header_fields();
    // The overlay is in no layout, so a resize has to place it again; a hidden one is skipped.
    if (overlay_->isVisible()) place_overlay();
    if (curtain_->expanded()) curtain_->reposition();
}

void ScreenerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    const ResultColors colors = palette_colors();
    // Rendering again is worth it only if the result colours differ from those in colors_ and
    // there are rows to recolour. The list locks are painted again on every palette change.
    if (colors != colors_ && !rows_.isEmpty()) render();
    paint_list_locks();
}

}  // namespace qv::screens::screener
