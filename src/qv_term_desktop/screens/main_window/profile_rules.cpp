/*
 * Turns the states of the account meta and commission balance into what the profile panel
 * displays: button items, balance text, offline note and fee line. items() combines ORDER with the
 * labels and hints of the helpers above it, while the plan wording is left to the account rules.
 * The fee functions work on a loaded balance alone and don't look at any status.
 */
#include "qv_term_desktop/screens/main_window/profile_rules.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

#include <algorithm>

namespace qv::screens::main_window {

using state::Status;

QString waiting_hint(Status status)
{
    return status == Status::offline ? t(u"profile.item.offline") : t(u"profile.item.loading");
}

// The meta is preferred, then a non-empty plan code from the commission balance, then a label that
// fits any plan.
QString buy_label(const qv::account::AccountMeta* meta, const std::optional<QString>& plan_code)
{
    if (meta) {
        return qv::account::buy_label(meta->current);
    }
    if (plan_code && !plan_code->isEmpty()) {
        return qv::account::buy_label_for(plan_code);
    }
    return t(u"account.subscription");
}

// Top-up and security follow their own flags only. The other five depend on the meta: hidden if
// absent, enabled once it is held, and visible but disabled with a hint while it is awaited.
QList<Item> items(const ItemsInput& input)
{
    const bool absent = input.meta_status == Status::missing || (!input.live && !input.meta);
    const QString hint = input.meta ? QString() : waiting_hint(input.meta_status);
    const bool support = input.meta && !input.meta->support_url.isEmpty();
    const bool reports = input.meta && !input.meta->reports.isEmpty();
    QList<Item> out;
    for (const QString& key : ORDER) {
        Item item{key, {}, false, false, {}};
        if (key == TOP_UP) {
            item.label = t(u"profile.top_up");
            item.visible = item.enabled = input.top_up;
        } else if (key == SECURITY) {
            item.label = t(u"security.title");
            item.visible = item.enabled = input.security;
        } else {
            if (key == BUY) {
                item.label = buy_label(input.meta, input.plan_code);
            } else if (key == GIFT) {
                item.label = t(u"account.gift");
            } else if (key == WALLET) {
                item.label = t(u"account.referral.balance");
            } else if (key == SUPPORT) {
                item.label = t(u"account.support");
            } else {
                item.label = t(u"account.reports");
            }
            if (absent) {
                // hidden and disabled
            } else if (input.meta) {
                // Only support and reports can be left out by the meta. Such an item is hidden yet
                // still marked enabled, so visible has to be read as well.
                const bool declared = (key != SUPPORT || support) && (key != REPORTS || reports);
                item.visible = declared;
                item.enabled = true;
            } else {
                item.visible = true;
                item.hint = hint;
            }
        }
        out.append(item);
    }
    return out;
}

QString balance_text(Status status, const qv::account::CommissionBalance* balance)
{
    // The balance comes before the status, so an offline refresh keeps showing the last amount,
    // rounded half-even to two decimals.
    if (balance) {
        return t(
            u"profile.commission_value",
            {{QStringLiteral("amount"),
              QString::fromStdString(balance->available.quantize(-2, wire::Rounding::half_even).to_plain_string())}});
    }
    return status == Status::offline ? t(u"profile.value.offline") : QStringLiteral("…");
}

bool offline_note(const QList<std::pair<Status, bool>>& status_and_held)
{
    for (const auto& [status, held] : status_and_held) {
        if (status == Status::offline && !held) {
            return true;
        }
    }
    return false;
}

namespace {

QString rate_text(const wire::Decimal& rate)
{
    // Trailing zeros are dropped, so a rate of 4.50 reads "4.5 %".
    return QString::fromStdString(rate.normalize().to_plain_string()) + QStringLiteral(" %");
}

}  // namespace

std::optional<QString> fee_rate_html(const qv::account::CommissionBalance& balance, const QString& text_color,
                                     const QString& faint_color)
{
    if (!balance.rate_effective) {
        return std::nullopt;
    }
    // Both values go into one arg() call, which substitutes in a single pass, so the percent sign
    // in the rate text can't be taken for a placeholder.
    QString html = QStringLiteral("<span style=\"font-size:15px; font-weight:600; color:%1;\">%2</span>")
                       .arg(text_color, rate_text(*balance.rate_effective).toHtmlEscaped());
    // The base rate goes in front only when it is strictly higher: base 10 and effective 7.5 give
    // a struck-through 10 before 7.5, while equal rates show one number.
    if (balance.rate_base && *balance.rate_effective < *balance.rate_base) {
        html = QStringLiteral("<span style=\"color:%1; text-decoration:line-through;\">%2</span> &nbsp;")
                   .arg(faint_color, rate_text(*balance.rate_base).toHtmlEscaped()) +
               html;
    }
    return html;
}

bool offer_fee_reduction(const qv::account::CommissionBalance& balance)
{
    // The presence test must stay ahead of the dereference. An absent or zero rate leaves nothing
    // to reduce, so there is no offer.
    return !is_paid_plan(balance.plan_code) && balance.rate_effective && balance.rate_effective->sign() > 0;
}

}  // namespace qv::screens::main_window
