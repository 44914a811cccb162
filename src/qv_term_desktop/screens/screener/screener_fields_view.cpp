/*
 * Typed characters pass a validator built from the same patterns PickGroup applies to pasted text,
 * so both ways into a field obey one rule. Edits are announced through QLineEdit's textEdited and
 * editingFinished; choose() and paste() emit them by hand because setText() emits neither. As an
 * event filter, PickGroup sees the presses and keys of its fields first and swallows those meant
 * for the group. Debounce stands apart: a caller schedules an action under a key, and the timer,
 * flush() or cancel() settles it.
 */
#include "qv_term_desktop/screens/screener/screener_fields_view.h"

#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/screens/screener/screener_filters.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCompleter>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::screener {
namespace {

const QRegularExpression& rule(bool integer)
{
    // Both patterns accept an empty text, so a field can be cleared. As decimals ".5", "12,5" and
    // the half-typed "12," pass; a 13th whole digit or a 7th fraction digit is refused.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{0,12}$"));
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{0,12}([.,][0-9]{0,6})?$"));
    return integer ? whole : decimal;
}

bool is_enter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Return or Enter is handled as usual; then the widget gives up its focus, committing its value.
class EnterCommits : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && is_enter(static_cast<QKeyEvent*>(event))) {
            if (auto* widget = qobject_cast<QWidget*>(watched)) {
                // The filter runs before the widget has seen the key, so the focus is dropped one
                // event loop pass later. With the widget as context, the call lapses if the widget
                // is destroyed first.
                QTimer::singleShot(0, widget, [widget] { widget->clearFocus(); });
            }
        }
        return false;
    }
};

}  // namespace

bool field_text_allowed(const QString& text, bool integer)
{
    return rule(integer).match(text).hasMatch();
}

PresetField::PresetField(QStringList presets, bool integer, const QString& placeholder, const QString& tooltip,
                         QWidget* parent)
    : QLineEdit(parent), presets_(std::move(presets)), integer_(integer)
{
    setObjectName(QStringLiteral("cellField"));
    setAlignment(Qt::AlignCenter);
    setValidator(new QRegularExpressionValidator(rule(integer), this));
    setPlaceholderText(placeholder);
    setToolTip(tooltip);
    if (!presets_.isEmpty()) {
        auto* completer = new QCompleter(new QStringListModel(presets_, this), this);
        // Unfiltered, so the text already in the field does not narrow the list of presets.
        completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        setCompleter(completer);
        // The line edit drops every connection from its completer to itself whenever it loses
        // focus, so the choice is taken through the completer's own context.
        connect(completer, qOverload<const QString&>(&QCompleter::activated), completer,
                [this](const QString& text) { choose(text); });
    }
}

void PresetField::open_presets()
{
    selectAll();
    if (QCompleter* c = completer()) {
        c->setCompletionPrefix(QString());
        c->complete();
    }
}

void PresetField::focusInEvent(QFocusEvent* event)
{
    // The focus comes back after the presets pop-up closes: that is the same edit, and Escape
    // must still restore what was shown before it began.
    if (event->reason() != Qt::PopupFocusReason) {
        held_ = text();
    }
    QLineEdit::focusInEvent(event);
}

void PresetField::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (!presets_.isEmpty()) {
        // The press first places the cursor; opening is deferred until its handling is over, so
        // the selection of the whole text comes last.
        QTimer::singleShot(0, this, &PresetField::open_presets);
    }
}

void PresetField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (completer() && completer()->popup()->isVisible()) {
            completer()->popup()->hide();
        }
        // setText() emits no textEdited, so restored() is the owner's only notice here. It goes
        // out before clearFocus(), whose loss of focus can emit editingFinished, so the owner has
        // dropped its pending edit by then.
        if (text() != held_) {
            setText(held_);
            emit restored();
        }
        clearFocus();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    if (is_enter(event)) {
        clearFocus();
    }
}

// Replays a typed edit in its usual order: the text is in place before textEdited, and
// editingFinished follows it, so listeners need no separate path for presets.
void PresetField::choose(const QString& text)
{
    setText(text);
    emit textEdited(text);
    emit editingFinished();
    clearFocus();
}

std::optional<wire::Decimal> field_value(const QLineEdit* field)
{
    return parse_number(field->text());
}

std::optional<long long> field_int(const QLineEdit* field)
{
    const auto value = field_value(field);
    if (!value) {
        return std::nullopt;
    }
    try {
        // "12.9" gives 12. A number that raises DecimalError here, such as one too large for 64
        // bits, reads as none, just like a text that is no number.
        return value->quantize(0, wire::Rounding::down).to_int64();
    } catch (const wire::DecimalError&) {
        return std::nullopt;
    }
}

void set_field(QLineEdit* field, const std::optional<wire::Decimal>& value)
{
    const QString text = value ? widgets::fmt_amount(*value) : QString();
    // Rewriting an equal text would still move the cursor and clear the undo history. Texts are
    // compared, not numbers, so another spelling of the same number is replaced.
    if (text != field->text()) {
        field->setText(text);
    }
}

void set_error(QWidget* widget, bool on)
{
    // A property never set reads as false, so clearing the error of a fresh widget costs no
    // restyling.
    if (widget->property("error").toBool() == on) {
        return;
    }
    widget->setProperty("error", on);
    // A style sheet rule that selects on a property is evaluated when the widget is polished;
    // without this the old look would stay.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The holder is created without a parent, so the caller must place it in a layout or own it. The
// field becomes a child of the holder and is destroyed with it.
QWidget* captioned(QWidget* field, const QString& caption)
{
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* label = new QLabel(caption, holder);
    label->setObjectName(QStringLiteral("fieldCaption"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The caption's width is ignored, so a long caption is cut off instead of widening the field's
    // column.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(label);
    layout->addWidget(field);
    return holder;
}

void enter_commits(QWidget* widget)
{
    widget->installEventFilter(new EnterCommits(widget));
}

PickGroup::PickGroup(QObject* parent) : QObject(parent)
{}

void PickGroup::register_field(PresetField* field, const QString& column, int row)
{
    // Registering a field again only updates its column and row; a second connection or list entry
    // would outlive the single removal in forget().
    if (!fields_.contains(field)) {
        registered_ << field;
        field->installEventFilter(this);
        connect(field, &QObject::destroyed, this, &PickGroup::forget);
    }
    fields_.insert(field, Entry{column, row});
}

QList<PresetField*> PickGroup::picked() const
{
    return picks_;
}

void PickGroup::clear()
{
    // The anchor stays, so a later Shift press in its column still spans from it.
    set_picks({});
}

void PickGroup::pick(PresetField* field, bool extend, bool span)
{
    const auto entry = fields_.constFind(field);
    if (entry == fields_.constEnd()) {
        return;
    }
    const QString column = entry->column;
    // With the anchor at row 2, Shift on row 5 picks rows 2 to 5. The anchor does not move, so
    // Shift on row 1 next picks rows 1 and 2. Without an anchor in this column the press falls
    // through to the cases below.
    if (span && anchor_ && fields_.value(anchor_).column == column) {
        const int a = fields_.value(anchor_).row;
        const int lo = std::min(a, entry->row);
        const int hi = std::max(a, entry->row);
        QList<PresetField*> picks;
        for (PresetField* f : registered_) {
            const Entry& e = fields_[f];
            if (e.column == column && e.row >= lo && e.row <= hi) {
                picks << f;
            }
        }
        std::stable_sort(picks.begin(), picks.end(),
                         [this](PresetField* x, PresetField* y) { return fields_[x].row < fields_[y].row; });
        set_picks(picks);
        return;
    }
    // Picks from another column are dropped first, which keeps all picks in one column. The anchor
    // moves here even when the press removes the field from the picks.
    if (extend) {
        QList<PresetField*> picks;
        for (PresetField* f : picks_) {
            if (fields_[f].column == column) {
                picks << f;
            }
        }
        if (picks.contains(field)) {
            picks.removeAll(field);
        } else {
            picks << field;
        }
        set_picks(picks);
        anchor_ = field;
        return;
    }
    // A plain press picks nothing and only sets the anchor: after one on row 1, Ctrl on row 3
    // leaves row 3 as the sole pick.
    set_picks({});
    anchor_ = field;
}

QList<PresetField*> PickGroup::paste(const QString& text)
{
    QList<PresetField*> written;
    // Runs over a copy, since handlers of the signals emitted below may change the picks.
    for (PresetField* field : QList<PresetField*>(picks_)) {
        if (!field_text_allowed(text, field->integer())) {
            // A pasted text obeys the same rule as a typed one; what breaks it is never sent.
            set_error(field, true);
            continue;
        }
        if (field->text() != text) {
            field->setText(text);
            emit field->textEdited(text);
        }
        // Sent even when the text was already the same, and such a field counts as written.
        emit field->editingFinished();
        written << field;
    }
    return written;
}

PresetField* PickGroup::registered_field(const QObject* object) const
{
    // Found by address as a QObject: a watched or dying object is never cast down to a field.
    for (PresetField* field : registered_) {
        if (static_cast<const QObject*>(field) == object) {
            return field;
        }
    }
    return nullptr;
}

bool PickGroup::eventFilter(QObject* watched, QEvent* event)
{
    PresetField* field = registered_field(watched);
    if (field == nullptr) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const Qt::KeyboardModifiers mods = static_cast<QMouseEvent*>(event)->modifiers();
        const bool span = mods.testFlag(Qt::ShiftModifier);
        const bool extend = mods.testFlag(Qt::ControlModifier);
        pick(field, extend, span);
        // Taking the event keeps the press from the field, whose own handler would open the
        // presets. If both keys are held, pick() tries the span first.
        if (span || extend) {
            // The press was the group's: the focus the application gave the field on it goes.
            if (field->hasFocus()) {
                field->clearFocus();
            }
            return true;
        }
        return false;
    }
    // With fewer than two picks the field pastes by itself, under its validator.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) &&
        picks_.size() > 1) {
        const QString text = QGuiApplication::clipboard()->text().trimmed();
        if (!text.isEmpty()) {
            paste(text);
        }
        // Taken even when the clipboard holds no text, so the focused field never pastes alone
        // while a group is picked.
        return true;
    }
    return false;
}

void PickGroup::forget(QObject* object)
{
    PresetField* field = registered_field(object);
    if (field == nullptr) {
        return;
    }
    // The pointer is only compared from here on: the field is being destroyed.
    fields_.remove(field);
    // Removed directly, not through set_picks(), which would restyle a widget that is being
    // destroyed.
    registered_.removeAll(field);
    picks_.removeAll(field);
    if (anchor_ == field) {
        anchor_ = nullptr;
    }
}

void PickGroup::set_picks(QList<PresetField*> picks)
{
    // Both loops compare the old picks with the new, so picks_ is replaced only after them. Fields
    // whose state stays the same are not restyled.
    for (PresetField* f : picks_) {
        if (!picks.contains(f)) {
            f->setProperty("picked", false);
            f->style()->unpolish(f);
            f->style()->polish(f);
        }
    }
    for (PresetField* f : picks) {
        if (!picks_.contains(f)) {
            f->setProperty("picked", true);
            f->style()->unpolish(f);
            f->style()->polish(f);
        }
    }
    picks_ = std::move(picks);
}

Debounce::Debounce(QObject* parent, int delay_ms) : QObject(parent), delay_ms_(delay_ms)
{}

void Debounce::schedule(const QString& key, std::function<void()> action)
{
    const auto it = std::find_if(actions_.begin(), actions_.end(), [&key](const auto& a) { return a.first == key; });
    if (it != actions_.end()) {
        // A replaced action keeps its place: scheduling a, b, then a again leaves the new a ahead
        // of b.
        it->second = std::move(action);
    } else {
        actions_.emplace_back(key, std::move(action));
    }
    QTimer*& timer = timers_[key];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, key] { flush(key); });
    }
    // Restarting moves the deadline: with a delay of 500 ms, edits at 0, 200 and 400 ms run one
    // action at about 900 ms. The key's timer is kept and reused.
    timer->start(delay_ms_);
}

void Debounce::flush(const std::optional<QString>& key)
{
    if (!key) {
        // pending() returns a copy, so actions may schedule or cancel keys meanwhile. A key
        // cancelled by then is skipped; one that first becomes pending during the loop waits for
        // its timer.
        for (const QString& k : pending()) {
            flush(k);
        }
        return;
    }
    // Stopped so that an early flush is not followed by a timeout; a key never scheduled has no
    // timer.
    if (QTimer* timer = timers_.value(*key)) {
        timer->stop();
    }
    const auto it = std::find_if(actions_.begin(), actions_.end(), [&key](const auto& a) { return a.first == *key; });
    if (it == actions_.end()) {
        return;
    }
    // Removed before it runs: the action may schedule the key again.
    std::function<void()> action = std::move(it->second);
    actions_.erase(it);
    action();
}

void Debounce::cancel()
{
    for (QTimer* timer : std::as_const(timers_)) {
        timer->stop();
    }
    actions_.clear();
}

void Debounce::cancel(const QString& key)
{
    if (QTimer* timer = timers_.value(key)) {
        timer->stop();
    }
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&key](const auto& a) { return a.first == key; }),
                   actions_.end());
}

QStringList Debounce::pending() const
{
    QStringList keys;
    for (const auto& [key, action] : actions_) {
        keys << key;
    }
    return keys;
}

}  // namespace qv::screens::screener
