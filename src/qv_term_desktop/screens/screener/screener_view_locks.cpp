// The plan's locks on the screener tab and the overlay that pauses results beyond its limits.

#include "qv_term_desktop/screens/screener/screener_view.h"

#include "qv_term_desktop/async/cancel.h"
#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/runtime/account/payment_rules.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/screener/screener_panel.h"
#include "qv_term_desktop/screens/screener/screener_processor_menu.h"
#include "qv_term_desktop/screens/screener/screener_results_view.h"
#include "qv_term_desktop/screens/screener/screener_template_menu.h"

#include <QAbstractButton>
#include <QGraphicsBlurEffect>
#include <QStackedWidget>
#include <QTableView>

#include <algorithm>

namespace qv::screens::screener {

namespace {

// Gives an empty Limits until meta_ has loaded, so callers need no check of their own.
Limits limits_of(const std::optional<qv::screener::Meta>& meta)
{
    return meta ? Limits(meta->plan.limits.begin(), meta->plan.limits.end()) : Limits();
}

Texts texts_of(const std::optional<qv::screener::Meta>& meta)
{
    return meta ? Texts(meta->texts.begin(), meta->texts.end()) : Texts();
}

}  // namespace

// Rebuilds locks_ from the plan in meta_. An empty entry means the feature is open; otherwise the
// entry is the text shown as the reason. reload_meta() runs this after meta_ changes, because
// nothing else here refills locks_.
void ScreenerView::apply_locks()
{
    const Limits limits = limits_of(meta_);
    const QString text = plan_unavailable_text(texts_of(meta_), meta_ ? meta_->plan.name : QString());
    locks_.clear();
    for (const char* feature : {FEATURE_FAVORITES, FEATURE_ALERTS, FEATURE_PRESETS}) {
        const QString code = QString::fromLatin1(feature);
        locks_.insert(code, feature_allowed(limits, code) ? QString() : text);
    }
    paint_list_locks();
    processor_picker_->set_locked(locks_.value(QString::fromLatin1(FEATURE_PRESETS)));
    // Scan maps to no feature, so the switch below cannot move the user off it.
    const QString feature = list_ == u"favorites" ? QString::fromLatin1(FEATURE_FAVORITES)
                            : list_ == u"alerts"  ? QString::fromLatin1(FEATURE_ALERTS)
                                                  : QString();
    if (!feature.isEmpty() && !locks_.value(feature).isEmpty()) {
        // The stored list stays: the next start offers it again if the plan allows it then.
        list_ = QString::fromLatin1(LIST_SCAN);
        show_list(list_);
        clear_results();
        sync_overlay();
    } else if (!rows_.isEmpty()) {
        // The action cells were given their lock texts earlier, so they are updated from the new
        // locks_ without a full render.
        place_actions();
    }
}

void ScreenerView::paint_list_locks()
{
    const design::Palette& p = design::colors();
    for (const auto& [list, feature] : {std::pair{LIST_FAVORITES, FEATURE_FAVORITES}, {LIST_ALERTS, FEATURE_ALERTS}}) {
        QAbstractButton* button = list_button(QString::fromLatin1(list));
        if (!button) continue;
        const QString lock = locks_.value(QString::fromLatin1(feature));
        // The icon and tooltip are set in both cases, so a feature that opens again loses its
        // padlock and its old text.
        button->setIcon(lock.isEmpty() ? QIcon() : design::icon(QStringLiteral("lock"), p.text_muted, 14));
        button->setToolTip(lock);
    }
}

// Refetches the plan and then the presets. If the plan fails to load, the old meta_ and locks stay
// and nothing else runs; if the presets fail, the list is emptied and the work goes on.
async::Task<> ScreenerView::reload_meta()
{
    if (!session_->client() || !loaded_) co_return;
    try {
        meta_ = co_await session_->meta();
    } catch (const api::ApiError&) {
        co_return;
    }
    apply_locks();
    try {
        presets_ = co_await session_->client()->presets(mode_);
    } catch (const api::ApiError&) {
        presets_.clear();
    }
    processor_picker_->set_presets(presets_);
    // Read before check_limits() replaces violations_. That method starts its own refresh when
    // violations disappear, so the refresh at the end runs only if there were none before and none
    // now, and the results are not requested twice.
    const bool had = !violations_.isEmpty();
    refusal_.reset();
    check_limits();
    sync_overlay();
    sync_subscription();
    if (!had && violations_.isEmpty() && isVisible()) co_await refresh();
}

// Compares the edited template with the plan. With no edited template nothing is found, which also
// lifts earlier violations.
void ScreenerView::check_limits()
{
    QList<Violation> found;
    if (const std::optional<qv::screener::TemplateDetail> edited = panel_->edited_template()) {
        found = screener::violations(*edited, limits_of(meta_), mode_);
    }
    // Must be worked out before violations_ is overwritten. Going from two violations to none
    // starts a refresh; two to one keeps the cover, and none to none does nothing here.
    const bool cleared = !violations_.isEmpty() && found.isEmpty();
    violations_ = found;
    sync_overlay();
    if (!violations_.isEmpty()) {
        status_->set_idle(t(u"screener.status.limited"));
        sync_subscription();
    }
    if (cleared) start([this]() -> async::Task<> { co_await refresh(); });
}

// Violations take precedence over refusal_. An empty result means there is nothing to say, and
// covered() reads it that way.
QString ScreenerView::limit_text() const
{
    const QString plan = meta_ ? meta_->plan.name : QString();
    if (!violations_.isEmpty()) {
        const QString name = template_picker_->current_name();
        QHash<QString, QString> labels;
        if (catalog_) {
            for (const auto& market : catalog_->market_types) {
                if (market.code && market.display_name) labels.insert(*market.code, *market.display_name);
            }
        }
        const QString text = violations_text(violations_, texts_of(meta_), plan, name, labels);
        // Without the fallback an empty text would make covered() return false while violations
        // are still present.
        return text.isEmpty() ? t(u"screener.limit.fallback", {{QStringLiteral("plan"), plan}}) : text;
    }
    return refusal_.value_or(QString());
}

// The alerts list is not covered, even when limit_text() has something to say.
bool ScreenerView::covered() const
{
    return (list_ == u"scan" || list_ == u"favorites") && !limit_text().isEmpty();
}

// Needs a handler and loaded plan data, and is false for a plan whose code is already among the
// paid ones.
bool ScreenerView::buy_shown() const
{
    if (!on_buy || !meta_) return false;
    const QString code = meta_->plan.code.value_or(QString());
    return std::find(qv::account::PAID_PLAN_CODES.begin(), qv::account::PAID_PLAN_CODES.end(), code) ==
           qv::account::PAID_PLAN_CODES.end();
}

void ScreenerView::sync_overlay()
{
    overlay_->set_text(limit_text());
    overlay_->set_buy_shown(buy_shown());
    const bool cover = covered();
    // Results are dropped only if something is held or displayed, so repeated calls under the
    // cover need not render again. The state is cleared before render() because the table is built
    // from rows_ and expansions_.
    if (cover && (!rows_.isEmpty() || pending_ || model_->rowCount() > 0)) {
        pending_.reset();
        rows_.clear();
        result_.reset();
        expansions_.clear();
        render();
    }
    table_->setEnabled(!cover);
    blur_->setEnabled(cover);
    overlay_->setVisible(cover);
    if (cover) {
        // Placed after set_text(), since the overlay's height can depend on its text.
        place_overlay();
        overlay_->raise();
    }
}

// Centres the overlay horizontally over stack_: an area 1000 wide with an overlay 400 wide leaves
// 300 on the left. The geometry of stack_ is in its parent's coordinates, so the overlay has to
// share that parent.
void ScreenerView::place_overlay()
{
    const QRect area = stack_->geometry();
    const int width = overlay_width(area.width());
    int height = overlay_->hasHeightForWidth() ? overlay_->heightForWidth(width) : -1;
    // Covers both a widget without height-for-width and one that reports no usable height.
    if (height <= 0) height = overlay_->sizeHint().height();
    const int top = overlay_top(area.height(), height);
    overlay_->setGeometry(area.left() + (area.width() - width) / 2, area.top() + top, width, height);
}

}  // namespace qv::screens::screener
