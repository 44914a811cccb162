/*
 * Builds four filter grids, each in its own scroll page, and funnels their requests into one
 * callback. The catalogue and the template come through separate calls in either order, and the
 * pair grids fill once both are held. Grids and pages sit behind weak pointers, because the screen
 * may take a page and destroy it with its grid while the panel lives on. The mode list, the pair
 * grids and the mode pages share one index.
 */
#include "qv_term_desktop/screens/screener/screener_panel.h"

#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_cells.h"
#include "qv_term_desktop/screens/screener/screener_leg_grid_view.h"
#include "qv_term_desktop/screens/screener/screener_pair_grid_view.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantMap>

namespace qv::screens::screener {
namespace {

constexpr int PAGE_MARGIN = 8;

// A frameless scroll area whose body keeps the grid at the top.
QWidget* page_of(QWidget* grid)
{
    // The page is returned without a parent. It owns the body, and the layout makes the grid a
    // child of the body, so deleting the page deletes the grid too.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN, PAGE_MARGIN);
    layout->addWidget(grid);
    layout->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// The request keys that only the global grid sends: the text before the first ":".
bool is_global_key(const QString& key)
{
    // "quotes:a:b" gives "quotes"; a key without a colon is compared whole.
    const QString kind = key.section(QLatin1Char(':'), 0, 0);
    return kind == QLatin1String("exchanges") || kind == QLatin1String("quotes") || kind == QLatin1String("volume") ||
           kind == QLatin1String("freshness");
}

}  // namespace

FilterPanel::FilterPanel(QObject* parent) : QObject(parent)
{
    // Reads the panel's hook at the moment of the request, so a hook assigned after construction
    // still takes effect.
    auto forward = [this](const QString& key, const FilterRequest& request) { on_request(key, request); };
    legs_ = new LegFilterGrid;
    legs_->on_request = forward;
    global_page_ = page_of(legs_);
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        pairs_[i] = new PairFilterGrid(QString::fromLatin1(qv::screener::MODES[i]));
        pairs_[i]->on_request = forward;
        mode_pages_[i] = page_of(pairs_[i]);
    }
}

FilterPanel::~FilterPanel()
{
    // A grid that outlives the panel (its page was taken by the screen) must not call back into it.
    const auto silent = [](const QString&, const FilterRequest&) {};
    // The hooks get a function that does nothing rather than an empty one, since calling an empty
    // std::function throws.
    if (legs_) {
        legs_->on_request = silent;
    }
    for (const QPointer<PairFilterGrid>& grid : pairs_) {
        if (grid) {
            grid->on_request = silent;
        }
    }
    // A page with a parent is deleted by that parent; one without would leak. The weak pointer is
    // null if the page is already gone.
    if (global_page_ && !global_page_->parent()) {
        delete global_page_.data();
    }
    for (const QPointer<QWidget>& page : mode_pages_) {
        if (page && !page->parent()) {
            delete page.data();
        }
    }
}

LegFilterGrid* FilterPanel::legs() const
{
    return legs_;
}

PairFilterGrid* FilterPanel::pairs(const QString& mode) const
{
    // Gives null as well when the mode is known but its grid has been destroyed, so callers must
    // test the result.
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (mode == QLatin1String(qv::screener::MODES[i])) {
            return pairs_[i];
        }
    }
    return nullptr;
}

QList<FilterPanel::Page> FilterPanel::pages() const
{
    QList<Page> out;
    out.append({t(u"screener.filters.global"), global_page_.data()});
    for (std::size_t i = 0; i < mode_pages_.size(); ++i) {
        const QString mode = QString::fromLatin1(qv::screener::MODES[i]);
        out.append({t(u"screener.filters.mode", QVariantMap{{QStringLiteral("mode"), mode_label(mode)}}),
                    mode_pages_[i].data()});
    }
    return out;
}

void FilterPanel::set_context(const std::optional<Catalog>& catalog, const CoreExchanges& core)
{
    catalog_ = catalog;
    if (legs_) {
        legs_->set_context(catalog, core);
    }
    // Refills even when the catalogue was withdrawn, otherwise rows from the former one would stay
    // on show.
    if (template_) {
        refill_pairs();
    }
}

void FilterPanel::set_template(const std::optional<TemplateDetail>& tpl)
{
    template_ = tpl;
    // The grids keep their contents here, but edited_template returns nothing and set_context
    // leaves the pair grids alone until a template is held again.
    if (!template_) {
        return;
    }
    if (legs_) {
        legs_->set_template(*template_);
    }
    if (catalog_) {
        refill_pairs();
    }
}

// Needs a held template, which it dereferences unchecked; both callers test for one first.
void FilterPanel::refill_pairs()
{
    // Without a catalogue no processor is offered, so the grids empty.
    const Catalog none;
    const Catalog& catalog = catalog_ ? *catalog_ : none;
    for (const QPointer<PairFilterGrid>& grid : pairs_) {
        if (grid) {
            grid->set_rows(pair_grid_rows(*template_, grid->mode(), catalog));
        }
    }
}

std::optional<TemplateDetail> FilterPanel::edited_template() const
{
    if (!template_) {
        return std::nullopt;
    }
    TemplateDetail edited = *template_;
    if (legs_) {
        const auto chosen = legs_->exchange_ids();
        // Rebuilt from the fixed list of market types, so each type has an entry in that order,
        // whatever the grid returns.
        edited.exchanges.clear();
        for (const char* market : qv::screener::MARKET_TYPES) {
            const QString type = QString::fromLatin1(market);
            edited.exchanges.emplace_back(type, chosen.value(type));
        }
    }
    // A price grid without rows has no bounds to give, as when no catalogue has come yet; the held
    // template's own bounds then stand.
    if (const PairFilterGrid* price = pairs(QString::fromLatin1(qv::screener::MODE_PRICE));
        price && price->rowCount() > 0) {
        edited.spread = price->spread_filters();
    }
    return edited;
}

void FilterPanel::mark_error(const QString& key)
{
    if (is_global_key(key)) {
        if (legs_) {
            legs_->mark_error(key);
        }
        return;
    }
    // The mode grids are asked in turn, and the first one that recognises the key ends the search.
    // A key that none knows marks nothing.
    for (const QPointer<PairFilterGrid>& grid : pairs_) {
        if (grid && grid->mark_error(key)) {
            return;
        }
    }
}

void FilterPanel::flush()
{
    if (legs_) {
        legs_->flush();
    }
    for (const QPointer<PairFilterGrid>& grid : pairs_) {
        if (grid) {
            grid->flush();
        }
    }
}

bool FilterPanel::has_pending() const
{
    if (legs_ && legs_->has_pending()) {
        return true;
    }
    for (const QPointer<PairFilterGrid>& grid : pairs_) {
        if (grid && grid->has_pending()) {
            return true;
        }
    }
    return false;
}

}  // namespace qv::screens::screener
