/*
 * Derives the label, visibility, enabled state and hint of each account button, along with the
 * balance text and the offline note, from values passed in. items() walks ORDER and takes its
 * texts from buy_label and waiting_hint. Throughout, a value already held outranks the load
 * status, except that a missing meta status hides the buttons that depend on the meta.
 */
#include "qv_term_desktop/screens/main_window/profile_model.h"

#include "qv_term_desktop/runtime/i18n/texts.h"

namespace qv::screens::main_window {

using remote_values::Status;

// An absent code is not paid. The match is exact and case-sensitive, and free_premium counts as
// paid, so it gets the extend label.
bool is_paid_plan(const std::optional<QString>& code)
{
    return code && (*code == u"premium" || *code == u"infinity" || *code == u"free_premium");
}

QString waiting_hint(Status status)
{
    return status == Status::offline ? t(u"profile.item.offline") : t(u"profile.item.loading");
}

// The plan in the meta wins; plan_code only stands in until the meta is there. With neither, the
// label stays neutral instead of guessing between buying and extending.
QString buy_label(const payments::AccountMeta* meta, const std::optional<QString>& plan_code)
{
    if (meta) {
        return is_paid_plan(meta->current.plan_code) ? t(u"account.extend") : t(u"account.buy");
    }
    if (plan_code && !plan_code->isEmpty()) {
        return is_paid_plan(plan_code) ? t(u"account.extend") : t(u"account.buy");
    }
    return t(u"account.subscription");
}

QList<Item> items(const ItemsInput& input)
{
    // Having no meta is enough to hide the buttons only when live is false; otherwise they show
    // disabled with a hint.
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
                // Support needs a URL and reports a non-empty list; the other keys in this branch
                // always show.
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

QString balance_text(Status status, const wallet::CommissionBalance* balance)
{
    // A held balance is shown even when the status is offline.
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
        // A failed value that is still held doesn't count, so (offline, true) alone gives false,
        // as does an empty list.
        if (status == Status::offline && !held) {
            return true;
        }
    }
    return false;
}

}  // namespace qv::screens::main_window
