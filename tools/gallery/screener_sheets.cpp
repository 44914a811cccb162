/*
 * Assembles the screener's filter tabs and two opened pickers from sample data. The catalog
 * defines exchanges, quotes and processors, and the template refers to them by id, so both must
 * change together. curtain() hands the panel its catalog first, then the template, then an error
 * mark, while the picker sheet fills each picker before its list is built. Child widgets are made
 * with plain new because the sheet is their parent and deletes them with itself.
 */
#include "screener_sheets.h"

#include "qv_term_desktop/kit/widgets/popup_list.h"
#include "qv_term_desktop/screens/screener/screener_panel.h"
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"
#include "qv_term_desktop/screens/screener/screener_template_menu.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace qv::gallery {

namespace {

namespace sc = screens::screener;
using wire::Decimal;

Decimal dec(const char* text)
{
    return Decimal::from_string(std::string_view(text));
}

sc::Catalog catalog()
{
    sc::Catalog c;
    auto exchange = [](std::int64_t id, const char* name, const char* type, bool spot) {
        qv::screener::ExchangeInfo e;
        e.id = id;
        e.name = QString::fromLatin1(name);
        // The name was set just above, so the dereference has a value. Lower-casing turns "Bybit"
        // into "bybit", the form core() uses for its codes.
        e.code = e.name->toLower();
        e.exchange_type = QString::fromLatin1(type);
        e.perp = true;
        e.spot = spot;
        return e;
    };
    // The last entry differs on purpose in two ways: it is the only dex and the only one without
    // spot.
    c.exchanges = {exchange(1, "Binance", "cex", true), exchange(2, "Bybit", "cex", true),
                   exchange(3, "OKX", "cex", true), exchange(4, "Hyperliquid", "dex", false)};
    c.quotes = {{1, QStringLiteral("USDT"), true, false},
                {2, QStringLiteral("USDC"), true, false},
                {3, QStringLiteral("BTC"), false, true}};
    auto processor = [](std::int64_t id, const char* name) {
        qv::screener::ProcessorInfo p;
        p.id = id;
        p.display_name = QString::fromUtf8(name);
        return p;
    };
    c.processors = {{QStringLiteral("price_spread"),
                     {processor(11, "CEX Perp / CEX Perp"), processor(12, "CEX Perp / CEX Spot"),
                      processor(13, "CEX Spot / DEX Perp")}},
                    {QStringLiteral("funding_rate"), {processor(21, "CEX Perp / CEX Perp")}},
                    {QStringLiteral("funding_expiry"), {processor(31, "CEX Perp / DEX Perp")}}};
    return c;
}

// Lists just two of the catalog's four exchanges. The second view is copied after the flags are
// set, so it inherits all three and only its code changes.
sc::CoreExchanges core()
{
    contracts::ExchangeView bybit;
    bybit.code = QStringLiteral("bybit");
    bybit.enabled = bybit.perp = bybit.spot = true;
    contracts::ExchangeView okx = bybit;
    okx.code = QStringLiteral("okx");
    return {bybit, okx};
}

// The ids must exist in catalog(): exchanges 1, 2 and 3 are Binance, Bybit and OKX, and quote 1 is
// USDT.
sc::TemplateDetail sample_template()
{
    sc::TemplateDetail tpl;
    tpl.id = 1;
    tpl.name = QStringLiteral("Main");
    tpl.exchanges = {{QStringLiteral("cex_perp"), {1, 2, 3}}, {QStringLiteral("cex_spot"), {2}}};
    tpl.quotes = {{QStringLiteral("cex_perp"), {1}}};
    qv::screener::VolumeFilter volume;
    volume.market_type = QStringLiteral("cex_perp");
    // A missing second bound leaves the range open: at least 100000, with no upper limit.
    volume.range = qv::screener::Range{dec("100000"), std::nullopt};
    tpl.volume = {volume};
    qv::screener::FreshnessFilter fresh;
    fresh.max_minutes = 10;
    tpl.freshness = {fresh};
    qv::screener::SpreadFilter spread;
    spread.processor_id = 11;
    spread.last = qv::screener::Range{dec("0.5"), dec("5")};
    spread.askbid = qv::screener::Range{dec("0.2"), std::nullopt};
    tpl.spread = {spread};
    qv::screener::LifetimeFilter life;
    // Sits on processor 12 while the spread filter above is for 11, so the two filters cover
    // different pairings.
    life.processor_id = 12;
    life.min_minutes = 15;
    tpl.lifetime = {life};
    return tpl;
}

// The curtain's tabs; the panel stays with the sheet that shows its pages.
std::unique_ptr<QWidget> curtain(int page)
{
    auto sheet = std::make_unique<QTabWidget>();
    auto* panel = new sc::FilterPanel(sheet.get());
    for (const auto& [title, widget] : panel->pages()) {
        // addTab() takes the page over as a child of the tab widget, so the pages no longer sit
        // inside the panel that made them.
        sheet->addTab(widget, title);
    }
    panel->set_context(catalog(), core());
    panel->set_template(sample_template());
    // The key ends in 12, the CEX Perp / CEX Spot processor, for which the template sets no spread
    // range.
    panel->mark_error(QStringLiteral("spread:askbid:12"));
    // Tabs follow the order of panel->pages(), so 0 and 1 depend on that order.
    sheet->setCurrentIndex(page);
    sheet->resize(1180, 420);
    return sheet;
}

// A picker's list drawn inside the sheet under its field rather than as a window of its own.
void open_below(widgets::PickerField* field, QWidget* sheet)
{
    // The list is as wide as its field but never under 160: the 220-wide processor picker gives
    // 220.
    auto* list = new widgets::PopupList(field, std::max(field->width(), 160));
    field->build(list);
    // Plain widget flags turn the popup into an ordinary child. This comes before the move so that
    // the position counts from the sheet's corner; the field must be a direct child of the same
    // sheet for its own x and y to match.
    list->setParent(sheet, Qt::Widget);
    list->move(field->x(), field->y() + field->height() + 2);
    list->resize(std::max(list->sizeHint().width(), field->width()), list->sizeHint().height());
}

}  // namespace

std::unique_ptr<QWidget> screener_curtain_global_sheet()
{
    return curtain(0);
}

std::unique_ptr<QWidget> screener_curtain_price_sheet()
{
    return curtain(1);
}

std::unique_ptr<QWidget> screener_pickers_sheet()
{
    auto sheet = std::make_unique<QWidget>();
    sheet->setObjectName(QStringLiteral("galleryWindow"));
    sheet->resize(640, 330);

    auto* processors = new sc::ProcessorPicker(sheet.get());
    // The geometry has to be set before open_below(), which reads the field's position and size to
    // place the list.
    processors->setGeometry(16, 16, 220, processors->sizeHint().height());
    processors->set_options({{QStringLiteral("CEX Perp / CEX Perp"), 11},
                             {QStringLiteral("CEX Perp / CEX Spot"), 12},
                             {QStringLiteral("CEX Spot / DEX Perp"), 13}},
                            {11, 12});
    qv::screener::Preset wide{7, QStringLiteral("All pairings"), {11, 12, 13}, QStringLiteral("price_spread")};
    qv::screener::Preset perp{8, QStringLiteral("Perp only"), {11, 12}, QStringLiteral("price_spread")};
    processors->set_presets({wide, perp});
    open_below(processors, sheet.get());

    auto* templates = new sc::TemplatePicker(sheet.get());
    templates->setGeometry(300, 16, 200, templates->sizeHint().height());
    qv::screener::TemplateSummary main;
    main.id = 1;
    main.name = QStringLiteral("Main");
    main.is_default = true;
    // Starts as a copy, so the default flag must be cleared below or both templates would carry
    // it.
    qv::screener::TemplateSummary night = main;
    night.id = 2;
    night.name = QStringLiteral("Night session, wide spreads");
    night.is_default = false;
    // The 2 is the id of the night template; as a position it would fall outside this two-entry
    // list.
    templates->set_templates({main, night}, 2);
    open_below(templates, sheet.get());
    return sheet;
}

}  // namespace qv::gallery
