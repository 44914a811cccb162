// qv-gallery <folder>: renders the window chrome, the dialogs, the buttons and the fields, pickers
// and dialog parts of the widget kit in every palette to PNG files in the folder
// ("<palette>-<sheet>.png"), on the offscreen platform, so that their look can be reviewed
// without running the terminal.

#include "account_sheets.h"
#include "binding_sheet.h"
#include "connections_sheets.h"
#include "identity_sheets.h"
#include "payments_sheets.h"
#include "qv_term_desktop/kit/chrome/dialog_chrome.h"
#include "qv_term_desktop/kit/chrome/window_chrome.h"
#include "qv_term_desktop/kit/design/runtime.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/colorpick.h"
#include "qv_term_desktop/kit/dialogs/column_settings.h"
#include "qv_term_desktop/kit/dialogs/dialog_parts.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/cells.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/kit/widgets/popup_list.h"
#include "qv_term_desktop/kit/widgets/tables.h"
#include "qv_term_desktop/screens/account/account_parts.h"
#include "qv_term_desktop/screens/binding_form/leg_box.h"
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"
#include "qv_term_desktop/screens/binding_form/strategy_form_view.h"
#include "qv_term_desktop/screens/bindings/home_list_view.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"
#include "qv_term_desktop/screens/common/data_curtain.h"
#include "qv_term_desktop/screens/common/delegates_legs.h"
#include "screener_alert_sheets.h"
#include "screener_sheets.h"
#include "screener_view_sheets.h"
#include "security_sheets.h"

#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/config/settings.h"
#include "qv_term_desktop/screens/levels/levels_panel.h"
#include "qv_term_desktop/screens/main_window/banners_view.h"
#include "qv_term_desktop/screens/main_window/main_window_view.h"
#include "qv_term_desktop/screens/main_window/tabs_view.h"
#include "qv_term_desktop/screens/quick_trade/quick_trade_view.h"
#include "qv_term_desktop/screens/share/share_poster_render.h"
#include "qv_term_desktop/screens/share/share_poster_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

using namespace qv;

namespace {

// The top row of a frameless main window: tab list, tabs, caption spacer, window buttons. With
// `hovered`, the close and tab-list buttons are drawn as under the pointer.
std::unique_ptr<QWidget> window_strip(bool hovered)
{
    // The window is a plain widget with the strip as its only row, so the picture holds the chrome
    // and nothing else.
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("galleryWindow"));
    window->resize(760, 30);
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Created without a parent: adding it to the window's layout makes the window its owner, so it
    // is deleted together with the window.
    auto* tabs = new QTabBar;
    tabs->setObjectName(QStringLiteral("shellTabBar"));
    for (const char* name : {"Screener", "Trade", "Accounts"}) tabs->addTab(QString::fromLatin1(name));
    tabs->setCurrentIndex(1);
    auto* list = new qv::chrome::TabListButton(tabs);
    auto* buttons = new qv::chrome::WindowButtons(window.get());
    row->addWidget(list);
    row->addWidget(tabs);
    // The stretch takes up the free width and so keeps the window buttons at the right edge.
    row->addStretch(1);
    row->addWidget(buttons);
    if (hovered) {
        // There is no real pointer over the widget, so the attribute that Qt sets on hover is set
        // by hand. Styles read it through underMouse() and draw the hovered look.
        list->setAttribute(Qt::WA_UnderMouse);
        buttons->close_button()->setAttribute(Qt::WA_UnderMouse);
        buttons->min_button()->setAttribute(Qt::WA_UnderMouse);
    }
    return window;
}

std::unique_ptr<QWidget> message()
{
    // The dialog is built but never executed, so nobody has to answer it; render() just shows it
    // and takes its picture.
    return std::make_unique<qv::chrome::MessageDialog>(
        QStringLiteral("Delete the binding?"),
        QStringLiteral("The binding and its history will be removed. Open positions stay on the "
                       "exchanges and have to be closed there."),
        nullptr, QStringLiteral("Delete"), QStringLiteral("Keep"));
}

std::unique_ptr<QWidget> input()
{
    return std::make_unique<qv::chrome::InputDialog>(QStringLiteral("Rename the tab"), QStringLiteral("Tab name"),
                                                     nullptr, QStringLiteral("Screener"));
}

std::unique_ptr<QWidget> blank_input()
{
    // No parent and no initial text are passed, unlike in input(), so this is the dialog with an
    // empty field.
    return std::make_unique<qv::chrome::InputDialog>(QStringLiteral("New key"), QStringLiteral("Name"));
}

std::unique_ptr<QWidget> buttons()
{
    auto panel = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(panel.get());
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* icons = new QHBoxLayout;
    icons->setSpacing(8);
    icons->addWidget(widgets::icon_button(QStringLiteral("bell"), {}, 32, 16));
    auto* checked = widgets::icon_button(QStringLiteral("star"), {}, 32, 16);
    // The button has to be checkable first, since Qt ignores setChecked() on a button that isn't.
    checked->setCheckable(true);
    checked->setChecked(true);
    icons->addWidget(checked);
    auto* disabled = widgets::icon_button(QStringLiteral("trash-2"), {}, 32, 16, QStringLiteral("loss"));
    // Disabled once its icon and colour are set, to show how a tinted icon looks when it can't be
    // pressed.
    disabled->setEnabled(false);
    icons->addWidget(disabled);
    icons->addWidget(widgets::icon_button(QStringLiteral("info"), {}, 24, 14, QStringLiteral("info"), true));
    icons->addWidget(widgets::refresh_button());
    icons->addWidget(widgets::square_button(QStringLiteral("+"), {}, 32, 15));
    icons->addStretch(1);
    column->addLayout(icons);

    auto* texts = new QHBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(new widgets::TightButton(QStringLiteral("Open\nposition")));
    auto* fixed = new widgets::TightButton(QStringLiteral("Close\nboth legs"), 0.8, 18, 44);
    fixed->setEnabled(false);
    texts->addWidget(fixed);
    texts->addWidget(qv::chrome::primary_button(QStringLiteral("Save")));
    auto* off = qv::chrome::primary_button(QStringLiteral("Save"));
    off->setEnabled(false);
    texts->addWidget(off);
    texts->addStretch(1);
    column->addLayout(texts);

    auto* fields = new QHBoxLayout;
    // Both fields are 80 pixels wide under captions that need more room. The first uses the
    // default arguments of captioned(), the second passes true as the last one, so the picture
    // shows the two width rules side by side.
    auto* narrow = new QLineEdit(QStringLiteral("0.25"));
    narrow->setFixedWidth(80);
    fields->addWidget(widgets::captioned(narrow, QStringLiteral("A caption longer than its field")));
    auto* wide = new QLineEdit(QStringLiteral("binance"));
    wide->setFixedWidth(80);
    fields->addWidget(widgets::captioned(wide, QStringLiteral("Caption sets the width"), Qt::AlignLeft, true));
    fields->addStretch(1);
    column->addLayout(fields);
    // The spare height goes below the last row; otherwise the layout would spread the three rows
    // over the panel.
    column->addStretch(1);
    panel->resize(520, 200);
    return panel;
}

// The shared fields, feedback widgets, pickers and dialog parts side by side.
std::unique_ptr<QWidget> kit()
{
    auto panel = std::make_unique<QWidget>();
    auto* grid = new QHBoxLayout(panel.get());
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    auto* spin = new widgets::DecSpin(2, 0.1);
    spin->setValue(12.5);
    left->addWidget(widgets::captioned(spin, QStringLiteral("Price")));
    auto* volume = new widgets::VolumeCombo;
    volume->set_lots({Decimal(1), Decimal(5)}, true);
    volume->set_unit(QStringLiteral("BTC"));
    left->addWidget(widgets::captioned(volume, QStringLiteral("Volume")));
    auto* checks = new widgets::CheckCombo;
    checks->summary_words(QStringLiteral("All exchanges"));
    // Each name serves as both the key and the label of its option, and all three options start
    // checked.
    for (const char* name : {"Binance", "Bybit", "OKX"})
        checks->add_option(QString::fromLatin1(name), QString::fromLatin1(name), true);
    left->addWidget(checks);
    auto* search = new widgets::SearchCombo;
    search->add_choice(QStringLiteral("Binance"), QStringLiteral("binance"), {}, QStringLiteral("binance"));
    left->addWidget(search);
    auto* picker = new qv::widgets::PickerField(QStringLiteral("Processor: a long name of the preset"));
    left->addWidget(picker);
    auto* status = new widgets::StatusLine;
    status->online();
    left->addWidget(status);
    auto* pager = new widgets::PagerBar;
    pager->set_pages(14, 1250, 50);
    left->addWidget(pager);
    auto* section = new widgets::CollapsibleSection(QStringLiteral("Levels"), new QLabel(QStringLiteral("content")));
    left->addWidget(section);
    left->addWidget(new widgets::CurtainGrip);
    left->addStretch(1);
    // The left column has stretch 1 and the right one none, so extra width goes to the fields
    // while the dialog parts keep their own width.
    grid->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    auto* dots = new QHBoxLayout;
    auto* one = new qv::dialogs::ColorDot(18);
    one->set_style({QStringLiteral("#8b5cf6"), 100});
    auto* two = new qv::dialogs::ColorDot(18, QStringLiteral("tb"));
    // Two swatches of different opacity are set, so this dot shows a split sample next to the
    // single colour of the first.
    two->set_swatches({{QStringLiteral("#22c55e"), 100}, {QStringLiteral("#ef4444"), 60}});
    two->set_selected(true);
    dots->addWidget(one);
    dots->addWidget(two);
    auto* chip = qv::dialogs::chip(QStringLiteral("USDT"), true);
    dots->addWidget(chip);
    dots->addWidget(qv::dialogs::chip(QStringLiteral("USDC")));
    dots->addStretch(1);
    right->addLayout(dots);
    right->addWidget(new qv::dialogs::ColorPicker({QStringLiteral("#3b82f6"), 70}, {}));
    auto* qr = new QLabel;
    // The code is made from the same text as the address box below it, so the two parts look like
    // one payment.
    qr->setPixmap(qv::dialogs::qr_pixmap(QStringLiteral("TXYZ1234567890abcdef"), 96));
    right->addWidget(qr);
    auto* box = new screens::account::AddressBox(QStringLiteral("Address"), QStringLiteral("Copy"));
    box->set_address(QStringLiteral("TXYZ1234567890abcdef"));
    box->set_contract(QStringLiteral("USDT · Tron · …a1b2c3d4"));
    right->addWidget(box);
    right->addWidget(qv::dialogs::primary_button(QStringLiteral("Pay")));
    right->addStretch(1);
    grid->addLayout(right);
    panel->resize(720, 640);
    return panel;
}

// The standard table with leg lines, a header filter, copy, icon and share cells.
std::unique_ptr<QWidget> tables()
{
    auto panel = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(panel.get());
    column->setContentsMargins(16, 16, 16, 16);
    // The header sets aside HeaderFilterCombo::BAND, the room for the filter that is put on column
    // 2 further down.
    QTableWidget* table =
        widgets::build_table({QStringLiteral("Binding"), QStringLiteral("Legs"), QStringLiteral("Status"),
                              QStringLiteral("Order id"), QStringLiteral("Result")},
                             {.header_reserve = widgets::HeaderFilterCombo::BAND});
    // The settings button stands above the table but needs a pointer to it, so the table is
    // created first and the layout order is settled afterwards.
    auto* settings = new qv::dialogs::ColumnSettingsButton({{QStringLiteral("Bindings"), table, {}}});
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(settings);
    column->addLayout(top);
    column->addWidget(table);
    // The "Legs" texts are left empty because set_leg_lines() supplies that column. The order ids
    // include one padded with spaces and a bare dash, which gives the copy cells of column 3
    // uneven input.
    widgets::fill_rows(table, {{"BTC basis", "", "Running", "  7f3a-22c1  ", "+12.40"},
                               {"ETH funding", "", "Paused", "—", "-3.05"},
                               {"SOL spread", "", "Running", "91b0-004e", "+0.75"}});
    qv::screens::common::leg_lines(table, 1);
    // The colours are read while the sheet is being built. main() applies a palette before it
    // builds the sheets for it, so they belong to the current palette; kept in a static they would
    // stay those of the first.
    const QString long_color = design::colors().profit;
    const QString short_color = design::colors().loss;
    const qv::screens::common::LegLines legs = {
        {QStringLiteral("Long Perp"), long_color, QStringLiteral("binance"), QStringLiteral("BTCUSDT")},
        {QStringLiteral("Short Spot"), short_color, QStringLiteral("okx"), QStringLiteral("BTC-USDT")}};
    // One entry per row, so this list has to grow with the rows filled in above.
    qv::screens::common::set_leg_lines(table, 1, {legs, legs, legs});
    new widgets::HeaderFilterCombo(
        table, 2,
        {{QStringLiteral("All"), QString(), {}}, {QStringLiteral("Running"), QStringLiteral("running"), long_color}},
        [](const QString&) {});
    widgets::enable_copy_cells(table, {3});
    widgets::icon_cells(table, 2, QStringLiteral("info"), [](int) {});
    // Row 1 is the "Paused" one, so the icon and its text give the reason for the status in that
    // cell.
    widgets::set_cell_icon(table, 1, 2, true, QStringLiteral("Paused by the risk limit"));
    widgets::enable_share_cells(
        table, 4, [](const QString&) { return std::nullopt; }, [](int) {});
    // The flags follow the row order: the first and the third row can be shared, the one with the
    // loss can't.
    widgets::set_share_rows(table, 4, {true, false, true});
    table->horizontalHeader()->resizeSection(1, 210);
    // Rows are sized last, once the texts, the leg lines and the width of the "Legs" column are in
    // place.
    widgets::resize_changed_rows(table, {.resized = true});
    panel->resize(760, 360);
    return panel;
}

// The levels panel and the quick-trade panel of a binding, with levels on both sides.
std::unique_ptr<QWidget> trading_panels()
{
    auto panel = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(panel.get());
    row->setContentsMargins(16, 16, 16, 16);
    contracts::BindingDetail detail;
    detail.id = QUuid::createUuid();
    contracts::BindingLeg leg;
    leg.exchange = QStringLiteral("bybit");
    leg.symbol = QStringLiteral("BTCUSDT");
    leg.quote = QStringLiteral("USDT");
    leg.step_base = Decimal::from_string("0.001");
    // The leg is copied into the detail, so changing its exchange on the next line affects leg B
    // alone.
    detail.leg_a = leg;
    leg.exchange = QStringLiteral("okx");
    detail.leg_b = leg;
    detail.measure_lots_base = QList<Decimal>{Decimal::from_string("0.05"), Decimal::from_string("0.1")};
    QList<contracts::LevelFillView> fills;
    for (const auto& [idx, side, gross] :
         {std::tuple{0, "entry", "0.004"}, {1, "entry", "0.006"}, {0, "exit", "0.001"}}) {
        contracts::LevelFillView fill;
        fill.idx = idx;
        fill.side = QString::fromLatin1(side);
        fill.polarity = QStringLiteral("a_long_b_short");
        fill.lot_base = Decimal::from_string("0.05");
        // A quarter of the limit is filled, 0.05 of 0.2, so each level is drawn as partly done.
        fill.filled_base = Decimal::from_string("0.05");
        fill.limit_base = Decimal::from_string("0.2");
        fill.spread_gross = Decimal::from_string(gross);
        fill.spread_net = Decimal::from_string(gross);
        // Indexes are counted per side here, so this arms the first entry level and the exit level
        // and leaves the entry at 0.006 off.
        fill.armed = idx == 0;
        fills.append(fill);
    }
    auto* levels = new screens::levels::LevelsPanel(nullptr);
    // The binding comes first, because the fills and the prices that follow are about its legs.
    // The quick-trade panel below gets the same detail and the same prices, so the two panels
    // agree.
    levels->set_context(detail);
    levels->render_fills(fills);
    levels->set_prices(Decimal(64000), Decimal(64010));
    auto* quick = new screens::quick_trade::QuickTradePanel(nullptr);
    quick->set_context(detail);
    quick->set_prices(Decimal(64000), Decimal(64010));
    // Typed as free text and not chosen from the lots: 0.0505 is 50.5 steps of 0.001, so it
    // doesn't fit the step of either leg.
    quick->close_volume()->setEditText(QStringLiteral("0.0505"));
    // The free width is shared 3 to 2, and both panels keep to the top rather than stretch to the
    // full height.
    row->addWidget(levels, 3, Qt::AlignTop);
    row->addWidget(quick, 2, Qt::AlignTop);
    panel->resize(980, 560);
    return panel;
}

// The main window with a few tabs, the executor banner and (with `settings_tab`) the settings tab.
std::unique_ptr<QWidget> main_window(bool settings_tab)
{
    // Statics, because the window is returned and used after this function ends, and what it was
    // built on must still be there. The function runs twice per palette, and those windows share
    // the folder, the settings and the client.
    static QTemporaryDir dir;
    static config::DesktopSettings settings;
    static api::CoreApiClient api(QStringLiteral("http://127.0.0.1:9"), {}, 1.0);
    auto window = std::make_unique<screens::main_window::MainWindow>(
        api, settings, config::DesktopPrefs{}, config::JsonStore(dir.filePath(QStringLiteral("prefs.json"))),
        config::JsonStore(dir.filePath(QStringLiteral("layout.json"))));
    window->open_binding(QUuid::createUuid(), QStringLiteral("BTC perp / spot"));
    window->new_tab_from_plus();
    window->banners()->set_executor_down(true);
    // The settings replace what the current slot shows after the two tabs above were opened, so
    // this call must come after them.
    if (settings_tab) window->open_slot(window->deck()->current(), QStringLiteral("settings"));
    window->resize(1100, 700);
    // Let the section bar's underline finish its animation.
    window->show();
    // Animations advance through timer events, so a plain sleep would leave the underline where it
    // started. The loop handles events until 300 ms of real time have passed, which for two sheets
    // comes to at least 0.6 seconds per palette.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return window;
}

// The home list fed the sample state frame of the tests, with its data curtain open.
std::unique_ptr<QWidget> home_list()
{
    // Kept for the whole run, because the returned view is built on the client and the store and
    // the store's file lies in this folder. Later palettes use the same ones.
    static QTemporaryDir dir;
    static api::CoreApiClient api(QStringLiteral("http://127.0.0.1:9"), {}, 1.0);
    static config::JsonStore view_state(dir.filePath(QStringLiteral("view_state.json")));
    auto view = std::make_unique<screens::bindings::HomeListView>(api, view_state);
    view->resize(1400, 820);
    view->show();
    // QV_SOURCE_ROOT has to be a string literal, as it is joined to the rest of the path at
    // compile time. The picture thus depends on the source tree being where it was during the
    // build; if the file can't be opened, the list is drawn without a snapshot.
    QFile file(QStringLiteral(QV_SOURCE_ROOT "/tests/data/frames/state_full.json"));
    if (file.open(QIODevice::ReadOnly)) {
        // A new merger on each call, so the frame is merged into an empty state and not into what
        // the previous palette left.
        api::StateMerger merger = api::state_merger();
        view->apply_snapshot(merger.merge(contracts::parse_state_message(file.readAll())));
    }
    // flip() switches the curtain over from its present state, so it is called once and after the
    // data is in.
    view->curtain()->flip();
    return view;
}

// The binding form creating a perp / spot binding: both legs filled as after a check, and a lot
// grid with a row off the pair step and one below the minimum order.
std::unique_ptr<QWidget> binding_form()
{
    namespace bf = screens::binding_form;
    static api::CoreApiClient api(QStringLiteral("http://127.0.0.1:9"), {}, 1.0);
    auto form = std::make_unique<bf::StrategyFormView>(api, nullptr);
    // The list is created with two default elements, which is what makes the access by index below
    // valid.
    QList<contracts::ExchangeView> exchanges(2);
    exchanges[0].code = QStringLiteral("bybit");
    exchanges[0].name = QStringLiteral("Bybit");
    exchanges[0].perp_quotes = {QStringLiteral("USDT"), QStringLiteral("USDC")};
    exchanges[1].code = QStringLiteral("gate");
    exchanges[1].name = QStringLiteral("Gate");
    for (auto& exchange : exchanges) {
        exchange.enabled = exchange.perp = exchange.spot = true;
    }
    QList<contracts::AccountView> accounts(1);
    accounts[0].id = QUuid::createUuid();
    accounts[0].exchange = QStringLiteral("bybit");
    accounts[0].uid = QStringLiteral("4021");
    accounts[0].label = QStringLiteral("Main");
    accounts[0].has_credential = true;
    // The form learns the exchanges and accounts before anything is chosen. The indexes used below
    // refer to the lists made from them: 0 is Bybit and 1 is Gate.
    form->apply_reference(exchanges, accounts, {});
    form->name_field()->setText(QStringLiteral("BTC perp / spot"));
    auto* a = form->leg_box(bf::Leg::a);
    auto* b = form->leg_box(bf::Leg::b);
    a->exchange_combo()->setCurrentIndex(0);
    b->exchange_combo()->setCurrentIndex(1);
    // The last market is picked by count() - 1, after the exchange, as the choice of markets may
    // depend on it. An empty list would give -1, which in a combo box means no selection.
    b->market_combo()->setCurrentIndex(b->market_combo()->count() - 1);
    // The check results are written by hand, one success and one failure, so that both looks of
    // the status line are in one picture. The facts of leg A that follow are also plain texts;
    // nothing is requested from an exchange.
    a->set_status({bf::StatusKind::ok, QStringLiteral("BTCUSDT")});
    b->set_status({bf::StatusKind::fail, QStringLiteral("Ticker BTCUSD is unavailable on GATE")});
    a->last_price()->setText(QStringLiteral("64012.5"));
    a->step()->setText(QStringLiteral("0.001"));
    a->acct_kind()->setText(QStringLiteral("Unified"));
    a->balance()->setText(QStringLiteral("1250.00 USDT (total 1800.00)"));
    a->min_order()->set_decimal(Decimal::from_string(std::string_view("0.001")));
    auto* grid = form->lot_grid();
    bf::LegFacts facts;
    facts.last_price = Decimal(64000);
    facts.step = Decimal::from_string(std::string_view("0.001"));
    facts.min_order = Decimal::from_string(std::string_view("0.002"));
    // Both legs get the same facts, so the pair's step is 0.001 and its minimum order 0.002
    // whichever leg decides.
    grid->set_leg(true, facts);
    grid->set_leg(false, facts);
    grid->set_units(QStringLiteral("BTC"));
    // The entry is looked up by its data, not its position. findData() gives -1 for an unknown
    // value, which would leave the box without a selection, so the text must match an entry
    // exactly.
    grid->step_combo()->setCurrentIndex(grid->step_combo()->findData(QStringLiteral("0.0001")));
    grid->add_row(Decimal(300));
    // The first row is given by its first argument alone, this one and the next by the second.
    // 0.0015 lies below the minimum order of 0.002, while 0.0125 is above it but makes 12.5 steps
    // of 0.001 and so falls off the step.
    grid->add_row(Decimal(0), Decimal::from_string(std::string_view("0.0015")));
    grid->add_row(Decimal(0), Decimal::from_string(std::string_view("0.0125")));
    form->resize(1180, 980);
    return form;
}

// A spread chart with candles (some filled in from history), bands, levels, an average line,
// a reference line, the legend with funding and the crosshair.
std::unique_ptr<QWidget> chart()
{
    contracts::ChartView view;
    view.axis = QStringLiteral("sell_a");
    // These multipliers are the keys of the upper and lower bands filled in below; a band under
    // another key would have no multiplier listed here.
    view.mults = {2, 3};
    const QDateTime t0(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);
    long long level = 1200;
    for (int i = 0; i < 150; ++i) {
        const long long open = level;
        // The step (i * 37) % 11 - 5 runs from -5 to 5: the first candle goes from 1200 to 1195,
        // the second to 1194. Eleven steps add up to zero, so the level stays between 1193 and
        // 1200, that is 0.01193 to 0.012.
        level += ((i * 37) % 11) - 5;
        const long long close = level;
        contracts::SpreadCandleView c;
        c.ts = t0.addSecs(i * 60);
        c.open = Decimal::from_parts(open < 0, static_cast<unsigned long long>(std::llabs(open)), -5);
        c.close = Decimal::from_parts(close < 0, static_cast<unsigned long long>(std::llabs(close)), -5);
        const long long hi = std::max(open, close) + (i % 4);
        const long long lo = std::min(open, close) - (i % 3);
        // High and low are written as positive outright. That holds while the walk stays near
        // 1200; a start close to zero would need the sign worked out as for open and close.
        c.high = Decimal::from_parts(false, static_cast<unsigned long long>(hi), -5);
        c.low = Decimal::from_parts(false, static_cast<unsigned long long>(lo), -5);
        // The first 20 candles have no samples of their own, which makes them the ones filled in
        // from history.
        c.sample_count = i < 20 ? 0 : 4;
        view.candles.append(c);
        contracts::BandsPoint b;
        // Each candle has a band point with the same time, so the bands run along with the
        // candles. For a close of 0.01195 the bands of 2 lie at 0.01175 and 0.01215, those of 3 at
        // 0.01165 and 0.01225.
        b.ts = c.ts;
        b.basis = c.close;
        b.upper = {{2, c.close + Decimal::from_parts(false, 20, -5)},
                   {3, c.close + Decimal::from_parts(false, 30, -5)}};
        b.lower = {{2, c.close - Decimal::from_parts(false, 20, -5)},
                   {3, c.close - Decimal::from_parts(false, 30, -5)}};
        view.bands.append(b);
    }
    config::DesktopSettings settings;
    auto screen = std::make_unique<screens::chart::ChartScreen>(nullptr, settings, QStringLiteral("entry"));
    screen->resize(900, 420);
    screen->show();
    screen->set_bands_visible(true);
    screen->set_range_steps({1, 2});
    screen->set_axis_caption(QStringLiteral("Ask binance:BTCUSDT \u2212 Bid bybit:BTCUSDT"));
    screen->set_leg_labels(QStringLiteral("binance:btc-usdt"), QStringLiteral("bybit:BTCUSDT"), QStringLiteral("perp"),
                           QStringLiteral("spot"), QStringLiteral("binance"), QStringLiteral("bybit"));
    screen->set_leg_prices(Decimal::from_string(std::string_view("64210.5")),
                           Decimal::from_string(std::string_view("64190.1")));
    contracts::LegFundingView funding;
    funding.rate = Decimal::from_string(std::string_view("0.0001"));
    // Counted from the present moment, unlike the candles with their fixed date, so the countdown
    // has time left on it: 3,723,000 ms are 1 hour, 2 minutes and 3 seconds.
    funding.next_ts_ms = QDateTime::currentMSecsSinceEpoch() + 3'723'000;
    // One leg has funding and the other has none, so the legend shows both cases.
    screen->set_funding(funding, std::nullopt);
    screen->show_view(view);
    contracts::LevelFillView entry;
    entry.idx = 0;
    entry.spread_gross = Decimal::from_string(std::string_view("0.0125"));
    entry.polarity = QStringLiteral("a_long_b_short");
    entry.armed = true;
    entry.filled_base = Decimal(1);
    entry.limit_base = Decimal(3);
    // The copy keeps the filled volume and the limit, 1 of 3. It is switched off and has the
    // opposite polarity and a negative spread, so the chart gets a level of each direction.
    contracts::LevelFillView other = entry;
    other.idx = 1;
    other.armed = false;
    other.spread_gross = Decimal::from_string(std::string_view("-0.0115"));
    other.polarity = QStringLiteral("a_short_b_long");
    screen->set_levels({entry, other}, QStringLiteral("a_long_b_short"));
    // This value and the reference line are in percent, while candles and levels are fractions:
    // 1.18 here is 0.0118 there, just under the candles.
    screen->set_avg_spread(1.18, QStringLiteral("entry"), QStringLiteral("Avg entry 1.180%"));
    screen->set_ref_lines({{QStringLiteral("range"), 1.22, QStringLiteral("#38bdf8"), QStringLiteral("Range"),
                            QStringLiteral("level_entry")}});
    screen->reset_view();
    // The crosshair is placed after the view is reset, so it belongs to the final range. Its time
    // is that of candle 100, 10:40 UTC, and its height of 1.2 percent is the level of 0.012 the
    // walk starts from.
    screen->show_hover_time(t0.addSecs(100 * 60), 1.2);
    return screen;
}

// An open deal with funding and a referral link, profitable or not, as its poster shows it.
screens::share::PosterData sample_poster(bool up)
{
    contracts::BindingPairBlock block;
    contracts::PairLegView a;
    a.exchange = QStringLiteral("bybit");
    a.base = QStringLiteral("btc");
    a.quote = QStringLiteral("USDT");
    a.side = contracts::PositionSide::short_;
    a.funding_usd = Decimal::from_string(std::string_view("4.20"));
    // Leg B copies leg A and then changes exchange, side and funding. The two funding sums, 4.20
    // and -1.15, have different signs and add up to 3.05.
    contracts::PairLegView b = a;
    b.exchange = QStringLiteral("okx");
    b.side = contracts::PositionSide::long_;
    b.funding_usd = Decimal::from_string(std::string_view("-1.15"));
    block.leg_a = a;
    block.leg_b = b;
    block.arb_direction = contracts::ArbDirection::convergence;
    block.entry_spread_pct = Decimal::from_string(std::string_view("0.842"));
    block.opened_at = QDateTime(QDate(2025, 1, 29), QTime(8, 30), Qt::UTC);
    block.total_usd = Decimal::from_string(std::string_view(up ? "1234.5" : "-87.1"));
    block.margin_usd = Decimal::from_string(std::string_view("5000"));
    // Result, margin and return have to agree, as a poster may show them together: 1234.5 of 5000
    // is 24.69 percent, and -87.1 of 5000 is -1.74 percent.
    block.roi_pct = Decimal::from_string(std::string_view(up ? "24.69" : "-1.74"));
    contracts::LiveSpreadView live;
    live.conv_entry = Decimal::from_string(std::string_view("0.0009"));
    live.div_entry = Decimal::from_string(std::string_view("-0.0011"));
    // A fixed "now" keeps the age of the deal the same in each run: 2 days, 5 hours and 35 minutes
    // after it was opened.
    const QDateTime now(QDate(2025, 1, 31), QTime(14, 5), Qt::UTC);
    // The result is dereferenced straight away, so the sample has to stay complete enough for
    // poster_data() to make a poster of it.
    return *screens::share::poster_data(block, QStringLiteral("https://t.me/QuenvaleVelthornBot?start=ref_1"), &live,
                                        now);
}

// The poster on each background; it draws in its own colours, so it is written once rather
// than per palette.
int share_posters(const QDir& out)
{
    // A file that can't be written is counted and the loop goes on, so one bad file doesn't cost
    // the rest. The caller takes the number of posters to be two per background, which must match
    // the two variants looped over here.
    int failures = 0;
    for (const bool up : {true, false}) {
        const screens::share::PosterData data = sample_poster(up);
        for (const QString& kind : screens::share::BACKGROUNDS) {
            // The name has no palette in it, for example "poster-<background>-up.png", which sets
            // the posters apart from the sheets in the same folder.
            const QString file = out.filePath(QStringLiteral("poster-%1-%2.png").arg(kind, up ? u"up" : u"down"));
            if (!screens::share::render(data, kind).save(file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            }
        }
    }
    return failures;
}

std::unique_ptr<QWidget> share_dialog()
{
    // The dialog is drawn with the profitable sample; the losing one appears in the poster files
    // alone.
    return std::make_unique<screens::share::SharePosterDialog>(sample_poster(true));
}

bool render(QWidget& widget, const QString& path)
{
    // The widget is shown first because Qt polishes it and settles its layout on showing. Handling
    // those events can post new ones, so the queue is run three times before the picture is taken.
    widget.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // grab() draws the widget into a pixmap, and save() takes the PNG format from the file's
    // suffix.
    const bool ok = widget.grab().save(path);
    widget.hide();
    if (!ok) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return ok;
}

}  // namespace

// The exit code is 2 for a missing argument, 1 when the folder can't be created or an image can't
// be written, and 0 when all images are on disk.
int main(int argc, char** argv)
{
    // Set before QApplication is created, since its constructor loads the platform plugin. A value
    // already in the environment is kept, so the gallery can also be run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication has taken its own options out of argc and argv, so what is left
    // is meant for this program.
    if (argc < 2) {
        std::fprintf(stderr, "usage: qv-gallery <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath() also creates missing parent folders and succeeds when the folder is already there,
    // so a repeated run writes over the earlier pictures.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // The table keeps builders and not widgets, because the sheets are made anew for each palette.
    // The first text becomes part of a file name, so it must be unique here and among the sheets
    // added below; a repeated name would overwrite an earlier picture.
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> sheets[] = {
        {"strip", [] { return window_strip(false); }},
        {"strip-hover", [] { return window_strip(true); }},
        {"message", message},
        {"input", input},
        {"input-blank", blank_input},
        {"buttons", buttons},
        {"kit", kit},
        {"tables", tables},
        {"trading-panels", trading_panels},
        {"main-window", [] { return main_window(false); }},
        {"main-window-settings", [] { return main_window(true); }},
        {"chart", chart},
        {"login", gallery::login_sheet},
        {"passcode-create", gallery::passcode_create_sheet},
        {"passcode-confirm", gallery::passcode_confirm_sheet},
        {"screen-lock", gallery::screen_lock_sheet},
        {"home-list", home_list},
        {"share-poster", share_dialog},
        {"binding-form", binding_form},
        {"binding-screen", gallery::binding_screen_sheet},
        {"connections", gallery::connections_tab_sheet},
        {"connection-edit", gallery::connection_edit_sheet},
        {"connection-wizard-exchange", gallery::wizard_exchange_sheet},
        {"connection-wizard-key", gallery::wizard_key_sheet},
        {"screener-curtain-global", gallery::screener_curtain_global_sheet},
        {"screener-curtain-price", gallery::screener_curtain_price_sheet},
        {"screener-pickers", gallery::screener_pickers_sheet},
        {"screener-tab", gallery::screener_tab_sheet},
        {"purchase-plan", gallery::purchase_plan_sheet},
        {"purchase-method", gallery::purchase_method_sheet},
        {"purchase-setup", gallery::purchase_setup_sheet},
        {"purchase-pay", gallery::purchase_pay_sheet},
        {"purchase-confirm", gallery::purchase_confirm_sheet},
        {"gift-recipient", gallery::gift_recipient_sheet},
        {"gift-ready", gallery::gift_ready_sheet},
        {"topup-setup", gallery::topup_setup_sheet},
        {"topup-pay", gallery::topup_pay_sheet},
        {"referral-home", gallery::referral_home_sheet},
        {"referral-address", gallery::referral_address_sheet},
        {"referral-amount", gallery::referral_amount_sheet},
        {"referral-confirm", gallery::referral_confirm_sheet},
        {"referral-code", gallery::referral_code_sheet},
        {"referral-done", gallery::referral_done_sheet},
        {"referral-terms", gallery::referral_terms_sheet},
        {"reports", gallery::reports_sheet},
        {"calendar", gallery::calendar_sheet},
    };
    // These two groups come as ready lists and are joined into one, which is then drawn and
    // counted in the same way as the table above.
    auto more = gallery::security_sheets();
    for (const auto& sheet : gallery::screener_alert_sheets()) more.push_back(sheet);
    int failures = 0;
    for (const design::Palette& palette : design::palettes()) {
        // The palette is applied before any of its sheets is built, as builders such as tables()
        // read colours at that moment.
        design::apply(app, palette);
        // A failed picture is counted and the run continues. Palette and sheet name make up the
        // file name, as in "<palette>-login.png".
        const auto draw = [&](const char* name, const std::unique_ptr<QWidget>& widget) {
            const QString file =
                out.filePath(palette.name + QLatin1Char('-') + QLatin1String(name) + QStringLiteral(".png"));
            if (!render(*widget, file)) ++failures;
        };
        for (const auto& [name, build] : sheets) {
            // The widget is a temporary that lives until draw() returns, so each sheet is
            // destroyed before the next one is built.
            draw(name, build());
        }
        for (const auto& [name, build] : more) {
            draw(name, build());
        }
    }
    // Worked out before the posters are drawn, while the count holds failures of sheets alone.
    // With 2 palettes, 50 sheets and 3 failures it would be 97. Adding the poster failures first
    // would subtract them twice from the printed total.
    const int sheets_written =
        static_cast<int>(design::palettes().size() * (std::size(sheets) + more.size())) - failures;
    const int poster_failures = share_posters(out);
    // Two posters per background, one for a profit and one for a loss, less those that couldn't be
    // saved.
    const int posters_written = 2 * static_cast<int>(screens::share::BACKGROUNDS.size()) - poster_failures;
    failures += poster_failures;
    std::printf("wrote %d images to %s\n", sheets_written + posters_written, qPrintable(out.absolutePath()));
    // The number of written images is printed even after failures, so a script should go by the
    // exit code and not by the text.
    return failures == 0 ? 0 : 1;
}
