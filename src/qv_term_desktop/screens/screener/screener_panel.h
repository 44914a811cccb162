#pragma once

// The screener's filter curtain as one object: the global grid and one grid per mode, the pages
// the screen shows them on, one hook for every filter request of every grid, refused saves routed
// back to their fields, and the template as it is being edited for the plan-limit check.
//
// The panel is no widget: the screen takes `pages` into its curtain, which then owns them. Pages
// that were never taken die with the panel; a grid that is gone is skipped.

#include "qv_term_desktop/screens/screener/screener_filters.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace qv::screens::screener {

class LegFilterGrid;
class PairFilterGrid;

class FilterPanel : public QObject {
    Q_OBJECT
public:
    // (title, page)
    using Page = std::pair<QString, QWidget*>;

    explicit FilterPanel(QObject* parent = nullptr);
    ~FilterPanel() override;

    std::function<void(const QString& key, const FilterRequest& request)> on_request = [](const QString&,
                                                                                          const FilterRequest&) {};

    LegFilterGrid* legs() const;
    // The grid of "price_spread", "funding_rate" or "funding_expiry"; null for another mode.
    PairFilterGrid* pairs(const QString& mode) const;
    // The global page first, then one page per mode in mode order.
    QList<Page> pages() const;

    void set_context(const std::optional<Catalog>& catalog, const CoreExchanges& core);
    void set_template(const std::optional<TemplateDetail>& tpl);
    // The held template with the global grid's exchange choice and the price grid's last-price
    // bounds as they stand now; none before a template is held.
    std::optional<TemplateDetail> edited_template() const;
    // Marks the fields of a refused save's request key.
    void mark_error(const QString& key);
    // Sends every grid's pending requests now: the global grid first, then the modes in order.
    void flush();
    bool has_pending() const;

private:
    void refill_pairs();

    std::optional<Catalog> catalog_;
    std::optional<TemplateDetail> template_;
    QPointer<LegFilterGrid> legs_;
    std::array<QPointer<PairFilterGrid>, 3> pairs_;
    QPointer<QWidget> global_page_;
    std::array<QPointer<QWidget>, 3> mode_pages_;
};

}  // namespace qv::screens::screener
