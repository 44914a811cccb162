// The chart screen's colours: the user's saved chart colours per role (line, candles, bands),
// the pickers behind the colour dots, and the palette, which can change while the chart runs.

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/dialogs/colorpick.h"
#include "qv_term_desktop/kit/plot/arrow.h"
#include "qv_term_desktop/kit/plot/candles.h"
#include "qv_term_desktop/kit/plot/curves.h"
#include "qv_term_desktop/kit/plot/lines.h"
#include "qv_term_desktop/kit/plot/plot_widget.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/chart/chart_screen.h"
#include "qv_term_desktop/screens/common/chartstyle.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace qv::screens::chart {

namespace {

// Side of the button and of its icon, in logical pixels.
constexpr int AUTO_BTN_PX = 17;

// The swatch gives its opacity apart from the colour text, so alpha is set after the text is
// parsed.
QColor qc(const Swatch& swatch)
{
    QColor color(swatch.color);
    color.setAlpha(swatch.alpha255());
    return color;
}

// Reads the active palette on each call; a brush kept from before a palette change would hold the
// old fill.
QBrush plate_brush()
{
    const auto& rgba = design::colors().chart().plate_rgba;
    return QBrush(QColor(rgba[0], rgba[1], rgba[2], rgba[3]));
}

QPen crosshair_pen()
{
    return plot::dashed_pen(QColor(design::colors().chart().crosshair), 1, 4, 4);
}

// A letter in a rounded frame, drawn for the device pixel ratio.
QPixmap letter_pixmap(const QString& letter, const QColor& color, int size, double ratio)
{
    // Works in device pixels: size 17 at ratio 2 gives a side of 34. The minimum of 1 avoids a
    // null pixmap, which cannot be painted on.
    const int side = std::max(1, int(size * ratio));
    QPixmap pixmap(side, side);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pen_width = std::max(1.0, ratio);
    painter.setPen(QPen(color, pen_width));
    painter.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its path. Moving the frame in by half the pen keeps the
    // outer half inside the pixmap.
    const double inset = pen_width / 2;
    painter.drawRoundedRect(QRectF(inset, inset, side - pen_width, side - pen_width), 3 * ratio, 3 * ratio);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(1, int(side * 0.68)));
    painter.setFont(font);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, letter);
    painter.end();
    // Set only after painting: an earlier ratio would make the painter scale the sizes above a
    // second time.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QColor avg_entry_color()
{
    return QColor(design::colors().profit_soft);
}

void restyle_all()
{
    for (ChartScreen* chart : ChartScreen::live()) {
        chart->restyle();
    }
}

// Falls back to the role's default for a role that apply_style has not stored yet.
QColor ChartScreen::line_color(const QString& role) const
{
    const auto it = line_colors_.find(role);
    return it != line_colors_.end() ? it->second : QColor(common::line_default(role));
}

QColor ChartScreen::candle_color(bool rising) const
{
    return rising ? candle_up_ : candle_down_;
}

// For a change of the saved colours. A palette change takes the longer path in changeEvent, which
// also renews the plot theme and the plates.
void ChartScreen::restyle()
{
    if (closed_) {
        return;
    }
    apply_style();
    plot_->replot();
    if (on_restyled) {
        on_restyled();
    }
}

void ChartScreen::apply_style()
{
    style_rev_ = common::revision();
    const common::Style style = common::style();
    const auto chart = design::colors().chart();
    candle_up_ = qc(style.candle(role_, true, chart.up));
    candle_down_ = qc(style.candle(role_, false, chart.down));
    // Stores the colours of all roles, not just this chart's, since the companion's line is
    // coloured from the same map below. It must run before line_color is asked.
    for (const QString& role : common::ROLES) {
        line_colors_[role] = qc(style.line(role));
    }
    candles_->set_colors(candle_up_, candle_down_);
    candles_->repaint_colors();
    line_->set_color(line_color(role_));

    // The map must already hold the basis and both curves of every step, because at() throws on a
    // missing key.
    auto colour_bands = [&](std::map<QString, std::unique_ptr<plot::Curve>>& curves) {
        curves.at(BASIS_KEY)->set_pen(plot::dashed_pen(QColor(design::colors().text_muted), 1, 4, 4));
        for (int step = 1; step <= RANGE_STEPS; ++step) {
            // Saved band colours go by step, the curves by multiplier: step 3 colours u4 and l4.
            const int m = range_step_mult(step);
            curves.at(upper_key(m))->set_pen(plot::line_pen(qc(style.band(step, true, chart.up)), 1));
            curves.at(lower_key(m))->set_pen(plot::line_pen(qc(style.band(step, false, chart.down)), 1));
        }
    };
    colour_bands(band_items_);
    if (companion_) {
        companion_line_->set_color(line_color(companion_->role_));
        colour_bands(companion_bands_);
    }

    // The first dot shows one swatch for a line chart and the rising and falling pair for other
    // kinds, matching the picker that open_picker opens.
    if (kind_ == u"line") {
        dot1_->set_style(style.line(role_));
        dot1_->setToolTip(i18n::t(u"chart.color.line_tip"));
    } else {
        dot1_->set_swatches({style.candle(role_, true, chart.up), style.candle(role_, false, chart.down)});
        dot1_->setToolTip(i18n::t(u"chart.color.candle_tip"));
    }
    if (companion_) {
        dot2_->set_style(style.line(companion_->role_));
        dot2_->setToolTip(i18n::t(u"chart.color.line_tip"));
    }
    // These run last so that they find the new values in the colour fields set above.
    update_last_line();
    update_slippage();
    set_header_ohlc(header_bar_, true);
}

void ChartScreen::apply_plot_theme()
{
    plot_->apply_theme(design::active());
}

void ChartScreen::retint_plates()
{
    const QBrush fill = plate_brush();
    const QColor text(design::colors().chart().plate_text);
    for (plot::PlateLabel* plate : {hline_->plate(), last_line_->plate()}) {
        plate->set_fill(fill);
        plate->set_text_color(text);
    }
    t_bot_->set_fill(fill);
    t_bot_->set_text_color(text);
    // Level and reference lines get only a new plate fill here; their pens and text colours are
    // left alone.
    for (auto& [key, entry] : level_lines_) {
        entry.line->plate()->set_fill(fill);
    }
    for (auto& [key, line] : ref_lines_) {
        line->plate()->set_fill(fill);
    }
    companion_last_->plate()->set_fill(fill);
    vline_->set_pen(crosshair_pen());
    hline_->set_pen(crosshair_pen());
    for (auto& [side, line] : avg_lines_) {
        line->plate()->set_fill(fill);
        // Only the "exit" key takes the loss colour; any other key gets the entry colour.
        const QColor color = side == u"exit" ? QColor(design::colors().loss_soft) : avg_entry_color();
        line->set_pen(plot::dashed_pen(color, 1.4, 4, 4));
        line->plate()->set_text_color(color);
    }
    slip_->retint(fill);
}

// The letter is a drawn picture, so it has to be made again when auto_ or the palette changes;
// full text colour means on, faint means off.
void ChartScreen::sync_auto_btn()
{
    QToolButton* button = plot_->auto_button();
    const design::Palette& p = design::colors();
    const QColor color(auto_ ? p.text : p.text_faint);
    const double ratio = devicePixelRatioF();
    button->setIcon(QIcon(letter_pixmap(QStringLiteral("A"), color, AUTO_BTN_PX, ratio)));
    button->setIconSize(QSize(AUTO_BTN_PX, AUTO_BTN_PX));
    button->setFixedSize(AUTO_BTN_PX, AUTO_BTN_PX);
    button->setProperty("qv_auto", auto_);
}

void ChartScreen::restyle_captions()
{
    const QString sheet = QStringLiteral("color: %1; font-size: 13px; font-weight: bold; background: transparent;")
                              .arg(design::colors().text);
    for (QLabel* caption : {caption1_, caption2_}) {
        // Setting a style sheet makes Qt style the label anew, so an equal sheet is not set again.
        if (caption->styleSheet() != sheet) {
            caption->setStyleSheet(sheet);
        }
    }
}

void ChartScreen::changeEvent(QEvent* event)
{
    // The calls below use the plot and its items, so a palette change that comes while plot_ is
    // null is only passed to the base class.
    if (event->type() == QEvent::PaletteChange && plot_) {
        apply_plot_theme();
        retint_plates();
        apply_style();
        sync_auto_btn();
        restyle_captions();
        paint_offline_mark();
        apply_legend();
        plot_->replot();
    }
    QWidget::changeEvent(event);
}

void ChartScreen::open_picker(bool companion)
{
    dialogs::ColorDot* anchor = companion ? dot2_ : dot1_;
    if (companion && !companion_) {
        return;
    }
    // The companion is drawn as a line whatever this chart's kind, so it gets the single-colour
    // picker.
    if (companion || kind_ == u"line") {
        const QString role = companion ? companion_->role_ : role_;
        // The callback captures a copy of the role and not this screen. It saves first, because
        // restyle_all makes the charts read the saved style again.
        auto* picker = new dialogs::ColorPicker(common::line(role), [role](const Swatch& swatch) {
            common::save_line(role, swatch);
            restyle_all();
        });
        dialogs::popup(anchor, picker);
        return;
    }
    const auto chart = design::colors().chart();
    const QString role = role_;
    const QList<dialogs::Slot> pair = {
        {QStringLiteral("up"), common::candle(role, true, chart.up)},
        {QStringLiteral("down"), common::candle(role, false, chart.down)},
    };
    auto* picker = new dialogs::SlotPicker({dialogs::SlotPicker::Row(QString(), pair)},
                                           {i18n::t(u"chart.color.rising"), i18n::t(u"chart.color.falling")},
                                           [role](const QString& key, const Swatch& swatch) {
                                               // The keys must match the slots above: "up" saves
                                               // the rising colour, any other key the falling one.
                                               common::save_candle(role, key == u"up", swatch);
                                               restyle_all();
                                           });
    dialogs::popup(anchor, picker);
}

}  // namespace qv::screens::chart
