/*
 * Implements the date input and the row that turns a preset or two dates into a report period. A
 * choice in the combo locks and fills both fields for a preset, or unlocks them for a custom
 * period. A field checks its own text when editing ends and then emits committed, upon which the
 * row checks the pair and emits changed. The outcome sits in valid_ and resolved_, which are
 * updated before changed goes out, so a listener can call request() at once.
 */
#include "qv_term_desktop/screens/reports/date_field.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/calendar_popup.h"
#include "qv_term_desktop/runtime/i18n/texts.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <algorithm>

namespace qv::screens::reports {

namespace {

// Style sheet selectors on a property are not evaluated again when it changes, hence the unpolish
// and polish. The isValid test lets the first call with false through: an unset property also
// reads as false, yet it still has to be set.
void set_flag_property(QWidget* widget, const char* name, bool on)
{
    if (widget->property(name).toBool() == on && widget->property(name).isValid()) return;
    widget->setProperty(name, on);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Any code other than the two named here gets the format message.
QString error_text(const QString& code)
{
    if (code == text::ERR_FUTURE) return qv::t(u"date_field.err.future");
    if (code == text::ERR_BEFORE_START) return qv::t(u"date_field.err.before_start");
    return qv::t(u"date_field.err.format");
}

}  // namespace

// ---- DateField ----

DateField::DateField(QWidget* parent) : QLineEdit(parent), lower_(text::ALL_TIME_FLOOR), upper_(text::local_today())
{
    // The pattern only limits the characters, so a partial entry such as "31.2" is acceptable
    // input and still ends editing. Whether it is a date is decided in commit().
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,10}")), this));
    setMaxLength(MAX_CHARS);
    setPlaceholderText(qv::t(u"date_field.placeholder"));
    setFixedWidth(WIDTH);
    connect(this, &QLineEdit::editingFinished, this, &DateField::commit);
    set_locked(false);
}

void DateField::set_bounds(const QDate& a, const QDate& b)
{
    lower_ = std::min(a, b);
    upper_ = b;
    // Only an upper bound equal to today moves on with the calendar; refresh_today() leaves any
    // other bound alone.
    tracks_today_ = b == text::local_today();
    if (calendar_) calendar_->set_range(lower_, upper_);
}

// setText does not raise editingFinished, so commit() does not run and the row is not told.
void DateField::set_date(const std::optional<QDate>& date)
{
    setText(date ? text::format_date(*date) : QString());
    error_.clear();
    flagged_ = false;
    update_look();
}

// The text is parsed at each call, but error_ dates from the last commit() or set_date(), not from
// the latest keystroke.
std::optional<QDate> DateField::value() const
{
    if (!error_.isEmpty()) return std::nullopt;
    return text::parse_date(text());
}

void DateField::flag(bool on)
{
    flagged_ = on;
    update_look();
}

// A locked field is read-only and takes no focus, and commit() and the mouse handler also test
// locked_. The sheet in restyle() selects on the "locked" property, so the style is applied again
// after the property changes.
void DateField::set_locked(bool locked)
{
    locked_ = locked;
    setReadOnly(locked);
    setCursor(locked ? Qt::ArrowCursor : Qt::IBeamCursor);
    setFocusPolicy(locked ? Qt::NoFocus : Qt::StrongFocus);
    setProperty("locked", locked);
    restyle();
    style()->unpolish(this);
    style()->polish(this);
}

// Runs when editing ends, after a calendar pick and when the row retries a date. A refused text
// stays as typed so that the user can correct it. The flag is dropped because it reflects the
// row's verdict on the previous text; committed goes out on failure too, so that the row can judge
// again.
void DateField::commit()
{
    if (locked_) return;
    refresh_today();
    const text::DateCheck check = text::check_date(text(), upper_);
    if (check.value) setText(text::format_date(*check.value));
    error_ = check.error;
    flagged_ = false;
    update_look();
    emit committed();
}

// The pop-up is created on first use and owned by the field. A picked day takes the same route as
// a typed one, through commit(), so it gets the same check and signal.
widgets::CalendarPopup* DateField::calendar()
{
    if (!calendar_) {
        calendar_ = new widgets::CalendarPopup(this);
        calendar_->set_forward_to(this);
        calendar_->set_range(lower_, upper_);
        connect(calendar_, &widgets::CalendarPopup::picked, this, [this](const QDate& day) {
            setText(text::format_date(day));
            setFocus(Qt::OtherFocusReason);
            commit();
        });
    }
    return calendar_;
}

void DateField::open_calendar()
{
    widgets::CalendarPopup* popup = calendar();
    refresh_today();
    // The range is set again because the upper bound may have moved on since the pop-up was
    // created.
    popup->set_range(lower_, upper_);
    popup->open_for(this, text::parse_date(text()));
}

void DateField::refresh_today()
{
    // An upper bound of today moves on at midnight, so a dialog left open accepts the new day.
    if (tracks_today_) upper_ = std::max(upper_, text::local_today());
}

void DateField::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && !locked_) open_calendar();
}

void DateField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

// The field looks wrong for either of two reasons: its own text was refused, or the row flagged it
// as part of a bad pair.
void DateField::update_look()
{
    set_flag_property(this, "error", !error_.isEmpty() || flagged_);
}

void DateField::restyle()
{
    const design::Palette& c = design::colors();
    const QString sheet =
        QStringLiteral("QLineEdit[locked=\"true\"] { color: %1; background: %2; }").arg(c.text_muted, c.surface);
    // Setting a sheet can itself cause change events, so an unchanged sheet is not applied again.
    if (styleSheet() != sheet) setStyleSheet(sheet);
}

// ---- PeriodRow ----

PeriodRow::PeriodRow(const QList<std::int64_t>& presets, std::int64_t default_days,
                     const std::optional<QDate>& accounting_start, QWidget* parent)
    : QWidget(parent),
      accounting_start_(accounting_start),
      combo_(new QComboBox(this)),
      from_(new DateField(this)),
      to_(new DateField(this)),
      note_(new QLabel(this))
{
    QList<std::int64_t> seen;
    for (const std::int64_t days : presets) {
        // Presets of zero or fewer days and repeats are dropped: 30, 30, 0, 90 yields the entries
        // 30 and 90, followed by all time and custom.
        if (days <= 0 || seen.contains(days)) continue;
        seen.append(days);
        combo_->addItem(qv::t(u"date_field.preset", days), QVariant::fromValue<qint64>(days));
    }
    combo_->addItem(qv::t(u"date_field.all_time"), QVariant::fromValue<qint64>(text::ALL_TIME));
    combo_->addItem(qv::t(u"date_field.custom"), QVariant::fromValue<qint64>(text::CUSTOM));
    const int chosen = combo_->findData(QVariant::fromValue<qint64>(default_days));
    // findData gives -1 for a default that is not in the list, and the first entry is then chosen.
    // The combo is not connected yet, so this emits no changed.
    combo_->setCurrentIndex(std::max(chosen, 0));

    const design::Metrics& m = design::METRICS;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(m.gap_sm);
    grid->setVerticalSpacing(m.gap_xs);
    auto caption = [this](QStringView key) {
        auto* label = new QLabel(qv::t(key), this);
        label->setObjectName(QStringLiteral("fieldCaption"));
        return label;
    };
    grid->addWidget(combo_, 0, 0);
    grid->addWidget(caption(u"date_field.from"), 0, 1);
    grid->addWidget(from_, 0, 2);
    grid->addWidget(caption(u"date_field.to"), 0, 3);
    grid->addWidget(to_, 0, 4);
    grid->setColumnStretch(5, 1);
    note_->setWordWrap(true);
    // The note spans columns 2 to 5 of the second row, beneath the fields and into the stretching
    // column.
    grid->addWidget(note_, 1, 2, 1, 4);

    connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
        apply_choice();
        emit changed();
    });
    for (DateField* field : {from_, to_}) {
        connect(field, &DateField::committed, this, [this] {
            if (is_custom()) check_pair();
            emit changed();
        });
    }
    // Called directly, since the initial index was set before the combo was connected.
    apply_choice();
}

bool PeriodRow::is_custom() const
{
    return combo_->currentData().toLongLong() == text::CUSTOM;
}

// A preset is passed on as its number of days without dates, a custom period as two dates without
// a preset. The dates come from resolved_, not from the fields, so text that has not been checked
// cannot get into a request.
std::optional<PeriodRequest> PeriodRow::request() const
{
    if (!valid_) return std::nullopt;
    if (is_custom()) {
        if (!resolved_) return std::nullopt;
        return PeriodRequest{std::nullopt, resolved_->first, resolved_->second};
    }
    return PeriodRequest{int(combo_->currentData().toLongLong()), std::nullopt, std::nullopt};
}

void PeriodRow::refresh_today()
{
    if (!is_custom()) {
        apply_choice();
        return;
    }
    for (DateField* field : {from_, to_}) {
        // A date typed as tomorrow before midnight was refused as future. Committing it again
        // moves the field's upper bound to the new day and can clear that error; the committed
        // signal also makes the row emit changed.
        if (field->error() == text::ERR_FUTURE) field->commit();
    }
    check_pair();
}

// With a preset the dates are only displayed, and the next request still sends the preset. With a
// custom period they also replace resolved_, so that the request matches what the fields show.
void PeriodRow::show_resolved(const std::optional<QDate>& start, const std::optional<QDate>& end)
{
    if (!start || !end) return;
    from_->set_date(*start);
    to_->set_date(*end);
    if (is_custom()) resolved_ = qMakePair(*start, *end);
}

// Today is read once so that the bounds and the preset's range agree. On a switch to custom the
// fields keep the dates of the former preset as a starting point, and check_pair() judges them. On
// a switch back, set_date() clears errors left by custom input.
void PeriodRow::apply_choice()
{
    const QDate today = text::local_today();
    for (DateField* field : {from_, to_}) {
        field->set_bounds(text::floor_of(accounting_start_), today);
        field->set_locked(!is_custom());
    }
    if (is_custom()) {
        check_pair();
        return;
    }
    const auto [start, end] = text::preset_range(int(combo_->currentData().toLongLong()), today, accounting_start_);
    from_->set_date(start);
    to_->set_date(end);
    valid_ = true;
    resolved_.reset();
    show_caption();
}

// Clears the old range first, so that each early return leaves none behind. Errors of single
// fields come first, "from" before "to", then unreadable dates, and last the relation between the
// two.
void PeriodRow::check_pair()
{
    resolved_.reset();
    // Today is read again at each check, so a row left open past midnight accepts the new day.
    const QDate today = text::local_today();
    for (DateField* field : {from_, to_}) field->set_bounds(text::floor_of(accounting_start_), today);
    for (DateField* field : {from_, to_}) {
        if (!field->error().isEmpty()) {
            fail(field->error());
            return;
        }
    }
    const std::optional<QDate> start = from_->value();
    const std::optional<QDate> end = to_->value();
    if (!start || !end) {
        from_->flag(!start);
        to_->flag(!end);
        fail(text::ERR_FORMAT);
        return;
    }
    const text::RangeCheck range = text::resolve_range(*start, *end, accounting_start_);
    if (!range.error.isEmpty()) {
        // The fault lies in the pair, so both fields are marked.
        from_->flag(true);
        to_->flag(true);
        fail(range.error);
        return;
    }
    from_->flag(false);
    to_->flag(false);
    // The range kept is the one resolve_range returned, not the two dates passed to it.
    resolved_ = qMakePair(*range.start, *range.end);
    valid_ = true;
    show_caption();
}

void PeriodRow::fail(const QString& code)
{
    valid_ = false;
    note_error_ = true;
    note_->setText(error_text(code));
    paint_note();
}

// Replaces an error note with the accounting start, or with nothing when there is no such date.
void PeriodRow::show_caption()
{
    note_error_ = false;
    note_->setText(accounting_start_
                       ? qv::t(u"date_field.since", {{QStringLiteral("date"), text::format_date(*accounting_start_)}})
                       : QString());
    paint_note();
}

// The colour is written into the sheet as text, so a palette change needs a new sheet. note_error_
// remembers which colour applies, and the note's text stays untouched.
void PeriodRow::paint_note()
{
    const design::Palette& c = design::colors();
    note_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1; background: transparent;")
                             .arg(note_error_ ? c.loss : c.text_muted));
}

void PeriodRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paint_note();
}

}  // namespace qv::screens::reports
