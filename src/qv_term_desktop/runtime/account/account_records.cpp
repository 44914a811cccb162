/*
 * Describes which wire name fills which member of the account records. Each schema() builds its
 * table in a function-local static on the first call and returns that same object afterwards; the
 * language makes the first construction thread-safe. Records nest through their member types, as
 * the meta holds plans, plans hold periods and periods hold prices, and an invoice also takes in
 * the table of its base. The quoted strings are the contract with the service: a member can be
 * renamed freely in the code, a string cannot.
 */
#include "qv_term_desktop/runtime/account/account_records.h"

namespace qv::account {

using namespace schema_terms;

// days_left is a whole number, while bonus_days is a decimal and therefore carries no INT.
// can_change starts as true in the struct, so a default record reads as changeable, with no
// change_block to explain otherwise.
const wire::Schema<CurrentSubscription>& CurrentSubscription::schema()
{
    using M = CurrentSubscription;
    static const wire::Schema<M> s("CurrentSubscription", field("plan_code", &M::plan_code),
                                   field("plan_title", &M::plan_title), field("started_at", &M::started_at),
                                   field("expires_at", &M::expires_at), field("days_left", &M::days_left, INT),
                                   field("bonus_days", &M::bonus_days), field("can_change", &M::can_change),
                                   field("change_block", &M::change_block));
    return s;
}

// Only code is required. The other texts are plain strings that start empty, so a reader has to
// cope with an empty label, value or status.
const wire::Schema<PlanPermission>& PlanPermission::schema()
{
    using M = PlanPermission;
    static const wire::Schema<M> s("PlanPermission", field("code", &M::code, REQUIRED), field("label", &M::label),
                                   field("value", &M::value), field("status", &M::status));
    return s;
}

// total is optional, which keeps an unknown price apart from a price of zero. currency_id is
// required because a price is of no use without its currency.
const wire::Schema<PeriodPrice>& PeriodPrice::schema()
{
    using M = PeriodPrice;
    static const wire::Schema<M> s("PeriodPrice", field("currency_id", &M::currency_id, REQUIRED_INT),
                                   field("currency_code", &M::currency_code), field("total", &M::total));
    return s;
}

// total and per_month stand here without a currency of their own; only the entries of prices name
// one.
const wire::Schema<PlanPeriod>& PlanPeriod::schema()
{
    using M = PlanPeriod;
    static const wire::Schema<M> s(
        "PlanPeriod", field("period_id", &M::period_id, REQUIRED_INT), field("months", &M::months, INT),
        field("months_label", &M::months_label), field("total", &M::total), field("per_month", &M::per_month),
        field("discount_percent", &M::discount_percent, INT), field("economy_text", &M::economy_text),
        field("free_days_text", &M::free_days_text), field("is_best", &M::is_best), field("prices", &M::prices));
    return s;
}

// purchasable starts as false, so a plan does not count as purchasable until the flag is set.
const wire::Schema<Plan>& Plan::schema()
{
    using M = Plan;
    static const wire::Schema<M> s("Plan", field("id", &M::id, REQUIRED_INT), field("code", &M::code, REQUIRED),
                                   field("title", &M::title), field("purchasable", &M::purchasable),
                                   field("sort_order", &M::sort_order, INT), field("permissions", &M::permissions),
                                   field("periods", &M::periods));
    return s;
}

// An empty balance means that none was given. That differs from ReferralWallet, where the balance
// starts at zero.
const wire::Schema<ReferralBlock>& ReferralBlock::schema()
{
    using M = ReferralBlock;
    static const wire::Schema<M> s("ReferralBlock", field("balance", &M::balance),
                                   field("currency_code", &M::currency_code), field("terms_text", &M::terms_text));
    return s;
}

const wire::Schema<ReportEntry>& ReportEntry::schema()
{
    using M = ReportEntry;
    static const wire::Schema<M> s("ReportEntry", field("code", &M::code, REQUIRED), field("title", &M::title));
    return s;
}

const wire::Schema<Channel>& Channel::schema()
{
    using M = Channel;
    static const wire::Schema<M> s("Channel", field("title", &M::title), field("url", &M::url),
                                   field("kind", &M::kind));
    return s;
}

// The flags are independent: both, one or neither may be set.
const wire::Schema<PendingInvoices>& PendingInvoices::schema()
{
    using M = PendingInvoices;
    static const wire::Schema<M> s("PendingInvoices", field("account", &M::account), field("topup", &M::topup));
    return s;
}

// has_pending_invoice reads like a boolean but is a record with two flags. INT on report_presets
// concerns the numbers in the list, not the list itself. No field is required at this level; the
// demands sit in the nested records, such as the id and code of a plan. The struct starts the
// invoice timeout, the gift activation days and the default report preset at 30.
const wire::Schema<AccountMeta>& AccountMeta::schema()
{
    using M = AccountMeta;
    static const wire::Schema<M> s(
        "AccountMeta", field("current", &M::current), field("plans", &M::plans), field("methods", &M::methods),
        field("networks", &M::networks), field("display_currency_code", &M::display_currency_code),
        field("default_chain_short_name", &M::default_chain_short_name),
        field("invoice_timeout_minutes", &M::invoice_timeout_minutes, INT),
        field("gift_activation_days", &M::gift_activation_days, INT), field("referral", &M::referral),
        field("reports", &M::reports), field("report_presets", &M::report_presets, INT),
        field("report_default_preset_days", &M::report_default_preset_days, INT),
        field("accounting_start", &M::accounting_start), field("has_pending_invoice", &M::has_pending_invoice),
        field("support_url", &M::support_url), field("channels", &M::channels));
    return s;
}

// mode is the one member that is not optional. A gift for a named user and a gift for anyone need
// different details, so recipient_uid, code and link have to be tested before use.
const wire::Schema<InvoiceGift>& InvoiceGift::schema()
{
    using M = InvoiceGift;
    static const wire::Schema<M> s("InvoiceGift", field("mode", &M::mode), field("recipient_uid", &M::recipient_uid),
                                   field("code", &M::code), field("link", &M::link), field("status", &M::status),
                                   field("expires_at", &M::expires_at));
    return s;
}

// inherit() takes in the payment fields of the base, so they are listed once, in InvoicePayment.
// The base table is built while this one is being constructed; if it ever asked for this schema in
// turn, it would re-enter a static that is still being initialised, which is undefined behaviour.
const wire::Schema<AccountInvoice>& AccountInvoice::schema()
{
    using M = AccountInvoice;
    // received starts at zero and can be used directly, while base_amount, discount_amount and
    // final_amount may be empty. The plan and period ids are optional too, unlike id.
    static const wire::Schema<M> s(
        "AccountInvoice", field("id", &M::id, REQUIRED_INT), field("status", &M::status), field("paid", &M::paid),
        field("purpose", &M::purpose), field("plan_id", &M::plan_id, INT), field("plan_code", &M::plan_code),
        field("period_id", &M::period_id, INT), field("months", &M::months, INT), field("base_amount", &M::base_amount),
        field("discount_amount", &M::discount_amount), field("final_amount", &M::final_amount),
        field("received", &M::received), field("has_promo", &M::has_promo), field("promo_code", &M::promo_code),
        wire::inherit(account::InvoicePayment::schema()), field("gift", &M::gift));
    return s;
}

// An empty percent means that no percentage was given, which is not the same as 0.
const wire::Schema<PromoApplied>& PromoApplied::schema()
{
    using M = PromoApplied;
    static const wire::Schema<M> s("PromoApplied", field("code", &M::code), field("percent", &M::percent, INT));
    return s;
}

// The invoice is the substance of this answer and is required. promo is not; a default one has an
// empty code and no percent.
const wire::Schema<PromoResult>& PromoResult::schema()
{
    using M = PromoResult;
    static const wire::Schema<M> s("PromoResult", field("invoice", &M::invoice, REQUIRED), field("promo", &M::promo));
    return s;
}

// cancelled starts as false, so nothing counts as cancelled until the flag is set.
const wire::Schema<CancelResult>& CancelResult::schema()
{
    using M = CancelResult;
    static const wire::Schema<M> s("CancelResult", field("cancelled", &M::cancelled),
                                   field("invoice_id", &M::invoice_id, INT));
    return s;
}

// The three ids are optional integers and need a test before use. paid and replayed are separate
// flags: a replayed answer tells of the earlier payment, not of a second one.
const wire::Schema<BalancePayment>& BalancePayment::schema()
{
    using M = BalancePayment;
    static const wire::Schema<M> s("BalancePayment", field("paid", &M::paid), field("invoice_id", &M::invoice_id, INT),
                                   field("payment_id", &M::payment_id, INT),
                                   field("subscription_id", &M::subscription_id, INT), field("amount", &M::amount),
                                   field("currency_code", &M::currency_code), field("replayed", &M::replayed));
    return s;
}

// Both halves are required, since a share is useless without its amount: on a balance of 20, for
// example, pct 50 goes with amount 10.
const wire::Schema<AmountPreset>& AmountPreset::schema()
{
    using M = AmountPreset;
    static const wire::Schema<M> s("AmountPreset", field("pct", &M::pct, REQUIRED_INT),
                                   field("amount", &M::amount, REQUIRED));
    return s;
}

// All amounts start at zero instead of empty, so they can be shown or added without a test, but a
// zero here does not prove that the service sent one.
const wire::Schema<ReferralWallet>& ReferralWallet::schema()
{
    using M = ReferralWallet;
    static const wire::Schema<M> s("ReferralWallet", field("balance", &M::balance), field("hold", &M::hold),
                                   field("pending", &M::pending), field("total_earned", &M::total_earned),
                                   field("total_withdrawn", &M::total_withdrawn), field("total_spent", &M::total_spent),
                                   field("total_to_commission", &M::total_to_commission));
    return s;
}

// status starts as "pending", so a default row reads as still open. tx_hash and rejection_reason
// belong to different outcomes and are both optional.
const wire::Schema<Withdrawal>& Withdrawal::schema()
{
    using M = Withdrawal;
    static const wire::Schema<M> s("Withdrawal", field("id", &M::id, REQUIRED_INT), field("order_id", &M::order_id),
                                   field("amount", &M::amount), field("address", &M::address),
                                   field("status", &M::status), field("tx_hash", &M::tx_hash),
                                   field("rejection_reason", &M::rejection_reason), field("deadline", &M::deadline),
                                   field("created_at", &M::created_at), field("updated_at", &M::updated_at));
    return s;
}

// active is an optional nested Withdrawal whose own id is required, so it is either empty or a
// request that can be identified. enabled starts as false.
const wire::Schema<WithdrawalRules>& WithdrawalRules::schema()
{
    using M = WithdrawalRules;
    static const wire::Schema<M> s("WithdrawalRules", field("enabled", &M::enabled), field("asset", &M::asset),
                                   field("network", &M::network), field("min_amount", &M::min_amount),
                                   field("processing_hours", &M::processing_hours, INT), field("presets", &M::presets),
                                   field("active", &M::active));
    return s;
}

const wire::Schema<TransferRules>& TransferRules::schema()
{
    using M = TransferRules;
    static const wire::Schema<M> s("TransferRules", field("presets", &M::presets));
    return s;
}

// withdrawal and withdrawals differ by one letter but are separate fields: the first holds the
// rules and the request in progress, the second the history. commission_balance is optional, so an
// unknown balance is not shown as zero.
const wire::Schema<ReferralInfo>& ReferralInfo::schema()
{
    using M = ReferralInfo;
    static const wire::Schema<M> s("ReferralInfo", field("currency_code", &M::currency_code),
                                   field("wallet", &M::wallet), field("commission_balance", &M::commission_balance),
                                   field("withdrawal", &M::withdrawal), field("transfer", &M::transfer),
                                   field("withdrawals", &M::withdrawals));
    return s;
}

// withdrawal is required here and id is required inside it, so an accepted answer names the
// request it created or replayed.
const wire::Schema<WithdrawalCreated>& WithdrawalCreated::schema()
{
    using M = WithdrawalCreated;
    static const wire::Schema<M> s("WithdrawalCreated", field("withdrawal", &M::withdrawal, REQUIRED),
                                   field("replayed", &M::replayed));
    return s;
}

// The two balances are those after the transfer; an empty one means unknown, not zero.
const wire::Schema<TransferDone>& TransferDone::schema()
{
    using M = TransferDone;
    static const wire::Schema<M> s(
        "TransferDone", field("transfer_id", &M::transfer_id, INT), field("amount", &M::amount),
        field("referral_balance_after", &M::referral_balance_after),
        field("commission_balance_after", &M::commission_balance_after), field("replayed", &M::replayed));
    return s;
}

// Nothing is required, so one table serves both a positive and a negative answer. ok starts as
// false, which makes a default record a refusal.
const wire::Schema<RecipientCheck>& RecipientCheck::schema()
{
    using M = RecipientCheck;
    static const wire::Schema<M> s("RecipientCheck", field("ok", &M::ok), field("uid", &M::uid),
                                   field("name", &M::name), field("reason", &M::reason), field("detail", &M::detail));
    return s;
}

// recipient_uid and activated_by_uid are different users' fields: whom the gift names, and who
// activated it. Either may be empty, as may the three dates.
const wire::Schema<Gift>& Gift::schema()
{
    using M = Gift;
    static const wire::Schema<M> s("Gift", field("id", &M::id, REQUIRED_INT), field("mode", &M::mode),
                                   field("status", &M::status), field("code", &M::code), field("link", &M::link),
                                   field("recipient_uid", &M::recipient_uid),
                                   field("activated_by_uid", &M::activated_by_uid),
                                   field("reward_days", &M::reward_days, INT), field("plan_title", &M::plan_title),
                                   field("period_label", &M::period_label), field("expires_at", &M::expires_at),
                                   field("created_at", &M::created_at), field("activated_at", &M::activated_at));
    return s;
}

// Having no gifts is an empty items list, not a missing record.
const wire::Schema<GiftsResult>& GiftsResult::schema()
{
    using M = GiftsResult;
    static const wire::Schema<M> s("GiftsResult", field("items", &M::items));
    return s;
}

}  // namespace qv::account
