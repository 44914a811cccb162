/*
 * Edits up to ten lots as pairs of linked fields, a quote and a base amount, and recalculates one
 * from the other when the user types or the legs' prices change. A row's from_base flag tells
 * which amount leads. Values set by the program are written while guard_ is true, which the change
 * handlers test, so one field's update does not set off the other's. After a change the rows are
 * checked against both legs' limits, and the history line follows the smallest lot. touched_
 * records user edits, after which the default lots are no longer replaced.
 */
#include "qv_term_desktop/screens/binding_form/lot_grid_view.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/kit/widgets/buttons.h"
#include "qv_term_desktop/kit/widgets/fields.h"
#include "qv_term_desktop/runtime/config/prefs.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/screens/binding_form/binding_form_state.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::screens::binding_form {

using i18n::t;
using widgets::DecSpin;

namespace {

constexpr double FIELD_MAX = 1e9;

// Both texts are escaped because the labels show rich text; a ticker with markup characters must
// appear as written.
QString caption_html(const QString& caption, const QString& unit)
{
    const auto& p = design::colors();
    QString html = QStringLiteral("<span style='color:%1'>%2</span>").arg(p.text_muted, caption.toHtmlEscaped());
    if (!unit.isEmpty()) {
        html += QStringLiteral(" <span style='color:%1'>%2</span>").arg(p.text, unit.toHtmlEscaped());
    }
    return html;
}

QLabel* caption_label()
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(QStringLiteral("font-size: 11px;"));
    return label;
}

}  // namespace

// The signal handlers capture a pointer to the row, so it lives on the heap and its address must
// stay valid until drop() has cut the connections. The grid owns the Row itself; the widgets
// belong to box and go with it.
struct LotGridView::Row {
    QWidget* box = nullptr;
    QLabel* label = nullptr;
    QLabel* quote_caption = nullptr;
    QLabel* base_caption = nullptr;
    DecSpin* quote = nullptr;
    DecSpin* base = nullptr;
    QPushButton* remove = nullptr;
    QLabel* note = nullptr;
    // The base is the lot's own value (loaded, typed or rounded) rather than one computed from
    // the quote: a new price then moves the quote, never the base.
    bool from_base = false;
    // One of the preferences' default lots the user has not changed: where it rounds to no lot
    // at the pair's precision it counts as none instead of holding the save up.
    bool preset = false;
};

LotGridView::LotGridView(QWidget* parent) : QGroupBox(t(u"form.box.lot_grid"), parent)
{
    auto* layout = new QVBoxLayout(this);

    auto* step_row = new QHBoxLayout;
    step_row->addWidget(new QLabel(t(u"form.lots.step")));
    step_combo_ = widgets::no_wheel(new QComboBox);
    step_combo_->setMaximumWidth(240);
    for (const Decimal& step : rounding_steps()) {
        // The data holds the exact decimal as text, which step() parses back; the visible text is
        // formatted for reading and is not parsed.
        step_combo_->addItem(text::num(step), step.to_qstring());
    }
    // Selects index 7, where 0.01 stands in the list. The signal is connected further down, so
    // this first selection does not run step_changed().
    step_combo_->setCurrentIndex(static_cast<int>(rounding_steps().indexOf(default_rounding_step())));
    step_row->addWidget(step_combo_);
    step_row->addStretch(1);
    layout->addLayout(step_row);

    rows_box_ = new QVBoxLayout;
    rows_box_->setSpacing(4);
    layout->addLayout(rows_box_);

    auto* buttons = new QHBoxLayout;
    add_ = new QPushButton(t(u"settings.lots.add"));
    round_ = new QPushButton(t(u"form.lots.round_all"));
    buttons->addWidget(add_);
    buttons->addWidget(round_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    readiness_ = new QLabel;
    readiness_->setTextFormat(Qt::PlainText);
    layout->addWidget(readiness_);
    auto* note = new QLabel(t(u"form.lots.note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(design::colors().text_muted));
    layout->addWidget(note);

    connect(step_combo_, &QComboBox::currentIndexChanged, this, [this] { step_changed(); });
    connect(add_, &QPushButton::clicked, this, [this] {
        // The new row starts empty. A refusal at the limit changes nothing, so it does not count
        // as an edit.
        if (add_row(Decimal(0))) {
            touched_ = true;
        }
    });
    connect(round_, &QPushButton::clicked, this, [this] { round_all(false); });
}

Decimal LotGridView::step() const
{
    return Decimal::from_string(step_combo_->currentData().toString());
}

int LotGridView::decimals() const
{
    return step_decimals(step());
}

Decimal LotGridView::pair_mult() const
{
    // The namespace is needed because the member function hides the free one of the same name.
    return binding_form::pair_mult(a_, b_);
}

std::optional<Decimal> LotGridView::mean() const
{
    return mean_price(a_, b_);
}

// A new price or multiplier changes amounts and needs the recalculation, which also rechecks the
// rows; a new step or minimum order needs only the checks. The facts are stored first, since both
// paths read a_ and b_. The history line is refreshed either way, as its lookup depends on the
// multiplier.
void LotGridView::set_leg(bool leg_a, const LegFacts& facts)
{
    LegFacts& leg = leg_a ? a_ : b_;
    const bool price_changed = leg.last_price != facts.last_price || leg.multiplier != facts.multiplier;
    const bool check_changed = leg.step != facts.step || leg.min_order != facts.min_order;
    leg = facts;
    if (price_changed) {
        prices_changed();
    } else if (check_changed) {
        check_all();
    }
    refresh_readiness();
}

void LotGridView::set_units(const std::optional<QString>& pair_ticker)
{
    unit_ = pair_ticker;
    // The unit appears in the captions, which renumber() writes.
    renumber();
}

// Rows with a base of 0 are skipped, so an index in the result need not be the row's index in the
// grid.
QList<Decimal> LotGridView::values() const
{
    QList<Decimal> out;
    for (const Row* row : rows_) {
        const Decimal base = row->base->decimal_value();
        if (base.sign() > 0) {
            out.append(shortest(base));
        }
    }
    return out;
}

std::optional<Decimal> LotGridView::smallest() const
{
    const QList<Decimal> lots = values();
    if (lots.isEmpty()) {
        return std::nullopt;
    }
    return *std::min_element(lots.begin(), lots.end());
}

bool LotGridView::has_zero_lot() const
{
    // Without a price no base can be computed from a quote, so a 0 says nothing about rounding
    // yet. With one, a quote of 5 at a price of 60000 gives 0.00008333, which a two-place field
    // holds as 0.
    if (!mean()) {
        return false;
    }
    return std::any_of(rows_.begin(), rows_.end(), [](const Row* row) {
        return !row->preset && row->quote->decimal_value().sign() > 0 && row->base->decimal_value().sign() <= 0;
    });
}

// The pointers in rows_ dangle between the loop and clear(), so nothing that reads the rows may
// run in between. touched_ stays as it was.
void LotGridView::clear_rows()
{
    for (Row* row : rows_) {
        drop(row);
    }
    rows_.clear();
    refresh_readiness();
}

// With a base given, both amounts are taken as they are and the base leads from then on. Without
// one, the base is computed from the quote if a mean price is known; otherwise it stays 0 until
// prices_changed() fills it in.
bool LotGridView::add_row(const Decimal& quote, const std::optional<Decimal>& base)
{
    if (rows_.size() >= MAX_BINDING_LOTS) {
        on_status(t(u"form.lots.max", MAX_BINDING_LOTS, {{QStringLiteral("n"), MAX_BINDING_LOTS}}));
        return false;
    }
    auto* row = new Row;
    row->box = new QWidget;
    auto* grid = new QGridLayout(row->box);
    grid->setContentsMargins(0, 0, 0, 0);
    row->label = new QLabel;
    row->quote_caption = caption_label();
    row->base_caption = caption_label();
    row->quote = new DecSpin(2, 0.0, FIELD_MAX);
    row->quote->setMinimumWidth(130);
    // The field takes the precision of the step selected now, so a base with more places is
    // rounded on entry. Select the step before adding rows that need finer amounts.
    row->base = new DecSpin(decimals(), 0.0, FIELD_MAX);
    row->base->setSingleStep(step().to_double());
    row->base->setMinimumWidth(130);
    row->remove = widgets::square_button(QStringLiteral("×"), t(u"settings.lots.remove"), 24, 16);
    row->note = new QLabel;
    row->note->setTextFormat(Qt::PlainText);
    row->note->setWordWrap(true);
    row->note->hide();
    grid->addWidget(row->quote_caption, 0, 1);
    grid->addWidget(row->base_caption, 0, 2);
    grid->addWidget(row->label, 1, 0);
    grid->addWidget(row->quote, 1, 1);
    grid->addWidget(row->base, 1, 2);
    grid->addWidget(row->remove, 1, 3);
    grid->addWidget(row->note, 2, 0, 1, 5);
    grid->setColumnStretch(4, 1);

    guard_ = true;
    set_quote(*row, quote);
    if (base) {
        set_base(*row, *base);
        row->from_base = true;
    }
    guard_ = false;

    connect(row->quote, &QDoubleSpinBox::valueChanged, this, [this, row] {
        if (!guard_) {
            quote_from_user(*row);
        }
    });
    connect(row->base, &QDoubleSpinBox::valueChanged, this, [this, row] {
        if (!guard_) {
            base_from_user(*row);
        }
    });
    connect(row->remove, &QPushButton::clicked, this, [this, row] { remove_row(row); });

    // The row must be in the list before renumber(), which gives it its number and decides whether
    // it shows the captions.
    rows_.append(row);
    rows_box_->addWidget(row->box);
    renumber();
    if (!base) {
        const auto price = mean();
        if (price && price->sign() > 0 && quote.sign() > 0) {
            guard_ = true;
            set_base(*row, base_from_quote(quote, *price));
            guard_ = false;
        }
    }
    check_row(*row);
    refresh_readiness();
    return true;
}

// Does not take the row out of rows_; the caller does that and must not use the pointer
// afterwards.
void LotGridView::drop(Row* row)
{
    // The widgets go at the next loop turn; nothing of theirs may reach the row after now.
    row->quote->disconnect(this);
    row->base->disconnect(this);
    row->remove->disconnect(this);
    row->box->hide();
    row->box->deleteLater();
    delete row;
}

// Runs inside the click of a button that belongs to the row, so that button must outlive the call;
// drop() therefore only schedules the widgets' deletion. A row no longer in the list is ignored.
void LotGridView::remove_row(Row* row)
{
    const auto at = rows_.indexOf(row);
    if (at < 0) {
        return;
    }
    rows_.removeAt(at);
    drop(row);
    touched_ = true;
    renumber();
    refresh_readiness();
}

// The captions serve as column headings, so only the first row shows them. When that row is
// removed the next one has to take them over, which is why this runs after each removal as well as
// after an addition.
void LotGridView::renumber()
{
    for (int i = 0; i < rows_.size(); ++i) {
        Row& row = *rows_[i];
        row.label->setText(t(u"settings.lots.item", {{QStringLiteral("n"), i + 1}}));
        const bool first = i == 0;
        row.quote_caption->setVisible(first);
        row.base_caption->setVisible(first);
        if (first) {
            row.quote_caption->setText(
                caption_html(t(u"form.lots.caption.quote"), unit_ ? QStringLiteral("USD") : QString()));
            row.base_caption->setText(caption_html(t(u"form.lots.caption.base"), unit_.value_or(QString())));
        }
    }
}

void LotGridView::set_base(Row& row, const Decimal& value)
{
    // Rounds half up to the field's current places before the spin box sees the value. When the
    // precision changes too, setDecimals() has to come first.
    row.base->set_decimal(held(value, row.base->decimals()));
}

void LotGridView::set_quote(Row& row, const Decimal& value)
{
    row.quote->set_decimal(held(value, 2));
}

// Makes the quote lead. At a mean price of 64000 a quote of 1000 gives 0.015625, held as 0.02 at
// two places; the quote stays 1000 and is not corrected to 1280. Without a price, or with a quote
// of 0, the base keeps its value.
void LotGridView::quote_from_user(Row& row)
{
    touched_ = true;
    row.from_base = false;
    row.preset = false;
    const auto price = mean();
    const Decimal quote = row.quote->decimal_value();
    if (price && price->sign() > 0 && quote.sign() > 0) {
        guard_ = true;
        set_base(row, base_from_quote(quote, *price));
        guard_ = false;
    }
    check_row(row);
    refresh_readiness();
}

// Makes the base lead and rewrites the quote as its estimate: 0.02 at 64000 shows 1280.00. Without
// a price the quote keeps its old value until one arrives.
void LotGridView::base_from_user(Row& row)
{
    touched_ = true;
    row.from_base = true;
    row.preset = false;
    const auto price = mean();
    if (price && price->sign() > 0) {
        guard_ = true;
        set_quote(row, quote_estimate(row.base->decimal_value(), *price));
        guard_ = false;
    }
    check_row(row);
    refresh_readiness();
}

void LotGridView::prices_changed()
{
    const auto price = mean();
    if (price && price->sign() > 0) {
        guard_ = true;
        for (Row* row : rows_) {
            const Decimal quote = row->quote->decimal_value();
            const Decimal base = row->base->decimal_value();
            // The quote leads unless the base is the lot's own value and above 0. A row whose own
            // base is 0 but which has a quote is therefore computed from the quote, and a row with
            // neither amount is left alone.
            if (quote.sign() > 0 && !(row->from_base && base.sign() > 0)) {
                set_base(*row, base_from_quote(quote, *price));
            } else if (base.sign() > 0) {
                set_quote(*row, quote_estimate(base, *price));
            }
        }
        guard_ = false;
    }
    // Runs even without a price, because the leg's step or minimum may have changed in the same
    // update and the rounding note depends on a price being known.
    check_all();
}

void LotGridView::step_changed()
{
    // preselect_step() and choose_step_for() change the selection under the guard and adjust the
    // rows themselves.
    if (guard_) {
        return;
    }
    const int places = decimals();
    const Decimal increment = step();
    QList<Row*> changed;
    guard_ = true;
    for (Row* row : rows_) {
        // Read before setDecimals(), which rounds the field's value on its own.
        const Decimal before = row->base->decimal_value();
        row->base->setDecimals(places);
        row->base->setSingleStep(increment.to_double());
        set_base(*row, before);
        if (row->base->decimal_value() != before) {
            changed.append(row);
        }
    }
    guard_ = false;
    // Runs after the guard is lifted and treats each altered base as typed by the user: 0.015
    // under a step of 0.01 becomes 0.02, and its quote follows. Rows whose base fits the new step
    // keep their quote and their flags.
    for (Row* row : changed) {
        base_from_user(*row);
    }
}

// Fits the precision to the pair step once both legs' steps are known. It leaves touched_ and the
// preset flags alone, so default lots stay replaceable afterwards.
void LotGridView::preselect_step()
{
    const auto pair = grid_step(a_, b_);
    if (!pair) {
        return;
    }
    // Only the number of places counts: a pair step of 0.005 selects 0.001.
    const Decimal chosen = step_for(pair->normalize(), step());
    const auto at = rounding_steps().indexOf(chosen);
    if (chosen == step() || at < 0) {
        return;
    }
    // A step the program picks keeps the lots of their own; a lot typed as a quote gets its base
    // at the new precision (one that rounded to no lot becomes one).
    const auto price = mean();
    guard_ = true;
    step_combo_->setCurrentIndex(static_cast<int>(at));
    for (Row* row : rows_) {
        const Decimal quote = row->quote->decimal_value();
        const Decimal before = row->base->decimal_value();
        row->base->setDecimals(step_decimals(chosen));
        row->base->setSingleStep(chosen.to_double());
        // Going back to the quote recovers digits the coarser field had lost: 5 at 60000 was held
        // as 0 at two places and becomes 0.00008 at five.
        if (price && price->sign() > 0 && quote.sign() > 0 && !row->from_base) {
            set_base(*row, base_from_quote(quote, *price));
        } else {
            set_base(*row, before);
        }
    }
    guard_ = false;
    check_all();
    refresh_readiness();
}

// Shows at most one note, and an issue with the legs' limits comes before the rounding note. The
// colour goes on the base field as well as the note, and both are reset when the row has nothing
// to report, so an old warning does not linger.
void LotGridView::check_row(Row& row)
{
    const auto& p = design::colors();
    const Decimal base = row.base->decimal_value();
    const auto issue = row_issue(base, a_, b_);
    QString text;
    QString color;
    if (issue) {
        text = issue->text;
        color = issue->kind == QLatin1String(trading::LOT_ISSUE_MIN) ? p.loss : p.warn;
    } else if (base.sign() <= 0 && row.quote->decimal_value().sign() > 0 && mean()) {
        text = t(u"form.lots.rounds_zero");
        color = p.warn;
    }
    row.note->setText(text);
    row.note->setVisible(!text.isEmpty());
    row.note->setStyleSheet(text.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(color));
    row.base->setStyleSheet(text.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(color));
}

void LotGridView::check_all()
{
    for (Row* row : rows_) {
        check_row(*row);
    }
}

void LotGridView::refresh_readiness()
{
    readiness_->setText(readiness_line(smallest(), readiness_map_, pair_mult()));
}

// Unlike preselect_step() it never recomputes a base from its quote. Called before the loaded rows
// are added, it gives their fields enough places from the start.
void LotGridView::choose_step_for(const std::optional<Decimal>& value)
{
    const Decimal chosen = step_for(value, step());
    const auto at = rounding_steps().indexOf(chosen);
    if (at < 0 || chosen == step()) {
        return;
    }
    // Loaded lots keep their bases; only the precision of the fields follows the step.
    guard_ = true;
    step_combo_->setCurrentIndex(static_cast<int>(at));
    for (Row* row : rows_) {
        const Decimal before = row->base->decimal_value();
        row->base->setDecimals(step_decimals(chosen));
        row->base->setSingleStep(chosen.to_double());
        // The value read before the precision changed is written back, so it is rounded once, half
        // up, and only if the new step is coarser.
        set_base(*row, before);
    }
    guard_ = false;
}

void LotGridView::set_readiness(const ReadinessMap& map)
{
    readiness_map_ = map;
    refresh_readiness();
}

void LotGridView::clear_readiness()
{
    readiness_map_.clear();
    refresh_readiness();
}

void LotGridView::apply_default_lots()
{
    const config::DesktopPrefs prefs = config::load_prefs(config::prefs_store());
    // Cut to the limit, so an empty grid takes the whole list without add_row() refusing a lot.
    const auto lots = prefs.measure_lots_quote.mid(0, MAX_BINDING_LOTS);
    for (const Decimal& quote : lots) {
        if (add_row(quote)) {
            // Set only after a successful add, when the last row is the new one.
            rows_.last()->preset = true;
        }
    }
    // Filling in defaults is not an edit, so a later reapply_default_lots() may replace them.
    touched_ = false;
}

void LotGridView::reapply_default_lots(bool edit_mode)
{
    if (edit_mode || touched_) {
        return;
    }
    // The rows are cleared first because apply_default_lots() appends to whatever is there.
    clear_rows();
    apply_default_lots();
}

// Needs the steps of both legs but no price: without one the bases are rounded and the quotes
// stay. quiet drops the message for a missing step, and nothing is rounded in that case either.
void LotGridView::round_all(bool quiet)
{
    const auto pair = grid_step(a_, b_);
    if (!pair) {
        if (!quiet) {
            on_status(t(u"form.lots.round_need_step"));
        }
        return;
    }
    const auto price = mean();
    guard_ = true;
    for (Row* row : rows_) {
        const Decimal base = row->base->decimal_value();
        if (base.sign() <= 0) {
            continue;
        }
        set_base(*row, trading::round_to_step(base, pair));
        // The rounded base now leads, so the next price change moves the quote instead of undoing
        // the rounding.
        row->from_base = true;
        if (price && price->sign() > 0) {
            // Estimated from what the field holds after rounding, so the two visible amounts
            // agree.
            set_quote(*row, quote_estimate(row->base->decimal_value(), *price));
        }
    }
    guard_ = false;
    check_all();
    refresh_readiness();
}

// value() gives null for an index outside the list, negative ones included, so the result may be
// null. A returned field is valid only until its row is removed.
DecSpin* LotGridView::quote_field(int row) const
{
    return rows_.value(row) ? rows_[row]->quote : nullptr;
}

DecSpin* LotGridView::base_field(int row) const
{
    return rows_.value(row) ? rows_[row]->base : nullptr;
}

QLabel* LotGridView::note(int row) const
{
    return rows_.value(row) ? rows_[row]->note : nullptr;
}

}  // namespace qv::screens::binding_form
