/*
 * Keeps an account's invoices, balance top-ups and gifts in memory and answers the requests that
 * read, create, cancel and pay them. No timer runs here: handle first settles what has fallen due
 * by the time it is given, then passes the request to the account or the wallet half. A new
 * invoice is stored with the time its payment is due, and a later settle marks it paid and extends
 * the subscription, creates the gift or credits the balance. Invoices, top-ups and gifts draw
 * their ids from one counter, which lets both kinds of invoice share the table of due times.
 * Refusals leave a handler as exceptions, so checks come before the changes they guard.
 */
#include "payments_desk.h"

#include "desk_replies.h"

#include "qv_term_desktop/runtime/account/payment_rules.h"

#include <QStringList>

namespace qv::standin {

using namespace qv::account;
using namespace qv::standin::desk_replies;

namespace {

// Turns the shared constants into QString for comparing and storing. The length is passed along
// because a string_view need not end in a zero.
QString text(std::string_view value)
{
    return QString::fromLatin1(value.data(), qsizetype(value.size()));
}

// Points into the account's plan list, so it holds only as long as that list is unchanged.
// choice_of returns it with both pointers set.
struct Choice {
    const Plan* plan = nullptr;
    const PlanPeriod* period = nullptr;
};

// Finds the plan and period a request names, or throws a 422 answer. A missing plan_id is looked
// up as 0, and a known plan with an unknown period is refused just like an unknown plan, so
// callers need no null check.
Choice choice_of(const AccountMeta& meta, const Json& body)
{
    const std::int64_t plan_id = int_of(body, "plan_id").value_or(0);
    for (const Plan& plan : meta.plans) {
        if (plan.id == plan_id) {
            if (const PlanPeriod* period = period_of(plan, int_of(body, "period_id"))) {
                return {&plan, period};
            }
        }
    }
    throw HttpResponse{422, refusal_body("no such plan or period")};
}

// Returns a reference into the account's networks. A request without chain_asset_id matches none
// of them and gets the 422 answer; no default network is chosen.
const AccountNetwork& network_of(const AccountMeta& meta, std::optional<std::int64_t> chain_asset_id)
{
    for (const AccountNetwork& n : meta.networks) {
        if (chain_asset_id && n.chain_asset_id == *chain_asset_id) {
            return n;
        }
    }
    throw HttpResponse{422, refusal_body("no such network")};
}

// Where an invoice, of an account or a top-up, is paid: the network's currency and chain, and
// the address on it.
template <class Invoice>
void pay_on(Invoice& invoice, const AccountNetwork& network, QString address)
{
    invoice.currency_id = network.currency_id;
    invoice.currency_code = network.currency_code;
    invoice.chain_asset_id = network.chain_asset_id;
    invoice.chain_name = network.chain_name;
    invoice.chain_short_name = network.chain_short_name;
    invoice.contract_address = network.contract_address;
    invoice.address = std::move(address);
}

}  // namespace

// Addresses and gift codes draw from this one generator, so an additional draw for one of them
// changes those that follow.
PaymentsDesk::PaymentsDesk(std::uint64_t seed, std::int64_t pay_after_ms)
    : rng_(hash_of(seed, 0x9a7)), pay_after_ms_(pay_after_ms)
{}

bool PaymentsDesk::serves(const QString& path)
{
    static const QStringList paths = {QStringLiteral("/account/invoice"),     QStringLiteral("/account/invoice/promo"),
                                      QStringLiteral("/account/recipient"),   QStringLiteral("/account/gifts"),
                                      QStringLiteral("/account/pay/balance"), QStringLiteral("/wallet/topup/options"),
                                      QStringLiteral("/wallet/topup/invoice")};
    return paths.contains(path);
}

// current_ goes on naming the latest invoice after it was paid, cancelled or expired, so the
// status has to be read as well. Invoices are not erased, which is what at() relies on.
bool PaymentsDesk::account_pending() const
{
    return current_ && invoices_.at(*current_).status == u"pending";
}

bool PaymentsDesk::topup_pending() const
{
    return current_topup_ && topups_.at(*current_topup_).status == u"pending";
}

QString PaymentsDesk::new_address(const QString& chain)
{
    static const char* base58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    QString address = chain == u"SOL" ? QString() : QStringLiteral("T");
    while (address.size() < 34) {
        address += QChar::fromLatin1(base58[rng_.between(0, 57)]);
    }
    return address;
}

HttpResponse PaymentsDesk::handle(const HttpRequest& request, std::int64_t now, AccountBooks books)
{
    // Comes before the routing so that the answer shows the state at this moment: the first read
    // after the due time already returns the invoice as paid.
    settle(now, books);
    // Drops the first part of the path and joins the rest: /account/pay/balance gives the tail
    // "pay/balance".
    const QStringList parts = request.path.split(u'/', Qt::SkipEmptyParts);
    const QString tail = parts.mid(1).join(u'/');
    return parts.value(0) == u"wallet" ? topup(request, tail, now, books) : account(request, tail, now, books);
}

void PaymentsDesk::settle(std::int64_t now, AccountBooks books)
{
    for (auto& [id, invoice] : invoices_) {
        // The pending test is what makes settle repeatable: once an invoice is paid, cancelled or
        // expired it is passed over, so nothing is granted twice.
        if (invoice.status != u"pending" || now < paid_at_ms_[id]) {
            continue;
        }
        // Expiry is compared with the time of this call and not with the due time: an invoice due
        // after 20 seconds that is first settled after its expiry becomes expired, not paid.
        if (invoice.expires_at && invoice.expires_at->toMSecsSinceEpoch() < now) {
            invoice.status = QStringLiteral("expired");
            continue;
        }
        invoice.status = QStringLiteral("paid");
        invoice.paid = true;
        invoice.received = invoice.final_amount.value_or(Decimal(0));
        // The plan is looked up again by id and stays null when the list no longer has it. Then no
        // subscription is extended, and a gift shows the plan code instead of the title.
        const Plan* plan = nullptr;
        for (const Plan& p : books.meta.plans) {
            if (invoice.plan_id && p.id == *invoice.plan_id) {
                plan = &p;
            }
        }
        if (!invoice.gift) {
            if (plan) {
                extend_subscription(*plan, invoice.months.value_or(1), now, books);
            }
            continue;
        }
        // A paid gift becomes a present for the named user, or a code that anyone can take.
        Gift gift;
        gift.id = ++next_id_;
        gift.mode = invoice.gift->mode;
        gift.status = QStringLiteral("active");
        gift.recipient_uid = invoice.gift->recipient_uid;
        // A gift for a named user carries no code or link.
        if (!gift.recipient_uid) {
            // The remainder is below 100000000 and is padded with zeros to eight digits: 4711
            // gives GIFT-00004711.
            gift.code = QStringLiteral("GIFT-%1").arg(rng_.next() % 100000000ULL, 8, 10, QLatin1Char('0'));
            gift.link = QStringLiteral("https://example.com/gift/") + *gift.code;
        }
        // A gift counts a month as 30 days, so 3 months give 90 days, while a subscription bought
        // directly is extended by calendar months.
        gift.reward_days = invoice.months.value_or(1) * 30;
        gift.period_label = QStringLiteral("%1 mo").arg(invoice.months.value_or(1));
        gift.plan_title = plan ? std::optional<QString>(plan->title) : invoice.plan_code;
        gift.created_at = at(now);
        // The LL suffix keeps the product in 64 bits: 25 days are already 2160000000 ms, more than
        // a 32-bit int holds.
        gift.expires_at = at(now + books.meta.gift_activation_days * 86400000LL);
        // Copied back so that the buyer, who reads the invoice, finds the code and link there.
        invoice.gift->code = gift.code;
        invoice.gift->link = gift.link;
        invoice.gift->status = gift.status;
        invoice.gift->expires_at = gift.expires_at;
        // Put in front, so the list of gifts starts with the newest.
        gifts_.prepend(gift);
    }
    // Looking at the current top-up is enough, because creating a new one cancels a pending one
    // before it. Here the due time alone decides; expiry is not looked at.
    if (current_topup_) {
        qv::account::TopupInvoice& invoice = topups_.at(*current_topup_);
        if (invoice.status == u"pending" && now >= paid_at_ms_[invoice.id]) {
            invoice.status = QStringLiteral("paid");
            invoice.paid = true;
            invoice.received = invoice.amount.value_or(Decimal(0));
            books.commission.balance += invoice.received;
            books.commission.available += invoice.received;
        }
    }
}

// Time left is kept only when the same plan is bought again. With 10 days left, one more month of
// that plan ends a month after the old expiry; a month of another plan starts now and the 10 days
// are gone.
void PaymentsDesk::extend_subscription(const Plan& plan, std::int64_t months, std::int64_t now, AccountBooks books)
{
    CurrentSubscription& current = books.meta.current;
    const bool same = current.plan_code == plan.code;
    const QDateTime from =
        same && current.expires_at && current.expires_at->toMSecsSinceEpoch() > now ? *current.expires_at : at(now);
    current.plan_code = plan.code;
    current.plan_title = plan.title;
    // Adds calendar months and falls back to the last day of a shorter month: 31 January plus one
    // month is the end of February.
    current.expires_at = from.addMonths(int(months));
    // Whole days, rounded down: 30 and a half days left show as 30.
    current.days_left = (current.expires_at->toMSecsSinceEpoch() - now) / 86400000;
    // The commission data repeats the plan and its end, so both copies have to be written
    // together.
    books.commission.plan_code = current.plan_code;
    books.commission.plan_title = current.plan_title;
    books.commission.plan_until = current.expires_at;
}

HttpResponse PaymentsDesk::account(const HttpRequest& r, const QString& tail, std::int64_t now, AccountBooks books)
{
    const QByteArray& m = r.method;
    if (m == "GET" && tail == u"invoice") {
        const QString asked = r.query.queryItemValue(QStringLiteral("id"));
        if (asked.isEmpty()) {
            // Without an id the answer is the latest invoice whatever its status, or none before
            // the first was created.
            return ok(InvoiceAnswer{current_ ? std::optional(invoices_.at(*current_)) : std::nullopt});
        }
        const auto it = invoices_.find(asked.toLongLong());
        if (it == invoices_.end()) {
            // The line below dereferences the iterator, so this refusal must leave the function,
            // as the other calls of coded and not_found must.
            coded(404, "not_found", "no such invoice", Json{{"reason", "invoice_not_found"}});
        }
        return ok(InvoiceAnswer{it->second});
    }
    if (m == "DELETE" && tail == u"invoice") {
        CancelResult result;
        // With nothing pending this is no error, and the result goes out as it was built. A
        // cancelled invoice stays the current one, so a read without an id still shows it.
        if (account_pending()) {
            invoices_.at(*current_).status = QStringLiteral("cancelled");
            result.cancelled = true;
            result.invoice_id = current_;
        }
        return ok(result);
    }
    if (m == "GET" && tail == u"recipient") {
        RecipientCheck check;
        check.uid = r.query.queryItemValue(QStringLiteral("uid")).trimmed();
        check.ok = check.uid == QLatin1String(KNOWN_UID);
        if (check.ok) {
            check.name = QStringLiteral("Mira K.");
        } else if (!is_valid_uid(check.uid)) {
            // The form is tested before the comparison with the own ID, so a malformed ID is
            // reported as invalid and a well-formed stranger as unknown.
            check.reason = QStringLiteral("invalid");
            check.detail = QStringLiteral("A user ID is 10 digits");
        } else if (check.uid == QLatin1String(OWN_UID)) {
            check.reason = QStringLiteral("self");
            check.detail = QStringLiteral("You cannot send a gift to yourself");
        } else {
            check.reason = QStringLiteral("unknown");
            check.detail = QStringLiteral("No user with this ID");
        }
        return ok(check);
    }
    if (m == "GET" && tail == u"gifts") {
        return ok(GiftsResult{gifts_});
    }
    if (m != "POST") {
        not_found();
    }
    if (tail == u"invoice") {
        return create_invoice(r, now, books);
    }
    if (tail == u"pay/balance") {
        return pay_from_balance(r, now, books);
    }
    // The promo code applies to the pending invoice named.
    const Json body = body_of(r);
    const auto id = int_of(body, "invoice_id");
    const auto it = id ? invoices_.find(*id) : invoices_.end();
    // A missing id, an unknown id and an invoice no longer pending get the same answer. The end
    // test has to stand first, since the status is read through the iterator.
    if (it == invoices_.end() || it->second.status != u"pending") {
        coded(409, "conflict", "the invoice is not pending", Json{{"reason", "invoice_not_pending"}});
    }
    // Spaces around the code and its case do not matter. The input is upper-cased, so the constant
    // has to be in upper case to match.
    if (text_of(body, "code").trimmed().toUpper() != QLatin1String(PROMO_CODE)) {
        coded(422, "promo_invalid", "no such promo code");
    }
    AccountInvoice& invoice = it->second;
    if (invoice.has_promo) {
        coded(409, "promo_already_applied", "a promo code is applied already");
    }
    const Decimal base = invoice.base_amount.value_or(Decimal(0));
    // A tenth of the base, rounded to cents with ties going to the even digit: a base of 14.25
    // gives 1.425, rounded to 1.42. The final amount is the difference, 12.83, so the two parts
    // add up to the base exactly.
    invoice.discount_amount = (base / Decimal(10)).quantize(-2, wire::Rounding::half_even);
    invoice.final_amount = base - *invoice.discount_amount;
    invoice.has_promo = true;
    invoice.promo_code = QLatin1String(PROMO_CODE);
    return ok(PromoResult{invoice, PromoApplied{QLatin1String(PROMO_CODE), 10}});
}

// Creates an invoice and makes it the current one. The plan, network, price and recipient are
// checked before a pending invoice is touched, so a refused request leaves that one waiting.
HttpResponse PaymentsDesk::create_invoice(const HttpRequest& r, std::int64_t now, AccountBooks books)
{
    const Json body = body_of(r);
    const Choice choice = choice_of(books.meta, body);
    if (!choice.plan->purchasable) {
        coded(409, "conflict", "the plan cannot be bought", Json{{"reason", "plan_not_purchasable"}});
    }
    const AccountNetwork& network = network_of(books.meta, int_of(body, "chain_asset_id"));
    const std::optional<Decimal> price = price_in(*choice.period, network.currency_code);
    if (!price) {
        coded(422, "bad_request", "the period has no price in that currency", Json{{"reason", "invalid"}});
    }
    // A request without a purpose buys a subscription, and a gift without a mode is open to
    // anyone.
    const QString purpose = text_of(body, "purpose").isEmpty() ? text(PURPOSE_SUBSCRIPTION) : text_of(body, "purpose");
    const bool gift = purpose == text(PURPOSE_GIFT);
    const QString mode = text_of(body, "gift_mode").isEmpty() ? text(GIFT_TO_ANY) : text_of(body, "gift_mode");
    const QString recipient = text_of(body, "recipient_uid");
    if (gift && mode == text(GIFT_TO_SPECIFIC) && recipient != QLatin1String(KNOWN_UID)) {
        coded(422, "bad_request", "no user with this ID", Json{{"reason", "unknown"}});
    }
    if (account_pending()) {
        AccountInvoice& pending = invoices_.at(*current_);
        const bool other_purpose = pending.purpose != purpose;
        // Targets are compared only between two gifts; where just one of the two is a gift, the
        // purposes already differ.
        const bool other_target =
            gift && pending.gift &&
            (pending.gift->mode != mode || pending.gift->recipient_uid.value_or(QString()) != recipient);
        // Another plan, period or network for the same purpose and target replaces the pending
        // invoice without asking. Turning a subscription into a gift, or naming another recipient,
        // needs confirm_replace.
        if ((other_purpose || other_target) && !bool_of(body, "confirm_replace")) {
            coded(409, "conflict", "another invoice is waiting for payment",
                  Json{{"reason", other_purpose ? "invoice_purpose_conflict" : "invoice_gift_target_conflict"}});
        }
        pending.status = QStringLiteral("cancelled");
    }
    AccountInvoice invoice;
    invoice.id = ++next_id_;
    invoice.status = QStringLiteral("pending");
    invoice.purpose = purpose;
    invoice.plan_id = choice.plan->id;
    invoice.plan_code = choice.plan->code;
    invoice.period_id = choice.period->period_id;
    invoice.months = choice.period->months;
    // Base and final amount start out equal; a promo code later lowers the final one and leaves
    // the base as it is.
    invoice.base_amount = price;
    invoice.discount_amount = Decimal(0);
    invoice.final_amount = price;
    pay_on(invoice, network, new_address(network.chain_short_name));
    invoice.expires_at = at(now + books.meta.invoice_timeout_minutes * 60000);
    if (gift) {
        InvoiceGift part;
        part.mode = mode;
        if (!recipient.isEmpty()) {
            part.recipient_uid = recipient;
        }
        invoice.gift = part;
    }
    // The invoice, the current id and the due time belong together: account_pending would throw on
    // an id without an invoice, and settle would read a missing due time as 0 and pay at once.
    invoices_[invoice.id] = invoice;
    current_ = invoice.id;
    paid_at_ms_[invoice.id] = now + pay_after_ms_;
    return ok(CreatedInvoiceAnswer{invoice});
}

// Pays at once from the referral wallet, with no pending invoice in between. A request_id makes it
// repeatable: the payment is stored under it and returned again for the same plan and period.
HttpResponse PaymentsDesk::pay_from_balance(const HttpRequest& r, std::int64_t now, AccountBooks books)
{
    const Json body = body_of(r);
    const Choice choice = choice_of(books.meta, body);
    const QString request_id = text_of(body, "request_id");
    // Looked up before the plan and balance checks, so a repeat still succeeds when the first
    // payment has used up the balance.
    if (const auto seen = balance_requests_.find(request_id);
        !request_id.isEmpty() && seen != balance_requests_.end()) {
        // The same request again: the payment it made, never a second one.
        if (seen->second.plan_id != choice.plan->id || seen->second.period_id != choice.period->period_id) {
            coded(409, "conflict", "the request id belongs to another payment", Json{{"reason", "request_mismatch"}});
        }
        BalancePayment replay = seen->second.payment;
        // Set on a copy, so the stored payment keeps its first form.
        replay.replayed = true;
        return ok(replay);
    }
    if (!choice.plan->purchasable) {
        coded(409, "conflict", "the plan cannot be bought", Json{{"reason", "plan_not_purchasable"}});
    }
    const QString currency = books.referral.currency_code;
    const std::optional<Decimal> price = price_in(*choice.period, currency);
    // The price is tested before it is dereferenced, and a period without a price in this currency
    // gets the same answer as too low a balance. A balance equal to the price is enough.
    if (!price || books.referral.wallet.balance < *price) {
        coded(409, "insufficient_funds", "the referral balance does not cover the price",
              Json{{"reason", "insufficient_balance"}});
    }
    // No refusal may come after this line, or the money would be gone without a subscription.
    books.referral.wallet.balance -= *price;
    books.referral.wallet.total_spent += *price;
    extend_subscription(*choice.plan, choice.period->months, now, books);
    BalancePayment payment;
    payment.paid = true;
    payment.invoice_id = ++next_id_;
    payment.payment_id = ++next_id_;
    payment.subscription_id = ++next_id_;
    payment.amount = price;
    payment.currency_code = currency;
    // A payment without a request_id is not remembered, so sending it again pays again.
    if (!request_id.isEmpty()) {
        balance_requests_[request_id] = {choice.plan->id, choice.period->period_id, payment};
    }
    return ok(payment);
}

HttpResponse PaymentsDesk::topup(const HttpRequest& r, const QString& tail, std::int64_t now, AccountBooks books)
{
    const QByteArray& m = r.method;
    if (m == "GET" && tail == u"topup/options") {
        qv::account::TopupOptions options;
        // Offers just the first of the account's payment methods; front() needs that list not to
        // be empty.
        options.methods = {books.meta.methods.front()};
        for (const AccountNetwork& n : books.meta.networks) {
            qv::account::TopupNetwork net;
            net.chain_asset_id = n.chain_asset_id;
            net.currency_id = n.currency_id;
            net.currency_code = n.currency_code;
            net.chain_id = n.chain_id;
            net.chain_name = n.chain_name;
            net.chain_short_name = n.chain_short_name;
            net.contract_address = n.contract_address;
            net.decimals = n.decimals;
            options.networks.append(net);
        }
        options.presets = {10, 25, 50, 100};
        // The same limits stand as numbers in the check of a new top-up below, and the presets
        // have to lie within them.
        options.min_amount = Decimal(5);
        options.max_amount = Decimal(10000);
        options.support_url = books.meta.support_url;
        options.default_chain_short_name = books.meta.default_chain_short_name;
        return ok(options);
    }
    if (m == "GET" && tail == u"topup/invoice") {
        const QString asked = r.query.queryItemValue(QStringLiteral("id"));
        if (asked.isEmpty()) {
            return ok(qv::account::TopupInvoiceAnswer{current_topup_ ? std::optional(topups_.at(*current_topup_))
                                                                     : std::nullopt});
        }
        const auto it = topups_.find(asked.toLongLong());
        if (it == topups_.end()) {
            throw HttpResponse{404, refusal_body("no such invoice")};
        }
        return ok(qv::account::TopupInvoiceAnswer{it->second});
    }
    if (m != "POST" || tail != u"topup/invoice") {
        not_found();
    }
    const Json body = body_of(r);
    const auto amount = decimal_of(body, "amount");
    // Both limits are allowed amounts. A missing amount is caught first, before the optional is
    // read.
    if (!amount || *amount < Decimal(5) || *amount > Decimal(10000)) {
        throw HttpResponse{422, refusal_body("the amount lies outside 5..10000")};
    }
    const AccountNetwork& network = network_of(books.meta, int_of(body, "chain_asset_id"));
    // A waiting top-up is replaced without confirmation, unlike an account invoice. Cancelling it
    // keeps at most one top-up pending, which settle relies on.
    if (current_topup_ && topups_.at(*current_topup_).status == u"pending") {
        topups_.at(*current_topup_).status = QStringLiteral("cancelled");
    }
    qv::account::TopupInvoice invoice;
    invoice.id = ++next_id_;
    invoice.status = QStringLiteral("pending");
    invoice.amount = amount;
    pay_on(invoice, network, new_address(network.chain_short_name));
    // Top-ups expire after a fixed 30 minutes, 1800000 ms, and not after the account's invoice
    // timeout.
    invoice.expires_at = at(now + 30 * 60000);
    topups_[invoice.id] = invoice;
    current_topup_ = invoice.id;
    paid_at_ms_[invoice.id] = now + pay_after_ms_;
    return ok(qv::account::CreatedTopupAnswer{invoice});
}

}  // namespace qv::standin
