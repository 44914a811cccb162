/*
 * Compares a filter template with the numeric limits of a plan and turns each breach into text.
 * violations() looks up two limits by code and returns records whose numbers are already formatted
 * as strings. violations_text() then fits those strings into the service's phrases, with built-in
 * wording where a violation phrase is missing. Nothing is kept between calls, so a result depends
 * only on the arguments.
 */
#include "qv_term_desktop/screens/screener/screener_limits.h"

#include "qv_term_desktop/runtime/text/numfmt.h"
#include "qv_term_desktop/screens/screener/screener_cells.h"

#include <QStringList>
#include <QVariantMap>

namespace qv::screens::screener {
namespace {

using wire::DecimalError;
using wire::Rounding;

// The result points into `limits` and is valid only while that container lives unchanged; null
// means the code is not listed.
const qv::screener::PlanLimit* limit_of(const Limits& limits, const char* code)
{
    for (const auto& [name, limit] : limits) {
        if (name == QLatin1String(code)) {
            return &limit;
        }
    }
    return nullptr;
}

// Two places half to even, then trailing zeros and a trailing point removed.
QString short_percent(const Decimal& value)
{
    QString text = fixed(value, 2);
    // Only digits after a point are stripped: 0.50 becomes 0.5 and 2.00 becomes 2, while a text
    // without a point, such as 100, would keep its zeros.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text.isEmpty() || text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

}  // namespace

QList<Violation> violations(const qv::screener::TemplateDetail& tpl, const Limits& limits, const QString& mode)
{
    QList<Violation> found;
    const auto* per_market = limit_of(limits, "max_exchanges_per_market");
    // The count is checked only when the entry is both allowed and has a number; otherwise
    // exchanges are not limited here.
    if (per_market && per_market->allowed && per_market->limit) {
        std::optional<long long> cap;
        try {
            // A fractional cap is cut to a whole number: with 3.7 the cap is 3, so 3 exchanges
            // pass and 4 are reported.
            cap = per_market->limit->quantize(0, Rounding::down).to_int64();
        } catch (const DecimalError&) {
            cap.reset();  // a cap beyond any count limits nothing
        }
        // Walking the fixed list of market types sets the order of the results; a type the
        // template does not mention counts as 0.
        for (const char* market : qv::screener::MARKET_TYPES) {
            qsizetype count = 0;
            for (const auto& [type, ids] : tpl.exchanges) {
                if (type == QLatin1String(market)) {
                    count = ids.size();
                }
            }
            if (cap && count > *cap) {
                found << Violation{QStringLiteral("max_exchanges"), QString::fromLatin1(market), QString::number(count),
                                   QString::number(*cap)};
            }
        }
    }
    const auto* min_spread = limit_of(limits, "min_spread");
    // A lower bound equal to the limit passes: with a limit of 0.5, a bound of 0.3 is reported and
    // 0.5 is not.
    if (mode == QLatin1String(qv::screener::MODE_PRICE) && min_spread && min_spread->limit) {
        for (const qv::screener::SpreadFilter& s : tpl.spread) {
            if (s.last && s.last->min && *s.last->min < *min_spread->limit) {
                found << Violation{QStringLiteral("min_spread"), std::nullopt, short_percent(*s.last->min),
                                   short_percent(*min_spread->limit)};
            }
        }
    }
    return found;
}

QString violations_text(const QList<Violation>& found, const Texts& texts, const QString& plan_name,
                        const QString& template_name, const std::optional<QHash<QString, QString>>& market_labels)
{
    if (found.isEmpty()) {
        return {};
    }
    QStringList lines;
    lines << fill_known(service_text(texts, QStringLiteral("violations_intro")).value_or(QString()),
                        {{QStringLiteral("plan_name"), plan_name}, {QStringLiteral("template_name"), template_name}});
    for (const Violation& v : found) {
        QVariantMap values{{QStringLiteral("current"), v.current},
                           {QStringLiteral("required"), v.required},
                           {QStringLiteral("plan_name"), plan_name}};
        if (v.kind == QLatin1String("min_spread")) {
            lines << fill_known(service_text(texts, QStringLiteral("violation_min_spread"))
                                    .value_or(QStringLiteral("min_spread {current} < {required}")),
                                values);
            continue;
        }
        const QString market = v.market_type.value_or(QString());
        QString label = market_labels ? market_labels->value(market) : QString();
        // An absent label map and a map without this market both leave the label empty, so one
        // test covers both.
        if (label.isEmpty()) {
            label = market_label(market);
        }
        values.insert(QStringLiteral("market"), label);
        lines << fill_known(service_text(texts, QStringLiteral("violation_max_exchanges"))
                                .value_or(QStringLiteral("{market}: {current} > {required}")),
                            values);
    }
    // A missing intro was added as an empty string; dropping it here keeps the text from starting
    // with a blank line.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

}  // namespace qv::screens::screener
