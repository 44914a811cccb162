/*
 * Turns a pair block into the record a share poster draws, and that record's numbers and times
 * into text. `can_share` is the gate: `poster_data` asks it first, gives none on refusal, and past
 * it reads the checked optionals without testing them again. Figures the gate doesn't ask for,
 * such as funding and spreads, stay optional in the record. The percent, dollar and spread texts
 * take their digits from `two_places`, which drops the sign, and put the sign in front themselves.
 */
#include "qv_term_desktop/screens/share/share_poster_rules.h"

#include "qv_term_desktop/kit/design/icons.h"
#include "qv_term_desktop/runtime/i18n/texts.h"
#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/screens/common/spreads.h"
#include "qv_term_desktop/wire/enums.h"

#include <QDir>

namespace qv::screens::share {

using contracts::ArbDirection;
using contracts::BindingPairBlock;
using contracts::PairLegView;

namespace {

QString upper(const std::optional<QString>& text)
{
    return text ? text->toUpper() : QString();
}

PosterLeg poster_leg(const PairLegView& leg)
{
    PosterLeg out;
    out.exchange = leg.exchange;
    out.side = leg.side ? wire::enum_qtext(*leg.side) : QString();
    out.market = wire::enum_qtext(leg.market);
    out.settle = leg.settle;
    return out;
}

// The value's magnitude rounded half to even to two decimals, its thousands apart by `group`
// (empty for none). Values far outside any real result are written in scientific form instead, so
// a hostile number cannot make a text of a billion digits.
QString two_places(const Decimal& value, QStringView group)
{
    const Decimal magnitude = value.abs();
    // An adjusted exponent below -3 means a magnitude under 0.001, which is zero at two decimals
    // anyway.
    if (magnitude.is_zero() || magnitude.adjusted() < -3) {
        return QStringLiteral("0.00");
    }
    // The exponent is the leading digit's power of ten, so values from 10^25 up leave here, before
    // the rounding and grouping would spell out their digits.
    if (magnitude.adjusted() > 24) {
        return QString::fromStdString(magnitude.to_sci_string());
    }
    // Half to even turns 0.125 into 0.12 and 0.135 into 0.14. The no-break spaces between
    // thousands are then swapped for `group`, so 1234.5 becomes "1 234.50" with a blank and
    // "1234.50" with an empty group.
    QString text = text::grouped(magnitude.quantize(-2, wire::Rounding::half_even), 2);
    text.replace(QChar(0x00A0), group.toString());
    return text;
}

// Zero takes the plus sign, so a result of 0 reads "+0.00".
QString sign_of(const Decimal& value)
{
    return value.sign() < 0 ? QStringLiteral("-") : QStringLiteral("+");
}

}  // namespace

bool can_share(const BindingPairBlock& block)
{
    // `poster_data` dereferences what is tested here, so a field dropped from this test would be
    // read there while empty.
    return block.leg_a && block.leg_b && block.total_usd && block.roi_pct && block.margin_usd && block.arb_direction &&
           block.opened_at && block.opened_at->isValid();
}

std::optional<PosterData> poster_data(const BindingPairBlock& block, const QString& referral_url,
                                      const contracts::LiveSpreadView* live, const std::optional<QDateTime>& now)
{
    if (!can_share(block)) {
        return std::nullopt;
    }
    const PairLegView& a = *block.leg_a;
    const PairLegView& b = *block.leg_b;
    PosterData out;
    out.base = a.base && !a.base->isEmpty() ? a.base->toUpper() : a.asset.toUpper();
    const QString quote_a = upper(a.quote);
    // The legs' quote is shown when both agree, whatever their case: "usdt" and "USDT" give USDT.
    // Differing or missing quotes fall back to USD.
    out.quote = !quote_a.isEmpty() && quote_a == upper(b.quote) ? quote_a : QStringLiteral("USD");
    out.direction = wire::enum_qtext(*block.arb_direction);
    out.is_open = !block.closed_at;
    out.legs = {poster_leg(a), poster_leg(b)};
    out.roi_pct = *block.roi_pct;
    out.total_usd = *block.total_usd;
    out.margin_usd = *block.margin_usd;
    // One leg's funding alone would pass for the whole deal's, so both are needed. The percentage
    // also needs a positive margin, which rules out a zero divisor: 3 and 2 USD on a margin of 200
    // give 5 / 200 * 100 = 2.5.
    if (a.funding_usd && b.funding_usd) {
        out.funding_usd = *a.funding_usd + *b.funding_usd;
        if (out.margin_usd.sign() > 0) {
            out.funding_pct = *out.funding_usd / out.margin_usd * Decimal(100);
        }
    }
    out.entry_spread_pct = block.entry_spread_pct;
    if (out.is_open) {
        const bool divergence = *block.arb_direction != ArbDirection::convergence;
        if (const auto pair = common::live_spread_pair(live, divergence)) {
            // Live spreads are fractions and the record holds percent: 0.0125 becomes 1.25. With
            // no live pair the field stays empty. A closed deal takes the block's own percentage
            // unscaled.
            out.exit_spread_pct = pair->second * Decimal(100);
        }
    } else {
        out.exit_spread_pct = block.exit_spread_pct;
    }
    out.opened_at = *block.opened_at;
    out.moment = block.closed_at ? *block.closed_at : now.value_or(QDateTime::currentDateTimeUtc());
    out.referral_url = referral_url;
    return out;
}

QString duration_text(std::chrono::milliseconds delta)
{
    // Part seconds are cut off and a negative span is raised to zero before it is split.
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(delta).count());
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const auto part = [](qint64 n, QStringView unit) { return QString::number(n) + u' ' + t(unit); };
    // The two largest units are kept and the rest is dropped, not rounded: 194340 seconds are 2
    // days, 5 hours and 59 minutes, and read as 2 days 5 hours. Below an hour the minutes stand
    // alone.
    if (days > 0) {
        return part(days, u"poster.unit.day") + u' ' + part(hours, u"poster.unit.hour");
    }
    if (hours > 0) {
        return part(hours, u"poster.unit.hour") + u' ' + part(minutes, u"poster.unit.minute");
    }
    return part(minutes, u"poster.unit.minute");
}

QString background_file(const QString& kind, bool profitable)
{
    return QStringLiteral("bg-%1-%2.webp").arg(kind, profitable ? u"up" : u"down");
}

QString posters_dir()
{
    return QDir(design::asset_dir()).filePath(QStringLiteral("posters"));
}

QString background_path(const QString& kind, bool profitable)
{
    return QDir(posters_dir()).filePath(background_file(kind, profitable));
}

QString signed_pct_text(const Decimal& value)
{
    return sign_of(value) + two_places(value, u"") + QStringLiteral(" %");
}

QString signed_usd_text(const Decimal& value)
{
    return sign_of(value) + two_places(value, u" ") + QStringLiteral(" USD");
}

QString spread_text(const OptDecimal& value)
{
    if (!value) {
        return {};
    }
    // A positive spread carries no plus, unlike the signed texts above.
    const QString minus = value->sign() < 0 ? QStringLiteral("-") : QString();
    return minus + two_places(*value, u"") + QStringLiteral(" %");
}

QString moment_text(const QDateTime& moment)
{
    const QString format =
        i18n::language() == u"ru" ? QStringLiteral("dd.MM.yyyy HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm");
    // Converted before formatting, so the UTC suffix holds for a moment given in any time zone.
    return moment.toUTC().toString(format) + QStringLiteral(" UTC");
}

}  // namespace qv::screens::share
