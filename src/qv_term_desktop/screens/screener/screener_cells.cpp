/*
 * Turns screener rows and legs into the texts of the table's cells. row_cells writes a whole row
 * in one pass, while the single-cell and column functions produce one text at a time; both rest on
 * the same helpers, most of which append to a string their caller owns. The wording comes from
 * cell_texts, a per-thread cache of catalogue patterns that is rebuilt when the language changes.
 * Missing values come out as DASH, and relative times count from the `now` the caller passes in,
 * so the cells of one pass agree with each other.
 */
#include "qv_term_desktop/screens/screener/screener_cells.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/spreads.h"

#include <QVariantMap>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace qv::screens::screener {
namespace {

using wire::DecimalError;
using wire::Rounding;

// A whole number's digits in a buffer of its own, for writing into a text without a string of
// their own.
class NumberText {
public:
    explicit NumberText(long long value)
    {
        // The magnitude is taken in unsigned arithmetic, because negating the lowest long long
        // would overflow. Its 19 digits and the sign need 20 places, which the buffer of 24
        // covers.
        unsigned long long rest =
            value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
        char16_t* end = buf_ + sizeof(buf_) / sizeof(buf_[0]);
        char16_t* p = end;
        // Digits are written backwards from the end of the buffer. The loop body runs at least
        // once, so zero gives "0" and not an empty text.
        do {
            *--p = char16_t(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (value < 0) {
            *--p = u'-';
        }
        view_ = QStringView(p, end);
    }
    // A copy would keep a view into the buffer of the original, which may be gone by the time it
    // is read.
    NumberText(const NumberText&) = delete;  // the view points into this object
    NumberText& operator=(const NumberText&) = delete;
    QStringView view() const { return view_; }

private:
    char16_t buf_[24];
    QStringView view_;
};

// A catalogue text cut at its placeholders, so that writing values in is one concatenation
// into a buffer of the right size. The values come in the order of the names the pattern was
// made with; a placeholder not among them stays as written.
class Pattern {
public:
    using Values = std::initializer_list<QStringView>;

    Pattern() = default;
    // Names are given with their braces, as in "{h}". For example, the text "{h} h {m} min" with
    // the names {h} and {m} gives the pieces "", " h " and " min" and the slots 0 and 1. A name
    // that occurs twice gets two slots with the same value index, and the order in the text may
    // differ from the order of the names.
    Pattern(const QString& text, std::initializer_list<QLatin1String> names)
    {
        // Removes the one empty piece of the member's initializer, which would otherwise shift
        // each piece by one against its slot.
        pieces_.clear();
        qsizetype start = 0;
        for (qsizetype open = text.indexOf(QLatin1Char('{')); open >= 0;
             open = text.indexOf(QLatin1Char('{'), open + 1)) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
            // A brace that is not closed ends the search; the rest of the text goes into the last
            // piece as it stands.
            if (close < 0) {
                break;
            }
            const QStringView placeholder = QStringView(text).mid(open, close - open + 1);
            const auto known = std::find(names.begin(), names.end(), placeholder);
            if (known == names.end()) {
                // `start` stays where it is, so the unknown placeholder becomes part of the next
                // piece. The search goes on right after its opening brace.
                continue;
            }
            pieces_ << text.mid(start, open - start);
            slots_ << qsizetype(known - names.begin());
            start = close + 1;
            open = close;
        }
        // Added even when empty, which keeps the pieces one ahead of the slots; fill_into relies
        // on that for its closing piece.
        pieces_ << text.mid(start);
    }

    // True for a default-made pattern and for an empty catalogue text. cell_texts uses it to tell
    // that its cache has not been filled yet.
    bool isEmpty() const { return pieces_.size() == 1 && pieces_[0].isEmpty(); }

    // Appends to what `out` already holds, so a second leg's line can follow the first. The size
    // is summed up beforehand, with the present length included, to grow the buffer at most once.
    void fill_into(QString& out, Values values) const
    {
        qsizetype size = out.size();
        for (const QString& piece : pieces_) {
            size += piece.size();
        }
        for (qsizetype slot : slots_) {
            // Q_ASSERT checks nothing in release builds: the caller has to pass a value for each
            // name the pattern was made with.
            Q_ASSERT(slot < qsizetype(values.size()));
            size += values.begin()[slot].size();
        }
        out.reserve(size);
        for (qsizetype i = 0; i < slots_.size(); ++i) {
            out += pieces_[i];
            out += values.begin()[slots_[i]];
        }
        out += pieces_.last();
    }
    // The temporary NumberText lives until the end of this full expression, so its view stays
    // valid for the whole call. Storing the view in a variable first would leave it dangling.
    void fill_into(QString& out, long long value) const { fill_into(out, {NumberText(value).view()}); }
    QString fill(Values values) const
    {
        QString out;
        fill_into(out, values);
        return out;
    }
    QString fill(long long value) const
    {
        QString out;
        fill_into(out, value);
        return out;
    }

private:
    QStringList pieces_{QString()};  // the text around the placeholders: one more than slots_
    QList<qsizetype> slots_;         // per placeholder, the index of its value
};

// The catalogue texts of the cells, read once per language: a scan page writes them thousands
// of times, and the catalogue's own filling is too slow for that.
struct CellTexts {
    // The language the other fields were read in; cell_texts compares it with the current one.
    QString lang;
    Pattern price_usd, period_h, h_min, min, h, h_plus, min_plus, ago_s, ago_m, ago_h;
    QString leg_max, leg_min;
};

// The reference points to this thread's own cache, so no lock is needed. A call after a language
// change overwrites the same object, so callers fetch it afresh for each cell or row and do not
// keep it.
const CellTexts& cell_texts()
{
    thread_local CellTexts texts;
    const QString lang = i18n::language();
    // The emptiness check covers the first call, when a language name that is itself empty would
    // compare equal to the unset `lang`.
    if (texts.lang != lang || texts.price_usd.isEmpty()) {
        // The values are matched to the fields by position, and the patterns share one type, so
        // two swapped lines would still compile and put the wrong words into cells. The order of
        // names inside each pattern likewise fixes the order in which callers pass values.
        texts = CellTexts{lang,
                          Pattern(t(u"screener.price_usd"), {QLatin1String("{raw}"), QLatin1String("{usd}")}),
                          Pattern(t(u"screener.period_h"), {QLatin1String("{hours}")}),
                          Pattern(t(u"screener.lifetime.h_min"), {QLatin1String("{h}"), QLatin1String("{m}")}),
                          Pattern(t(u"screener.lifetime.min"), {QLatin1String("{n}")}),
                          Pattern(t(u"screener.lifetime.h"), {QLatin1String("{h}")}),
                          Pattern(t(u"screener.lifetime.h_plus"), {QLatin1String("{h}")}),
                          Pattern(t(u"screener.lifetime.min_plus"), {QLatin1String("{n}")}),
                          Pattern(t(u"screener.ago.s"), {QLatin1String("{n}")}),
                          Pattern(t(u"screener.ago.m"), {QLatin1String("{n}")}),
                          Pattern(t(u"screener.ago.h"), {QLatin1String("{n}")}),
                          t(u"strategies.leg.max"),
                          t(u"strategies.leg.min")};
    }
    return texts;
}

// Room for the texts of a two-line cell, so that it is written with one allocation.
constexpr qsizetype TWO_LINES = 96;

// The cell of each leg, one line each; a dash without legs.
QString per_leg(const Row& row, const auto& append_cell)
{
    if (row.legs.isEmpty()) {
        return DASH;
    }
    QString text;
    text.reserve(TWO_LINES);
    append_cell(text, row.legs[0]);
    if (row.legs.size() > 1) {
        text += QLatin1Char('\n');
        append_cell(text, row.legs[1]);
    }
    return text;
}

// The funding cells show a dash for such a leg even if funding data came with it.
bool is_spot(const Leg& leg)
{
    return leg.market_kind == QLatin1String("spot");
}

// Hours are not padded and minutes take two digits: 125 gives "2:05" and 1500 gives "25:00". The
// minutes must not be negative, as the digit arithmetic would leave the range of '0' to '9';
// time_diff_cell sees to that.
void append_hours_minutes(QString& out, long long minutes)
{
    out += NumberText(minutes / 60).view();
    out += QLatin1Char(':');
    const long long m = minutes % 60;
    out += QChar(char16_t(u'0' + m / 10));
    out += QChar(char16_t(u'0' + m % 10));
}

// `fixed`, or with `sign` `signed_fixed`, written at the end of the text.
void append_fixed(QString& out, const Decimal& value, int places, bool sign)
{
    std::string text;
    try {
        // Ties go to the even digit: at two places 0.125 becomes 0.12 and 0.135 becomes 0.14.
        Decimal q = value.quantize(-places, Rounding::half_even);
        if (q.is_zero()) {
            q = q.abs();  // no "-0.00" for a value that rounds to nothing
        }
        text = q.to_plain_string();
    } catch (const DecimalError&) {
        // Too many digits to carry the places: a number that large has no fraction worth showing.
        const QString whole = text::num(value);
        if (sign && !whole.startsWith(QLatin1Char('-'))) {
            out += QLatin1Char('+');
        }
        out += whole;
        return;
    }
    // Zero counts as positive here, so with `sign` a value of -0.00001 at four places becomes
    // "+0.0000".
    if (sign && (text.empty() || text.front() != '-')) {
        out += QLatin1Char('+');
    }
    out += QLatin1String(text.data(), qsizetype(text.size()));
}

// The raw price stands alone for a stablecoin leg or when no converted price is known; otherwise
// the catalogue pattern joins both.
void append_price(QString& out, const CellTexts& texts, const Leg& leg)
{
    if (!leg.last_price_raw) {
        out += DASH;
        return;
    }
    const QString raw = text::num(*leg.last_price_raw);
    if (leg.stablecoin || !leg.last_price) {
        out += raw;
        return;
    }
    // The values follow the order of the names in cell_texts, raw before usd. The string from
    // usd_short is a temporary that lasts until this call returns, long enough for the view of it.
    texts.price_usd.fill_into(out, {raw, usd_short(*leg.last_price)});
}

// Builds the cell from left to right, and each part after the rate is left out with its own
// separator when its value is missing. A rate of 0.01 with a next time, a period of 8 and the role
// max_rate gives "+0.0100%", " · " and the countdown, the period text filled with 8, and "↑".
void append_funding(QString& out, const CellTexts& texts, const Leg& leg, const QDateTime& now)
{
    if (is_spot(leg) || !leg.funding || !leg.funding->rate) {
        out += DASH;
        return;
    }
    const qv::screener::LegFunding& f = *leg.funding;
    append_fixed(out, *f.rate, 4, true);
    out += QLatin1Char('%');
    if (f.next_at) {
        out += QStringLiteral(" · ");
        common::append_countdown(out, f.next_at->toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    }
    // A period of 0 is treated like a missing one.
    if (f.period_hours && *f.period_hours != 0) {
        out += QLatin1Char(' ');
        texts.period_h.fill_into(out, *f.period_hours);
    }
    const QString mark = rank_mark(leg);
    if (!mark.isEmpty()) {
        out += QLatin1Char(' ');
        out += mark;
    }
}

// Unlike append_funding it writes the bare number, without a percent sign, countdown or mark.
void append_funding_8h(QString& out, const Leg& leg)
{
    if (is_spot(leg) || !leg.funding || !leg.funding->rate_8h) {
        out += DASH;
        return;
    }
    append_fixed(out, *leg.funding->rate_8h, 4, true);
}

void append_ago(QString& out, const CellTexts& texts, const std::optional<QDateTime>& moment, const QDateTime& now)
{
    if (!moment || !moment->isValid()) {
        out += DASH;
        return;
    }
    // A moment later than `now`, as with clocks that differ, counts as 0 seconds and not as a
    // negative age.
    const qint64 s = std::max<qint64>(0, moment->secsTo(now));
    // Each unit is cut down, not rounded: 59 s stays in seconds, 119 s is 1 minute, 3599 s is 59
    // minutes. There is no unit above the hour, so two days read as 48 hours.
    if (s < 60) {
        texts.ago_s.fill_into(out, s);
    } else if (s < 3600) {
        texts.ago_m.fill_into(out, s / 60);
    } else {
        texts.ago_h.fill_into(out, s / 3600);
    }
}

// The role text, the leg's short market name and its rank mark: "MAX Perp ↑".
void append_caption(QString& out, const QString& role, const Leg& leg)
{
    out += role;
    out += QLatin1Char(' ');
    out += text::market_short(leg.market_kind);
    const QString mark = rank_mark(leg);
    if (!mark.isEmpty()) {
        out += QLatin1Char(' ');
        out += mark;
    }
}

// The binding lifetime of a price-spread row in hours and minutes.
QString lifetime_text(const CellTexts& texts, const Row& row)
{
    const auto& value = row.metrics.lifetime_minutes;
    // Rows of other modes show a dash even if they carry a lifetime.
    if (row.mode != QLatin1String(qv::screener::MODE_PRICE) || !value) {
        return DASH;
    }
    long long minutes = 0;
    // Zero and negative lifetimes skip the conversion and are shown as 0 minutes.
    if (value->sign() > 0) {
        try {
            // Rounded down, so the cell does not promise more time than there is: 59.9 minutes
            // show as 59.
            minutes = value->quantize(0, Rounding::down).to_int64().value_or(0);
        } catch (const DecimalError&) {
            return DASH;
        }
    }
    const long long h = minutes / 60;
    const long long m = minutes % 60;
    // An open-ended lifetime is a lower bound and is cut to one unit: 125 minutes use the h_plus
    // text with 2, and 45 minutes the min_plus text with 45. A closed one keeps both units, so 125
    // gives 2 and 5, while 120 gives 2 hours alone and 45 gives minutes alone.
    if (row.metrics.lifetime_open_ended) {
        return h >= 1 ? texts.h_plus.fill(h) : texts.min_plus.fill(minutes);
    }
    if (h == 0) {
        return texts.min.fill(minutes);
    }
    if (m == 0) {
        return texts.h.fill(h);
    }
    return texts.h_min.fill({NumberText(h).view(), NumberText(m).view()});
}

// The roles and labels of leg_lines, without the colours and codes the text lacks, written
// into a text of the exact size: "MAX Perp ↑ OKX:BTCUSDT", a line per leg.
QString binding_text(const CellTexts& texts, const Row& row)
{
    struct Line {
        bool leg = false;
        QStringView role, market, mark, exchange, ticker;
    };
    std::array<Line, 2> lines;
    // These own the strings that the views in `lines` point to, so they have to outlive the
    // writing pass.
    QString markets[2];
    QString marks[2];
    // Starts at 1 for the line break, which is written even when legs are missing, because both
    // roles get a line.
    qsizetype size = 1;
    for (qsizetype i = 0; i < 2; ++i) {
        Line& line = lines[std::size_t(i)];
        line.role = i == 0 ? texts.leg_max : texts.leg_min;
        if (i < row.legs.size()) {
            const Leg& leg = row.legs[i];
            line.leg = true;
            markets[i] = text::market_short(leg.market_kind);
            marks[i] = rank_mark(leg);
            line.market = markets[i];
            line.mark = marks[i];
            line.exchange = leg.exchange;
            line.ticker = leg.ticker;
            // The ones stand for the separators. "MAX Perp ↑ OKX:BTCUSDT" counts 3 + 1 + 4 + 2 + 1
            // + 3 + 1 + 7 = 22; without a mark the 2 falls away together with its space.
            size += line.role.size() + 1 + line.market.size() + (line.mark.isEmpty() ? 0 : 1 + line.mark.size()) + 1 +
                    line.exchange.size() + 1 + line.ticker.size();
        } else {
            line.ticker = DASH;
            size += line.role.size() + 1 + line.ticker.size();
        }
    }
    QString text(size, Qt::Uninitialized);
    QChar* p = text.data();
    const auto put = [&p](QStringView part) {
        std::copy(part.begin(), part.end(), p);
        p += part.size();
    };
    for (qsizetype i = 0; i < 2; ++i) {
        const Line& line = lines[std::size_t(i)];
        if (i > 0) {
            *p++ = u'\n';
        }
        put(line.role);
        *p++ = u' ';
        if (line.leg) {
            put(line.market);
            if (!line.mark.isEmpty()) {
                *p++ = u' ';
                put(line.mark);
            }
            *p++ = u' ';
            put(line.exchange);
            *p++ = u':';
        }
        put(line.ticker);
    }
    return text;
}

}  // namespace

QString fixed(const Decimal& value, int places)
{
    QString text;
    append_fixed(text, value, places, false);
    return text;
}

QString signed_fixed(const Decimal& value, int places)
{
    QString text;
    append_fixed(text, value, places, true);
    return text;
}

// Gives a converted price at four digits, with the trailing zeros dropped by normalize.
QString usd_short(const Decimal& value)
{
    if (value.is_zero()) {
        return QStringLiteral("0");
    }
    return text::num(value.round_to_digits(4, Rounding::half_up).normalize());
}

QString whole_grouped(const Decimal& value)
{
    Decimal whole = value;
    try {
        whole = value.quantize(0, Rounding::half_up);
        // A small negative value such as -0.4 rounds to a zero that keeps its sign; abs removes it
        // so that no "-0" is shown.
        if (whole.is_zero()) {
            whole = whole.abs();
        }
    } catch (const DecimalError&) {
        // Already whole: more digits than a quantized value may carry.
    }
    return text::grouped(whole).replace(text::NBSP, u' ');
}

// The titles stand in the order in which row_cells fills its columns, with the action column in
// front. A new column needs its key at the matching place: std::array rejects too many keys, but
// fills missing ones with null pointers without an error.
QStringList list_cols()
{
    static constexpr std::array<const char16_t*, COL_COUNT> keys = {
        u"screener.col.action",    u"screener.col.processor",    u"common.binding",
        u"screener.col.price",     u"screener.col.funding",      u"screener.col.funding_8h",
        u"screener.col.volume",    u"screener.col.lifetime",     u"screener.col.spread",
        u"screener.col.spread_ba", u"screener.col.funding_diff", u"screener.col.time_diff",
        u"screener.col.updated",   u"screener.col.tv_ticker",    u"screener.col.tv_formula",
    };
    QStringList titles;
    for (const char16_t* key : keys) {
        titles << t(QStringView(key));
    }
    return titles;
}

QString mode_label(const QString& mode)
{
    // Looked up among the known modes first, so an unknown one is shown as it came and not turned
    // into a catalogue key that may not exist. market_label does the same.
    for (const char* known : qv::screener::MODES) {
        if (mode == QLatin1String(known)) {
            return t(QStringLiteral("screener.mode.") + mode);
        }
    }
    return mode;
}

QString market_label(const QString& market_type)
{
    for (const char* known : qv::screener::MARKET_TYPES) {
        if (market_type == QLatin1String(known)) {
            return t(QStringLiteral("screener.market.") + market_type);
        }
    }
    return market_type;
}

// The spread column also serves as the fallback for modes not named here.
int main_col(const QString& mode)
{
    if (mode == QLatin1String(qv::screener::MODE_RATE)) {
        return FUNDING_DIFF_COL;
    }
    if (mode == QLatin1String(qv::screener::MODE_EXPIRY)) {
        return FUNDING_COL;
    }
    return SPREAD_COL;
}

// Gives an empty text for a leg without one of these roles; callers test for that so as not to
// write a space with nothing after it.
QString rank_mark(const Leg& leg)
{
    const QString& role = leg.rank_role;
    if (role == QLatin1String("max_rate")) {
        return QStringLiteral("↑");
    }
    if (role == QLatin1String("min_rate")) {
        return QStringLiteral("↓");
    }
    if (role == QLatin1String("early")) {
        return QStringLiteral("◂");
    }
    if (role == QLatin1String("late")) {
        return QStringLiteral("▸");
    }
    return {};
}

QString price_cell(const Leg& leg)
{
    QString text;
    append_price(text, cell_texts(), leg);
    return text;
}

QString funding_cell(const Leg& leg, const QDateTime& now)
{
    QString text;
    text.reserve(TWO_LINES / 2);
    append_funding(text, cell_texts(), leg, now);
    return text;
}

QString funding_8h_cell(const Leg& leg)
{
    QString text;
    append_funding_8h(text, leg);
    return text;
}

QString volume_cell(const Leg& leg)
{
    return leg.volume_24h_usd ? whole_grouped(*leg.volume_24h_usd) : DASH;
}

QString spread_cell(const std::optional<Decimal>& value)
{
    return value ? fixed(*value, 2) : DASH;
}

QString funding_diff_cell(const std::optional<Decimal>& value)
{
    return value ? signed_fixed(*value, 4) : DASH;
}

// A missing value is a dash, but zero and negative ones are "0:00". Halves round up: 90.5 becomes
// 91 and shows as "1:31". A value that does not fit the integer is a dash too.
QString time_diff_cell(const std::optional<Decimal>& minutes)
{
    if (!minutes) {
        return DASH;
    }
    long long whole = 0;
    if (!minutes->is_negative() && !minutes->is_zero()) {
        try {
            const auto rounded = minutes->quantize(0, Rounding::half_up).to_int64();
            if (!rounded) {
                return DASH;
            }
            whole = *rounded;
        } catch (const DecimalError&) {
            return DASH;
        }
    }
    QString text;
    append_hours_minutes(text, whole);
    return text;
}

QString lifetime_cell(const Row& row)
{
    return lifetime_text(cell_texts(), row);
}

QString fmt_ago(const std::optional<QDateTime>& moment, const QDateTime& now)
{
    QString text;
    append_ago(text, cell_texts(), moment, now);
    return text;
}

QString updated_cell(const Leg& leg, const QDateTime& now)
{
    return fmt_ago(leg.updated_at, now);
}

QString leg_label(const Leg& leg)
{
    return leg.exchange + QLatin1Char(':') + leg.ticker;
}

namespace {

QString leg_caption(const QString& role, const Leg& leg)
{
    QString caption;
    caption.reserve(role.size() + 8);
    append_caption(caption, role, leg);
    return caption;
}

}  // namespace

// Returns two entries whatever the row holds, the first in the loss colour and the second in the
// profit colour. A missing leg keeps its role and colour and gets an empty code and a dash. Its
// wording has to stay in step with binding_text, which writes the same lines as plain text.
QList<LegLine> leg_lines(const Row& row)
{
    const design::Palette& p = design::colors();
    auto line = [&row](qsizetype i, const QString& role, const QString& color) {
        if (i >= row.legs.size()) {
            return LegLine{role, color, QString(), DASH};
        }
        const Leg& leg = row.legs[i];
        return LegLine{leg_caption(role, leg), color, leg.exchange_code, leg_label(leg)};
    };
    return {line(0, cell_texts().leg_max, p.loss), line(1, cell_texts().leg_min, p.profit)};
}

QString binding_cell(const Row& row)
{
    return binding_text(cell_texts(), row);
}

// Builds the same text as the funding cell of row_cells, so the cell can be renewed for a later
// `now` without the rest of the row. updated_column does this for the age of the data; a change to
// either has to be made in row_cells too.
QString funding_column(const Row& row, const QDateTime& now)
{
    const CellTexts& texts = cell_texts();
    return per_leg(row, [&texts, &now](QString& out, const Leg& leg) { append_funding(out, texts, leg, now); });
}

QString updated_column(const Row& row, const QDateTime& now)
{
    const CellTexts& texts = cell_texts();
    return per_leg(row, [&texts, &now](QString& out, const Leg& leg) { append_ago(out, texts, leg.updated_at, now); });
}

QStringList row_cells(const Row& row, const QDateTime& now)
{
    const qv::screener::Metrics& m = row.metrics;
    const CellTexts& texts = cell_texts();
    // Made at full length with null strings, so a column not assigned below, such as the action
    // one, stays empty.
    QStringList cells(COL_COUNT);
    QString* cell = cells.data();  // written in place: a scan page has thousands of rows
    // The name wins over the code, and the dash stands only when both are absent; a name that is
    // present but empty is shown as empty.
    cell[PROCESSOR_COL] = row.processor.name.value_or(row.processor.code.value_or(DASH));
    cell[BINDING_COL] = binding_text(texts, row);
    cell[PRICE_COL] = per_leg(row, [&texts](QString& out, const Leg& leg) { append_price(out, texts, leg); });
    cell[FUNDING_COL] =
        per_leg(row, [&texts, &now](QString& out, const Leg& leg) { append_funding(out, texts, leg, now); });
    cell[FUNDING_8H_COL] = per_leg(row, append_funding_8h);
    cell[VOLUME_COL] = per_leg(row, [](QString& out, const Leg& leg) {
        if (leg.volume_24h_usd) {
            out += whole_grouped(*leg.volume_24h_usd);
        } else {
            out += DASH;
        }
    });
    cell[LIFETIME_COL] = lifetime_text(texts, row);
    cell[SPREAD_COL] = spread_cell(m.spread_last_pct);
    cell[SPREAD_BA_COL] = spread_cell(m.spread_bid_ask_pct);
    cell[FUNDING_DIFF_COL] = funding_diff_cell(m.funding_diff_8h);
    cell[TIME_DIFF_COL] = time_diff_cell(m.time_diff_minutes);
    cell[UPDATED_COL] =
        per_leg(row, [&texts, &now](QString& out, const Leg& leg) { append_ago(out, texts, leg.updated_at, now); });
    cell[TV_COL] =
        per_leg(row, [](QString& out, const Leg& leg) { out += leg.tv_ticker.isEmpty() ? DASH : leg.tv_ticker; });
    // An empty formula is treated like a missing one, as the tickers above are.
    cell[TV_FORMULA_COL] = row.tv_formula && !row.tv_formula->isEmpty() ? *row.tv_formula : DASH;
    return cells;
}

QStringList header_cells()
{
    QStringList cells;
    for (int i = 0; i < COL_COUNT; ++i) {
        cells << QString();
    }
    return cells;
}

}  // namespace qv::screens::screener
