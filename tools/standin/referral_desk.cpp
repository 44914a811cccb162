/*
 * Moves money out of the referral wallet, by a confirmed withdrawal or a transfer to the
 * commission balance, and builds sample CSV reports. Both money operations share one map of
 * finished requests and one id counter: a repeated request id gets its stored answer and moves
 * nothing. Each checks everything before it touches a balance, since a refusal leaves through
 * coded(), which does not return. The report uses no desk state.
 */
#include "referral_desk.h"

#include "desk_replies.h"

#include <QUrlQuery>

namespace qv::standin {

using namespace qv::standin::desk_replies;
using qv::account::Withdrawal;

namespace {

// Both operations call this before handing out a stored answer, so an id cannot fetch the result
// of a different request.
[[noreturn]] void mismatch()
{
    coded(409, "conflict", "the request id was used for another request", Json{{"reason", "request_mismatch"}});
}

// Cells are joined as they are, without quoting, so a cell must hold no comma, quote or line
// break.
QByteArray csv_row(const QStringList& cells)
{
    return cells.join(u',').toUtf8() + '\n';
}

}  // namespace

HttpResponse ReferralDesk::withdraw(const HttpRequest& r, std::map<QString, QString>& challenges,
                                    qv::account::ReferralInfo& referral, std::int64_t now)
{
    const Json body = body_of(r);
    const QString id = text_of(body, "request_id");
    const auto amount = decimal_of(body, "amount");
    const QString address = text_of(body, "address");
    // The text by which a repeat is recognised. It is built before validation, so a missing amount
    // just leaves its place empty. The leading word keeps withdrawals and transfers apart, as both
    // record their ids in done_.
    const QString what = QStringLiteral("withdraw %1 %2").arg(amount ? amount->to_qstring() : QString(), address);
    if (id.isEmpty()) coded(400, "bad_request", "request_id is required");
    // The same request id again: the first answer, marked as replayed, when the request is the
    // same; a mismatch refusal when it asks for something else.
    if (const auto it = done_.find(id); it != done_.end()) {
        if (it->second.what != what) mismatch();
        return it->second.answer;
    }
    const QString challenge = text_of(body, "challenge");
    // Looked up only after the replay check: a successful withdrawal uses its challenge up, so a
    // repeat would otherwise be refused here.
    const auto found = challenges.find(challenge);
    if (found == challenges.end() || found->second != u"withdrawal") {
        coded(400, "challenge_required", "ask for a confirmation code first");
    }
    if (text_of(body, "code") != QLatin1String(CODE)) {
        // Counted per challenge, starting from 0: the first wrong code leaves 4 attempts, the
        // fifth drops the challenge.
        const int wrong = ++attempts_[challenge];
        if (wrong >= ATTEMPTS) {
            challenges.erase(found);
            coded(400, "attempts_exhausted", "no attempts left");
        }
        coded(400, "code_invalid", "wrong code", Json{{"attempts_left", ATTEMPTS - wrong}});
    }
    // Refusals from here on keep the challenge and record nothing in done_, so a corrected request
    // may reuse the same challenge, code and request id.
    if (referral.withdrawal.active) {
        coded(409, "conflict", "a withdrawal is being processed", Json{{"reason", "withdrawal_pending"}});
    }
    if (!amount || amount->sign() <= 0) coded(400, "bad_request", "invalid amount", Json{{"reason", "invalid_amount"}});
    if (*amount < referral.withdrawal.min_amount) {
        coded(400, "bad_request", "below the minimum", Json{{"reason", "below_min"}});
    }
    if (*amount > referral.wallet.balance) coded(400, "insufficient_funds", "the balance is lower");
    // Nothing is refused past this point, so the challenge is spent only together with the balance
    // changes below.
    challenges.erase(found);
    Withdrawal w;
    w.id = ++next_id_;
    w.order_id = QStringLiteral("W-%1").arg(w.id);
    w.amount = amount;
    w.address = address;
    w.created_at = at(now);
    // Hours to milliseconds: 24 hours add 86400000.
    w.deadline = at(now + referral.withdrawal.processing_hours * 3600000);
    referral.wallet.balance -= *amount;
    referral.wallet.hold += *amount;
    referral.wallet.total_withdrawn += *amount;
    // While this is set, the check above refuses another withdrawal.
    referral.withdrawal.active = w;
    referral.withdrawals.prepend(w);
    done_[id] = {what, ok(qv::account::WithdrawalCreated{w, true})};
    return ok(qv::account::WithdrawalCreated{w, false});
}

// Needs no code and has no minimum. With a balance of 50, a transfer of 20 leaves 30 and adds 20
// to both commission figures.
HttpResponse ReferralDesk::transfer(const HttpRequest& r, qv::account::ReferralInfo& referral,
                                    qv::account::CommissionBalance& commission)
{
    const Json body = body_of(r);
    const QString id = text_of(body, "request_id");
    const auto amount = decimal_of(body, "amount");
    const QString what = QStringLiteral("transfer %1").arg(amount ? amount->to_qstring() : QString());
    if (id.isEmpty()) coded(400, "bad_request", "request_id is required");
    if (const auto it = done_.find(id); it != done_.end()) {
        if (it->second.what != what) mismatch();
        return it->second.answer;
    }
    if (!amount || amount->sign() <= 0) coded(400, "bad_request", "invalid amount", Json{{"reason", "invalid_amount"}});
    if (*amount > referral.wallet.balance) coded(400, "insufficient_funds", "the balance is lower");
    referral.wallet.balance -= *amount;
    referral.wallet.total_to_commission += *amount;
    commission.balance += *amount;
    commission.available += *amount;
    qv::account::TransferDone done;
    done.transfer_id = ++next_id_;
    done.amount = amount;
    // Read after the move. A replay repeats these stored figures, even if the balances have
    // changed since.
    done.referral_balance_after = referral.wallet.balance;
    done.commission_balance_after = commission.balance;
    qv::account::TransferDone again = done;
    again.replayed = true;
    done_[id] = {what, ok(again)};
    return ok(done);
}

HttpResponse ReferralDesk::report(const HttpRequest& r, const QString& code, const qv::account::AccountMeta& meta,
                                  std::int64_t now)
{
    bool known = false;
    for (const qv::account::ReportEntry& entry : meta.reports) known = known || entry.code == code;
    if (!known) coded(404, "not_found", "no such report");
    const QDate today = at(now).date();
    QDate from;
    QDate to = today;
    const QString preset = r.query.queryItemValue(QStringLiteral("preset"));
    if (!preset.isEmpty()) {
        const int days = preset.toInt();
        // The earliest day a preset can reach. A preset of 30 starts 30 days ago or here,
        // whichever is later; 0 or less starts here.
        const QDate floor = meta.accounting_start.value_or(QDate(2020, 1, 1));
        from = days <= 0 ? floor : std::max(today.addDays(-days), floor);
    } else {
        from = QDate::fromString(r.query.queryItemValue(QStringLiteral("from")), Qt::ISODate);
        to = QDate::fromString(r.query.queryItemValue(QStringLiteral("to")), Qt::ISODate);
        // Equal dates pass and give a period of one day.
        if (!from.isValid() || !to.isValid() || from > to) {
            coded(400, "bad_request", "give preset, or from and to as ISO dates");
        }
    }
    QByteArray content = csv_row(
        {QStringLiteral("date"), QStringLiteral("operation"), QStringLiteral("amount"), QStringLiteral("currency")});
    // One row per week, at most 50. From 1 to 15 January the rows fall on the 1st, 8th and 15th,
    // with 10.50, 11.50 and 12.50.
    int n = 0;
    for (QDate day = from; day <= to && n < 50; day = day.addDays(7), ++n) {
        content +=
            csv_row({day.toString(Qt::ISODate), code, QStringLiteral("%1.50").arg(10 + n), QStringLiteral("USDT")});
    }
    HttpResponse file{200, content};
    file.content_type = QByteArrayLiteral("text/csv; charset=utf-8");
    const QString name = QStringLiteral("%1_%2_%3.csv").arg(code, from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    file.headers.append(
        {QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("attachment; filename=\"") + name.toUtf8() + '"'});
    // A preset request does not name its dates, so the period actually used is sent back.
    file.headers.append({QByteArrayLiteral("X-Period-From"), from.toString(Qt::ISODate).toUtf8()});
    file.headers.append({QByteArrayLiteral("X-Period-To"), to.toString(Qt::ISODate).toUtf8()});
    return file;
}

}  // namespace qv::standin
