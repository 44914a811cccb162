/*
 * Collects what the signers report about this device's group, compares their possibly differing
 * views, and prepares and sends signed deletions of connection keys. status() gathers one Answer
 * per route and notes which signers hold keys of the given connections; the Group methods and
 * joined() then work on those answers without further requests. key_delete_orders() runs status()
 * first, so the passcode is asked for only when some key is owned by the group, and
 * delete_account() later sends one connection's envelopes. The member list in others() comes from
 * held answers, while revocation and key ownership count every verified status.
 */
#include "qv_term_desktop/runtime/signing/device_group.h"

#include "qv_term_desktop/log/logger.h"
#include "qv_term_desktop/runtime/api/client.h"
#include "qv_term_desktop/runtime/signing/sign_state.h"

#include <functional>

namespace qv::signing {

namespace {

const qv::log::Module logger("qv_term_desktop.signing.group");

void append_once(QList<QString>& list, const QString& value)
{
    if (!list.contains(value)) {
        list.append(value);
    }
}

// Signers may list the same members in a different order; as sets, [A, B] and [B, A] compare
// equal.
QSet<QString> set_of(const QList<QString>& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

// The member sets of the held, verified statuses that do not say this device is revoked.
QList<QSet<QString>> live_sets(const Group& group)
{
    // An empty set is kept, since it is a view of its own: {} beside {B} means that the signers
    // disagree.
    QList<QSet<QString>> sets;
    for (const Answer* answer : group.held_answers()) {
        if (answer->status && !answer->status->revoked) {
            sets.append(set_of(answer->status->others()));
        }
    }
    return sets;
}

// Gives exactly one Answer per route, in route order. An ApiError is stored with its route instead
// of ending the loop, so one failing signer does not hide the others; any other exception leaves
// the function.
async::Task<QList<Answer>> ask(api::CoreApiClient& api, Signer& signer, const QString& device,
                               const QList<contracts::DeviceKey>& keys, const QList<Route>& to)
{
    QList<Answer> answers;
    for (qsizetype i = 0; i < to.size(); ++i) {
        const Route& route = to[i];
        contracts::DeviceStatusInput input;
        input.device = device;
        input.keys = keys;
        // Each request has its own nonce, and parse_status() gets the same one to check the
        // receipt against. The copy below must be taken before `input` is moved away.
        input.nonce = identity::new_nonce();
        input.signer = route.signer;
        const QString nonce = input.nonce;
        try {
            const contracts::DeviceReceipt reply = co_await api.device_status(std::move(input));
            answers.append(
                Answer{route, identity::parse_status(reply.receipt, device, nonce, route.receipt), std::nullopt});
        } catch (const api::ApiError& e) {
            answers.append(Answer{route, std::nullopt, e});
        }
        if (signer.on_progress) {
            signer.on_progress(int(i + 1), int(to.size()));
        }
    }
    co_return answers;
}

bool any_unknown_signer(const QList<Answer>& answers)
{
    for (const auto& answer : answers) {
        if (refused_with(answer.error, REASON_UNKNOWN_SIGNER)) {
            return true;
        }
    }
    return false;
}

// No answer at all, or the service failed: nothing can be concluded from the status.
bool unanswered(const api::ApiError& error)
{
    // A 503 counts as unanswered, a 403 does not: there the signer has decided, and
    // key_delete_orders() can go on.
    return error.status() == 0 || error.status() >= 500;
}

// The members some answer revokes (`revoked`) or none does, each with the signers whose status
// still `lags` on it; a member no signer lags on is left out.
QList<PendingAt> pending_members(const QList<QString>& members, const QList<const Answer*>& answers, bool revoked,
                                 const std::function<bool(const identity::DeviceStatus&, const QString&)>& lags)
{
    QList<PendingAt> out;
    for (const QString& member : members) {
        bool removed = false;
        for (const Answer* answer : answers) {
            removed = removed || (answer->status && answer->status->revoked_members.contains(member));
        }
        // One revoking answer makes the member count as removed for all signers. `revoked` then
        // picks one side, so a member cannot be an unfinished removal and an unfinished approval
        // at once.
        if (removed != revoked) {
            continue;
        }
        PendingAt pending{member, {}};
        for (const Answer* answer : answers) {
            if (answer->status && lags(*answer->status, member)) {
                pending.signers.append(answer->route.signer);
            }
        }
        if (!pending.signers.isEmpty()) {
            out.append(std::move(pending));
        }
    }
    return out;
}

}  // namespace

// A null or an empty `holders` makes every answer held. A null signer in the list matches only a
// route whose signer is null, the default one.
bool Group::held(const Answer& answer) const
{
    return !holders || holders->isEmpty() || holders->contains(answer.route.signer);
}

// The pointers lead into `answers`: they are valid only while this Group lives and that list is
// unchanged, so do not keep them from a temporary.
QList<const Answer*> Group::held_answers() const
{
    QList<const Answer*> out;
    for (const auto& answer : answers) {
        if (held(answer)) {
            out.append(&answer);
        }
    }
    return out;
}

QList<identity::DeviceStatus> Group::statuses() const
{
    QList<identity::DeviceStatus> out;
    for (const auto& answer : answers) {
        if (answer.status) {
            out.append(*answer.status);
        }
    }
    return out;
}

// One verified status is enough, even from a signer that holds no key. False is also the result
// without any verified status, so it does not prove that the device is still in the group.
bool Group::revoked() const
{
    for (const auto& status : statuses()) {
        if (status.revoked) {
            return true;
        }
    }
    return false;
}

QList<QString> Group::others() const
{
    QList<QString> out;
    for (const Answer* answer : held_answers()) {
        if (answer->status) {
            for (const QString& member : answer->status->others()) {
                append_once(out, member);
            }
        }
    }
    return out;
}

bool Group::owns(const QString& key_ref) const
{
    for (const auto& status : statuses()) {
        if (status.owns.value(key_ref, false)) {
            return true;
        }
    }
    return false;
}

QList<QString> Group::unowned(const QList<QString>& key_refs) const
{
    const auto all = statuses();
    QList<QString> out;
    for (const QString& ref : key_refs) {
        for (const auto& status : all) {
            if (status.unowned.contains(ref)) {
                out.append(ref);
                break;
            }
        }
    }
    return out;
}

// Of K1 owned, K2 unowned and K3 reported by nobody, [K3] is left. Without a verified status every
// key is foreign, so read the result together with statuses().
QList<QString> Group::foreign(const QList<QString>& key_refs) const
{
    const QList<QString> none = unowned(key_refs);
    QList<QString> out;
    for (const QString& ref : key_refs) {
        if (!owns(ref) && !none.contains(ref)) {
            out.append(ref);
        }
    }
    return out;
}

// If S1 lists B as revoked while S2 still has B in `members`, the result is B with [S2].
QList<PendingAt> Group::unfinished_removals() const
{
    return pending_members(
        others(), held_answers(), true,
        [](const identity::DeviceStatus& status, const QString& member) { return status.members.contains(member); });
}

// If S1 has B in `members`, S2 does not and nobody revokes B, the result is B with [S2]. A signer
// that reports this device as revoked is not counted as lagging.
QList<PendingAt> Group::unfinished_approvals() const
{
    return pending_members(others(), held_answers(), false,
                           [](const identity::DeviceStatus& status, const QString& member) {
                               return !status.revoked && !status.members.contains(member);
                           });
}

// A request that is no longer pending was either approved or dropped, and the members tell which:
// with {A} known before, {A} now means dropped, {A, B} approved. One held signer from `sent` is
// enough for true.
bool Group::dropped(const Group& before, const QList<std::optional<QString>>& sent) const
{
    for (const Answer* answer : held_answers()) {
        if (!answer->status || !sent.contains(answer->route.signer)) {
            continue;
        }
        const auto& status = *answer->status;
        if (status.pair_pending != std::optional<bool>(false)) {
            continue;  // still pending, or not reported
        }
        QSet<QString> known;
        // Only the same signer's earlier list counts; another signer's list could already contain
        // the member that this one has just gained.
        for (const auto& earlier : before.answers) {
            if (earlier.route.signer == answer->route.signer && earlier.status) {
                known.unite(set_of(earlier.status->others()));
            }
        }
        bool gained = false;
        for (const QString& member : status.others()) {
            gained = gained || !known.contains(member);
        }
        if (!gained) {
            return true;
        }
    }
    return false;
}

async::Task<Group> status(api::CoreApiClient& api, Signer& signer, QString device,
                          QList<contracts::AccountView> accounts)
{
    QList<contracts::DeviceKey> keys;
    for (const auto& key : identity::status_keys(accounts)) {
        keys.append(contracts::DeviceKey{key.exchange, key.key_ref});
    }
    RegistryPtr registry = co_await signer.registry(api, false);
    QList<Answer> answers = co_await ask(api, signer, device, keys, routes(registry.get(), signer));
    // An unknown signer points to an outdated registry. After the refresh all routes are asked
    // again and the first answers are discarded, so the two signer sets never mix in one Group.
    if (any_unknown_signer(answers)) {
        registry = co_await signer.registry(api, true);
        answers = co_await ask(api, signer, device, keys, routes(registry.get(), signer));
        if (any_unknown_signer(answers)) {
            throw SignersChanged();
        }
    }
    Group group{device, std::move(answers), QList<std::optional<QString>>{}};
    for (const auto& account : accounts) {
        if (account.key_ref && !account.key_ref->isEmpty() && !group.holders->contains(account.signer)) {
            group.holders->append(account.signer);
        }
    }
    const auto verified = group.statuses();
    // Without a verified status nothing is remembered, so a failed query does not replace the
    // stored size with 0. The count is a union: {A, B} and {B, C} give 3.
    if (!verified.isEmpty()) {
        QList<QString> members;
        for (const auto& s : verified) {
            for (const QString& member : s.others()) {
                append_once(members, member);
            }
        }
        co_await signer.remember_group(int(members.size()));
    }
    co_return group;
}

bool joined(const Group& before, const Group& now)
{
    const QList<QSet<QString>> sets = live_sets(now);
    // All live views must be equal and not empty. Testing the first for emptiness covers the rest,
    // because the loop below requires them to equal it.
    if (sets.isEmpty() || sets.first().isEmpty()) {
        return false;
    }
    for (const auto& set : sets) {
        if (set != sets.first()) {
            return false;
        }
    }
    const QSet<QString> earlier = set_of(before.others());
    for (const QString& member : now.others()) {
        if (!earlier.contains(member)) {
            return true;  // the group grew
        }
    }
    // The signers disagreed before and agree now.
    QList<QSet<QString>> distinct;
    for (const auto& set : live_sets(before)) {
        if (!distinct.contains(set)) {
            distinct.append(set);
        }
    }
    // If S1 saw {B} and S2 saw {} before, and both see {B} now, the growth check misses B, which
    // was already in the union. Two distinct earlier views show that the pairing was completed
    // only now.
    return distinct.size() > 1;
}

std::optional<QList<QString>> KeyDeletes::order(const QUuid& connection) const
{
    const auto found = orders.constFind(connection);
    if (found == orders.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

async::Task<std::optional<KeyDeletes>> key_delete_orders(api::CoreApiClient& api, Signer& signer, QObject* parent,
                                                         QString purpose, QList<contracts::AccountView> accounts)
{
    QList<contracts::AccountView> keyed;
    for (const auto& account : accounts) {
        if (account.key_ref && !account.key_ref->isEmpty()) {
            keyed.append(account);
        }
    }
    const std::optional<QString> device = co_await signer.device();
    // An empty result is not null: the deletions may go on, without orders and without a prompt.
    if (!device || keyed.isEmpty()) {
        co_return KeyDeletes{};
    }
    const Group group = co_await status(api, signer, *device, keyed);

    KeyDeletes deletes;
    QList<QString> refs;
    for (const auto& account : keyed) {
        refs.append(*account.key_ref);
    }
    const QList<QString> unowned_refs = group.unowned(refs);
    for (const auto& account : keyed) {
        if (unowned_refs.contains(*account.key_ref)) {
            deletes.unowned.insert(account.id);
        }
    }
    // A key whose owner could not be learnt (a signer gave no answer or failed) is not deleted
    // without its order: the deletion stops with that failure.
    for (const auto& answer : group.answers) {
        // A failure matters only while some key is unexplained: with K1 owned and K2 unowned, a
        // 503 from another signer is passed over.
        if (!answer.error || !unanswered(*answer.error)) {
            continue;
        }
        for (const auto& account : keyed) {
            if (!group.owns(*account.key_ref) && !unowned_refs.contains(*account.key_ref)) {
                logger()->warn("Состояние группы не получено, ключи подключений не удаляются: {}",
                               answer.error->detail().toStdString());
                throw *answer.error;
            }
        }
    }
    // Without a verified status, or on a revoked device, nothing is sealed; the unowned
    // connections found above are still returned.
    if (group.statuses().isEmpty() || group.revoked()) {
        co_return deletes;
    }

    RegistryPtr registry = co_await signer.registry(api, false);
    QList<contracts::AccountView> chosen;
    QList<identity::JsonValue> bodies;
    Targets targets;
    // `chosen`, `bodies` and `targets` share one index, by which the sealed rows are matched to
    // connections later. Every `continue` must therefore come before the first append.
    for (const auto& account : keyed) {
        if (deletes.unowned.contains(account.id) || !group.owns(*account.key_ref)) {
            continue;
        }
        std::optional<QList<identity::SignerKey>> target;
        if (account.signer) {
            const identity::SignerEntry* entry = registry ? registry->signer(*account.signer) : nullptr;
            if (!entry) {
                continue;  // its signer has left the registry: the deletion goes without an order
            }
            target = QList<identity::SignerKey>{entry->envelope};
        }
        chosen.append(account);
        bodies.append(identity::key_delete(*account.key_ref, account.exchange));
        targets.append(std::move(target));
    }
    if (chosen.isEmpty()) {
        co_return deletes;
    }
    // One passcode serves all chosen keys. Null from here means that the user gave none, unlike
    // the empty results above.
    const std::optional<QString> passcode = co_await signer.code(parent, std::move(purpose));
    if (!passcode) {
        co_return std::nullopt;
    }
    std::optional<Targets> rows_for = std::move(targets);
    const QList<QList<QString>> rows = co_await signer.orders(*passcode, std::move(bodies), std::move(rows_for));
    for (qsizetype i = 0; i < chosen.size() && i < rows.size(); ++i) {
        deletes.orders.insert(chosen[i].id, rows[i]);
    }
    co_return deletes;
}

async::Task<> delete_account(api::CoreApiClient& api, QUuid connection, std::optional<QList<QString>> envelopes)
{
    if (!envelopes || envelopes->isEmpty()) {
        co_await api.delete_account(connection);
        co_return;
    }
    // send_order() holds this function object while it awaits, which the captures need: a
    // coroutine lambda reads them from the object, not from its own frame. The empty receipt only
    // fits the expected return type.
    auto post = [&api, connection](QString envelope) -> async::Task<contracts::DeviceReceipt> {
        co_await api.delete_account(connection, std::move(envelope));
        co_return contracts::DeviceReceipt{};
    };
    // co_await is not allowed inside a catch handler, so the handler sets this flag and the plain
    // deletion runs after it. Other refusals go to the caller and no plain deletion follows.
    bool plain = false;
    try {
        co_await send_order(std::move(post), *envelopes);
    } catch (const api::ApiError& e) {
        if (!refused_with(e, REASON_NO_OWNER)) {
            throw;
        }
        plain = true;  // the key has no owner: the connection goes without an order
    }
    if (plain) {
        co_await api.delete_account(connection);
    }
}

}  // namespace qv::signing
