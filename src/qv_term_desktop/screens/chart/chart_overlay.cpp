// What the chart screen draws over its data and how the user works with it: captions, header
// values and legend, the companion overlay with its slippage arrow, level, average, reference
// and last-value lines, the crosshair, zoom and the automatic window.

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/colorpick.h"
#include "qv_term_desktop/kit/plot/arrow.h"
#include "qv_term_desktop/kit/plot/candles.h"
#include "qv_term_desktop/kit/plot/curves.h"
#include "qv_term_desktop/kit/plot/lines.h"
#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/kit/widgets/rich_line.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"
#include "qv_term_desktop/screens/chart/plates.h"
#include "qv_term_desktop/screens/common/levelstyle.h"
#include "qv_term_desktop/screens/common/polarity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <charconv>
#include <cmath>

namespace qv::screens::chart {

using contracts::LevelFillView;
using wire::Decimal;

namespace {

constexpr int LEGEND_MARK_PX = 13;
constexpr int DOT_PX = 14;
// The smallest gap between two crosshair updates, about 16.7 ms; pointer_moved applies a move at
// once only if that much time has passed, and otherwise leaves it to cursor_timer_.
constexpr double CURSOR_MIN_MS = 1000.0 / 60.0;
constexpr double LEVEL_WIDTH = 1.6;
// Pixels that drag_slippage keeps free between the arrow and the right edge of the view, so the
// text beside it has room.
constexpr double SLIP_LABEL_PX = 90;
const QString NBSP2 = QStringLiteral("&nbsp;&nbsp;");

// Reads the palette at each call, so a plate gets the colour that holds when the plate is made.
QBrush plate_brush()
{
    const auto& rgba = design::colors().chart().plate_rgba;
    return QBrush(QColor(rgba[0], rgba[1], rgba[2], rgba[3]));
}

QColor with_alpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// The decimal of a chart value's shortest text, divided by 100 in decimal arithmetic.
std::optional<Decimal> fraction_of(double pct)
{
    // NaN and infinity have no decimal form, so they end here as no value.
    if (!std::isfinite(pct)) {
        return std::nullopt;
    }
    // The shortest text of any double fits easily into 64 bytes. to_chars writes no closing null,
    // so the length is taken from end. A value of 0.15 becomes the text "0.15" and then exactly
    // 0.0015, with none of the binary rounding a division of the double could bring in.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, pct);
    if (ec != std::errc()) {
        return std::nullopt;
    }
    const auto value = Decimal::parse(std::string_view(buffer, std::size_t(end - buffer)));
    if (!value) {
        return std::nullopt;
    }
    return *value / Decimal(100);
}

// The text goes in as HTML, so callers escape it first. All three values are filled in by one arg
// call, so a "%1" inside the text is not taken for a place marker.
QString span(const QString& color, const QString& text, bool bold = false)
{
    return QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
        .arg(color, bold ? QStringLiteral("font-weight:bold;") : QString(), text);
}

// A logo address only for an exchange code of the expected form: the code goes into a path.
QString logo_html(const QString& exchange, bool dark)
{
    static const QRegularExpression code(QStringLiteral("^[a-z0-9_-]{1,32}$"));
    if (!code.match(exchange).hasMatch()) {
        return {};
    }
    const QString path = design::brand_path(exchange, dark);
    if (path.isEmpty()) {
        return {};
    }
    // The second marker stands twice, so the one number sets both width and height and the logo
    // stays square.
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\">")
        .arg(QUrl::fromLocalFile(path).toString().toHtmlEscaped())
        .arg(LEGEND_MARK_PX);
}

// The label lets mouse events through to the plot below, so the crosshair and dragging also work
// under the text.
QLabel* overlay_label(QWidget* parent, Qt::TextFormat format)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(format);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("background: transparent; font-size: 11px;"));
    return label;
}

}  // namespace

// Creates the caption rows, legend, colour dots, crosshair items and timers, and wires the plot's
// signals. The other methods here use these members mostly without a null check, so this has to
// run before them; set_offline and refresh_overlay alone test for it.
void ChartScreen::build_overlay()
{
    overlay_ = new QWidget(plot_);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->setAttribute(Qt::WA_NoSystemBackground);
    overlay_->move(4, 0);
    auto* rows = new QVBoxLayout(overlay_);
    rows->setContentsMargins(6, 0, 8, 2);
    rows->setSpacing(0);

    // Slot, caption and header are references to the member pointers, so one lambda fills the
    // members of both rows.
    auto make_row = [this](QWidget* holder, QWidget*& slot, QLabel*& caption, widgets::RichLine*& header) {
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // The slot is only an empty square that keeps a place in the row; the clickable dot is a
        // separate widget that refresh_overlay moves on top of it.
        slot = new QWidget(holder);
        slot->setFixedSize(DOT_PX, DOT_PX);
        row->addWidget(slot, 0, Qt::AlignVCenter);
        caption = new QLabel(holder);
        caption->setTextFormat(Qt::PlainText);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(caption);
        header = new widgets::RichLine(holder);
        header->setAttribute(Qt::WA_TransparentForMouseEvents);
        header->setStyleSheet(QStringLiteral("font-size: 11px;"));
        row->addWidget(header);
        row->addStretch(1);
    };
    auto* row1 = new QWidget(overlay_);
    make_row(row1, dot_slot1_, caption1_, header1_);
    rows->addWidget(row1);
    row2_ = new QWidget(overlay_);
    make_row(row2_, dot_slot2_, caption2_, header2_);
    // The second row belongs to the companion and stays hidden until set_companion shows it.
    row2_->hide();
    rows->addWidget(row2_);
    legend_ = overlay_label(overlay_, Qt::RichText);
    rows->addWidget(legend_);
    offline_mark_ = overlay_label(overlay_, Qt::PlainText);
    offline_mark_->setText(i18n::t(u"chart.offline"));
    offline_mark_->hide();
    paint_offline_mark();
    rows->addWidget(offline_mark_);

    // The dots are children of the plot and not of the overlay: the overlay passes mouse events
    // through for itself and its children, so a dot inside it could never be clicked.
    dot1_ = new dialogs::ColorDot(DOT_PX, QStringLiteral("lr"), plot_);
    dot2_ = new dialogs::ColorDot(DOT_PX, QStringLiteral("lr"), plot_);
    dot2_->hide();
    connect(dot1_, &QPushButton::clicked, this, [this] { open_picker(false); });
    connect(dot2_, &QPushButton::clicked, this, [this] { open_picker(true); });

    // Crosshair, time plate and last-value lines: hidden, not counted when the view is fitted.
    vline_ = new plot::InfiniteLine(plot_, Qt::Vertical, plot::LAYER_CURSOR);
    hline_ = new plot::InfiniteLine(plot_, Qt::Horizontal, plot::LAYER_CURSOR);
    hline_->add_plate(QString(), nullptr, plate_brush(), 0.98);
    t_bot_ = new plot::TextPlate(plot_, plot::LAYER_CURSOR);
    t_bot_->set_anchor(0.5, 1.0);
    last_line_ = new plot::InfiniteLine(plot_, Qt::Horizontal, plot::LAYER_MARKS);
    last_line_->add_plate(QString(), nullptr, plate_brush(), 0.98);
    companion_last_ = new plot::InfiniteLine(plot_, Qt::Horizontal, plot::LAYER_MARKS);
    companion_last_->add_plate(QString(), nullptr, plate_brush(), 0.98);
    for (QCPLayerable* item :
         std::initializer_list<QCPLayerable*>{vline_, hline_, t_bot_, last_line_, companion_last_}) {
        item->setVisible(false);
    }

    // Catches up on moves that came too soon after the last update. It applies the newest
    // cursor_pos_, not the position at which it was started, and does nothing once hide_cursor has
    // cleared that position.
    cursor_timer_ = new QTimer(this);
    cursor_timer_->setSingleShot(true);
    cursor_timer_->setInterval(16);
    connect(cursor_timer_, &QTimer::timeout, this, [this] {
        if (cursor_pos_) {
            apply_cursor(*cursor_pos_);
        }
    });
    // The countdown to the next funding runs on without new data, so the legend is rebuilt each
    // second while at least one leg has funding.
    funding_timer_ = new QTimer(this);
    funding_timer_->setInterval(1000);
    connect(funding_timer_, &QTimer::timeout, this, [this] {
        if (funding_a_ || funding_b_) {
            apply_legend();
        }
    });
    funding_timer_->start();

    connect(plot_, &plot::PlotWidget::mouse_moved, this, &ChartScreen::pointer_moved);
    connect(plot_, &plot::PlotWidget::mouse_left, this, &ChartScreen::pointer_left);
    connect(plot_, &plot::PlotWidget::user_changed_range, this, &ChartScreen::auto_off);
    connect(plot_, &plot::PlotWidget::context_menu_requested, this, &ChartScreen::show_context_menu);
    connect(plot_->auto_button(), &QToolButton::clicked, this, &ChartScreen::reset_view);
    plot_->auto_button()->setToolTip(i18n::t(u"chart.show_all"));
    plot_->on_wheel = [this](QWheelEvent* event) { return wheel(event); };
}

void ChartScreen::set_offline(bool offline)
{
    // Tests isHidden and not isVisible: a label inside a hidden screen counts as not visible even
    // when it was set to show, and the comparison would then misjudge the mark's own state.
    if (!offline_mark_ || offline_mark_->isHidden() == !offline) {
        return;
    }
    offline_mark_->setVisible(offline);
    refresh_overlay();
}

// A new style sheet replaces the whole earlier one, so the background and font size from
// overlay_label are repeated here.
void ChartScreen::paint_offline_mark()
{
    offline_mark_->setStyleSheet(
        QStringLiteral("background: transparent; font-size: 11px; font-weight: bold; color: %1;")
            .arg(design::colors().warn));
}

// Fits the overlay to its current text, puts the colour dots on their slots and reports the text
// areas to the plot. Callers run it after changing a caption, header, legend or row, since each of
// these can shift the others.
void ChartScreen::refresh_overlay()
{
    if (!overlay_) {
        return;
    }
    // The layout is brought up to date first; otherwise the size hint and the slot positions read
    // below could still be those of the old text.
    overlay_->layout()->activate();
    // The width ends up between the plot's width less 8 and less 4: on a plot 600 wide, from 592
    // to 596. The height follows the content but not beyond the plot, and the lower bounds keep
    // the size valid while the plot has none.
    overlay_->resize(overlay_->sizeHint()
                         .expandedTo(QSize(std::max(0, plot_->width() - 8), 0))
                         .boundedTo(QSize(std::max(1, plot_->width() - 4), std::max(1, plot_->height()))));
    overlay_->raise();
    auto place = [this](dialogs::ColorDot* dot, QWidget* slot) {
        // isVisibleTo asks whether the slot would show if the overlay were shown, so the dots get
        // the right state even while the screen itself is hidden.
        dot->setVisible(slot->isVisibleTo(overlay_) && (slot != dot_slot2_ || row2_->isVisibleTo(overlay_)));
        dot->move(slot->mapTo(plot_, QPoint(0, 0)));
        dot->raise();
    };
    place(dot1_, dot_slot1_);
    place(dot2_, dot_slot2_);
    // The overlay's labels are transparent: the plates of level, average and reference lines move
    // out from under their text instead of being drawn through it.
    QList<QRect> covered;
    const std::pair<QWidget*, bool> parts[] = {
        {caption1_, !caption1_->text().isEmpty()}, {header1_, !header1_->text().isEmpty()},
        {caption2_, !caption2_->text().isEmpty()}, {header2_, !header2_->text().isEmpty()},
        {legend_, !legend_->text().isEmpty()},
    };
    for (const auto& [part, has_text] : parts) {
        if (part->isVisibleTo(overlay_) && has_text) {
            // The layout can stretch a label far beyond its text, so the size hint, cut to the
            // real size, is used. With the full width the plates would be pushed away from empty
            // space too.
            covered.append(QRect(part->mapTo(plot_, QPoint(0, 0)), part->sizeHint().boundedTo(part->size())));
        }
    }
    plot_->set_plate_keep_out(covered);
}

void ChartScreen::set_axis_caption(const QString& text)
{
    caption1_->setText(text);
    refresh_overlay();
}

QString ChartScreen::axis_caption() const
{
    return caption1_->text();
}

QString ChartScreen::header_html() const
{
    return header1_->text();
}

QString ChartScreen::companion_header_html() const
{
    return header2_->text();
}

QString ChartScreen::legend_html() const
{
    return legend_->text();
}

// --- companion

void ChartScreen::set_companion(ChartScreen* other)
{
    if (other == companion_) {
        return;
    }
    // The old companion's callback holds a pointer to this screen, so it is dropped before the
    // link is replaced. Each screen has one such callback and can therefore report to one partner
    // only.
    if (companion_) {
        companion_->on_data_changed = nullptr;
    }
    companion_ = other;
    // A new companion starts with the slippage arrow back on the newest bar.
    slip_offset_ = 0;
    if (companion_) {
        companion_->on_data_changed = [this] { sync_companion(); };
    }
    companion_line_->set_visible(companion_ != nullptr);
    row2_->setVisible(companion_ != nullptr);
    if (!companion_) {
        companion_last_->setVisible(false);
        header2_->clear();
    }
    sync_bands();
    apply_style();
    refresh_overlay();
    redraw(auto_);
}

void ChartScreen::sync_companion()
{
    if (!companion_ || closed_) {
        return;
    }
    // Nothing is drawn while the screen is hidden; dirty_ records that the picture is out of date.
    if (!isVisible()) {
        dirty_ = true;
        return;
    }
    draw_companion();
    if (bands_visible_) {
        sync_bands();
    }
    // Forced, because the companion's values may have changed while the hovered bar stayed the
    // same, and set_header_ohlc would otherwise skip the rebuild.
    set_header_ohlc(hover_idx_, true);
    plot_->replot();
}

void ChartScreen::draw_companion()
{
    if (!companion_) {
        slip_->hide();
        return;
    }
    // The x axis counts the bars of this chart, so the line is built from both states and not from
    // the companion's alone.
    companion_line_->set_data(companion_line(state_, companion_->state_));
    const plot::Range r = plot_->x_range();
    companion_line_->set_window(r.lo, r.hi);
    caption2_->setText(companion_->axis_caption());
    // The last-value line takes the companion's own newest bar, whether or not this chart has a
    // bar at that time.
    const auto newest = last_ohlc(companion_->state_);
    if (newest) {
        const QColor color = line_color(companion_->role_);
        companion_last_->set_value(newest->close);
        companion_last_->set_pen(plot::dashed_pen(color, 1, 4, 4));
        companion_last_->plate()->set_text(fmt_val(newest->close));
        companion_last_->plate()->set_text_color(color);
        companion_last_->setVisible(true);
    } else {
        companion_last_->setVisible(false);
    }
    update_slippage();
}

// Shows the gap between the two series as an arrow at this chart's newest bar, moved right by
// slip_offset_. The arrow is hidden unless there is a companion, this chart is drawn as a line and
// both series yield a value.
void ChartScreen::update_slippage()
{
    if (!companion_ || kind_ != u"line" || state_.empty()) {
        slip_->hide();
        return;
    }
    const int n = int(state_.size());
    const Ts newest = state_.ordered_ts().back();
    const std::optional<double> own = value_at(state_, newest);
    // Both values should belong to the same moment, this chart's newest time. If the companion has
    // no value there, its last close stands in, so the arrow does not vanish while one series is a
    // bar behind.
    std::optional<double> other = value_at(companion_->state_, newest);
    if (!other) {
        if (const auto last = last_ohlc(companion_->state_)) {
            other = last->close;
        }
    }
    if (!own || !other) {
        slip_->hide();
        return;
    }
    // The series that series_is_bigger picks comes first in the difference. With own at 0.30 and
    // the other at 0.25 the result is 0.05 if own is the bigger one and -0.05 if the companion is.
    const double slippage = series_is_bigger(companion_) ? *other - *own : *own - *other;
    const QString text = fmt_val(slippage) + u'%';
    const QString color = design::colors().text;
    const QString html = QStringLiteral("<div style=\"color:%1;font-size:11px\">%2<br>%3</div>")
                             .arg(color, i18n::t(u"chart.slippage").toHtmlEscaped(), text);
    // Bars are numbered from 0, so with 100 bars and no offset the arrow stands at 99.
    slip_->show_at(n - 1 + slip_offset_, *own, line_color(role_), *other, line_color(companion_->role_), html);
}

void ChartScreen::drag_slippage(double x)
{
    if (state_.empty()) {
        return;
    }
    const double newest = double(state_.size()) - 1;
    // The right limit is the view's edge less the label's pixels turned into bars, but never left
    // of the newest bar, as clamp needs its bounds in order. With 100 bars, the edge at 130 and
    // 0.1 bar per pixel, the limit is 121.
    const double right = std::max(newest, plot_->x_range().hi - SLIP_LABEL_PX * plot_->pixel_size().x());
    // The distance from the newest bar is stored, not the position, so the arrow travels along as
    // bars are added. With the limit at 121 a drag to 125 stores 22, and a drag to 90 stores 0.
    slip_offset_ = std::clamp(x, newest, right) - newest;
    update_slippage();
    plot_->replot();
}

// --- levels, averages, references

void ChartScreen::set_levels(const QList<LevelFillView>& levels, const QString& reference,
                             const std::optional<LevelRanks>& ranks)
{
    // Collects the keys of the levels drawn in this call; any line whose key is not in it is
    // deleted at the end.
    std::set<std::pair<QString, std::int64_t>> seen;
    for (const LevelFillView& level : levels) {
        const auto key = std::make_pair(level.side, level.idx);
        // The key is not added to seen either, so a line drawn earlier for this level is removed
        // below.
        if (level.sliding && level.awaiting_entry) {
            continue;  // not drawn until its entry is known
        }
        seen.insert(key);
        LevelLine& entry = level_lines_[key];
        if (!entry.line) {
            entry.line = new plot::InfiniteLine(plot_, Qt::Horizontal, plot::LAYER_MARKS);
            // The plate's key names the side without the index, so all levels of one side use the
            // same key in plate_store().
            entry.line->add_plate(QStringLiteral("level_") + level.side, &plate_store(), plate_brush());
            // Side and index are copied for the lambda, because the level belongs to the caller's
            // list and the connection outlives this call.
            const QString side = level.side;
            const std::int64_t idx = level.idx;
            connect(entry.line, &plot::InfiniteLine::drag_finished, this,
                    [this, side, idx] { on_level_drag_finished(side, idx); });
        }
        entry.line->set_movable(!level.sliding);
        entry.line->plate()->sync_position();
        // A level whose polarity differs from the reference is drawn with its sign turned, and the
        // flag is kept so that on_level_drag_finished can turn it back. Without a reference
        // nothing is mirrored.
        entry.mirror = !reference.isEmpty() && level.polarity != reference;
        entry.line->set_value(level_y(level.spread_gross, entry.mirror));
        std::optional<int> rank;
        // A rank given for this side and index wins over one given for the index alone. With
        // neither, the plate shows the side without a number.
        if (ranks) {
            if (const auto it = ranks->by_side.find(key); it != ranks->by_side.end()) {
                rank = it->second;
            } else if (const auto at = ranks->by_index.find(level.idx); at != ranks->by_index.end()) {
                rank = at->second;
            }
        }
        // Runs after set_value, since the plate's text is read from the line's value.
        style_level(level, entry, rank, reference);
    }
    for (auto it = level_lines_.begin(); it != level_lines_.end();) {
        if (!seen.count(it->first)) {
            delete it->second.line;
            it = level_lines_.erase(it);
        } else {
            ++it;
        }
    }
    plot_->replot();
}

void ChartScreen::style_level(const LevelFillView& level, LevelLine& entry, std::optional<int> rank,
                              const QString& reference)
{
    const QString fallback = common::level_color(level.polarity, reference);
    // The level's polarity only supplies the fallback colour; common::resolve settles the final
    // style for this level.
    const Swatch style = common::resolve(sid_, level.side, int(level.idx), fallback);
    QColor color(style.color);
    color.setAlpha(style.alpha255());
    // An armed level is a solid line, others are dashed with a pattern of three and four line
    // widths, here 4.8 and 6.4.
    entry.line->set_pen(level.armed ? plot::line_pen(color, LEVEL_WIDTH)
                                    : plot::dashed_pen(color, LEVEL_WIDTH, 3 * LEVEL_WIDTH, 4 * LEVEL_WIDTH));
    // The hover band sets its own alpha of 150 and ignores the one of the level's style.
    entry.line->set_hover_pen(plot::line_pen(with_alpha(color, 150), 10));
    const QString side_word = level.side == u"exit" ? i18n::t(u"common.exit") : i18n::t(u"common.entry");
    QString first = side_word;
    if (rank) {
        first += u' ' + QString::number(*rank);
    }
    // This is the value as drawn, so a mirrored level shows the turned sign.
    first += QStringLiteral(": ") + fmt_val(entry.line->value()) + u'%';
    const QString second = i18n::t(u"common.volume") + QStringLiteral(": ") + fmt_lot(level.filled_base) + u'/' +
                           (level.limit_base ? fmt_lot(*level.limit_base) : QStringLiteral("—"));
    entry.line->plate()->set_text(first + u'\n' + second);
    entry.line->plate()->set_text_color(color);
}

void ChartScreen::on_level_drag_finished(const QString& side, std::int64_t idx)
{
    // The line is looked up by key at the end of the drag, so a key that is no longer in the map
    // leads to no callback.
    const auto it = level_lines_.find({side, idx});
    if (it == level_lines_.end() || !on_level_dragged) {
        return;
    }
    // Undoes the mirroring and turns percent into a fraction: a mirrored line dropped at 0.25 is
    // reported as -0.0025.
    const double y = it->second.mirror ? -it->second.line->value() : it->second.line->value();
    if (const auto gross = fraction_of(y)) {
        on_level_dragged(side, idx, *gross);
    }
}

// The line stays owned by this screen, and the pointer is good only until set_levels or
// clear_levels removes it.
plot::InfiniteLine* ChartScreen::level_line(const QString& side, std::int64_t idx) const
{
    const auto it = level_lines_.find({side, idx});
    return it == level_lines_.end() ? nullptr : it->second.line;
}

plot::InfiniteLine* ChartScreen::ref_line(const QString& key) const
{
    const auto it = ref_lines_.find(key);
    return it == ref_lines_.end() ? nullptr : it->second;
}

plot::InfiniteLine* ChartScreen::avg_line(const QString& side) const
{
    const auto it = avg_lines_.find(side);
    return it == avg_lines_.end() ? nullptr : it->second;
}

// Removes level, average and reference lines alike. It does not replot by itself.
void ChartScreen::clear_levels()
{
    for (auto& [key, entry] : level_lines_) {
        delete entry.line;
    }
    level_lines_.clear();
    for (auto& [side, line] : avg_lines_) {
        delete line;
    }
    avg_lines_.clear();
    for (auto& [key, line] : ref_lines_) {
        delete line;
    }
    ref_lines_.clear();
}

// Keeps at most one average line per side; passing no value removes it, and doing so for a side
// without a line changes nothing.
void ChartScreen::set_avg_spread(std::optional<double> value_pct, const QString& side, const QString& label)
{
    auto it = avg_lines_.find(side);
    if (!value_pct) {
        if (it != avg_lines_.end()) {
            delete it->second;
            avg_lines_.erase(it);
            plot_->replot();
        }
        return;
    }
    if (it == avg_lines_.end()) {
        auto* line = new plot::InfiniteLine(plot_, Qt::Horizontal, plot::LAYER_MARKS);
        line->add_plate(QStringLiteral("avg_") + side, &plate_store(), plate_brush());
        it = avg_lines_.emplace(side, line).first;
    }
    plot::InfiniteLine* line = it->second;
    const QColor color = side == u"exit" ? QColor(design::colors().loss_soft) : avg_entry_color();
    line->set_pen(plot::dashed_pen(color, 1.4, 4, 4));
    line->set_value(*value_pct);
    line->plate()->sync_position();
    line->plate()->set_text(label);
    line->plate()->set_text_color(color);
    plot_->replot();
}

void ChartScreen::set_ref_lines(const QList<RefLine>& lines)
{
    std::set<QString> keys;
    for (const RefLine& r : lines) {
        keys.insert(r.key);
    }
    // Lines whose key is gone are deleted first; the rest are reused below and only get new
    // values.
    for (auto it = ref_lines_.begin(); it != ref_lines_.end();) {
        if (!keys.count(it->first)) {
            delete it->second;
            it = ref_lines_.erase(it);
        } else {
            ++it;
        }
    }
    for (const RefLine& r : lines) {
        // The reference points at the map's own slot, so the new line is stored by the assignment
        // itself.
        plot::InfiniteLine*& line = ref_lines_[r.key];
        if (!line) {
            line = new plot::InfiniteLine(plot_, Qt::Horizontal, plot::LAYER_MARKS);
            line->add_plate(r.role, &plate_store(), plate_brush());
        }
        const QColor color(r.color);
        line->set_pen(plot::line_pen(with_alpha(color, 170), 1, Qt::DotLine));
        line->set_value(r.value_pct);
        line->plate()->sync_position();
        line->plate()->set_text(r.label);
        line->plate()->set_text_color(color);
    }
    plot_->replot();
}

void ChartScreen::update_last_line()
{
    const auto newest = last_ohlc(state_);
    if (!newest) {
        last_line_->setVisible(false);
        return;
    }
    // In line mode the colour is that of the series; otherwise it tells whether the newest bar
    // rises.
    const QColor color = kind_ == u"line" ? line_color(role_) : candle_color(newest->rising);
    last_line_->set_value(newest->close);
    last_line_->set_pen(plot::dashed_pen(color, 1, 4, 4));
    last_line_->plate()->set_text(fmt_val(newest->close));
    last_line_->plate()->set_text_color(color);
    last_line_->setVisible(true);
}

// --- crosshair

void ChartScreen::pointer_moved(const QPointF& pos)
{
    cursor_pos_ = pos;
    const qint64 now = monotonic_ms();
    // If the last update was at 1000 ms, a move at 1010 starts the timer, and a move at 1020 is
    // applied at once. Stopping the timer then keeps the same position from being applied a second
    // time.
    if (double(now - cursor_at_) >= CURSOR_MIN_MS) {
        cursor_timer_->stop();
        apply_cursor(pos);
    } else if (!cursor_timer_->isActive()) {
        cursor_timer_->start();
    }
}

void ChartScreen::pointer_left()
{
    hide_cursor();
}

void ChartScreen::apply_cursor(const QPointF& pos)
{
    cursor_at_ = monotonic_ms();
    if (!plot_->plot_rect().contains(pos.toPoint())) {
        hide_cursor();
        return;
    }
    const QPointF at = plot_->map_to_chart(pos);
    // Far outside the data the x value could exceed what an int holds, and such a conversion is
    // undefined, so it is clamped before the cast.
    const double rounded = std::nearbyint(std::clamp(at.x(), -1e9, 1e9));  // ties to even
    const int idx = int(rounded);
    const QString stamp = cursor_datetime(state_, idx);
    // Over a bar the line snaps to its centre, so 41.6 becomes 42. Where cursor_datetime gives no
    // text the line follows the pointer freely and the header returns to the newest bar.
    vline_->set_value(stamp.isEmpty() ? at.x() : double(idx));
    hline_->set_value(at.y());
    hline_->plate()->set_text(fmt_val(at.y()));
    vline_->setVisible(true);
    hline_->setVisible(true);
    if (!stamp.isEmpty()) {
        t_bot_->set_pos(idx, plot_->y_range().lo);
        t_bot_->set_text(stamp);
        t_bot_->setVisible(true);
        hover_idx_ = idx;
        set_header_ohlc(idx, false);
        if (on_hover) {
            on_hover(ts_at(state_, idx), at.y());
        }
    } else {
        t_bot_->setVisible(false);
        hover_idx_.reset();
        set_header_ohlc(std::nullopt, false);
        if (on_hover) {
            on_hover(std::nullopt, at.y());
        }
    }
    plot_->replot_cursor();
}

// Places the crosshair from a given time and value, the same pair that on_hover hands out. It does
// not call on_hover itself, so two charts that pass their hover to each other do not answer back
// and forth without end.
void ChartScreen::show_hover_time(const std::optional<QDateTime>& ts, std::optional<double> y)
{
    const std::optional<int> idx = ts ? state_.index_of(*ts) : std::nullopt;
    if (y) {
        hline_->set_value(*y);
        hline_->plate()->set_text(fmt_val(*y));
        hline_->setVisible(true);
    } else {
        hline_->setVisible(false);
    }
    if (!idx) {
        vline_->setVisible(false);
        t_bot_->setVisible(false);
        hover_idx_.reset();
        set_header_ohlc(std::nullopt, false);
    } else {
        vline_->set_value(*idx);
        vline_->setVisible(true);
        t_bot_->set_pos(*idx, plot_->y_range().lo);
        t_bot_->set_text(cursor_datetime(state_, *idx));
        t_bot_->setVisible(true);
        hover_idx_ = idx;
        set_header_ohlc(idx, false);
    }
    plot_->replot_cursor();
}

void ChartScreen::hide_cursor()
{
    // Stopping the timer and clearing the position keeps a postponed move from bringing the
    // crosshair back after the pointer has left.
    cursor_timer_->stop();
    cursor_pos_.reset();
    vline_->setVisible(false);
    hline_->setVisible(false);
    t_bot_->setVisible(false);
    hover_idx_.reset();
    set_header_ohlc(std::nullopt, false);
    plot_->replot_cursor();
    if (on_hover) {
        on_hover(std::nullopt, std::nullopt);
    }
}

// --- header and legend

QString ChartScreen::ohlc_html(ChartState& state, std::optional<int> index, const QColor* line) const
{
    // Without an index the newest bar is described; an index without a bar gives an empty text.
    const auto bar = index ? ohlc_at(state, *index) : last_ohlc(state);
    if (!bar) {
        return {};
    }
    const QString color = (line ? *line : candle_color(bar->rising)).name(QColor::HexArgb);
    const QString text_color = design::colors().text;
    const std::pair<const char16_t*, double> parts[] = {
        {u"chart.ohlc.open", bar->open},
        {u"chart.ohlc.high", bar->high},
        {u"chart.ohlc.low", bar->low},
        {u"chart.ohlc.close", bar->close},
    };
    QStringList out;
    for (const auto& [key, value] : parts) {
        out << span(text_color, i18n::t(key).toHtmlEscaped() + u' ') + span(color, fmt_val(value));
    }
    if (const auto samples = samples_at(state, index)) {
        // Zero samples gets a wording of its own in place of a count.
        const QString note =
            *samples == 0 ? i18n::t(u"chart.ohlc.backfill")
                          : i18n::t(u"chart.ohlc.samples", *samples, {{QStringLiteral("n"), qlonglong(*samples)}});
        out << span(design::colors().text_muted, note.toHtmlEscaped());
    }
    return out.join(NBSP2);
}

void ChartScreen::set_header_ohlc(std::optional<int> index, bool force)
{
    // Moving the pointer within one bar does not change the header, so the text and layout work is
    // skipped. Callers whose data changed under the same bar must pass force.
    if (!force && header_ready_ && header_bar_ == index) {
        return;
    }
    header_bar_ = index;
    header_ready_ = true;
    if (companion_) {
        const QColor color = line_color(companion_->role_);
        std::optional<int> other_index;
        bool has_bar = true;
        // The bar is matched by time, as the same moment can have different indexes in the two
        // charts. If the companion has no bar then, its header is left empty; passing the missing
        // index on to ohlc_html would show its newest bar instead.
        if (index) {
            const auto ts = ts_at(state_, *index);
            other_index = ts ? companion_->state_.index_of(*ts) : std::nullopt;
            has_bar = other_index.has_value();
        }
        header2_->set_text(has_bar ? ohlc_html(companion_->state_, other_index, &color) : QString());
    } else {
        header2_->clear();
    }
    if (kind_ == u"line") {
        const QColor color = line_color(role_);
        header1_->set_text(ohlc_html(state_, index, &color));
    } else {
        header1_->set_text(ohlc_html(state_, index, nullptr));
    }
    refresh_overlay();
}

void ChartScreen::set_leg_labels(const QString& label_a, const QString& label_b, const QString& market_a,
                                 const QString& market_b, const QString& exchange_a, const QString& exchange_b)
{
    leg_a_label_ = label_a;
    leg_b_label_ = label_b;
    leg_a_market_ = market_a;
    leg_b_market_ = market_b;
    leg_a_exchange_ = exchange_a;
    leg_b_exchange_ = exchange_b;
    apply_legend();
}

void ChartScreen::set_leg_prices(const std::optional<Decimal>& price_a, const std::optional<Decimal>& price_b)
{
    leg_a_price_ = price_a;
    leg_b_price_ = price_b;
    apply_legend();
}

void ChartScreen::set_funding(const std::optional<contracts::LegFundingView>& leg_a,
                              const std::optional<contracts::LegFundingView>& leg_b)
{
    funding_a_ = leg_a;
    funding_b_ = leg_b;
    apply_legend();
}

void ChartScreen::apply_legend()
{
    const design::Palette& p = design::colors();
    const auto chart = p.chart();
    const auto legend = maxmin_legend(leg_a_label_, leg_a_price_, leg_b_label_, leg_b_price_);
    // Read once, so the countdowns of both rows are measured from the same moment.
    const qint64 now = wall_ms();
    const QString pad = QStringLiteral(" style=\"padding-right:6px\"");
    auto row = [&](const char16_t* role_key, const QString& market, const QString& role_color, const QString& exchange,
                   const LegendLeg& leg, const std::optional<contracts::LegFundingView>& f) {
        const QString role = role_with_market(i18n::t(role_key), market);
        QStringList cells;
        cells << span(role_color, role.toHtmlEscaped(), true);
        cells << logo_html(exchange, p.dark);
        cells << span(p.text, leg.first.toHtmlEscaped());
        cells << span(p.text, leg.second.toHtmlEscaped(), true);
        if (f) {
            cells << span(p.text, fmt_funding_rate(f->rate).toHtmlEscaped());
            cells << span(p.text_muted, fmt_countdown(f->next_ts_ms, now));
        } else {
            // Two empty cells stand in for rate and countdown, so both rows keep six cells and
            // their columns line up.
            cells << QString() << QString();
        }
        QString html = QStringLiteral("<tr>");
        for (int i = 0; i < cells.size(); ++i) {
            html += QStringLiteral("<td") + (i + 1 < cells.size() ? pad : QString()) + u'>' + cells[i] +
                    QStringLiteral("</td>");
        }
        return html + QStringLiteral("</tr>");
    };
    // The upper row takes the palette's down colour and the lower row the up colour.
    const QString html =
        QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">") +
        row(u"chart.legend.max", leg_a_market_, chart.down, leg_a_exchange_, legend.first, funding_a_) +
        row(u"chart.legend.min", leg_b_market_, chart.up, leg_b_exchange_, legend.second, funding_b_) +
        QStringLiteral("</table>");
    legend_->setText(html);
    refresh_overlay();
}

// --- zoom and the automatic window

bool ChartScreen::wheel(QWheelEvent* event)
{
    // A wheel turn without Ctrl is not handled here, which the false result says.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        return false;
    }
    const int delta = event->angleDelta().y();
    // A purely sideways turn has nothing to scale by, but still counts as handled.
    if (delta == 0) {
        return true;
    }
    // One notch is 120, giving 0.8; a notch the other way gives 1.25 and two notches 0.64, so
    // turning back restores the former scale. Shift decides which of the two axes is scaled.
    const double factor = std::pow(0.8, double(delta) / 120.0);
    if (event->modifiers() & Qt::ShiftModifier) {
        plot_->scale_by(factor, 1.0);
    } else {
        plot_->scale_by(1.0, factor);
    }
    auto_off();
    return true;
}

void ChartScreen::auto_off()
{
    // Without data there is no view to keep, so the chart stays automatic.
    if (state_.empty()) {
        return;
    }
    auto_ = false;
    sync_auto_btn();
}

void ChartScreen::reset_view()
{
    auto_ = true;
    sync_auto_btn();
    apply_default_view();
    plot_->replot();
}

void ChartScreen::show_context_menu(const QPoint& pos)
{
    // popup returns at once, so the menu lives on the heap and deletes itself when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(i18n::t(u"chart.show_all"), this, &ChartScreen::reset_view);
    menu->popup(plot_->mapToGlobal(pos));
}

}  // namespace qv::screens::chart
