/*
 * Turns position and deal records into status keys, and single values into display text. A status
 * is first worked out as a language-neutral key by position_status or pair_status; the text and
 * colour functions then map that key through helpers shared by both. For numbers, places_of finds
 * one precision for a group of values and fixed_text renders a value with it. The header lists are
 * positional: their order must match the column enums and index arrays declared with them, so
 * adding or moving a column means changing those too.
 */
#include "qv_term_desktop/screens/common/deal_texts.h"

#include "qv_term_desktop/kit/design/tokens.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/timefmt.h"

#include <QVariantMap>

#include <algorithm>

namespace qv::screens::common {

using contracts::PairLegView;
using i18n::t;
using wire::Decimal;
using wire::Rounding;
using OptDec = std::optional<Decimal>;

namespace {

const QString DASH = QStringLiteral("—");

QString base_unit(const char16_t* key)
{
    return t(u"common.unit.base", QVariantMap{{QStringLiteral("name"), t(key)}});
}

QString usd_unit(const char16_t* key)
{
    return t(u"common.unit.usd", QVariantMap{{QStringLiteral("name"), t(key)}});
}

// The live columns of a position or a leg: price, volume in base and USD, margin, liquidation
// price and distance, unrealized and realized PnL.
QStringList live_cols()
{
    // These eight columns take 5 to 12 in the position table and 7 to 14 in the deal table, so a
    // change here shifts the later columns of both.
    return {t(u"detail.col.last_price"),         base_unit(u"detail.col.current_vol"),
            usd_unit(u"detail.col.current_vol"), usd_unit(u"detail.col.margin"),
            t(u"detail.col.liq_price"),          t(u"detail.col.liq_dist"),
            usd_unit(u"detail.col.unrealized"),  usd_unit(u"detail.col.realized")};
}

// The funding and fee columns of a position or a leg, and when it opened and closed.
QStringList funding_fee_cols()
{
    // These nine columns end both tables: 19 to 27 for positions, 27 to 35 for deals.
    return {t(u"detail.col.funding_amount"), t(u"detail.col.funding_currency"), usd_unit(u"detail.col.funding_amount"),
            t(u"detail.col.fee_amount"),     t(u"detail.col.fee_currency"),     usd_unit(u"detail.col.fee_amount"),
            t(u"detail.col.qv_fee"),         t(u"detail.col.opened"),           t(u"detail.col.closed")};
}

// Deal and position statuses use equal key strings, so one mapping serves both. A key not matched
// below reads as open.
QString status_key_text(const QString& status)
{
    if (status == PAIR_STATUS_CLOSED) {
        return t(u"detail.pair.closed");
    }
    if (status == PAIR_STATUS_ONE_SIDED) {
        return t(u"detail.pair.one_sided");
    }
    if (status == PAIR_STATUS_IMBALANCE) {
        return t(u"detail.pair.imbalance");
    }
    return t(u"detail.pair.open");
}

QString status_key_color(const QString& status)
{
    const design::Palette& p = design::colors();
    if (status == PAIR_STATUS_CLOSED) {
        return p.loss;
    }
    if (status == PAIR_STATUS_ONE_SIDED) {
        return p.neutral;
    }
    if (status == PAIR_STATUS_IMBALANCE) {
        return p.warn;
    }
    return p.profit;
}

bool settling(const std::optional<QDateTime>& last_fill, const QDateTime& at)
{
    // An invalid time is ruled out first, because msecsTo returns 0 for it and that would count as
    // settling. A fill 9,999 ms before `at` is settling, one 10,000 ms before is not; a fill later
    // than `at` gives a negative distance and is settling too.
    return last_fill && last_fill->isValid() && last_fill->msecsTo(at) < SETTLE_AFTER_MS;
}

}  // namespace

QDateTime moment(const std::optional<QDateTime>& now)
{
    return now ? *now : QDateTime::currentDateTimeUtc();
}

// ---- small cells ----

int places_of(const QList<std::optional<Decimal>>& values, int minimum)
{
    int places = minimum;
    for (const OptDec& v : values) {
        if (!v) {
            continue;
        }
        // Normalizing drops trailing zeros so that they don't count: 1.2500 becomes 1.25, exponent
        // -2, two places. A positive exponent, as 100 has once reduced to 1E+2, counts as 0
        // places.
        const Decimal n = v->quantize(-PLACES_CAP, Rounding::half_even).normalize();
        places = std::max<int>(places, static_cast<int>(std::max<std::int64_t>(0, -n.exponent())));
    }
    // A minimum above PLACES_CAP wins over the cap: with a minimum of 10 the result is 10.
    return std::min(places, std::max(minimum, PLACES_CAP));
}

QString fixed_text(const std::optional<Decimal>& value, int places)
{
    if (!value) {
        return {};
    }
    // At 2 places 0.125 becomes 0.12 and 0.135 becomes 0.14.
    Decimal q = value->quantize(-places, Rounding::half_even);
    // A small negative value can round to a signed zero; abs drops the sign, so -0.004 at 2 places
    // reads 0.00 and not -0.00.
    if (q.is_zero()) {
        q = q.abs();
    }
    return QString::fromStdString(q.to_plain_string());
}

QString date_text(const std::optional<QDateTime>& time)
{
    if (!time || !time->isValid()) {
        return DASH;
    }
    return text::to_user_tz(*time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<QString> pnl_text_color(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // Only the first word is parsed, so a unit after a space is ignored.
    QString word = trimmed.section(QLatin1Char(' '), 0, 0);
    if (word.endsWith(QLatin1Char('%'))) {
        word.chop(1);
    }
    // The typographic minus sign becomes an ASCII hyphen before parsing, so "−1.5%" is read as
    // -1.5 and takes the loss colour.
    word.replace(QChar(0x2212), QLatin1Char('-'));
    const std::optional<Decimal> value = Decimal::parse(word);
    if (!value) {
        return std::nullopt;
    }
    return pnl_color(*value);
}

QString exchange_label(const std::optional<QString>& code)
{
    return code && !code->isEmpty() ? code->toUpper() : DASH;
}

QString asset_label(const std::optional<QString>& symbol)
{
    return symbol && !symbol->isEmpty() ? symbol->toUpper() : DASH;
}

QString market_flavor_label(const std::optional<QString>& market, const std::optional<QString>& settle)
{
    if (!market) {
        return DASH;
    }
    if (*market == u"spot") {
        return t(u"common.market.spot");
    }
    // A market code other than the two handled here is shown as it came, untranslated.
    if (*market != u"perp") {
        return *market;
    }
    // A blank settle currency falls through to the general perp label; " usdt " is shown as USDT.
    if (settle && !settle->trimmed().isEmpty()) {
        return t(u"common.market.perp_flavor", QVariantMap{{QStringLiteral("settle"), settle->trimmed().toUpper()}});
    }
    return t(u"common.market.perp_full");
}

// ---- headers ----

QStringList order_cols()
{
    // The exchange must stay at index 2, where ORDER_EXCHANGE_COL points for the marks.
    return {QStringLiteral("ID"),
            t(u"detail.col.exchange_id"),
            t(u"common.exchange"),
            t(u"detail.col.asset"),
            t(u"common.market"),
            t(u"common.side"),
            t(u"detail.col.purpose"),
            t(u"common.status"),
            t(u"detail.col.fill_price"),
            base_unit(u"common.volume"),
            base_unit(u"detail.col.filled"),
            t(u"detail.col.fee_amount"),
            t(u"detail.col.fee_currency"),
            usd_unit(u"detail.col.fee_amount"),
            usd_unit(u"detail.col.filled"),
            t(u"detail.col.qv_fee"),
            t(u"detail.col.created"),
            t(u"detail.col.error")};
}

QStringList position_cols()
{
    return QStringList{t(u"common.exchange"), t(u"detail.col.asset"), t(u"common.market"), t(u"common.status"),
                       t(u"detail.col.trade_dir")} +
           live_cols() + QStringList{t(u"detail.col.entry_price"),      base_unit(u"detail.col.entry_vol"),
                                     usd_unit(u"detail.col.entry_vol"), t(u"detail.col.exit_price"),
                                     base_unit(u"detail.col.exit_vol"), usd_unit(u"detail.col.exit_vol")} +
           funding_fee_cols();
}

QStringList pair_cols()
{
    // The pair total must stay at index 16, which is PAIR_SHARE_COL: seven leading columns, eight
    // live ones, then the leg's total at 15.
    return QStringList{t(u"detail.col.leg"),     t(u"common.exchange"), t(u"detail.col.asset"),    t(u"common.market"),
                       t(u"detail.col.arb_dir"), t(u"common.status"),   t(u"detail.col.trade_dir")} +
           live_cols() + QStringList{usd_unit(u"detail.col.total"),
                                     usd_unit(u"detail.col.pair_total"),
                                     t(u"detail.col.roi"),
                                     t(u"detail.col.entry_price"),
                                     t(u"detail.col.entry_spread"),
                                     base_unit(u"detail.col.entry_vol"),
                                     usd_unit(u"detail.col.entry_vol"),
                                     t(u"detail.col.exit_price"),
                                     base_unit(u"detail.col.exit_vol"),
                                     usd_unit(u"detail.col.exit_vol"),
                                     t(u"detail.col.exit_spread"),
                                     t(u"detail.col.real_spread")} +
           funding_fee_cols();
}

QStringList stats_cols()
{
    return {t(u"detail.col.leg"),
            t(u"common.exchange"),
            t(u"detail.col.asset"),
            t(u"common.market"),
            t(u"detail.col.deals_total"),
            t(u"detail.col.deals_profit"),
            t(u"detail.col.deals_loss"),
            base_unit(u"detail.col.vol_total"),
            usd_unit(u"detail.col.vol_total"),
            usd_unit(u"detail.col.unrealized"),
            usd_unit(u"detail.col.realized"),
            usd_unit(u"detail.col.total"),
            usd_unit(u"detail.col.pair_total"),
            usd_unit(u"detail.col.total_fees_exchange"),
            usd_unit(u"detail.col.total_funding"),
            t(u"detail.col.total_qv_fee")};
}

// ---- statuses ----

QString position_status(const PositionView& x, const std::optional<QDateTime>& now)
{
    // The order of the checks is the precedence: closed wins over settling, and settling wins over
    // one-sided and imbalance. A position filled within the last 10 seconds therefore reads open
    // even with one leg.
    if (x.closed_at) {
        return POSITION_CLOSED;
    }
    // The pair's last fill is preferred; the position's own fill counts only when the pair has
    // none.
    if (settling(x.pair_last_fill_at ? x.pair_last_fill_at : x.last_fill_at, moment(now))) {
        return POSITION_OPEN;
    }
    if (x.pair_legs < 2) {
        return POSITION_ONE_SIDED;
    }
    return x.pair_imbalanced ? POSITION_IMBALANCE : POSITION_OPEN;
}

QString position_status_text(const QString& status)
{
    return status_key_text(status);
}

QString position_status_color(const QString& status)
{
    return status_key_color(status);
}

bool position_is_open(const PositionView& position)
{
    return !position.closed_at.has_value();
}

QList<PositionView> filter_positions(const QList<PositionView>& positions, const QString& filter)
{
    // A filter other than open or closed, POSITION_ALL included, returns the whole list.
    if (filter != POSITION_OPEN && filter != POSITION_CLOSED) {
        return positions;
    }
    QList<PositionView> out;
    for (const PositionView& x : positions) {
        // Open means not closed here, so one-sided and imbalanced positions pass the open filter
        // as well.
        if (position_is_open(x) == (filter == POSITION_OPEN)) {
            out.append(x);
        }
    }
    return out;
}

bool legs_imbalanced(const std::optional<PairLegView>& a, const std::optional<PairLegView>& b)
{
    auto size = [](const std::optional<PairLegView>& leg) {
        if (!leg || !leg->current_volume_base) {
            return Decimal(0);
        }
        // A zero multiplier counts as 1, or the leg would look empty. A volume of 5 with
        // multiplier 10 has size 50, and the sign is dropped so that opposite legs compare by
        // size.
        const Decimal m = leg->base_multiplier.is_zero() ? Decimal(1) : leg->base_multiplier;
        return (*leg->current_volume_base * m).abs();
    };
    const Decimal sa = size(a);
    const Decimal sb = size(b);
    const Decimal larger = std::max(sa, sb);
    if (larger.is_zero()) {
        return false;
    }
    // The tolerance is 1% of the larger leg, and the limit itself is still balanced: 100 against
    // 99 differs by 1, not more than 1, while 100 against 98 is imbalanced. An empty leg against a
    // non-empty one is imbalanced.
    return (sa - sb).abs() > larger * Decimal::from_string(std::string_view("0.01"));
}

QString pair_status(const BindingPairBlock& block, const std::optional<QDateTime>& now)
{
    if (block.closed_at) {
        return PAIR_STATUS_CLOSED;
    }
    std::optional<QDateTime> latest;
    // The later fill of the two legs counts, so a new fill on either one puts the whole deal back
    // into settling.
    for (const auto* leg : {&block.leg_a, &block.leg_b}) {
        if (*leg && (*leg)->last_fill_at && (!latest || *(*leg)->last_fill_at > *latest)) {
            latest = (*leg)->last_fill_at;
        }
    }
    if (settling(latest, moment(now))) {
        return PAIR_STATUS_OPEN;
    }
    // This must come before legs_imbalanced, which gives a missing leg size 0 and could report an
    // imbalance instead of a one-sided deal.
    if (!block.leg_a || !block.leg_b) {
        return PAIR_STATUS_ONE_SIDED;
    }
    return legs_imbalanced(block.leg_a, block.leg_b) ? PAIR_STATUS_IMBALANCE : PAIR_STATUS_OPEN;
}

QString pair_status_text(const QString& status)
{
    return status_key_text(status);
}

QString pair_status_color(const QString& status)
{
    return status_key_color(status);
}

}  // namespace qv::screens::common
