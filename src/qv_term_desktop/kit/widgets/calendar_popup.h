#pragma once

// A month calendar that drops down under a date field to pick one day between two bounds: a
// header with the month name and the year between previous-year and next-year arrows, month
// stepping by the mouse wheel and the Up/Down and PageUp/PageDown keys, faint days outside the
// bounds, today in bold, and typed digits, points and deletions handed back to the field.

#include <QDate>
#include <QFrame>
#include <QPair>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <optional>

class QCalendarWidget;
class QLabel;
class QTableView;

namespace qv::widgets {

// The small self-painted arrow of the calendar's year row: -1 points back, +1 forward.
class YearArrow : public QPushButton {
    Q_OBJECT

public:
    static constexpr int SIDE = 22;
    static constexpr int TRIANGLE = 8;

    YearArrow(int direction, QWidget* parent = nullptr);
    int direction() const { return direction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int direction_;
};

class CalendarPopup : public QFrame {
    Q_OBJECT

public:
    static constexpr int CELL = 32;
    static constexpr int MIN_SIDE = 7 * CELL;  // 224 px
    // Wheel angle (eighths of a degree) per month step: one notch.
    static constexpr int WHEEL_STEP = 120;

    explicit CalendarPopup(QWidget* parent = nullptr);

    // The widget that receives keys typed into the calendar (the date field sets itself).
    void set_forward_to(QWidget* widget) { forward_to_ = widget; }
    QWidget* forward_to() const { return forward_to_; }

    // A lower bound after the upper one is replaced by the upper one.
    void set_range(const QDate& lower, const QDate& upper);
    // Selects the day (the upper bound for none), moved into the bounds, and shows its month.
    void show_date(const std::optional<QDate>& value);
    // Shows the date and opens under the anchor (above it when there is no room below).
    void open_for(QWidget* anchor, const std::optional<QDate>& value);
    // Each returns whether the shown month changed. Month steps never cross a year.
    bool step_month(int count);
    bool step_year(int count);

    QCalendarWidget* calendar() const { return calendar_; }
    QTableView* day_table() const { return table_; }
    QPair<QDate, QDate> bounds() const { return {lower_, upper_}; }
    // The shown year and month.
    QPair<int, int> page() const;
    QLabel* month_label() const { return month_; }
    QLabel* year_label() const { return year_; }
    YearArrow* previous_year() const { return prev_; }
    YearArrow* next_year() const { return next_; }

signals:
    void picked(const QDate& date);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void show_month(int year, int month);
    void refresh_header();
    void paint_bounds();
    void restyle();
    void pick(const QDate& date);
    void hand_back(const QKeyEvent* event);

    QPointer<QWidget> forward_to_;
    QDate lower_;
    QDate upper_;
    int wheel_ = 0;
    QString styled_for_;
    QCalendarWidget* calendar_;
    QTableView* table_ = nullptr;
    QLabel* month_;
    QLabel* year_;
    YearArrow* prev_;
    YearArrow* next_;
};

}  // namespace qv::widgets
