/*
 * Builds a resizable panel over a host widget, together with the bar that opens and closes it. The
 * bar sits in the host's layout while the curtain is placed by hand, so its geometry is worked out
 * from the bar's position each time it opens, is dragged or the host asks for it. Dragging changes
 * the height in memory, and the end of the drag writes it to the store, from which the next
 * curtain with that key starts.
 */
#include "qv_term_desktop/screens/common/data_curtain.h"

#include "qv_term_desktop/kit/dialogs/column_settings.h"
#include "qv_term_desktop/kit/widgets/feedback.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/data_tables.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv::screens::common {

using i18n::t;

namespace {

const log::Module logger("qv_term_desktop.screens.common.data_curtain");

// The stored height as a whole number of px; a value edited into something else by hand counts
// as missing.
int stored_height(const wire::Json& data, const QString& key, int fallback)
{
    const auto it = data.find(key.toStdString());
    if (it == data.end() || !it->is_number()) {
        return fallback;
    }
    const double value = it->get<double>();
    // The range is tested before the cast, since converting a double that does not fit an int is
    // undefined. A stored 320.7 becomes 320, while 0 or 200000 gives the fallback.
    if (!std::isfinite(value) || value < 1 || value > 100000) {
        return fallback;
    }
    return int(value);
}

}  // namespace

DataCurtain::DataCurtain(QWidget* host, const QString& title, config::JsonStore store, QString height_key,
                         QLabel* status, int default_height)
    : QWidget(host), host_(host), store_(std::move(store)), key_(std::move(height_key)), title_(title)
{
    setObjectName(QStringLiteral("dataCurtain"));
    // The selector names this object, so the background is not inherited by the widgets inside. A
    // QWidget subclass paints a style sheet background only with the attribute set below.
    setStyleSheet(QStringLiteral("#dataCurtain { background: palette(window); }"));
    setAttribute(Qt::WA_StyledBackground, true);
    height_ = stored_height(store_.load(), key_, default_height);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    grip = new widgets::CurtainGrip(this);
    grip->on_drag = [this](double dy) { on_drag(dy); };
    grip->on_drag_end = [this] { save_height(); };
    layout->addWidget(grip);
    tabs = new QTabWidget(this);
    layout->addWidget(tabs, 1);
    // Hiding explicitly matches open_ being false; otherwise the curtain would appear together
    // with its host.
    hide();

    bar = new QWidget(host);
    bar->setFixedHeight(BAR_H);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    toggle = new QPushButton(bar);
    toggle->setFlat(true);
    toggle->setStyleSheet(QStringLiteral("text-align: left;"));
    connect(toggle, &QPushButton::clicked, this, &DataCurtain::flip);
    row->addWidget(toggle);
    row->addStretch(1);
    if (status) {
        row->addWidget(status, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    label_toggle();
}

void DataCurtain::add_tables(const DataTables& tables, std::function<void()> rows_changed, int rows_default)
{
    QList<dialogs::TableEntry> entries;
    for (const DataTableSpec& spec : tables.specs()) {
        tabs->addTab(spec.table, spec.title);
        entries.append({spec.title, spec.table, spec.key});
    }
    auto* corner = new QWidget(tabs);
    auto* row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(t(u"common.show_rows"), corner));
    rows_spin = widgets::rows_spin(MAX_ROWS, rows_default, corner);
    // An empty rows_changed is allowed. With the curtain as context object, the connection ends
    // when the curtain is destroyed.
    connect(rows_spin, &QSpinBox::valueChanged, this, [rows_changed = std::move(rows_changed)](int) {
        if (rows_changed) rows_changed();
    });
    row->addWidget(rows_spin);
    row->addWidget(new dialogs::ColumnSettingsButton(entries, corner));
    tabs->setCornerWidget(corner, Qt::TopRightCorner);
}

void DataCurtain::label_toggle()
{
    toggle->setText((open_ ? QStringLiteral("▼ ") : QStringLiteral("▶ ")) + title_);
}

void DataCurtain::flip()
{
    open_ = !open_;
    label_toggle();
    if (!open_) {
        hide();
        return;
    }
    // Placing comes before showing so that the curtain does not appear at an outdated position,
    // and raising puts it above its sibling widgets.
    reposition();
    show();
    raise();
    on_expand();
}

int DataCurtain::bottom_edge() const
{
    const int top = bar->parentWidget() ? bar->mapTo(host_, QPoint(0, 0)).y() : 0;
    // Until the host's layout has placed the bar its top is 0, so the edge is estimated from the
    // host's height and the bar's size hint.
    return top > 0 ? top : host_->height() - bar->sizeHint().height();
}

int DataCurtain::available() const
{
    // With the bar at 500 this gives 480. On a low host the minimum wins over the gap: 130 gives
    // 120, not 110.
    return std::max(CURTAIN_MIN_H, bottom_edge() - CURTAIN_TOP_GAP);
}

void DataCurtain::reposition()
{
    const int bottom = bottom_edge();
    // Only the shown height is cut. height_ keeps the chosen value, so the curtain grows back when
    // the host does.
    const int shown = std::min(height_, available());
    setGeometry(0, bottom - shown, host_->width(), shown);
}

void DataCurtain::on_drag(double dy)
{
    // Dragging up (dy < 0) grows the curtain.
    const double wanted = std::max(double(CURTAIN_MIN_H), double(height_) - dy);
    // available() is at least CURTAIN_MIN_H, so the upper bound cannot push the height below the
    // minimum. From 320, a dy of -50 gives 370 if there is room for it.
    height_ = int(std::min(double(available()), wanted));
    reposition();
}

void DataCurtain::save_height()
{
    wire::Json patch = wire::Json::object();
    patch[key_.toStdString()] = height_;
    // A failed write is logged and goes no further; the new height stays in use for this curtain.
    try {
        store_.update(patch);
    } catch (const std::exception& e) {
        logger()->warn("the curtain height was not saved: {}", e.what());
    }
}

}  // namespace qv::screens::common
