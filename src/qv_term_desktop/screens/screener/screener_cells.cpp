#include "qv_term_desktop/screens/screener/screener_cells.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/screens/common/spreads.h"

#include <QVariantMap>

#include <algorithm>

namespace qv::screens::screener {
namespace {

using wire::DecimalError;
using wire::Rounding;

// The catalogue texts of the cells, read once per language: a scan page writes them thousands
// of times, and the catalogue's own filling is too slow for that.
struct CellTexts {
    QString lang;
    QString price_usd, period_h, h_min, min, h, h_plus, min_plus, ago_s, ago_m, ago_h, leg_max, leg_min;
};

const CellTexts& cell_texts()
{
    thread_local CellTexts texts;
    const QString lang = i18n::language();
    if (texts.lang != lang || texts.price_usd.isEmpty()) {
        texts = CellTexts{lang,
                          t(u"screener.price_usd"),
                          t(u"screener.period_h"),
                          t(u"screener.lifetime.h_min"),
                          t(u"screener.lifetime.min"),
                          t(u"screener.lifetime.h"),
                          t(u"screener.lifetime.h_plus"),
                          t(u"screener.lifetime.min_plus"),
                          t(u"screener.ago.s"),
                          t(u"screener.ago.m"),
                          t(u"screener.ago.h"),
                          t(u"strategies.leg.max"),
                          t(u"strategies.leg.min")};
    }
    return texts;
}

// The text with its placeholder replaced by the value, for the cells' own catalogue texts.
QString fill(QString text, const char* placeholder, const QString& value)
{
    return text.replace(QLatin1String(placeholder), value);
}

QString fill(const QString& text, const char* placeholder, long long value)
{
    return fill(text, placeholder, QString::number(value));
}

QString per_leg(const Row& row, const auto& cell)
{
    if (row.legs.isEmpty()) {
        return DASH;
    }
    QString text = cell(row.legs[0]);
    if (row.legs.size() > 1) {
        text += QLatin1Char('\n');
        text += cell(row.legs[1]);
    }
    return text;
}

bool is_spot(const Leg& leg)
{
    return leg.market_kind == QLatin1String("spot");
}

QString hours_minutes(long long minutes)
{
    return QString::number(minutes / 60) + QLatin1Char(':') + QString::number(minutes % 60).rightJustified(2, u'0');
}

}  // namespace

QString fixed(const Decimal& value, int places)
{
    try {
        Decimal q = value.quantize(-places, Rounding::half_even);
        if (q.is_zero()) {
            q = q.abs();  // no "-0.00" for a value that rounds to nothing
        }
        return QString::fromStdString(q.to_plain_string());
    } catch (const DecimalError&) {
        // Too many digits to carry the places: a number that large has no fraction worth showing.
        return numfmt::num(value);
    }
}

QString signed_fixed(const Decimal& value, int places)
{
    const QString text = fixed(value, places);
    return text.startsWith(QLatin1Char('-')) ? text : QLatin1Char('+') + text;
}

QString usd_short(const Decimal& value)
{
    if (value.is_zero()) {
        return QStringLiteral("0");
    }
    return numfmt::num(value.round_to_digits(4, Rounding::half_up).normalize());
}

QString whole_grouped(const Decimal& value)
{
    Decimal whole = value;
    try {
        whole = value.quantize(0, Rounding::half_up);
        if (whole.is_zero()) {
            whole = whole.abs();
        }
    } catch (const DecimalError&) {
        // Already whole: more digits than a quantized value may carry.
    }
    return numfmt::grouped(whole).replace(numfmt::NBSP, u' ');
}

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
    if (!leg.last_price_raw) {
        return DASH;
    }
    const QString raw = numfmt::num(*leg.last_price_raw);
    if (leg.stablecoin || !leg.last_price) {
        return raw;
    }
    return fill(fill(cell_texts().price_usd, "{raw}", raw), "{usd}", usd_short(*leg.last_price));
}

QString funding_cell(const Leg& leg, const QDateTime& now)
{
    if (is_spot(leg) || !leg.funding || !leg.funding->rate) {
        return DASH;
    }
    const qv::screener::LegFunding& f = *leg.funding;
    QString text = signed_fixed(*f.rate, 4);
    text.reserve(48);
    text += QLatin1Char('%');
    if (f.next_at) {
        text += QStringLiteral(" · ");
        text += widgets::fmt_countdown(f.next_at->toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    }
    if (f.period_hours && *f.period_hours != 0) {
        text += QLatin1Char(' ');
        text += fill(cell_texts().period_h, "{hours}", *f.period_hours);
    }
    const QString mark = rank_mark(leg);
    if (!mark.isEmpty()) {
        text += QLatin1Char(' ');
        text += mark;
    }
    return text;
}

QString funding_8h_cell(const Leg& leg)
{
    if (is_spot(leg) || !leg.funding || !leg.funding->rate_8h) {
        return DASH;
    }
    return signed_fixed(*leg.funding->rate_8h, 4);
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

QString time_diff_cell(const std::optional<Decimal>& minutes)
{
    if (!minutes) {
        return DASH;
    }
    if (minutes->is_negative() || minutes->is_zero()) {
        return hours_minutes(0);
    }
    try {
        const auto whole = minutes->quantize(0, Rounding::half_up).to_int64();
        return whole ? hours_minutes(*whole) : DASH;
    } catch (const DecimalError&) {
        return DASH;
    }
}

QString lifetime_cell(const Row& row)
{
    const auto& value = row.metrics.lifetime_minutes;
    if (row.mode != QLatin1String(qv::screener::MODE_PRICE) || !value) {
        return DASH;
    }
    long long minutes = 0;
    if (value->sign() > 0) {
        try {
            minutes = value->quantize(0, Rounding::down).to_int64().value_or(0);
        } catch (const DecimalError&) {
            return DASH;
        }
    }
    const long long h = minutes / 60;
    const long long m = minutes % 60;
    const CellTexts& texts = cell_texts();
    if (row.metrics.lifetime_open_ended) {
        return h >= 1 ? fill(texts.h_plus, "{h}", h) : fill(texts.min_plus, "{n}", minutes);
    }
    if (h == 0) {
        return fill(texts.min, "{n}", minutes);
    }
    if (m == 0) {
        return fill(texts.h, "{h}", h);
    }
    return fill(fill(texts.h_min, "{h}", h), "{m}", m);
}

QString fmt_ago(const std::optional<QDateTime>& moment, const QDateTime& now)
{
    if (!moment || !moment->isValid()) {
        return DASH;
    }
    const qint64 s = std::max<qint64>(0, moment->secsTo(now));
    if (s < 60) {
        return fill(cell_texts().ago_s, "{n}", s);
    }
    if (s < 3600) {
        return fill(cell_texts().ago_m, "{n}", s / 60);
    }
    return fill(cell_texts().ago_h, "{n}", s / 3600);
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

// The role text, the leg's short market name and its rank mark: "MAX Perp ↑".
QString leg_caption(const QString& role, const Leg& leg)
{
    QString caption = role;
    caption.reserve(role.size() + 8);
    caption += QLatin1Char(' ');
    caption += numfmt::market_short(leg.market_kind);
    const QString mark = rank_mark(leg);
    if (!mark.isEmpty()) {
        caption += QLatin1Char(' ');
        caption += mark;
    }
    return caption;
}

}  // namespace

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
    // The roles and labels of leg_lines, built without the colours and codes the text lacks.
    const CellTexts& texts = cell_texts();
    QString text;
    text.reserve(96);
    for (qsizetype i = 0; i < 2; ++i) {
        const QString& role = i == 0 ? texts.leg_max : texts.leg_min;
        if (i > 0) {
            text += QLatin1Char('\n');
        }
        if (i < row.legs.size()) {
            const Leg& leg = row.legs[i];
            text += leg_caption(role, leg);
            text += QLatin1Char(' ');
            text += leg.exchange;
            text += QLatin1Char(':');
            text += leg.ticker;
        } else {
            text += role;
            text += QLatin1Char(' ');
            text += DASH;
        }
    }
    return text;
}

QString funding_column(const Row& row, const QDateTime& now)
{
    return per_leg(row, [&now](const Leg& leg) { return funding_cell(leg, now); });
}

QString updated_column(const Row& row, const QDateTime& now)
{
    return per_leg(row, [&now](const Leg& leg) { return updated_cell(leg, now); });
}

QStringList row_cells(const Row& row, const QDateTime& now)
{
    const qv::screener::Metrics& m = row.metrics;
    QStringList cells;
    cells.reserve(COL_COUNT);
    cells << QString();
    cells << row.processor.name.value_or(row.processor.code.value_or(DASH));
    cells << binding_cell(row);
    cells << per_leg(row, price_cell);
    cells << funding_column(row, now);
    cells << per_leg(row, funding_8h_cell);
    cells << per_leg(row, volume_cell);
    cells << lifetime_cell(row);
    cells << spread_cell(m.spread_last_pct);
    cells << spread_cell(m.spread_bid_ask_pct);
    cells << funding_diff_cell(m.funding_diff_8h);
    cells << time_diff_cell(m.time_diff_minutes);
    cells << updated_column(row, now);
    cells << per_leg(row, [](const Leg& leg) { return leg.tv_ticker.isEmpty() ? DASH : leg.tv_ticker; });
    cells << (row.tv_formula && !row.tv_formula->isEmpty() ? *row.tv_formula : DASH);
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
