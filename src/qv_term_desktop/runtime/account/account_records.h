#pragma once

// What the account service answers with: the account meta the profile panel and the account
// dialogs are built from, invoices, promo results, balance payments, the referral programme,
// gift recipients and gifts. Read-only values once parsed. Integers also accept integral text.

#include "qv_term_desktop/runtime/account/iso_date.h"
#include "qv_term_desktop/runtime/account/shared_records.h"
#include "qv_term_desktop/wire/decimal.h"
#include "qv_term_desktop/wire/model.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::account {

// Invoice purposes.
inline constexpr std::string_view PURPOSE_SUBSCRIPTION = "subscription";
inline constexpr std::string_view PURPOSE_GIFT = "gift";
// Gift modes: for a named user id, or a code / link that anyone can activate.
inline constexpr std::string_view GIFT_TO_SPECIFIC = "to_specific";
inline constexpr std::string_view GIFT_TO_ANY = "to_any";

using wire::Decimal;

struct CurrentSubscription {
    std::optional<QString> plan_code;
    std::optional<QString> plan_title;
    std::optional<QDateTime> started_at;
    std::optional<QDateTime> expires_at;
    std::int64_t days_left = 0;
    std::optional<Decimal> bonus_days;
    bool can_change = true;
    std::optional<QString> change_block;
    static const wire::Schema<CurrentSubscription>& schema();
};

// One row of a plan's feature list; `status` "denied" is drawn faint, "full" bold.
struct PlanPermission {
    QString code;
    QString label;
    QString value;
    QString status;
    static const wire::Schema<PlanPermission>& schema();
};

struct PeriodPrice {
    std::int64_t currency_id = 0;
    QString currency_code;
    std::optional<Decimal> total;
    static const wire::Schema<PeriodPrice>& schema();
};

struct PlanPeriod {
    std::int64_t period_id = 0;
    std::int64_t months = 0;
    QString months_label;
    std::optional<Decimal> total;
    std::optional<Decimal> per_month;
    std::int64_t discount_percent = 0;
    QString economy_text;
    QString free_days_text;
    bool is_best = false;
    QList<PeriodPrice> prices;
    static const wire::Schema<PlanPeriod>& schema();
};

struct Plan {
    std::int64_t id = 0;
    QString code;
    QString title;
    bool purchasable = false;
    std::int64_t sort_order = 0;
    QList<PlanPermission> permissions;
    QList<PlanPeriod> periods;
    static const wire::Schema<Plan>& schema();
};

// A payable currency on one chain; the service may leave out its names.
using AccountNetwork = ChainNetwork<ChainNames::optional>;

// The referral summary inside the meta; `terms_text` is the service's own text.
struct ReferralBlock {
    std::optional<Decimal> balance;
    QString currency_code;
    QString terms_text;
    static const wire::Schema<ReferralBlock>& schema();
};

struct ReportEntry {
    QString code;
    QString title;
    static const wire::Schema<ReportEntry>& schema();
};

// A link of the maker's channels shown in the profile panel.
struct Channel {
    QString title;
    QString url;
    QString kind;
    static const wire::Schema<Channel>& schema();
    friend bool operator==(const Channel&, const Channel&) = default;
};

struct PendingInvoices {
    bool account = false;
    bool topup = false;
    static const wire::Schema<PendingInvoices>& schema();
};

// The answer of "/account/meta".
struct AccountMeta {
    CurrentSubscription current;
    QList<Plan> plans;
    QList<PaymentMethod> methods;
    QList<AccountNetwork> networks;
    QString display_currency_code;
    QString default_chain_short_name;
    std::int64_t invoice_timeout_minutes = 30;
    std::int64_t gift_activation_days = 30;
    ReferralBlock referral;
    QList<ReportEntry> reports;
    QList<std::int64_t> report_presets;  // days
    std::int64_t report_default_preset_days = 30;
    std::optional<QDate> accounting_start;
    PendingInvoices has_pending_invoice;
    QString support_url;
    QList<Channel> channels;
    static const wire::Schema<AccountMeta>& schema();
};

// The gift part of a gift invoice.
struct InvoiceGift {
    QString mode;
    std::optional<QString> recipient_uid;
    std::optional<QString> code;
    std::optional<QString> link;
    std::optional<QString> status;
    std::optional<QDateTime> expires_at;
    static const wire::Schema<InvoiceGift>& schema();
};

// A subscription or gift invoice; watching ends at "paid", "failed", "expired", "cancelled".
struct AccountInvoice : account::InvoicePayment {
    std::int64_t id = 0;
    QString status;
    bool paid = false;
    QString purpose = QStringLiteral("subscription");
    std::optional<std::int64_t> plan_id;
    std::optional<QString> plan_code;
    std::optional<std::int64_t> period_id;
    std::optional<std::int64_t> months;
    std::optional<Decimal> base_amount;
    std::optional<Decimal> discount_amount;
    std::optional<Decimal> final_amount;
    Decimal received = Decimal(0);
    bool has_promo = false;
    std::optional<QString> promo_code;
    std::optional<InvoiceGift> gift;
    static const wire::Schema<AccountInvoice>& schema();
};

struct PromoApplied {
    QString code;
    std::optional<std::int64_t> percent;
    static const wire::Schema<PromoApplied>& schema();
};

struct PromoResult {
    AccountInvoice invoice;
    PromoApplied promo;
    static const wire::Schema<PromoResult>& schema();
};

struct CancelResult {
    bool cancelled = false;
    std::optional<std::int64_t> invoice_id;
    static const wire::Schema<CancelResult>& schema();
};

// Payment from the referral balance; `replayed` when the service recognised the request id of
// an earlier, already executed request.
struct BalancePayment {
    bool paid = false;
    std::optional<std::int64_t> invoice_id;
    std::optional<std::int64_t> payment_id;
    std::optional<std::int64_t> subscription_id;
    std::optional<Decimal> amount;
    QString currency_code;
    bool replayed = false;
    static const wire::Schema<BalancePayment>& schema();
};

// A preset share of the balance and its amount.
struct AmountPreset {
    std::int64_t pct = 0;
    Decimal amount;
    static const wire::Schema<AmountPreset>& schema();
};

struct ReferralWallet {
    Decimal balance = Decimal(0);
    Decimal hold = Decimal(0);
    Decimal pending = Decimal(0);
    Decimal total_earned = Decimal(0);
    Decimal total_withdrawn = Decimal(0);
    Decimal total_spent = Decimal(0);
    Decimal total_to_commission = Decimal(0);
    static const wire::Schema<ReferralWallet>& schema();
};

struct Withdrawal {
    std::int64_t id = 0;
    std::optional<QString> order_id;
    std::optional<Decimal> amount;
    std::optional<QString> address;
    QString status = QStringLiteral("pending");
    std::optional<QString> tx_hash;
    std::optional<QString> rejection_reason;
    std::optional<QDateTime> deadline;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
    static const wire::Schema<Withdrawal>& schema();
};

struct WithdrawalRules {
    bool enabled = false;
    QString asset = QStringLiteral("USDT");
    QString network = QStringLiteral("Solana");
    Decimal min_amount = Decimal(0);
    std::int64_t processing_hours = 24;
    QList<AmountPreset> presets;
    std::optional<Withdrawal> active;  // the request in progress
    static const wire::Schema<WithdrawalRules>& schema();
};

// Moving the referral balance to the commission balance.
struct TransferRules {
    QList<AmountPreset> presets;
    static const wire::Schema<TransferRules>& schema();
};

// The answer of "/account/referral".
struct ReferralInfo {
    QString currency_code = QStringLiteral("USDT");
    ReferralWallet wallet;
    std::optional<Decimal> commission_balance;
    WithdrawalRules withdrawal;
    TransferRules transfer;
    QList<Withdrawal> withdrawals;  // the history
    static const wire::Schema<ReferralInfo>& schema();
};

struct WithdrawalCreated {
    Withdrawal withdrawal;
    bool replayed = false;
    static const wire::Schema<WithdrawalCreated>& schema();
};

struct TransferDone {
    std::optional<std::int64_t> transfer_id;
    std::optional<Decimal> amount;
    std::optional<Decimal> referral_balance_after;
    std::optional<Decimal> commission_balance_after;
    bool replayed = false;
    static const wire::Schema<TransferDone>& schema();
};

// A gift recipient check: the dialog shows `name` when `ok`, else `detail`.
struct RecipientCheck {
    bool ok = false;
    QString uid;
    std::optional<QString> name;
    QString reason;
    QString detail;
    static const wire::Schema<RecipientCheck>& schema();
};

struct Gift {
    std::int64_t id = 0;
    QString mode;
    QString status;
    std::optional<QString> code;
    std::optional<QString> link;
    std::optional<QString> recipient_uid;
    std::optional<QString> activated_by_uid;
    std::int64_t reward_days = 0;
    std::optional<QString> plan_title;
    QString period_label;
    std::optional<QDateTime> expires_at;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> activated_at;
    static const wire::Schema<Gift>& schema();
};

// The answer of "/account/gifts".
struct GiftsResult {
    QList<Gift> items;
    static const wire::Schema<GiftsResult>& schema();
};

using InvoiceAnswer = InvoiceAnswerOf<AccountInvoice>;
using CreatedInvoiceAnswer = CreatedInvoiceAnswerOf<AccountInvoice>;

}  // namespace qv::account
