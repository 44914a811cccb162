/*
 * Turns the service's exchange records into the choices of each leg and words the outcome of a
 * check. The full list is narrowed to the offered exchanges, then once more for leg B; the chosen
 * exchange gives the market entries, and reselect() finds the index that keeps the earlier choice
 * after a refill. An exchange missing from the records is not ruled out: it gets a USDT perpetual
 * and is taken to offer spot. The functions keep no state between calls.
 */
#include "qv_term_desktop/screens/binding_form/leg_lists.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

namespace qv::screens::binding_form {

using i18n::t;

namespace {

const QString DASH = QStringLiteral("—");

// Ties go to the even digit and missing places are filled: 2.345 gives 2.34, 2.355 gives 2.36 and
// 5 gives 5.00.
QString two_places(const std::optional<Decimal>& value)
{
    if (!value) {
        return DASH;
    }
    return QString::fromStdString(value->quantize(-2, wire::Rounding::half_even).to_plain_string());
}

}  // namespace

// The pointer leads into the caller's list and is valid only while that list lives unchanged. With
// duplicate codes the first one wins.
const ExchangeView* find_exchange(const QList<ExchangeView>& exchanges, const QString& code)
{
    for (const ExchangeView& exchange : exchanges) {
        if (exchange.code == code) {
            return &exchange;
        }
    }
    return nullptr;
}

QList<ExchangeView> offered_exchanges(const QList<ExchangeView>& exchanges)
{
    QList<ExchangeView> out;
    for (const ExchangeView& exchange : exchanges) {
        if (exchange.enabled && exchange.perp) {
            out.append(exchange);
        }
    }
    return out;
}

QList<MarketEntry> market_entries(Leg leg, const std::optional<QString>& exchange, const QList<ExchangeView>& exchanges,
                                  const std::optional<QString>& exchange_a, bool edit_mode)
{
    QList<MarketEntry> entries;
    if (!exchange) {
        return entries;
    }
    const ExchangeView* known = find_exchange(exchanges, *exchange);
    // True when leg B is on leg A's exchange. Leg B then gets no perpetual entries, which leaves
    // spot as its one possible market.
    const bool beside_a = leg == Leg::b && exchange_a && *exchange_a == *exchange;
    if (!beside_a) {
        QStringList flavours;
        if (known) {
            for (const QString& quote : known->perp_quotes) {
                flavours.append(quote.toUpper());
            }
        }
        // Covers both an unknown exchange and a known one that lists no perpetual quotes.
        if (flavours.isEmpty()) {
            flavours.append(QStringLiteral("USDT"));
        }
        for (const QString& settle : flavours) {
            entries.append({t(u"common.market.perp_flavor", {{QStringLiteral("settle"), settle}}),
                            QStringLiteral("perp"), settle});
        }
    }
    // Outside edit mode, leg B beside leg A on a known exchange without spot ends with an empty
    // list. leg_b_exchanges() drops that exchange from leg B's choices for the same reason.
    if (leg == Leg::b && (edit_mode || !known || known->spot)) {
        entries.append({t(u"common.market.spot"), QStringLiteral("spot"), std::nullopt});
    }
    return entries;
}

// With perp/USDT at 0 and perp/USDC at 1, a remembered perp/USDC gives 1, and perp without a
// settle gives 0, the first match. A remembered spot that is no longer listed also gives 0, so the
// market can change without the user choosing it.
int reselect(const QList<MarketEntry>& entries, const QString& market, const std::optional<QString>& settle)
{
    for (int i = 0; i < entries.size(); ++i) {
        const MarketEntry& entry = entries[i];
        if (entry.market == market && (!entry.settle || !settle || *entry.settle == *settle)) {
            return i;
        }
    }
    return entries.isEmpty() ? -1 : 0;
}

QString market_tip(bool has_exchange, int entries)
{
    if (!has_exchange) {
        return t(u"form.market.pick_exchange_tip");
    }
    return entries > 1 ? QString() : t(u"form.market.perp_only_tip");
}

QList<ExchangeView> leg_b_exchanges(const QList<ExchangeView>& offered, const std::optional<QString>& exchange_a,
                                    const QList<ExchangeView>& exchanges, bool edit_mode)
{
    if (edit_mode || !exchange_a) {
        return offered;
    }
    // Leg A is looked up in the full list, not the offered one, so its spot flag is found even
    // when the exchange is not offered. An unknown exchange leaves the list as it is.
    const ExchangeView* a = find_exchange(exchanges, *exchange_a);
    const bool a_offers_spot = !a || a->spot;
    QList<ExchangeView> out;
    for (const ExchangeView& exchange : offered) {
        if (exchange.code != *exchange_a || a_offers_spot) {
            out.append(exchange);
        }
    }
    return out;
}

QString account_text(const contracts::AccountView& account)
{
    return account.label + QStringLiteral(" (") + account.exchange + u':' + account.uid + u')';
}

QString balance_text(const contracts::AccountBalance& balance)
{
    if (!balance.ok) {
        return DASH;
    }
    return t(u"form.balance", {{QStringLiteral("avail"), two_places(balance.available)},
                               {QStringLiteral("cur"), balance.currency},
                               {QStringLiteral("total"), two_places(balance.total)}});
}

// The two reasons are independent and may both appear. A missing connection is reported only once
// an exchange is chosen, so an untouched leg shows no note.
QString read_only_note(bool has_exchange, bool has_connection, bool api_closed, const QString& exchange)
{
    QStringList lines;
    if (has_exchange && !has_connection) {
        lines.append(t(u"form.read_only.no_connection"));
    }
    if (api_closed) {
        lines.append(t(u"form.read_only.api_closed", {{QStringLiteral("exchange"), exchange.toUpper()}}));
    }
    return lines.join(u'\n');
}

QString check_success_text(const std::optional<QString>& canonical, bool api_tradable)
{
    // An empty symbol is treated like a missing one, so the text is never blank before the mark.
    QString text = canonical && !canonical->isEmpty() ? *canonical : t(u"form.check.tradable");
    if (!api_tradable) {
        text += QStringLiteral(" · ") + t(u"leg.read_only.mark");
    }
    return text;
}

QString status_shown(const CheckStatus& status)
{
    // There is no default label, so the compiler can warn when a new kind is added without a sign.
    switch (status.kind) {
    case StatusKind::ok:
        return QStringLiteral("✓ ") + status.text;
    case StatusKind::fail:
        return QStringLiteral("✗ ") + status.text;
    case StatusKind::neutral:
        break;
    }
    return status.text;
}

}  // namespace qv::screens::binding_form
