/*
 * Shows one month of a QCalendarWidget under a header of its own and reports a single day chosen
 * between two bounds. Wheel, key and arrow steps all go through show_month, which clamps to the
 * bounds; the header is then filled from the page the calendar reports, so the calendar alone
 * holds the current page. An event filter on the inner day table takes the wheel and certain keys
 * before Qt does. A chosen day leaves through pick and a typed digit through hand_back, and both
 * hide the popup first. The lower bound must never lie after the upper one, because the clamping
 * relies on that.
 */
#include "qv_term_desktop/kit/widgets/calendar_popup.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/report_period.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTableView>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

namespace qv::widgets {

namespace {

// Numbers the months in one unbroken run, so bounds compare and clamp across years: March 2024 is
// 2024 * 12 + 2 = 24290. show_month reverses it with 24290 / 12 = 2024 and 24290 % 12 + 1 = 3.
int month_index(int year, int month)
{
    return year * 12 + (month - 1);
}

int month_index(const QDate& date)
{
    return month_index(date.year(), date.month());
}

// eventFilter asks this only after its own navigation keys. Keys refused here go on to the table,
// so Left, Right and Enter keep the behaviour Qt gives them.
bool handed_back(const QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Period ||
           (key >= Qt::Key_0 && key <= Qt::Key_9);
}

}  // namespace

// ---- YearArrow ----

YearArrow::YearArrow(int direction, QWidget* parent) : QPushButton(parent), direction_(direction < 0 ? -1 : 1)
{
    setFixedSize(SIDE, SIDE);
    // A click on an arrow must leave the focus on the day table, or the popup's key filter would
    // stop seeing keys.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setToolTip(direction_ < 0 ? qv::t(u"date_field.year_prev") : qv::t(u"date_field.year_next"));
}

void YearArrow::paintEvent(QPaintEvent*)
{
    const design::Palette& c = design::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.surface_3));
        p.drawRoundedRect(rect(), design::METRICS.radius_sm, design::METRICS.radius_sm);
    }
    // The triangle is centred in the button: with TRIANGLE 8 in a 22 px square, the back arrow has
    // its tip at (7, 11) and its base at x = 15, from y = 7 to y = 15.
    const QPointF mid = QRectF(rect()).center();
    const qreal half = TRIANGLE / 2.0;
    QPainterPath path;
    if (direction_ < 0) {
        path.moveTo(mid.x() - half, mid.y());
        path.lineTo(mid.x() + half, mid.y() - half);
        path.lineTo(mid.x() + half, mid.y() + half);
    } else {
        path.moveTo(mid.x() + half, mid.y());
        path.lineTo(mid.x() - half, mid.y() - half);
        path.lineTo(mid.x() - half, mid.y() + half);
    }
    path.closeSubpath();
    p.fillPath(path, QColor(isEnabled() ? c.text : c.text_faint));
}

// ---- CalendarPopup ----

CalendarPopup::CalendarPopup(QWidget* parent)
    : QFrame(parent, Qt::Popup),
      lower_(text::ALL_TIME_FLOOR),
      upper_(text::local_today()),
      calendar_(new QCalendarWidget(this)),
      month_(new QLabel(this)),
      year_(new QLabel(this)),
      prev_(new YearArrow(-1, this)),
      next_(new YearArrow(1, this))
{
    setObjectName(QStringLiteral("calendarPopup"));
    const design::Metrics& m = design::METRICS;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(m.gap_sm, m.gap_sm, m.gap_sm, m.gap_sm);
    column->setSpacing(m.gap_xs);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(m.gap_xs, 0, 0, 0);
    header->setSpacing(2);
    month_->setObjectName(QStringLiteral("calendarMonth"));
    year_->setObjectName(QStringLiteral("calendarYear"));
    year_->setAlignment(Qt::AlignCenter);
    header->addWidget(month_, 1);
    header->addWidget(prev_);
    header->addWidget(year_);
    header->addWidget(next_);
    column->addLayout(header);

    calendar_->setNavigationBarVisible(false);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar_->setGridVisible(false);
    calendar_->setDateEditEnabled(false);
    calendar_->setLocale(i18n::current_language() == u"ru" ? QLocale(QLocale::Russian, QLocale::Russia)
                                                           : QLocale(QLocale::English, QLocale::UnitedStates));
    // After the locale, which brings a first weekday of its own.
    calendar_->setFirstDayOfWeek(Qt::Monday);
    calendar_->setMinimumSize(MIN_SIDE, MIN_SIDE);
    column->addWidget(calendar_);

    // The day table is an inner child of QCalendarWidget, found by its object name. If the lookup
    // fails, table_ stays null and the wheel and key handling is not installed, so code that uses
    // table_ checks it first.
    table_ = calendar_->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    if (table_) {
        table_->installEventFilter(this);
        // The wheel arrives at the viewport and keys arrive at the table itself, so both are
        // watched.
        table_->viewport()->installEventFilter(this);
    }
    connect(calendar_, &QCalendarWidget::clicked, this, &CalendarPopup::pick);
    connect(calendar_, &QCalendarWidget::activated, this, &CalendarPopup::pick);
    // Covers page changes the calendar makes by itself, such as when the selected day moves into a
    // neighbouring month by keyboard.
    connect(calendar_, &QCalendarWidget::currentPageChanged, this, [this] { refresh_header(); });
    connect(prev_, &QPushButton::clicked, this, [this] { step_year(-1); });
    connect(next_, &QPushButton::clicked, this, [this] { step_year(1); });

    // Ends in paint_bounds, so lower_ and upper_ must already hold the defaults from the
    // initialiser list.
    restyle();
    set_range(lower_, upper_);
}

void CalendarPopup::set_range(const QDate& lower, const QDate& upper)
{
    upper_ = upper;
    // std::clamp is undefined for reversed bounds, so they are put right before show_date or
    // show_month can use them.
    lower_ = lower > upper ? upper : lower;
    calendar_->setDateRange(lower_, upper_);
    paint_bounds();
    // The arrows depend on the bounds, so they are refreshed even when the page stays the same.
    refresh_header();
}

void CalendarPopup::show_date(const std::optional<QDate>& value)
{
    const QDate target = std::clamp(value.value_or(upper_), lower_, upper_);
    calendar_->setSelectedDate(target);
    // The page is set apart from the selection: a day that is already selected must still bring
    // its month back after the user has stepped away from it.
    show_month(target.year(), target.month());
}

void CalendarPopup::open_for(QWidget* anchor, const std::optional<QDate>& value)
{
    show_date(value);
    // The placement below reads width() and height(), so the size has to be settled first.
    adjustSize();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height())) + QPoint(0, 2);
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // QRect::bottom() is the last row inside, hence the + 1. With a screen bottom of 1079, an
        // anchor from y = 970 to 1000 and a popup 300 high, 1002 + 300 passes 1080, so the popup
        // goes to 970 - 2 - 300 = 668.
        if (at.y() + height() > area.bottom() + 1) at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - 2 - height());
        // The right edge is limited first and the left edge last, so a popup wider than the screen
        // keeps its left side visible.
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - width())));
    }
    move(at);
    show();
    if (table_) table_->setFocus(Qt::PopupFocusReason);
}

QPair<int, int> CalendarPopup::page() const
{
    return {calendar_->yearShown(), calendar_->monthShown()};
}

void CalendarPopup::show_month(int year, int month)
{
    // A year step may land on a month outside the bounds: with an upper bound in March 2024,
    // August 2024 (24295) becomes 24290 and March is shown.
    const int index = std::clamp(month_index(year, month), month_index(lower_), month_index(upper_));
    calendar_->setCurrentPage(index / 12, index % 12 + 1);
    refresh_header();
}

bool CalendarPopup::step_month(int count)
{
    const auto [year, month] = page();
    const int target = month + count;
    // Refusing to leave the year also keeps target a real month number for month_index.
    if (target < 1 || target > 12) return false;
    const int index = month_index(year, target);
    if (index < month_index(lower_) || index > month_index(upper_)) return false;
    show_month(year, target);
    return page() != qMakePair(year, month);
}

bool CalendarPopup::step_year(int count)
{
    const QPair<int, int> before = page();
    const int target = before.first + count;
    // Only the year is tested here; show_month then pulls the month into the bounds, so a step
    // into a partly allowed year still succeeds.
    if (target < lower_.year() || target > upper_.year()) return false;
    show_month(target, before.second);
    return page() != before;
}

void CalendarPopup::refresh_header()
{
    const auto [year, month] = page();
    QString name = calendar_->locale().standaloneMonthName(month, QLocale::LongFormat);
    // Some locales, Russian among them, write month names in lower case.
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    month_->setText(name);
    year_->setText(QString::number(year));
    // The same year limits as in step_year, so an arrow is enabled just when its step stays within
    // the allowed years.
    prev_->setEnabled(year > lower_.year());
    next_->setEnabled(year < upper_.year());
}

void CalendarPopup::paint_bounds()
{
    const design::Palette& c = design::colors();
    // A null date clears every date format, which removes the marks left by earlier bounds or
    // colours.
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat faint;
    faint.setForeground(QColor(c.text_faint));
    // The grid also shows days of the previous month, at most a week of them, so the faint run
    // starts seven days before the first of the lower bound's month.
    const QDate first = QDate(lower_.year(), lower_.month(), 1).addDays(-7);
    for (QDate d = first; d < lower_; d = d.addDays(1)) calendar_->setDateTextFormat(d, faint);
    // The 28th exists in every month, and 18 days more cover the tail of the six-week grid: from
    // February of a common year this reaches March 18, from January it reaches February 15.
    const QDate last = QDate(upper_.year(), upper_.month(), 28).addDays(18);
    for (QDate d = upper_.addDays(1); d <= last; d = d.addDays(1)) calendar_->setDateTextFormat(d, faint);
    const QDate today = text::local_today();
    if (today >= lower_ && today <= upper_) {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        calendar_->setDateTextFormat(today, bold);
    }
}

void CalendarPopup::restyle()
{
    const design::Palette& c = design::colors();
    // Recorded before the style sheet is set, since setting it can raise a palette change;
    // changeEvent then finds the names equal and does not call restyle again.
    styled_for_ = c.name;
    const design::Metrics& m = design::METRICS;
    setStyleSheet(
        QStringLiteral("QFrame#calendarPopup { background: %1; border: 1px solid %2; border-radius: %3px; }"
                       "QLabel#calendarMonth, QLabel#calendarYear { font-weight: bold; font-size: 13px; color: %4;"
                       " background: transparent; }"
                       "QLabel#calendarYear { padding: 0 4px; }"
                       "QCalendarWidget, QCalendarWidget QWidget { background: %1; }"
                       "QCalendarWidget QTableView { border: none; outline: none; alternate-background-color: %1;"
                       " selection-background-color: %5; selection-color: %6; color: %4; }"
                       "QCalendarWidget QTableView::item { padding: 0; margin: 0; border: none; }"
                       "QCalendarWidget QTableView::item:hover { background: %7; }"
                       "QCalendarWidget QTableView::item:disabled { color: %8; }")
            .arg(c.surface_2, c.border_strong, QString::number(m.radius_lg), c.text, c.accent, c.accent_text,
                 c.surface_3, c.text_faint));
    QTextCharFormat header;
    header.setForeground(QColor(c.text_muted));
    calendar_->setHeaderTextFormat(header);
    QTextCharFormat weekday;
    weekday.setForeground(QColor(c.text));
    // QCalendarWidget paints weekends red unless they are given a format.
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) calendar_->setWeekdayTextFormat(day, weekday);
    // The date formats carry palette colours too, so they are rebuilt with the theme.
    paint_bounds();
}

void CalendarPopup::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && design::colors().name != styled_for_) restyle();
}

// A day outside the bounds is ignored and leaves the popup open. Otherwise the popup is hidden
// before the signal, so receivers run with it already closed.
void CalendarPopup::pick(const QDate& date)
{
    if (date < lower_ || date > upper_) return;
    hide();
    emit picked(date);
}

// Closes the popup and replays the key in the field. A field that was destroyed leaves the
// QPointer null, and the key is then dropped. The key is copied because the original lasts only
// for this call, and the event queue owns and deletes the posted copy.
void CalendarPopup::hand_back(const QKeyEvent* event)
{
    hide();
    if (!forward_to_) return;
    forward_to_->setFocus(Qt::OtherFocusReason);
    QCoreApplication::postEvent(forward_to_,
                                new QKeyEvent(QEvent::KeyPress, event->key(), event->modifiers(), event->text()));
}

bool CalendarPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (table_ && (watched == table_ || watched == table_->viewport())) {
        if (event->type() == QEvent::Wheel) {
            wheel_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
            // Small deltas add up until they make a full step: three of 40 move one month, and a
            // single 300 moves two and leaves 60 for the next event. Turning up is positive and
            // goes to the earlier month.
            while (std::abs(wheel_) >= WHEEL_STEP) {
                const int sign = wheel_ > 0 ? 1 : -1;
                step_month(-sign);
                wheel_ -= sign * WHEEL_STEP;
            }
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            // These keys would otherwise move the selected day within the table. They are consumed
            // even when step_month refuses the step.
            case Qt::Key_Up:
            case Qt::Key_PageUp:
                step_month(-1);
                return true;
            case Qt::Key_Down:
            case Qt::Key_PageDown:
                step_month(1);
                return true;
            case Qt::Key_Escape:
                hide();
                return true;
            default:
                break;
            }
            if (handed_back(key)) {
                hand_back(key);
                return true;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Escape for the case where the focus is on the popup itself and the table's filter does not see
// the key.
void CalendarPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QFrame::keyPressEvent(event);
}

}  // namespace qv::widgets
