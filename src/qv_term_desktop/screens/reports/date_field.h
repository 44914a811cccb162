#pragma once

// The period row of the reports dialog: a preset combo ("Last 30 days", "All time", "Custom
// period") and "from" and "to" date fields with a note line, which yields the period request of
// a report download. A date field takes typed DD.MM.YYYY dates and opens the calendar pop-up on
// a click while it is editable.

#include "qv_term_desktop/runtime/text/report_period.h"

#include <QDate>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace qv::widgets {
class CalendarPopup;
}

namespace qv::screens::reports {

using text::PeriodRequest;

class DateField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int WIDTH = 112;
    static constexpr int MAX_CHARS = 10;

    explicit DateField(QWidget* parent = nullptr);

    // Keeps the earlier date as the lower bound and the other as the upper one.
    void set_bounds(const QDate& a, const QDate& b);
    QPair<QDate, QDate> bounds() const { return {lower_, upper_}; }
    // Writes the date (empty for none) and clears the error and the flag; emits nothing.
    void set_date(const std::optional<QDate>& date);
    // None while the field holds an error, else the date its text reads as.
    std::optional<QDate> value() const;
    const QString& error() const { return error_; }
    // Marks the field wrong on its row's behalf.
    void flag(bool on);
    bool flagged() const { return flagged_; }
    void set_locked(bool locked);
    bool locked() const { return locked_; }
    // Checks the text against the upper bound as today, rewrites a good date and emits committed.
    void commit();
    widgets::CalendarPopup* calendar();
    void open_calendar();

signals:
    void committed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void update_look();
    void restyle();
    void refresh_today();

    QDate lower_;
    QDate upper_;
    QString error_;
    bool flagged_ = false;
    bool locked_ = false;
    bool tracks_today_ = true;
    widgets::CalendarPopup* calendar_ = nullptr;
};

class PeriodRow : public QWidget {
    Q_OBJECT

public:
    PeriodRow(const QList<std::int64_t>& presets, std::int64_t default_days,
              const std::optional<QDate>& accounting_start, QWidget* parent = nullptr);

    // None while the row is invalid (or no custom range is resolved).
    std::optional<PeriodRequest> request() const;
    bool is_valid() const { return valid_; }
    bool is_custom() const;
    // Reads today again: a preset shows its range up to the new day, and a custom date refused as
    // later than today is checked again, so a row left open past midnight accepts the new day.
    void refresh_today();
    // Shows the service's period for a saved report; nothing when either date is missing.
    void show_resolved(const std::optional<QDate>& start, const std::optional<QDate>& end);

    QPair<DateField*, DateField*> fields() const { return {from_, to_}; }
    QComboBox* combo() const { return combo_; }
    QLabel* note() const { return note_; }

signals:
    void changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply_choice();
    void check_pair();
    void fail(const QString& code);
    void show_caption();
    void paint_note();

    std::optional<QDate> accounting_start_;
    bool valid_ = true;
    bool note_error_ = false;
    std::optional<QPair<QDate, QDate>> resolved_;
    QComboBox* combo_;
    DateField* from_;
    DateField* to_;
    QLabel* note_;
};

}  // namespace qv::screens::reports
